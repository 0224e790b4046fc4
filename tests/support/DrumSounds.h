#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

/** The drum sounds of the test loops: a pitched-down sine kick and noise hits
    (a dull one for the snare, a bright one for the hats). */
namespace DrumSounds
{
    // Deterministic white noise in [-1, 1).
    struct Noise
    {
        std::uint32_t state = 0x12345678u;

        float next()
        {
            state = state * 1664525u + 1013904223u;
            return (float) (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    inline void addKick (float* out, int start, int length, double rate)
    {
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            const auto frequency = 50.0 + 90.0 * std::exp (-t * 30.0);
            out[start + i] += (float) (0.9 * std::exp (-t * 9.0) * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t));
        }
    }

    inline void addNoiseHit (float* out, int start, int length, double rate, Noise& noise, double decay, float gain,
                             bool bright)
    {
        auto previous = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            const auto white = noise.next();
            const auto shaped = bright ? white - previous : white; // a first difference tilts towards highs
            previous = white;
            out[start + i] += gain * (float) std::exp (-t * decay) * shaped;
        }
    }
}
