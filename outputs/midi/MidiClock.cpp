#include "MidiClock.h"

MidiClock::MidiClock (MidiOutputPort& out)
    : juce::Thread ("MidiClock"),
      output (out),
      frameClock (out.getFrameClock()),
      ticker (juce::Time::getMillisecondCounterHiRes())
{
    if (frameClock != nullptr)
    {
        frameClock->setTempo ((float) (60000.0 / 24.0 / ticker.getTickIntervalMs()));
        frameClock->requestStart();
        frameClock->setRunning (true);
        return;
    }

    output.sendMessageNow (juce::MidiMessage::midiStart());
    startThread();
}

MidiClock::~MidiClock()
{
    // The port's callback sends no tick after this period; Stop follows them.
    if (frameClock != nullptr)
        frameClock->setRunning (false);
    else
        stopThread (100);

    output.sendMessageNow (juce::MidiMessage::midiStop());
}

void MidiClock::setTempo (float bpm) noexcept
{
    ticker.setTempo (bpm);

    if (frameClock != nullptr)
        frameClock->setTempo (bpm);
}

void MidiClock::setOffsetMs (double ms) noexcept
{
    ticker.setOffsetMs (ms);

    if (frameClock != nullptr)
        frameClock->setOffsetSeconds (ticker.getOffsetMs() / 1000.0);
}

void MidiClock::sendStart()
{
    const auto delayMs = ticker.getOffsetMs();

    if (frameClock != nullptr)
        frameClock->requestStart();
    else if (delayMs > 0.0)
        startDueMs.store (juce::Time::getMillisecondCounterHiRes() + delayMs);
    else
        output.sendMessageNow (juce::MidiMessage::midiStart());
}

void MidiClock::run()
{
    const auto tick = juce::MidiMessage::midiClock();

    while (! threadShouldExit())
    {
        if (ticker.getTickIntervalMs() == 0.0)
        {
            wait (100);
            continue;
        }

        const auto now = juce::Time::getMillisecondCounterHiRes();

        // Taken only if no newer Start replaced it meanwhile.
        if (auto startDue = startDueMs.load(); startDue >= 0.0 && now >= startDue)
            if (startDueMs.compare_exchange_strong (startDue, -1.0))
                output.sendMessageNow (juce::MidiMessage::midiStart());

        if (ticker.pass (now))
            output.sendMessageNow (tick);

        // A timed wait on an event is as fine-grained as the kernel's timers
        // and ends at once when the thread is asked to stop.
        wait (ticker.sleepMs());
    }
}
