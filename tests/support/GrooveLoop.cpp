/*
 * Renders GrooveLoop's pattern bar by bar. Every hit goes through one lambda that adds an optional
 * seeded timing deviation, drops hits outside the buffer and mixes the sound into channel 0.
 * Channel 0 is then copied to the other channels. The noise and the timing generator (seed 17)
 * start fresh on each call and are drawn in the same order of kicks, snares and hats, so the same
 * settings give the same samples.
 */
#include "GrooveLoop.h"

#include "DrumSounds.h"

#include <random>

using namespace DrumSounds;

juce::AudioBuffer<float> GrooveLoop::render (double seconds, int numChannels) const
{
    const auto numSamples = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    auto* mono = buffer.getWritePointer (0);
    Noise noise;
    std::mt19937 timing (17);
    // normal_distribution needs a positive spread, hence the tiny floor. With looseSeconds at 0,
    // the generator is never drawn from.
    std::normal_distribution<double> deviation (0.0, std::max (looseSeconds, 1.0e-12));

    const auto add = [&] (double beat, auto&& sound) {
        const auto time = beatTime (beat) + (looseSeconds > 0.0 ? deviation (timing) : 0.0);

        if (time < 0.0 || time >= seconds)
            return;

        const auto start = (int) std::lround (time * sampleRate);
        sound (start, numSamples - start);
    };

    // Enough bars to cover `seconds`, plus one more; add drops any hit past the end. For example,
    // 3 s at 120 bpm in 4/4 gives ceil(1.5) + 1 = 3 bars.
    const auto bars = (int) std::ceil (seconds * bpm / 60.0 / beatsPerBar) + 1;

    for (int bar = 0; bar < bars; ++bar)
    {
        const auto first = (double) bar * beatsPerBar;

        for (const auto k : kicks)
            add (first + k, [&] (int start, int room) {
                addKick (mono, start, std::min (room, (int) (0.3 * sampleRate)), sampleRate);
            });

        for (const auto s : snares)
            add (first + s, [&] (int start, int room) {
                addNoiseHit (mono, start, std::min (room, (int) (0.2 * sampleRate)), sampleRate, noise, 25.0, 0.5f, false);
            });

        if (hatStep > 0.0)
            for (auto h = 0.0; h < beatsPerBar - 1.0e-9; h += hatStep)
                add (first + h, [&] (int start, int room) {
                    addNoiseHit (mono, start, std::min (room, (int) (0.05 * sampleRate)), sampleRate, noise, 80.0, 0.25f, true);
                });
    }

    for (int c = 1; c < numChannels; ++c)
        buffer.copyFrom (c, 0, buffer, 0, 0, numSamples);

    return buffer;
}
