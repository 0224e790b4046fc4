#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** A drum groove made in the test from a pattern, with known beat times: the
    kicks and snares at given positions in a bar (in beats from its start),
    and hats every hatStep beats. The sounds are DrumLoop's. With looseSeconds
    above 0, every hit moves by a seeded normal deviation of that size, as a
    drummer's hits do around the beat.

    Beat k starts at firstBeatSeconds + k * 60 / bpm.
*/
struct GrooveLoop
{
    double bpm = 120.0;
    double firstBeatSeconds = 0.0;
    std::vector<double> kicks { 0.0, 2.0 };
    std::vector<double> snares { 1.0, 3.0 };
    double hatStep = 0.5;
    int beatsPerBar = 4;
    double sampleRate = 44100.0;
    double looseSeconds = 0.0;

    juce::AudioBuffer<float> render (double seconds, int numChannels = 2) const;

    double beatTime (double k) const { return firstBeatSeconds + k * 60.0 / bpm; }
};
