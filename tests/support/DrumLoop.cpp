#include "DrumLoop.h"

#include <cmath>

namespace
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

    void addKick (float* out, int start, int length, double rate)
    {
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            const auto frequency = 50.0 + 90.0 * std::exp (-t * 30.0);
            out[start + i] += (float) (0.9 * std::exp (-t * 9.0) * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t));
        }
    }

    void addNoiseHit (float* out, int start, int length, double rate, Noise& noise, double decay, float gain, bool bright)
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

juce::AudioBuffer<float> DrumLoop::render (double seconds, int numChannels) const
{
    const auto numSamples = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    auto* mono = buffer.getWritePointer (0);
    Noise noise;

    const auto eighth = 30.0 / bpm;

    for (int e = -2;; ++e)
    {
        const auto time = firstBeatSeconds + e * eighth;

        if (time >= seconds)
            break;

        if (time < 0.0)
            continue;

        const auto start = (int) std::lround (time * sampleRate);
        const auto room = numSamples - start;
        const auto beatInBar = ((e / 2) % 4 + 4) % 4;

        if (e % 2 == 0 && (beatInBar == 0 || beatInBar == 2))
            addKick (mono, start, std::min (room, (int) (0.3 * sampleRate)), sampleRate);

        if (e % 2 == 0 && (beatInBar == 1 || beatInBar == 3))
            addNoiseHit (mono, start, std::min (room, (int) (0.2 * sampleRate)), sampleRate, noise, 25.0, 0.5f, false);

        addNoiseHit (mono, start, std::min (room, (int) (0.05 * sampleRate)), sampleRate, noise, 80.0, 0.25f, true);
    }

    for (int c = 1; c < numChannels; ++c)
        buffer.copyFrom (c, 0, buffer, 0, 0, numSamples);

    return buffer;
}
