#pragma once

#include "BeatClock.h"
#include "ValueExchange.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class ArtNetSender;
class MidiManager;

/** What follows the beat in whole beats rather than continuously: the Art-Net
    channel (255 on the first frame of a beat, 0 on the others), the light of
    the control mapped to TAP (on, then off), and the MIDI clock's tempo (taken
    from the beat clock at each new beat). The main component owns one and runs
    it on every display frame.

    "Send Beat Over Midi" switches the TAP light on or off; it arrives through
    the value exchange and takes effect at the next step.

    Threads: [message thread] for everything.
*/
class BeatOutputStep final : public ValueExchange::Participant
{
public:
    using ArtNetOutput = std::function<void (juce::uint8)>;

    /** Sends Art-Net with an ArtNetSender of its own. Joins the exchange, if given. */
    BeatOutputStep (const BeatClock& beatClock, ValueExchange* exchange);

    /** Sends Art-Net values to `artNet` instead. */
    BeatOutputStep (const BeatClock& beatClock, ValueExchange* exchange, ArtNetOutput artNet);

    ~BeatOutputStep() override;

    /** One frame at clock time `nowSeconds`, lighting and clocking through
        the given MIDI manager (or none). */
    void step (double nowSeconds, MidiManager* midi);

    void valueChanged (juce::String name, juce::var value) override;

    /** For an owner that receives "Send Beat Over Midi" itself. */
    void setSendBeatOverMidi (bool on) noexcept { sendBeatOverMidi = on; }
    bool getSendBeatOverMidi() const noexcept { return sendBeatOverMidi; }
    int getLastBeatIndex() const noexcept { return lastBeatIndex; }

private:
    const BeatClock& beatClock;
    std::unique_ptr<ArtNetSender> sender;
    ArtNetOutput sendArtNet;
    int lastBeatIndex = 0;
    bool sendBeatOverMidi = true;

    JUCE_DECLARE_NON_COPYABLE (BeatOutputStep)
};
