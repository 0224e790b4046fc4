/*
 * Measures, for one band, where onsets fall relative to the beat clock. analyse resamples the
 * newest window of the band's ring and marks regions where a fast envelope rises above a slow one.
 * It folds their starts onto one period of P analysis samples, merges nearby positions and shifts
 * them by bar position and latency. The strongest cluster's offset, in beats, is returned with its
 * strength as confidence. Envelopes, resampler and work vectors persist across calls on one
 * object.
 */
#include "OnsetTracker.h"

#include "Resampling.h"

#include <cmath>
#include <limits>

namespace
{
    float strengthOf (const OnsetTracker::Peak& p) { return p.strength; }
}

OnsetTracker::OnsetTracker (std::shared_ptr<const OnsetTrackerSettings> s)
    : settings (std::move (s))
{
}

OnsetTracker::Window OnsetTracker::windowFor (const OnsetTrackerSettings& s, double sampleRate, double tempo,
                                              int latencyOffset, float periodMultiplier)
{
    Window w;
    // At 120 BPM a beat lasts 0.5 s. n counts band samples in the window, m and P count analysis
    // samples, and E converts the latency into analysis samples.
    w.beatLength = 60000.0 / tempo / 1000.0;
    w.windowSeconds = w.beatLength * s.buffer;
    w.n = (int) std::nearbyint (w.windowSeconds * sampleRate);
    w.m = (int) (w.windowSeconds * analysisRate);
    w.samplesPerBeat = (int) (w.beatLength * analysisRate);
    w.P = (int) ((float) w.samplesPerBeat * periodMultiplier);
    w.E = (int) ((float) latencyOffset / (float) sampleRate * (float) analysisRate);
    return w;
}

PhaseEstimate OnsetTracker::analyse (const BandChannel& band, double sampleRate, double tempo,
                                     double barPosition, int latencyOffset, float periodMultiplier)
{
    // An infinite phase with zero confidence means nothing was measured.
    constexpr PhaseEstimate nothing { std::numeric_limits<double>::infinity(), 0.0 };

    const auto [beatLength, windowSeconds, n, m, samplesPerBeat, P, E] = windowFor (*settings, sampleRate, tempo, latencyOffset, periodMultiplier);
    juce::ignoreUnused (beatLength, windowSeconds);

    // A window longer than the ring (tempos below 7.5 BPM), an empty window or
    // a period of no samples has nothing to measure.
    if (n < 1 || n > band.getRingLength() || m < 1 || P < 1)
        return nothing;

    if ((int) resampled.size() < m)
        resampled.resize ((size_t) m);

    auto* x = resampled.data();
    resampleNewest (resampler, band, n, x, m);

    normaliseToLargest (x, m);

    // Onset regions: where the fast envelope rises above the slow one plus an offset.
    const auto slowRamp = settings->slowRamp;
    const auto fastRamp = settings->fastRamp;
    const auto rampOffset = settings->rampOffset;
    onsets.clear();
    bool open = false;
    int start = 0;
    auto excess = 0.0f;

    for (int i = 0; i < m; ++i)
    {
        const auto v = std::abs (x[i]);
        // slow and fast are not local, so each call's envelopes start where the previous call left
        // them.
        slow = (v - slow) * slowRamp + slow;
        fast = (v - fast) * fastRamp + fast;
        const auto threshold = slow + rampOffset;

        if (fast > threshold)
        {
            if (! open)
            {
                open = true;
                start = i;
            }

            excess = std::max (excess, fast - threshold);
        }
        else if (threshold > fast && open)
        {
            // Records the region's start and its largest excess; a region still open when the
            // window ends is not recorded.
            onsets.push_back ({ start, excess });
            open = false;
            start = 0;
            excess = 0.0f;
        }
    }

    if (onsets.empty())
        return nothing;

    // Fold onto one period.
    folded.clear();

    for (const auto& onset : onsets)
    {
        const auto q = onset.position % P;
        auto same = std::find_if (folded.begin(), folded.end(), [q] (const Peak& f) { return f.position == q; });

        if (same != folded.end())
            same->strength += onset.strength;
        else
            folded.push_back ({ q, onset.strength });
    }

    EstimateMath::sortLargestFirst (folded, strengthOf);

    // Cluster nearby positions, circularly, strongest first.
    const auto tolerance = (int) (clusterTolerance * (float) analysisRate);
    const auto half = P / 2;
    clusters.clear();

    for (const auto& f : folded)
    {
        Peak* nearest = nullptr;
        auto nearestDistance = 0;

        for (auto& c : clusters)
        {
            // This is the circular distance within the period: with P = 100, positions 2 and 97
            // are 5 apart.
            const auto distance = half - std::abs ((std::abs (f.position - c.position) % P) - half);

            if (nearest == nullptr || distance < nearestDistance)
            {
                nearest = &c;
                nearestDistance = distance;
            }
        }

        // Peaks arrive strongest first, so each cluster keeps its strongest member's position and
        // gathers weaker peaks within tolerance.
        if (nearest != nullptr && nearestDistance < tolerance)
            nearest->strength += f.strength;
        else
            clusters.push_back (f);
    }

    // Align with the beat clock.
    const auto phaseInPeriod = std::fmod (barPosition, (double) periodMultiplier);
    // Adding 8 * P keeps the dividend non-negative for shifts down to minus eight periods, since %
    // keeps the dividend's sign.
    const auto shift = ((int) std::trunc (phaseInPeriod * samplesPerBeat - E) + 8 * P) % P;

    for (auto& c : clusters)
        c.position = (c.position + shift + 8 * P) % P;

    EstimateMath::sortLargestFirst (clusters, strengthOf);

    auto strongest = 0.0f;

    for (const auto& c : clusters)
        strongest = std::max (strongest, c.strength);

    // If the strongest is zero the factor is infinite; it is replaced by zero, so every strength
    // becomes zero.
    auto factor = 1.0f / strongest;

    if (std::isinf (factor) || std::isnan (factor))
        factor = 0.0f;

    for (auto& c : clusters)
        c.strength *= factor;

    const auto& top = clusters.front();
    auto ph = (double) top.position / P;

    // Maps the position to -0.5 to 0.5 of a period: 0.75 becomes -0.25, which periodMultiplier
    // then scales into beats.
    if (ph > 0.5)
        ph -= 1.0;

    // One to three clusters keep the full strength, and six halve it.
    const auto spreadPenalty = std::min (1.0f, std::max (0.0f, 3.0f / (float) clusters.size()));
    return { (double) periodMultiplier * ph, (double) (top.strength * spreadPenalty) };
}
