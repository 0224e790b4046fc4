/*
 * Keeps the last 48 phase estimates in a ring and reduces them to one phase and confidence. It
 * keeps the estimates above the mean confidence and takes their median phase, then scales it down
 * by its distance from zero and by the spread of the kept phases.
 */
#include "BeatHistory.h"

#include <cmath>

BeatHistory::BeatHistory()
{
    selection.reserve (size);
}

void BeatHistory::push (PhaseEstimate estimate)
{
    entries[(size_t) writePosition] = estimate;
    writePosition = (writePosition + 1) % size;
}

BeatHistoryResult BeatHistory::analyse() const
{
    auto confidenceSum = 0.0;

    for (const auto& e : entries)
        confidenceSum += e.confidence;

    // The sum is divided by all 48 entries, so empty (zero) entries pull the mean down. If every
    // entry is equal, none is selected and the result is all zero.
    const auto meanConfidence = confidenceSum / size;

    selection.clear();

    for (const auto& e : entries)
        if (e.confidence > meanConfidence)
            selection.push_back (e);

    if (selection.empty())
        return {};

    const auto phaseOf = [] (const PhaseEstimate& e) { return e.phase; };
    EstimateMath::sortLargestFirst (selection, phaseOf);
    const auto median = EstimateMath::median (selection, [] (const PhaseEstimate& a, const PhaseEstimate& b) {
        return PhaseEstimate { (a.phase + b.phase) / 2.0, (a.confidence + b.confidence) / 2.0 };
    });

    const auto d = median.phase;
    const auto c = median.confidence;

    if ((int) selection.size() < minimumAgreeing)
        return { 0.0, c, 0.0, 0.0 };

    if (d == 0.0 || ! std::isfinite (d))
        return { d, c, 0.0, 0.0 };

    // Measured around |d|, not d: a negative median meets a larger spread.
    const auto f = std::abs (d);
    const auto spread = EstimateMath::rootMeanSquare (selection, f, phaseOf);
    const auto distanceFactor = std::pow (1.0 - f, 0.4);
    // Example: a median of 0.2 gives distanceFactor 0.8^0.4 ≈ 0.915, and an RMS spread of 0.1
    // gives spreadFactor 0.8.
    const auto spreadFactor = EstimateMath::clamp01 (1.0 - 2.0 * spread);
    const auto u = spreadFactor * distanceFactor * c;

    return { EstimateMath::clamp01 (u) * d, u, distanceFactor, spreadFactor };
}

void BeatHistory::clear()
{
    entries.fill ({});
}
