#pragma once

#include <juce_core/juce_core.h>

/** Checks the detached Ed25519 signature of the update index, so only whoever
    holds the release key can say which archive to install.

    The public key is a build setting (CMake cache variable
    OSTRA_UPDATE_PUBLIC_KEY: the 32 raw key bytes as 64 hexadecimal digits).
    A build without one can tell that a release exists but never downloads it.
    OpenSSL does the cryptography.

    Threads: [any thread]; everything here is pure.
*/
namespace ReleaseSignature
{
    /** The key built into this program, empty when there is none. */
    juce::String builtInKey();

    /** True for 64 hexadecimal digits. */
    bool isKey (const juce::String& publicKeyHex);

    /** True when signature (64 raw bytes) is the Ed25519 signature of
        message under the key; false for anything malformed. */
    bool verify (const juce::MemoryBlock& message, const juce::MemoryBlock& signature,
                 const juce::String& publicKeyHex);
}
