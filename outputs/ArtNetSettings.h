#pragma once

#include <juce_core/juce_core.h>

/** Where the Art-Net output goes and which channels carry the beat: the five
    "Art-Net ..." values of the exchange. The defaults are what Ostra sent
    before these were settings: broadcast to 2.255.255.255, universe 199, the
    beat on channel 1, no bar channel.

    Pure: [any thread].
*/
struct ArtNetSettings
{
    bool enabled = true;
    juce::String destination { "2.255.255.255" }; // an IPv4 address, unicast or broadcast
    int universe = 199;                           // the 15-bit Port-Address, 0 to 32767
    int beatChannel = 1;                          // 1 to 512
    int barChannel = 0;                           // 1 to 512, or 0 for none

    /** Takes the value if the name is one of the five, already checked by
        the exchange (ValueLimits); returns whether it was one of them. An
        out-of-range number is still held to its range here, for a caller
        that bypasses the exchange. */
    bool apply (const juce::String& name, const juce::var& value);

    bool operator== (const ArtNetSettings& other) const noexcept;
    bool operator!= (const ArtNetSettings& other) const noexcept { return ! operator== (other); }
};
