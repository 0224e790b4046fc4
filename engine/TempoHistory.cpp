/*
 * Keeps ring buffers of tempo estimates and reduces them to one tempo with a confidence.
 * TempoHistory stores only estimates above its threshold, and it empties itself after more than
 * missLimit misses in a row. Its analyse keeps the entries above the mean confidence and takes
 * their median. It then drops entries at two RMS deviations or more and scales the second median's
 * confidence by how tight the rest are and how near it lies to the current tempo.
 * LongTermTempoHistory stores every estimate and yields a median only from at least four confident
 * ones, emptying itself when that median is confident.
 */
#include "TempoHistory.h"

#include "Diagnostics.h"

#include <cmath>

namespace
{
    TempoEstimate averageOf (const TempoEstimate& a, const TempoEstimate& b)
    {
        return { (a.tempo + b.tempo) / 2.0, (a.confidence + b.confidence) / 2.0 };
    }

    double tempoOf (const TempoEstimate& e) { return e.tempo; }

    TempoEstimate sortedMedian (std::vector<TempoEstimate>& entries)
    {
        EstimateMath::sortLargestFirst (entries, tempoOf);
        return EstimateMath::median (entries, averageOf);
    }
}

void TempoHistory::setup (const char* historyName, double confidenceThreshold)
{
    name = historyName;
    threshold = confidenceThreshold;
    selection.reserve (size);
    kept.reserve (size);
}

void TempoHistory::push (TempoEstimate estimate)
{
    if (estimate.confidence > threshold)
    {
        entries[(size_t) writePosition] = estimate;
        writePosition = (writePosition + 1) % size;
        missCount = 0;
        return;
    }

    // Only consecutive misses count, since any confident push resets the count; the 51st miss in a
    // row empties the history.
    if (++missCount > missLimit)
    {
        entries.fill ({});
        missCount = 0;
    }
}

TempoHistoryResult TempoHistory::analyse (double currentTempo) const
{
    auto tempoSum = 0.0, confidenceSum = 0.0;

    for (const auto& e : entries)
    {
        tempoSum += e.tempo;
        confidenceSum += e.confidence;
    }

    // Both means divide by all 12 slots, so zeroed slots pull meanConfidence down and let more
    // entries pass the selection.
    const auto meanTempo = tempoSum / size;
    const auto meanConfidence = confidenceSum / size;

    selection.clear();

    for (const auto& e : entries)
        if (e.confidence > meanConfidence)
            selection.push_back (e);

    if (selection.empty())
        return { meanTempo, 0.0, 0.0, 0.0, 0.0 };

    const auto m = sortedMedian (selection);

    if (m.confidence == 0.0)
        return { m.tempo, 0.0, 0.0, 0.0, 0.0 };

    const auto sd = EstimateMath::rootMeanSquare (selection, m.tempo, tempoOf);

    kept.clear();

    for (const auto& e : selection)
        if (std::abs (e.tempo - m.tempo) < 2.0 * sd)
            kept.push_back (e);

    if (kept.empty())
        return { m.tempo, 0.0, 0.0, 0.0, 0.0 };

    const auto m2 = sortedMedian (kept);
    const auto sd2 = EstimateMath::rootMeanSquare (kept, m2.tempo, tempoOf);

    // Example: a current tempo of 120 and a median of 124 give sqrt(1 - 0.4) ≈ 0.77; a distance of
    // 10 BPM or more gives 0.
    const auto distanceFactor = std::sqrt (1.0 - std::min (1.0, std::max (0.0, std::abs (currentTempo - m2.tempo) / 10.0)));
    // Example: sd2 = 2.5 gives a spread of 0.25 and a spreadFactor of sqrt(0.75) ≈ 0.87.
    const auto spread = std::min (1.0, std::max (0.0, sd2 / 10.0));
    const auto spreadFactor = std::sqrt (1.0 - spread);

    return { m2.tempo, m2.confidence * spreadFactor * distanceFactor, spread, spreadFactor, distanceFactor };
}

void TempoHistory::clear()
{
    entries.fill ({});
    missCount = 0;
}

void LongTermTempoHistory::push (TempoEstimate estimate)
{
    entries[(size_t) writePosition] = estimate;
    writePosition = (writePosition + 1) % size;
}

TempoEstimate LongTermTempoHistory::analyse (double threshold)
{
    selection.clear();

    for (const auto& e : entries)
        if (e.confidence > threshold)
            selection.push_back (e);

    if (selection.size() < 4)
        return {};

    const auto m = sortedMedian (selection);

    if (m.confidence > threshold)
    {
        EngineDiagnostics::stream() << "Overwrote tempo action with long term history "
                                    << m.tempo << ". " << m.confidence << std::endl;
        // Emptying the history stops the same remembered tempo from overriding the clock again at
        // the next cycle.
        entries.fill ({});
    }

    return m;
}

void LongTermTempoHistory::clear()
{
    entries.fill ({});
}
