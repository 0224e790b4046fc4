#pragma once

#include <juce_core/juce_core.h>

/** SHA-256 (FIPS 180-4) of a block of memory, for checking a downloaded
    release against the digest in the update index.

    JUCE's own juce::SHA256 lives in juce_cryptography, which our JUCE library
    does not build; this is the same digest in one small function.

    Threads: [any thread].
*/
namespace Sha256
{
    /** The digest as 64 lower-case hexadecimal digits. */
    juce::String hexDigest (const void* data, size_t numBytes);

    /** True for exactly 64 hexadecimal digits (either case). */
    bool isHexDigest (const juce::String& text);
}
