/*
 * Synthesises the demo drum loop into one mono mix and copies it to every output channel.
 * renderDemoLoop walks the loop in eighth-note steps and adds kick, snare and hi-hat hits through
 * the voice functions. Every voice writes into the same mix and stops at its end. Snare and hi-hat
 * draw from one shared noise generator, so the order of the calls fixes every sample.
 */
#include "DemoLoop.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    /** Numerical Recipes' 32-bit LCG: tiny, portable and identical everywhere. */
    class NoiseSource final
    {
    public:
        explicit NoiseSource (std::uint32_t seed) : state (seed) {}

        float next() noexcept
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits of the state divided by 2^23 lie in [0, 2); subtracting 1 gives a
            // sample in [-1, 1).
            return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
        }

    private:
        std::uint32_t state;
    };

    // Each voice writes one hit into the mono mix starting at `start`.
    void addKick (std::vector<float>& mix, std::int64_t start, double rate)
    {
        const auto length = (std::int64_t) (0.35 * rate);
        auto phase = 0.0;

        for (std::int64_t i = 0; i < length && start + i < (std::int64_t) mix.size(); ++i)
        {
            const auto t = (double) i / rate;
            const auto frequency = 48.0 + 110.0 * std::exp (-t * 30.0); // pitch drop
            // Phase is accumulated rather than computed from t, because the frequency changes
            // every sample. The sweep starts at 158 Hz and falls towards 48 Hz.
            phase += twoPi * frequency / rate;
            const auto envelope = std::exp (-t * 9.0);
            mix[(size_t) (start + i)] += (float) (0.9 * envelope * std::sin (phase));
        }
    }

    void addSnare (std::vector<float>& mix, std::int64_t start, double rate, NoiseSource& noise)
    {
        const auto length = (std::int64_t) (0.22 * rate);

        for (std::int64_t i = 0; i < length && start + i < (std::int64_t) mix.size(); ++i)
        {
            const auto t = (double) i / rate;
            const auto body = 0.35 * std::exp (-t * 30.0) * std::sin (twoPi * 185.0 * t);
            const auto rattle = 0.45 * std::exp (-t * 18.0) * noise.next();
            mix[(size_t) (start + i)] += (float) (body + rattle);
        }
    }

    void addHiHat (std::vector<float>& mix, std::int64_t start, double rate, NoiseSource& noise)
    {
        const auto length = (std::int64_t) (0.05 * rate);
        auto previous = 0.0f;

        for (std::int64_t i = 0; i < length && start + i < (std::int64_t) mix.size(); ++i)
        {
            const auto t = (double) i / rate;
            // A first difference of white noise leans it towards the highs.
            const auto white = noise.next();
            const auto bright = white - previous;
            previous = white;
            mix[(size_t) (start + i)] += (float) (0.12 * std::exp (-t * 80.0) * bright);
        }
    }
}

juce::AudioBuffer<float> renderDemoLoop (const DemoLoopParameters& p)
{
    const auto numSamples = (std::int64_t) std::llround (p.seconds * p.sampleRate);
    std::vector<float> mix ((size_t) numSamples, 0.0f);
    NoiseSource noise (p.seed);

    // Half a beat: at 124 BPM an eighth lasts 30 / 124 ≈ 0.2419 s, so step 1 starts at round
    // (0.2419 × 44100) = 10669.
    const auto eighthSeconds = 30.0 / p.tempo;

    for (std::int64_t step = 0;; ++step)
    {
        const auto start = (std::int64_t) std::llround ((double) step * eighthSeconds * p.sampleRate);

        if (start >= numSamples)
            break;

        // Even steps are beats: step 6 is beat 3, whose beatInBar of 3 brings the snare on the
        // fourth beat.
        const auto isBeat = step % 2 == 0;
        const auto beatInBar = (step / 2) % 4;

        if (isBeat)
            addKick (mix, start, p.sampleRate);

        if (isBeat && (beatInBar == 1 || beatInBar == 3))
            addSnare (mix, start, p.sampleRate, noise);

        addHiHat (mix, start, p.sampleRate, noise);
    }

    juce::AudioBuffer<float> buffer (p.numChannels, (int) numSamples);

    // tanh never reaches ±1, so every written sample stays below 0.8 in magnitude.
    for (int channel = 0; channel < p.numChannels; ++channel)
    {
        auto* out = buffer.getWritePointer (channel);

        for (std::int64_t i = 0; i < numSamples; ++i)
            out[i] = std::tanh (mix[(size_t) i]) * 0.8f; // gentle limiter keeps peaks below full scale
    }

    return buffer;
}
