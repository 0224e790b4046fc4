#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** SHA-256 of a stream of bytes, fed in pieces as they arrive, for checking a
    downloaded release against the digest in the signed update index.

    OpenSSL's digest does the work; this only keeps its context and spells
    the result the way the index does.

    Threads: one object per thread; the static functions [any thread].
*/
class Sha256 final
{
public:
    Sha256();
    ~Sha256();

    void update (const void* data, size_t numBytes);

    /** The digest of everything fed so far, as 64 lower-case hexadecimal
        digits; the object starts over afterwards. */
    juce::String finishHex();

    /** The digest of one block of memory. */
    static juce::String hexDigest (const void* data, size_t numBytes);

    /** True for exactly 64 hexadecimal digits (either case). */
    static bool isHexDigest (const juce::String& text);

private:
    struct Context;
    std::unique_ptr<Context> context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sha256)
};
