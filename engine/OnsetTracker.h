#pragma once

#include "BandChannel.h"
#include "Estimates.h"
#include "LagrangeResampler.h"
#include "TrackerSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** Finds where within the beat one band's onsets fall, relative to the beat clock.

    Threads: only the tracker's timer thread calls analyse(). The envelope
    followers and the resampler run on from one analysis to the next.
*/
class OnsetTracker final
{
public:
    explicit OnsetTracker (std::shared_ptr<const OnsetTrackerSettings> settings);

    /** Sizes of one analysis, derived from the tempo, rate, latency and period. */
    struct Window
    {
        double beatLength = 0.0;
        double windowSeconds = 0.0;
        int n = 0;              // input samples copied from the ring
        int m = 0;              // resampled samples at 1760 Hz
        int samplesPerBeat = 0; // at 1760 Hz
        int P = 0;              // folding period, resampled samples
        int E = 0;              // latency offset, resampled samples
    };

    static Window windowFor (const OnsetTrackerSettings& settings, double sampleRate, double tempo,
                             int latencyOffset, float periodMultiplier);

    /** latencyOffset is in samples at the device rate; periodMultiplier is the
        folding period in beats. [timer thread] */
    PhaseEstimate analyse (const BandChannel& band, double sampleRate, double tempo,
                           double barPosition, int latencyOffset, float periodMultiplier);

    /** A position in resampled samples and a strength: an onset, a folded entry or a cluster. */
    struct Peak
    {
        int position = 0;
        float strength = 0.0f;
    };

    const std::vector<Peak>& getClusters() const noexcept { return clusters; }

    static constexpr double analysisRate = 1760.0; // Hz: four times the tempo trackers' 440 Hz

    float slow = 0.0f;
    float fast = 0.0f;

private:
    std::shared_ptr<const OnsetTrackerSettings> settings;
    const float clusterTolerance = 0.02f; // seconds, every band
    LagrangeResampler resampler;
    std::vector<float> resampled;
    std::vector<Peak> onsets, folded, clusters;

    JUCE_DECLARE_NON_COPYABLE (OnsetTracker)
};
