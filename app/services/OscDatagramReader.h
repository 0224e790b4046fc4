#pragma once

#include <juce_osc/juce_osc.h>

#include <optional>

/** Reads one UDP datagram as OSC 1.0, strictly, before any of it becomes a
    string or an argument.

    JUCE's own reader trusts what it reads: an address of invalid UTF-8, a
    negative blob size or an element size beyond the datagram make it copy
    out of bounds or abort. Here every count is checked against the bytes
    that are left, strings are printable ASCII (arguments valid UTF-8),
    padding is zeros, and bundles nest at most maxBundleDepth deep, so the
    work is linear in the datagram's size and anything else is refused whole.

    Threads: pure, [any thread].
*/
struct OscDatagramReader final
{
    /** The most a UDP datagram over IPv4 can carry. */
    static constexpr int maxDatagramBytes = 65507;

    /** Bundles inside bundles beyond this are refused. */
    static constexpr int maxBundleDepth = 8;

    /** The message or bundle the datagram holds, or nothing when any of it
        breaks the format. */
    static std::optional<juce::OSCBundle::Element> read (const void* data, size_t size);
};
