/*
 * Keeps an OpenSSL digest context set to SHA-256: update feeds it pieces, and finishHex ends it,
 * spells the result as hex and starts it again so the object can be reused.
 */
#include "Sha256.h"

#include <openssl/evp.h>

struct Sha256::Context
{
    Context()
    {
        if (digest != nullptr)
            EVP_DigestInit_ex (digest, EVP_sha256(), nullptr);
    }

    ~Context()
    {
        EVP_MD_CTX_free (digest);
    }

    // Can be null when OpenSSL cannot allocate; every method checks before using it.
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
};

Sha256::Sha256()
    : context (std::make_unique<Context>())
{
}

Sha256::~Sha256() = default;

void Sha256::update (const void* data, size_t numBytes)
{
    if (context->digest != nullptr && numBytes > 0)
        EVP_DigestUpdate (context->digest, data, numBytes);
}

juce::String Sha256::finishHex()
{
    unsigned char out[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;

    // A context OpenSSL could not make yields a digest that matches nothing.
    if (context->digest == nullptr || EVP_DigestFinal_ex (context->digest, out, &length) != 1 || length != 32)
        return {};

    EVP_DigestInit_ex (context->digest, EVP_sha256(), nullptr);
    // Separator 0 gives 64 digits with no spaces, as isHexDigest expects.
    return juce::String::toHexString (out, (int) length, 0);
}

juce::String Sha256::hexDigest (const void* data, size_t numBytes)
{
    Sha256 sha;
    sha.update (data, numBytes);
    return sha.finishHex();
}

bool Sha256::isHexDigest (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}
