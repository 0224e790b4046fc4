#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** A tempo measurement: beats per minute and how much to trust it (0 = nothing usable). */
struct TempoEstimate
{
    double tempo = 0.0;
    double confidence = 0.0;
};

/** A phase measurement in beats (positive: the onsets come after the clock's beat). */
struct PhaseEstimate
{
    double phase = 0.0;
    double confidence = 0.0;
};

namespace EstimateMath
{
    /** Sorts largest first by key. Stable, so equal keys keep their storage
        order and results are reproducible. */
    template <typename Entry, typename Key>
    void sortLargestFirst (std::vector<Entry>& entries, Key key)
    {
        std::stable_sort (entries.begin(), entries.end(),
                          [&key] (const Entry& a, const Entry& b) { return key (a) > key (b); });
    }

    /** Median of a sorted selection: the middle entry, or the average of the two
        middle entries (each field averaged) for an even count. */
    template <typename Entry, typename Average>
    Entry median (const std::vector<Entry>& sorted, Average average)
    {
        const auto k = sorted.size();

        if (k % 2 == 1)
            return sorted[k / 2];

        return average (sorted[k / 2 - 1], sorted[k / 2]);
    }

    /** Square root of the mean of (value - centre)^2, summed in entry order. */
    template <typename Entry, typename Value>
    double rootMeanSquare (const std::vector<Entry>& entries, double centre, Value value)
    {
        auto sum = 0.0;

        for (const auto& e : entries)
        {
            const auto d = value (e) - centre;
            sum += d * d;
        }

        return std::sqrt (sum / (double) entries.size());
    }

    inline double clamp01 (double x) { return std::min (1.0, std::max (0.0, x)); }
}
