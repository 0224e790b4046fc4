/*
 * Renders DrumLoop's pattern into a buffer. It walks eighth notes from the first beat, mixes a
 * kick, snare or hat into channel 0 at each one, and then copies channel 0 to the other channels.
 */
#include "DrumLoop.h"

#include "DrumSounds.h"

#include <cmath>

using namespace DrumSounds;

juce::AudioBuffer<float> DrumLoop::render (double seconds, int numChannels) const
{
    const auto numSamples = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    auto* mono = buffer.getWritePointer (0);
    Noise noise;

    // One eighth in seconds is half of 60 / bpm, so at 120 bpm it is 0.25 s.
    const auto eighth = 30.0 / bpm;

    // Starting at e = -2 lets hits that fall before firstBeatSeconds still sound. For example,
    // with firstBeatSeconds 0.6 at 120 bpm, e = -2 lands at 0.1 s.
    for (int e = -2;; ++e)
    {
        const auto time = firstBeatSeconds + e * eighth;

        if (time >= seconds)
            break;

        if (time < 0.0)
            continue;

        const auto start = (int) std::lround (time * sampleRate);
        const auto room = numSamples - start;
        // Wraps negative e into 0..3. For e = -2, e / 2 = -1, -1 % 4 = -1 and (-1 + 4) % 4 = 3,
        // the bar's fourth beat, so a snare plays there.
        const auto beatInBar = ((e / 2) % 4 + 4) % 4;

        if (e % 2 == 0 && (beatInBar == 0 || beatInBar == 2))
            addKick (mono, start, std::min (room, (int) (0.3 * sampleRate)), sampleRate);

        if (e % 2 == 0 && (beatInBar == 1 || beatInBar == 3))
            addNoiseHit (mono, start, std::min (room, (int) (0.2 * sampleRate)), sampleRate, noise, 25.0, 0.5f, false);

        // The hat plays on every eighth. Each sound's length is clipped to `room`, so no hit
        // writes past the buffer's end.
        addNoiseHit (mono, start, std::min (room, (int) (0.05 * sampleRate)), sampleRate, noise, 80.0, 0.25f, true);
    }

    for (int c = 1; c < numChannels; ++c)
        buffer.copyFrom (c, 0, buffer, 0, 0, numSamples);

    return buffer;
}
