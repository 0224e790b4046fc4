#pragma once

#include <cstdint>

/** A deterministic, drum-machine-like stereo signal for the benchmarks: a kick on
    every beat, a snare on beats 2 and 4, closed hi-hats on the eighths and a quiet
    bass note under it all.

    The same seed, rate and tempo give the same samples on every run and every
    machine (its own noise generator, no library distributions), so timings of
    different builds see the same input.
*/
class DrumPattern final
{
public:
    DrumPattern (double sampleRate, double bpm, std::uint32_t seed = 0x5eed1234u) noexcept;

    /** Writes the next numFrames frames; either pointer may be null. */
    void render (float* left, float* right, int numFrames) noexcept;

    /** The next frame; writes left and right. */
    void next (float& left, float& right) noexcept;

private:
    float noise() noexcept;

    double sampleRate;
    double beatSeconds;
    std::int64_t frame = 0;
    std::uint32_t state;
    float hatPrevious = 0.0f;
};
