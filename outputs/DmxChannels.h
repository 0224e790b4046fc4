#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

/** The beat's place in a universe of 512 DMX channels, as every DMX sender
    writes it: the beat channel (1 to 512, nearer end taken) carries
    beatValue, the bar channel (0 or out of range: none) barValue, and when
    both are one channel it carries the larger. `channels` is channel 1. */
inline void placeBeatAndBar (juce::uint8* channels, int beatChannel, int barChannel, juce::uint8 beatValue,
                             juce::uint8 barValue) noexcept
{
    constexpr int count = 512;
    const auto beat = juce::jlimit (1, count, beatChannel);
    channels[beat - 1] = beatValue;

    if (barChannel >= 1 && barChannel <= count)
        channels[barChannel - 1] = barChannel == beat ? std::max (beatValue, barValue) : barValue;
}
