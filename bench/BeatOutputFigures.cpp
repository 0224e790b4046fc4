// Sends the beat outputs for a while, for bench/beat-output-timing.sh to
// measure on the wire; not a test. Usage:
//   ostra_beat_output_figures <seconds> <thread|frames> <DMX offset ms> <OSC offset ms> <OSC port>
//
// "thread" runs the beat thread as the program does; "frames" leaves the beats
// to the 33 ms frame step alone, as before it. The Art-Net output keeps its
// defaults (universe 199, channel 1, to 2.255.255.255); OSC goes to
// 127.0.0.1 on the given port. Prints the beat clock and the moment clock
// time 0 was on the system's real-time clock, so that packet timestamps can
// be set against the beat times.

#include "BeatOutputStep.h"

#include <ctime>
#include <cstdio>

namespace
{
    double realtimeSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_REALTIME, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
    }
}

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf (stderr, "usage: %s <seconds> <thread|frames> <DMX offset ms> <OSC offset ms> <OSC port>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto seconds = juce::String (argv[1]).getDoubleValue();
    const auto fromThread = juce::String (argv[2]) == "thread";

    const auto& clock = MonotonicClock::instance();
    BeatClock beatClock;
    ValueExchange exchange;
    BeatOutputStep step (beatClock, &exchange);

    exchange.broadcast (ValueNames::dmxOffset, juce::String (argv[3]).getDoubleValue());
    exchange.broadcast (ValueNames::oscOutputOffset, juce::String (argv[4]).getDoubleValue());
    exchange.broadcast (ValueNames::oscOutputHost, "127.0.0.1");
    exchange.broadcast (ValueNames::oscOutputPort, juce::String (argv[5]).getIntValue());
    exchange.broadcast (ValueNames::oscOutput, true);

    // Clock time 0 on the real-time clock: the middle of two exact readings around it.
    const auto before = clock.exactSeconds();
    const auto real = realtimeSeconds();
    const auto after = clock.exactSeconds();
    const auto realAtZero = real - 0.5 * (before + after);

    // 124 BPM, beat 0 a second from now.
    const BeatClockState state { 124.0, clock.nowSeconds() + 1.0, 0.0 };
    beatClock.set (state);
    std::printf ("realAtZero %.9f tempo %.17g referenceTime %.17g beatOffset %.17g\n", realAtZero, state.tempo,
                 state.referenceTime, state.beatOffset);
    std::fflush (stdout);

    if (fromThread)
        step.startBeatThread (clock);

    // The frames, as the main component's 33 ms timer runs them.
    const auto end = clock.nowSeconds() + seconds;

    while (clock.nowSeconds() < end)
    {
        step.step (clock.nowSeconds(), nullptr);
        juce::Thread::sleep (33);
    }

    step.stopBeatThread();
    return 0;
}
