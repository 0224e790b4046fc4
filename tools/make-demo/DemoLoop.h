#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** A synthetic drum loop: kick on every beat, snare on beats two and four,
    closed hi-hat on every eighth note. Pure synthesis from a fixed-seed noise
    generator, so the same parameters always give the same samples. */
struct DemoLoopParameters
{
    double tempo = 124.0; // beats per minute
    double seconds = 30.0;
    double sampleRate = 44100.0;
    int numChannels = 2;
    std::uint32_t seed = 0x0579a7u;
};

/** Renders the whole loop. Every hit starts on the sample nearest its exact
    musical time, so beat n begins at round (n * 60 / tempo * sampleRate). */
juce::AudioBuffer<float> renderDemoLoop (const DemoLoopParameters& parameters);
