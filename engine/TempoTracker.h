#pragma once

#include "BandChannel.h"
#include "Estimates.h"
#include "LagrangeResampler.h"
#include "TrackerSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** Measures the tempo of one band near the beat clock's tempo, from the lag at
    which a 440 Hz envelope of the last few beats best repeats itself.

    Threads: only the tracker's timer thread calls analyse(). Its resampler and
    smoother run on from one analysis to the next.
*/
class TempoTracker final
{
public:
    explicit TempoTracker (std::shared_ptr<const TempoTrackerSettings> settings);

    /** Sizes of one analysis, all derived from the tempo and the sample rate. */
    struct Window
    {
        double windowSeconds = 0.0;
        int n = 0;      // input samples copied from the ring
        int M = 0;      // envelope samples at 440 Hz
        int centre = 0; // centre of the lag search, in envelope samples
        int L = 0;      // number of lags, and the length of the compared stretch
        int first = 0;  // first lag searched
    };

    static Window windowFor (const TempoTrackerSettings& settings, double sampleRate, double tempo);

    /** [timer thread] */
    TempoEstimate analyse (const BandChannel& band, double sampleRate, double tempo);

    const std::vector<float>& getSimilarity() const noexcept { return similarity; }

    static constexpr double envelopeRate = 440.0; // Hz: the rate of the analysed envelope

private:
    LagrangeResampler resampler;
    std::vector<float> envelope;
    std::shared_ptr<const TempoTrackerSettings> settings;
    float smoothingCoefficient;
    float smoothingState = 0.0f;
    std::vector<float> similarity;
    std::vector<float> unwrapped; // the lag search's circular reads, in a row

    JUCE_DECLARE_NON_COPYABLE (TempoTracker)
};
