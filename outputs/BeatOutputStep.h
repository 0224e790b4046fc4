#pragma once

#include "BeatClock.h"
#include "BeatOutputScheduler.h"
#include "BeatOutputThread.h"
#include "OscBeatSender.h"
#include "PriorityInheritanceMutex.h"
#include "ValueExchange.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ArtNetSender;
class DmxBeatOutput;
class MidiManager;

/** What follows the beat in whole beats rather than continuously: the Art-Net
    beat channel (255 in the beat's frame, 0 in the others) and bar channel
    (255 in the beat frame of a bar's first beat), the light of the control
    mapped to TAP (on, then off), the MIDI clock's tempo (taken from the beat
    clock at each new beat), and the OSC output (its beat and bar at each new
    beat, the tempo whenever it changed). The main component owns one and runs
    it on every display frame.

    The beat's moments (the Art-Net beat frame, the OSC beat and bar, the TAP
    light on) come from a BeatOutputScheduler, each at its beat time plus its
    offset ("DMX Offset", "OSC Output Offset", "MIDI Feedback Offset"). Once
    startBeatThread was called they leave from the thread "OstraBeatOutput"
    at that time; until then each frame's step fires those that came by its
    time, as the frame step always did (tests step it so in simulated time).
    The frames between beats stay with step: an Art-Net frame of 0 and the TAP
    light off on every frame, except the first frame of a beat, whose place
    the beat's own packet took; so the packets sent are the same in number
    and content whether the beat leaves from the thread or from a frame.

    "MIDI Clock Offset" moves the clock's tempo changes (a beat's tempo from
    the beat plus the offset) and is handed to the clock, which moves its
    ticks and a Start by it.

    "Send Beat Over Midi" switches the TAP light on or off, the "Art-Net ...",
    "sACN ..." and "DMX Protocol" values set up the DMX output (Art-Net, sACN
    or both) and the "OSC Output ..." values the OSC output; they arrive
    through the value exchange and take effect at the next step.

    A bar starts at every beat whose number is a multiple of the beats per
    bar, as the beat clock counts them (RESYNC puts beat 0 on now).

    Threads: [message thread] for everything. The Art-Net output function, the
    OSC sender and the TAP light are used from the beat thread too, each under
    a lock of its own (priority-inheriting) that the message thread takes for
    its own calls and settings.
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

    /** From now on the beats leave from the beat thread, at their time on the given clock (which must outlive it). */
    void startBeatThread (const ClockSource& clock);
    void stopBeatThread();
    bool isBeatThreadRunning() const noexcept { return thread != nullptr && thread->isRunning(); }

    /** Whether step fires the beats that came by its time (true until the
        beat thread starts); a test that runs getScheduler().process itself,
        as the thread would, turns it off. */
    void setStepFiresBeats (bool shouldFire) noexcept { stepFiresBeats = shouldFire; }

    /** One frame at clock time `nowSeconds`, lighting and clocking through
        the given MIDI manager (or none), which must outlive this step or the
        next step without it. */
    void step (double nowSeconds, MidiManager* midi);

    void valueChanged (juce::String name, juce::var value) override;

    /** For an owner that receives "Send Beat Over Midi" itself. */
    void setSendBeatOverMidi (bool on) noexcept { sendBeatOverMidi = on; }
    bool getSendBeatOverMidi() const noexcept { return sendBeatOverMidi; }

    /** The beat the Art-Net frames last saw. */
    int getLastBeatIndex() const noexcept { return dmxFrameBeat; }

    /** The beats in a bar, as the beat clock holds them ("Beats Per Bar"). */
    int getBeatsPerBar() const noexcept { return beatClock.getBeatsPerBar(); }

    /** 0 for the first beat of a bar, up to getBeatsPerBar() - 1. [any thread] */
    int beatInBar (int beatIndex) const noexcept;

    /** The offset set by one of the four offset values, in ms (0 for any other name). */
    double getOffsetMs (const juce::String& valueName) const noexcept;

    /** The DMX output of its own and its Art-Net sender, if it has one. */
    DmxBeatOutput* getDmxOutput() const noexcept { return dmx.get(); }
    ArtNetSender* getArtNetSender() const noexcept;

    OscBeatSender& getOscSender() noexcept { return oscSender; }
    BeatOutputScheduler& getScheduler() noexcept { return scheduler; }

private:
    void fireDmx (int beatIndex);
    void fireOsc (int beatIndex);
    void fireFeedback (int beatIndex);
    void publishFeedback (MidiManager* midi);

    const BeatClock& beatClock;
    std::unique_ptr<DmxBeatOutput> dmx;
    ArtNetOutput sendArtNet;
    OscBeatSender oscSender;
    PriorityInheritanceMutex dmxLock, oscLock, feedbackLock;

    BeatOutputScheduler scheduler;
    std::unique_ptr<BeatOutputThread> thread;
    BeatClockState lastState;

    // The TAP light's on-message (status and two data bytes, 0 for none) and
    // the manager it goes through, as the last frame found them, for the beat thread.
    std::atomic<std::uint32_t> feedbackOn { 0 };
    std::atomic<MidiManager*> feedbackMidi { nullptr };

    int dmxFrameBeat = 0, feedbackFrameBeat = 0, clockBeat = 0;
    int dmxSentBeat = 0;      // the beat last fired [under dmxLock]
    int feedbackSentBeat = 0; // the beat whose light went on last [under feedbackLock]
    double clockOffsetMs = 0.0;
    double feedbackOffsetMs = 0.0; // "MIDI Feedback Offset"
    double feedbackDelayMs = 0.0;  // the feedback port's placement delay, which the light leaves ahead of
    bool sendBeatOverMidi = true;
    bool stepFiresBeats = true;

    JUCE_DECLARE_NON_COPYABLE (BeatOutputStep)
};
