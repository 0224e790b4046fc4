#include "MidiClock.h"

MidiClock::MidiClock (MidiOutputPort& out)
    : juce::Thread ("MidiClock"),
      output (out),
      ticker (juce::Time::getMillisecondCounterHiRes())
{
    output.sendMessageNow (juce::MidiMessage::midiStart());
    startThread();
}

MidiClock::~MidiClock()
{
    stopThread (100);
    output.sendMessageNow (juce::MidiMessage::midiStop());
}

void MidiClock::sendStart()
{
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

        if (ticker.pass (juce::Time::getMillisecondCounterHiRes()))
            output.sendMessageNow (tick);

        // A timed wait on an event is as fine-grained as the kernel's timers
        // and ends at once when the thread is asked to stop.
        wait (ticker.sleepMs());
    }
}
