/*
 * Verifies an Ed25519 signature through OpenSSL's one-shot digest-verify calls after checking the
 * key's and signature's sizes. The key arrives as hexadecimal text and is turned into raw bytes
 * first. Any malformed input or OpenSSL failure yields false.
 */
#include "ReleaseSignature.h"

#include <openssl/evp.h>

#include <memory>

#ifndef OSTRA_UPDATE_PUBLIC_KEY
// Without the build setting the built-in key is empty, isKey rejects it and verify returns false
// for every signature.
#define OSTRA_UPDATE_PUBLIC_KEY ""
#endif

namespace
{
    // 32 raw bytes, so 64 hexadecimal digits in the key text.
    constexpr size_t keyBytes = 32; // Ed25519 (RFC 8032)
    constexpr size_t signatureBytes = 64;

    // Deleters let unique_ptr free the OpenSSL objects on every early return below.
    struct KeyDeleter
    {
        void operator() (EVP_PKEY* k) const { EVP_PKEY_free (k); }
    };
    struct ContextDeleter
    {
        void operator() (EVP_MD_CTX* c) const { EVP_MD_CTX_free (c); }
    };
}

namespace ReleaseSignature
{
    juce::String builtInKey()
    {
        return juce::String (OSTRA_UPDATE_PUBLIC_KEY).trim();
    }

    bool isKey (const juce::String& publicKeyHex)
    {
        return publicKeyHex.length() == (int) keyBytes * 2 && publicKeyHex.containsOnly ("0123456789abcdefABCDEF");
    }

    bool verify (const juce::MemoryBlock& message, const juce::MemoryBlock& signature, const juce::String& publicKeyHex)
    {
        if (! isKey (publicKeyHex) || signature.getSize() != signatureBytes)
            return false;

        juce::MemoryBlock raw;
        raw.loadFromHexString (publicKeyHex);

        // A second size check on the bytes actually decoded from the hexadecimal text.
        if (raw.getSize() != keyBytes)
            return false;

        std::unique_ptr<EVP_PKEY, KeyDeleter> key (EVP_PKEY_new_raw_public_key (EVP_PKEY_ED25519, nullptr,
                                                                                static_cast<const unsigned char*> (raw.getData()),
                                                                                raw.getSize()));
        std::unique_ptr<EVP_MD_CTX, ContextDeleter> context (EVP_MD_CTX_new());

        // Either allocation can fail inside OpenSSL; both then count as a failed check.
        if (key == nullptr || context == nullptr)
            return false;

        // Ed25519 hashes the message itself: no digest is named.
        if (EVP_DigestVerifyInit (context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            return false;

        // Only a result of exactly 1 means the signature is valid; 0 and negative error codes both
        // give false.
        return EVP_DigestVerify (context.get(),
                                 static_cast<const unsigned char*> (signature.getData()), signature.getSize(),
                                 static_cast<const unsigned char*> (message.getData()), message.getSize())
               == 1;
    }
}
