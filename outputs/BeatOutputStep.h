#pragma once

#include "BeatClock.h"
#include "OscBeatSender.h"
#include "ValueExchange.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class ArtNetSender;
class DmxBeatOutput;
class MidiManager;

/** What follows the beat in whole beats rather than continuously: the Art-Net
    beat channel (255 on the first frame of a beat, 0 on the others) and bar
    channel (255 on the first frame of a bar's first beat), the light of the
    control mapped to TAP (on, then off), and the MIDI clock's tempo (taken
    from the beat clock at each new beat), and the OSC output (its beat and bar
    at each new beat, the tempo whenever it changed). The main component owns
    one and runs it on every display frame.

    "Send Beat Over Midi" switches the TAP light on or off, the "Art-Net ...",
    "sACN ..." and "DMX Protocol" values set up the DMX output (Art-Net, sACN
    or both) and the "OSC Output ..." values the OSC output; they arrive
    through the value exchange and take effect at the next step.

    A bar starts at every beat whose number is a multiple of the beats per
    bar, as the beat clock counts them (RESYNC puts beat 0 on now).

    Threads: [message thread] for everything.
*/
class BeatOutputStep final : public ValueExchange::Participant
{
public:
    using ArtNetOutput = std::function<void (juce::uint8 beatValue, juce::uint8 barValue)>;

    /** Sends Art-Net and sACN with a DmxBeatOutput of its own. Joins the exchange, if given. */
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

    /** The beats in a bar, as the beat clock holds them ("Beats Per Bar"). */
    int getBeatsPerBar() const noexcept { return beatClock.getBeatsPerBar(); }

    /** 0 for the first beat of a bar, up to getBeatsPerBar() - 1. */
    int beatInBar (int beatIndex) const noexcept;

    /** The DMX output of its own and its Art-Net sender, if it has one. */
    DmxBeatOutput* getDmxOutput() const noexcept { return dmx.get(); }
    ArtNetSender* getArtNetSender() const noexcept;

    OscBeatSender& getOscSender() noexcept { return oscSender; }

private:
    const BeatClock& beatClock;
    std::unique_ptr<DmxBeatOutput> dmx;
    ArtNetOutput sendArtNet;
    OscBeatSender oscSender;
    int lastBeatIndex = 0;
    bool sendBeatOverMidi = true;

    JUCE_DECLARE_NON_COPYABLE (BeatOutputStep)
};
