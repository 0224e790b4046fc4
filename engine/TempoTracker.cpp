#include "TempoTracker.h"

#include "Resampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    int roundHalfEven (double x) { return (int) std::nearbyint (x); }
    int roundHalfEven (float x) { return (int) std::nearbyint (x); }

    int positiveModulo (int x, int m)
    {
        const auto r = x % m;
        return r < 0 ? r + m : r;
    }

    // sums[k] = sum over i < L of |x[i] - x[(first + k + i) mod M]|, each added
    // in increasing i. The circular reads are unwrapped once into `row`; then
    // one pass per i adds a term to every lag. Each sum still sees the same
    // additions in the same order, so the result is bit-identical to one lag at
    // a time, and the inner loop over lags vectorises.
    void lagSums (const float* x, int M, int first, int L, float* sums, std::vector<float>& row)
    {
        const auto start = positiveModulo (first, M);

        if ((int) row.size() < 2 * L)
            row.resize (2 * (size_t) L);

        for (int j = 0; j < 2 * L; ++j)
            row[(size_t) j] = x[(start + j) % M];

        std::fill (sums, sums + L, 0.0f);

        for (int i = 0; i < L; ++i)
        {
            const auto xi = x[i];
            const auto* shifted = row.data() + i;

            for (int k = 0; k < L; ++k)
                sums[k] += std::abs (xi - shifted[k]);
        }
    }
}

TempoTracker::TempoTracker (std::shared_ptr<const TempoTrackerSettings> s)
    : settings (std::move (s)),
      smoothingCoefficient (settings->smoothing)
{
}

TempoTracker::Window TempoTracker::windowFor (const TempoTrackerSettings& s, double sampleRate, double tempo)
{
    Window w;
    const auto beatLength = 60000.0 / tempo / 1000.0;
    w.windowSeconds = (double) s.buffer * beatLength;
    w.n = roundHalfEven (w.windowSeconds * sampleRate);
    w.M = roundHalfEven (w.windowSeconds * envelopeRate);

    const auto samplesPerBeat = (float) w.M / s.buffer;
    w.centre = roundHalfEven (samplesPerBeat * s.beat);
    w.L = std::max (0, roundHalfEven (samplesPerBeat * s.range));
    w.first = w.centre - w.L / 2;
    return w;
}

TempoEstimate TempoTracker::analyse (const BandChannel& band, double sampleRate, double tempo)
{
    const auto beat = settings->beat;
    const auto [windowSeconds, n, M, centre, L, first] = windowFor (*settings, sampleRate, tempo);
    juce::ignoreUnused (centre);

    // A window longer than the ring (the 16-beat tracker below 30 BPM) or an
    // empty one has nothing to measure: report "nothing usable".
    if (n < 1 || n > band.getRingLength() || M < 1)
    {
        similarity.clear();
        return { tempo, 0.0 };
    }

    if ((int) envelope.size() < M)
        envelope.resize ((size_t) M);

    auto* x = envelope.data();
    resampleNewest (resampler, band, n, x, M);

    for (int i = 0; i < M; ++i)
    {
        smoothingState = (std::abs (x[i]) - smoothingState) * smoothingCoefficient + smoothingState;
        x[i] = smoothingState;
    }

    normaliseToLargest (x, M);

    std::reverse (x, x + M); // index 0 is now the newest sample

    similarity.resize ((size_t) L);
    lagSums (x, M, first, L, similarity.data(), unwrapped);

    for (auto& s : similarity)
    {
        const auto d = 1.0f - s / (float) L;
        s = d * d;
    }

    auto best = 0.0f;
    auto worst = std::numeric_limits<float>::infinity();
    int j = 0;

    for (int k = 0; k < L; ++k)
    {
        if (similarity[(size_t) k] > best)
        {
            best = similarity[(size_t) k];
            j = k;
        }

        worst = std::min (worst, similarity[(size_t) k]);
    }

    const auto confidence = best - worst; // -inf when there are no lags

    auto peak = 0.0;

    if (L > 0 && j != 0 && j != L - 1)
    {
        const auto y1 = (double) similarity[(size_t) j - 1];
        const auto y2 = (double) similarity[(size_t) j];
        const auto y3 = (double) similarity[(size_t) j + 1];
        const auto curvature = y1 - 2.0 * y2 + y3;

        if (curvature != 0.0)
            peak = (double) j + (y1 - y3) / (2.0 * curvature);
    }

    const auto lag = (int) std::trunc ((double) first + peak);
    const auto tempoEstimate = 60.0 / (((double) lag / (double) M) * windowSeconds / (double) beat);

    return { tempoEstimate, (double) confidence };
}
