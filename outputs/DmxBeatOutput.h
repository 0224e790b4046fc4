#pragma once

#include "ArtNetSender.h"
#include "SacnSender.h"

#include <juce_core/juce_core.h>

/** The beat on the lighting network in the protocols chosen by "DMX
    Protocol": Art-Net (the default), sACN, or both. The beat step hands it the
    beat and bar values of every frame; it passes them to each sender in use.

    Both protocols share the Art-Net page's switch ("Art-Net Enabled") and its
    beat and bar channels, so one patch on the console serves either. Changing
    the protocol away from sACN, switching the output off or destroying this
    object ends the sACN stream as E1.31 asks (SacnSender::stop).

    Values arrive through valueChanged, as the beat step forwards them.

    Threads: [message thread] for everything.
*/
class DmxBeatOutput final
{
public:
    enum class Protocol
    {
        artNet,
        sacn,
        both
    };

    /** Both senders count their packets on the given clock. */
    explicit DmxBeatOutput (const ClockSource& clock = MonotonicClock::instance());

    /** One frame's values: the beat slot and the bar slot. */
    void send (juce::uint8 beatValue, juce::uint8 barValue);

    /** Takes one of the "Art-Net ...", "sACN ..." or "DMX Protocol" values;
        returns whether the name was one of them. */
    bool valueChanged (const juce::String& name, const juce::var& value);

    Protocol getProtocol() const noexcept { return protocol; }
    ArtNetSender& getArtNetSender() noexcept { return artNet; }
    SacnSender& getSacnSender() noexcept { return sacn; }

private:
    void updateSacn();

    ArtNetSender artNet;
    SacnSender sacn;
    SacnSettings sacnValues;
    Protocol protocol = Protocol::artNet;

    // Used only when no CID came from the settings (a session's store always
    // gives one before the first frame): a stream never goes out without one.
    const juce::String fallbackSourceId = juce::Uuid().toDashedString();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DmxBeatOutput)
};
