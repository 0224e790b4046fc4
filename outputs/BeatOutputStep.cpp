#include "BeatOutputStep.h"

#include "DmxBeatOutput.h"
#include "MidiManager.h"

#include <cmath>

BeatOutputStep::BeatOutputStep (const BeatClock& clock, ValueExchange* exchangeToJoin)
    : BeatOutputStep (clock, exchangeToJoin, {})
{
    dmx = std::make_unique<DmxBeatOutput>();
    sendArtNet = [d = dmx.get()] (juce::uint8 beatValue, juce::uint8 barValue) { d->send (beatValue, barValue); };
}

BeatOutputStep::BeatOutputStep (const BeatClock& clock, ValueExchange* exchangeToJoin, ArtNetOutput artNet)
    : beatClock (clock), sendArtNet (std::move (artNet)), scheduler (clock), lastState (clock.read())
{
    scheduler.setOutput (BeatOutputScheduler::dmx, [this] (int beat) { fireDmx (beat); });
    scheduler.setOutput (BeatOutputScheduler::osc, [this] (int beat) { fireOsc (beat); });
    scheduler.setOutput (BeatOutputScheduler::midiFeedback, [this] (int beat) { fireFeedback (beat); });

    if (exchangeToJoin != nullptr)
        exchangeToJoin->join (*this);
}

BeatOutputStep::~BeatOutputStep()
{
    stopBeatThread();
}

void BeatOutputStep::startBeatThread (const ClockSource& clock)
{
    if (thread == nullptr)
        thread = std::make_unique<BeatOutputThread> (scheduler, clock);

    thread->start();
    stepFiresBeats = false;
}

void BeatOutputStep::stopBeatThread()
{
    if (thread != nullptr)
        thread->stop();

    stepFiresBeats = true;
}

namespace
{
    std::uint32_t pack (const juce::MidiMessage& m) noexcept
    {
        const auto* data = m.getRawData();
        return m.getRawDataSize() == 3 ? (std::uint32_t) data[0] | (std::uint32_t) data[1] << 8 | (std::uint32_t) data[2] << 16
                                       : 0u;
    }

    juce::MidiMessage unpack (std::uint32_t packed) noexcept
    {
        return juce::MidiMessage ((int) (packed & 0xff), (int) ((packed >> 8) & 0xff), (int) ((packed >> 16) & 0xff));
    }

    const juce::String tapName { "TAP" };
}

ArtNetSender* BeatOutputStep::getArtNetSender() const noexcept
{
    return dmx != nullptr ? &dmx->getArtNetSender() : nullptr;
}

void BeatOutputStep::valueChanged (juce::String name, juce::var value)
{
    const auto offset = [&] { return (double) value; };

    if (name == ValueNames::sendBeatOverMidi)
    {
        sendBeatOverMidi = (bool) value;
    }
    else if (name == ValueNames::dmxOffset)
    {
        scheduler.setOffsetMs (BeatOutputScheduler::dmx, offset());
    }
    else if (name == ValueNames::oscOutputOffset)
    {
        scheduler.setOffsetMs (BeatOutputScheduler::osc, offset());
    }
    else if (name == ValueNames::midiFeedbackOffset)
    {
        feedbackOffsetMs = std::isfinite (offset()) ? offset() : 0.0;
        scheduler.setOffsetMs (BeatOutputScheduler::midiFeedback, feedbackOffsetMs - feedbackDelayMs);
    }
    else if (name == ValueNames::midiClockOffset)
    {
        clockOffsetMs = std::isfinite (offset()) ? offset() : 0.0;
    }
    else if (auto osc = oscSender.getSettings(); osc.apply (name, value))
    {
        const std::lock_guard<PriorityInheritanceMutex> guard (oscLock);
        oscSender.setSettings (osc);
    }
    else if (dmx != nullptr)
    {
        // The beat thread sends through it too; a settings change may end an sACN stream.
        const std::lock_guard<PriorityInheritanceMutex> guard (dmxLock);
        dmx->valueChanged (name, value);
    }

    if (thread != nullptr)
        thread->wake(); // an offset moved: the next beat may be due sooner
}

double BeatOutputStep::getOffsetMs (const juce::String& name) const noexcept
{
    if (name == ValueNames::dmxOffset)
        return scheduler.getOffsetMs (BeatOutputScheduler::dmx);

    if (name == ValueNames::oscOutputOffset)
        return scheduler.getOffsetMs (BeatOutputScheduler::osc);

    if (name == ValueNames::midiFeedbackOffset)
        return feedbackOffsetMs;

    if (name == ValueNames::midiClockOffset)
        return clockOffsetMs;

    return 0.0;
}

