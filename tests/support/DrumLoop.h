#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** A kick/snare/hi-hat loop made in the test, with known beat times.

    Beat k starts at firstBeatSeconds + k * 60 / bpm. Kick on beats 1 and 3 of
    each bar, snare on 2 and 4, closed hats on every eighth. Noise is seeded,
    so the same arguments always give the same samples.
*/
struct DrumLoop
{
    double bpm = 120.0;
    double firstBeatSeconds = 0.0;
    double sampleRate = 44100.0;

    juce::AudioBuffer<float> render (double seconds, int numChannels = 2) const;

    double beatTime (int k) const { return firstBeatSeconds + k * 60.0 / bpm; }
};
