#pragma once

#include "BandChannel.h"
#include "LagrangeResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

/** Resamples the n newest samples of a band to numOutput samples at speed ratio
    n / numOutput, reading the ring in place.

    The interpolator keeps its fractional position between analyses, so after a
    change of window length or sample rate it may ask for a sample or more past
    the newest one. Those samples do not exist yet; it is fed silence for them,
    as JUCE does for any stream that runs out. Reading the ring's next slot instead
    would hand it the oldest audio in the ring, 32 seconds stale.

    n must be between 1 and the ring length, numOutput at least 1. [timer thread]
*/
inline void resampleNewest (LagrangeResampler& resampler, const BandChannel& band,
                            int n, float* output, int numOutput) noexcept
{
    const auto ratio = (double) n / (double) numOutput;
    resampler.process (ratio, band.newestSamples (n), output, numOutput, n);
}

/** Scales the samples so the largest (searched from 0) becomes 1; all become 0
    when none is above 0. [timer thread] */
inline void normaliseToLargest (float* x, int n) noexcept
{
    auto largest = 0.0f;

    for (int i = 0; i < n; ++i)
        largest = std::max (largest, x[i]);

    const auto scale = largest > 0.0f ? 1.0f / largest : 0.0f;

    for (int i = 0; i < n; ++i)
        x[i] *= scale;
}