int BeatOutputStep::beatInBar (int beatIndex) const noexcept
{
    const auto n = getBeatsPerBar();
    return ((beatIndex % n) + n) % n;
}

void BeatOutputStep::fireDmx (int beatIndex)
{
    const std::lock_guard<PriorityInheritanceMutex> guard (dmxLock);
    dmxSentBeat = beatIndex;

    if (sendArtNet)
        sendArtNet (255, beatInBar (beatIndex) == 0 ? 255 : 0);
}

void BeatOutputStep::fireOsc (int beatIndex)
{
    const std::lock_guard<PriorityInheritanceMutex> guard (oscLock);
    oscSender.beat (beatInBar (beatIndex));
}

void BeatOutputStep::fireFeedback (int beatIndex)
{
    const std::lock_guard<PriorityInheritanceMutex> guard (feedbackLock);
    feedbackSentBeat = beatIndex;
    const auto on = feedbackOn.load (std::memory_order_acquire);

    if (auto* midi = feedbackMidi.load (std::memory_order_acquire); midi != nullptr && on != 0)
        midi->sendToFeedbackOutput (unpack (on));
}

void BeatOutputStep::publishFeedback (MidiManager* midi)
{
    std::uint32_t on = 0;

    if (midi != nullptr && sendBeatOverMidi)
        if (const auto found = midi->getMappings().find (tapName); found != midi->getMappings().end())
            on = pack (MidiManager::feedbackMessage (found->second, true));

    feedbackOn.store (on, std::memory_order_release);
    feedbackMidi.store (midi, std::memory_order_release);

    // A port that places its messages a period later (JACK) gets the light
    // that much earlier, so that it sits in the output at its beat time.
    if (const auto delayMs = midi != nullptr ? midi->getFeedbackDelaySeconds() * 1000.0 : 0.0; delayMs != feedbackDelayMs)
    {
        feedbackDelayMs = delayMs;
        scheduler.setOffsetMs (BeatOutputScheduler::midiFeedback, feedbackOffsetMs - feedbackDelayMs);

        if (thread != nullptr)
            thread->wake();
    }
}

void BeatOutputStep::step (double nowSeconds, MidiManager* midi)
{
    const auto state = beatClock.read();

    publishFeedback (midi);

    {
        const std::lock_guard<PriorityInheritanceMutex> guard (oscLock);
        oscSender.tempo (state.tempo);
    }

    if (stepFiresBeats)
    {
        scheduler.process (nowSeconds);
    }
    else if (thread != nullptr)
    {
        // A TAP, a RESYNC or a correction moved the beats: the thread looks again now.
        if (state.tempo != lastState.tempo || state.referenceTime != lastState.referenceTime
            || state.beatOffset != lastState.beatOffset)
            thread->wake();
    }

    lastState = state;

    // The first frame after a beat went out sends nothing of its own: the
    // beat's packet took its place. It asks what was sent rather than which
    // beat its own time is in: the frame's clock counts whole milliseconds,
    // so a frame a moment after the beat can read a time before it and would
    // turn the beat off within a millisecond of sending it. Under the lock the
    // beat thread sends with, so a beat is either before this frame or after it.
    {
        const std::lock_guard<PriorityInheritanceMutex> guard (dmxLock);

        if (dmxSentBeat != dmxFrameBeat)
            dmxFrameBeat = dmxSentBeat;
        else if (sendArtNet)
            sendArtNet (0, 0);
    }

    {
        const std::lock_guard<PriorityInheritanceMutex> guard (feedbackLock);

        if (feedbackSentBeat != feedbackFrameBeat)
            feedbackFrameBeat = feedbackSentBeat;
        else if (sendBeatOverMidi && midi != nullptr)
            midi->sendFeedback (tapName, false);
    }

    // The clock takes the tempo of each new beat (moved by its offset) and keeps it until the next.
    const auto clockTime = nowSeconds - clockOffsetMs / 1000.0;

    if (auto* clock = midi != nullptr ? midi->clock() : nullptr)
    {
        clock->setOffsetMs (clockOffsetMs);

        if (const auto beat = (int) state.beatsAt (clockTime); beat != clockBeat)
        {
            clockBeat = beat;
            clock->setTempo ((float) state.tempo);
        }
    }
    else
    {
        clockBeat = (int) state.beatsAt (clockTime);
    }
}
