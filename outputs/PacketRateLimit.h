#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Counts the packets of one stream over a sliding second, so that no more
    than maxPerSecond leave in any second, however often a sender is called:
    DMX over the network (Art-Net, sACN) asks that a universe be refreshed at
    most 44 times a second.

    Threads: its sender's, one thread at a time; no locking.
*/
class PacketRateLimit final
{
public:
    static constexpr int maxPerSecond = 44; // DMX512's highest refresh rate

    /** Whether one more packet may leave at this clock time. */
    bool allows (double nowSeconds) const noexcept;

    /** One packet left at this clock time. */
    void record (double nowSeconds) noexcept;

private:
    // When the last maxPerSecond packets left, oldest at index.
    std::array<double, maxPerSecond> sentTimes {};
    int count = 0, index = 0;
};
