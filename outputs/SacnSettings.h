#pragma once

#include <juce_core/juce_core.h>

/** Where the sACN (ANSI E1.31) output goes and how it names itself: the
    "sACN ..." values of the exchange. The switch and the beat and bar channels
    are the Art-Net page's own (one patch serves both protocols); the owner
    (DmxBeatOutput) fills them in.

    Pure: [any thread].
*/
struct SacnSettings
{
    bool enabled = false;
    int universe = 1;         // 1 to 63999
    int priority = 100;       // 0 to 200
    juce::String destination; // an IPv4 address, or empty for the universe's multicast group
    juce::String sourceId;    // the CID as a UUID's text, or empty for none yet
    int beatChannel = 1;      // 1 to 512
    int barChannel = 0;       // 1 to 512, or 0 for none

    /** Takes the value if the name is one of the "sACN ..." values, already
        checked by the exchange (ValueLimits); returns whether it was one of
        them. A number is still held to its range here, for a caller that
        bypasses the exchange. */
    bool apply (const juce::String& name, const juce::var& value);

    /** Where the packets go: the destination, or 239.255.hi.lo for the universe. */
    juce::String destinationAddress() const;

    /** The multicast group E1.31 gives a universe: 239.255 and its two bytes. */
    static juce::String multicastGroup (int universe);

    bool operator== (const SacnSettings& other) const noexcept;
    bool operator!= (const SacnSettings& other) const noexcept { return ! operator== (other); }
};
