#pragma once

#include "BandChannel.h"

#include <array>
#include <vector>

/** An onset-strength signal at 100 frames a second, built from the three band
    rings the tracker already fills: per band, the rise of the log level from
    one 10 ms frame to the next (half-wave rectified), so each band counts the
    same whatever its loudness.

    It reads only the samples written since its last update, so a tick costs
    about one tick's worth of audio. The first update after a reset reads back
    up to `capacityFrames` frames from the rings, so the mode can be switched on
    in the middle of a song and see the music it missed.

    Threads: [timer thread] only (the tracker's tick, under its analysis lock).
*/
class OnsetStrength final
{
public:
    static constexpr double frameRate = 100.0;  // frames per second
    static constexpr int capacityFrames = 1024; // about 10 s kept

    OnsetStrength();

    /** Forgets everything; the next update starts again from the rings. */
    void reset();

    /** Takes the samples the bands have published since the last call. */
    void update (const std::array<BandChannel, 3>& bands, double sampleRate);

    /** Complete frames held, at most capacityFrames. */
    int getNumFrames() const noexcept { return numFrames; }

    /** Frames since the sound began: since the start, or since the last second
        of silence. Older frames belong to something else (or to nothing). */
    int getSoundFrames() const noexcept { return soundFrames; }

    /** Samples read after the newest complete frame (its end lies that far back). */
    int getPendingSamples() const noexcept { return pendingSamples; }
    int getHopSamples() const noexcept { return hopSamples; }
    double getSampleRate() const noexcept { return preparedRate; }

    /** Band b's onset strength `back` frames before the newest (0 = newest). */
    float strength (int band, int back) const noexcept
    {
        return frames[(size_t) band][(size_t) index (back)];
    }

    /** The mean rectified level of the three bands, summed, `back` frames ago. */
    float level (int back) const noexcept { return levels[(size_t) index (back)]; }

private:
    int index (int back) const noexcept { return (newest - back + capacityFrames) % capacityFrames; }
    void pushFrame (const double* sums);

    std::array<std::vector<float>, 3> frames;
    std::vector<float> levels;
    std::array<double, 3> previousLog {};
    std::array<double, 3> partialSums {};
    int newest = capacityFrames - 1;
    int numFrames = 0;
    int soundFrames = 0;
    int quietFrames = 0;
    int pendingSamples = 0;
    int hopSamples = 0;
    int ringLength = 0;
    int readPosition = -1; // the ring index read next; -1 before the first update
    double preparedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (OnsetStrength)
};
