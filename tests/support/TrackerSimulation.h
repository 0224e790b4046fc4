#pragma once

#include "RealtimeTracker.h"
#include "TapTempo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/** Plays a buffer through the tracker in simulated time: blocks of 512 frames,
    a tick every 100 ms of audio, taps at given times wired as the app wires them. */
struct TrackerSimulation
{
    explicit TrackerSimulation (double sampleRate);

    void run (const juce::AudioBuffer<float>& audio, const std::vector<double>& tapTimes = {});

    /** The clock's beats (whole beats) between from and to seconds. */
    std::vector<double> clockBeats (double from, double to) const;

    double sampleRate;
    BeatClock clock;
    ManualClock time;
    RealtimeTracker tracker { clock, TrackerSettings::createBuiltIn(), time, RealtimeTracker::TimerMode::manual };
    TapTempo tapTempo { time };

    /** Called after every tick with its time; set before run(). */
    std::function<void (double)> afterTick;

    double firstStateTwoSeconds = -1.0; // -1 when never reached
    int finalState = 0;
    double finalTempo = 0.0;
};

struct BeatAccuracy
{
    double medianErrorMs = 0.0; // |clock beat - nearest true beat|, median
    double worstErrorMs = 0.0;
};

/** How close the clock's beats come to beats at firstBeat + k * 60 / bpm, over [from, to). */
BeatAccuracy measureBeats (const std::vector<double>& clockBeats, double bpm, double firstBeat);
