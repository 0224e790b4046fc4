#include "DrumPattern.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;
}

DrumPattern::DrumPattern (double rate, double bpm, std::uint32_t seed) noexcept
    : sampleRate (rate),
      beatSeconds (60.0 / bpm),
      state (seed != 0 ? seed : 1u) // xorshift must not start at 0
{
}

float DrumPattern::noise() noexcept
{
    // xorshift32, top 24 bits to [-1, 1)
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
}

void DrumPattern::next (float& left, float& right) noexcept
{
    const auto t = (double) frame++ / sampleRate;
    const auto beats = t / beatSeconds;
    const auto beat = std::floor (beats);
    const auto sinceBeat = (beats - beat) * beatSeconds;
    const auto eighths = beats * 2.0;
    const auto sinceEighth = (eighths - std::floor (eighths)) * beatSeconds * 0.5;
    const auto beatInBar = (long long) beat % 4;

    // Kick: a sine falling from about 150 Hz to 50 Hz, the phase integrated in closed form.
    const auto kickPhase = 50.0 * sinceBeat + 100.0 * 0.03 * (1.0 - std::exp (-sinceBeat / 0.03));
    const auto kick = std::sin (twoPi * kickPhase) * std::exp (-sinceBeat / 0.15);

    // Snare on beats 2 and 4: a noise burst over a short 190 Hz body.
    const auto n = noise();
    auto snare = 0.0;

    if (beatInBar == 1 || beatInBar == 3)
        snare = (0.5 * n + 0.3 * std::sin (twoPi * 190.0 * sinceBeat)) * std::exp (-sinceBeat / 0.07);

    // Hi-hat: differenced noise (a crude high-pass), very short.
    const auto h = noise();
    const auto hat = (double) (h - hatPrevious) * 0.15 * std::exp (-sinceEighth / 0.02);
    hatPrevious = h;

    // Bass: one note per bar, 55 Hz or 73.4 Hz, so the low band is never silent.
    const auto bar = (long long) std::floor (beats / 4.0);
    const auto bassHz = (bar % 2 == 0) ? 55.0 : 73.42;
    const auto bass = 0.12 * std::sin (twoPi * bassHz * t);

    // |kick| <= 1, |snare| <= 0.8, |hat| <= 0.3, |bass| <= 0.12: the sum stays
    // below full scale, so a 16-bit file never clips.
    left = (float) (0.4 * kick + 0.3 * snare + 0.5 * hat + bass);
    right = (float) (0.4 * kick + 0.25 * snare + 0.8 * hat + bass);
}

void DrumPattern::render (float* left, float* right, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        float l, r;
        next (l, r);

        if (left != nullptr)
            left[i] = l;

        if (right != nullptr)
            right[i] = r;
    }
}
