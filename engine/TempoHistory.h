#pragma once

#include "Estimates.h"

#include <array>
#include <vector>

/** What TempoHistory::analyse found; callers read tempo and confidence, the rest is for inspection. */
struct TempoHistoryResult
{
    double tempo = 0.0;
    double confidence = 0.0;
    double spread = 0.0;
    double spreadFactor = 0.0;
    double distanceFactor = 0.0;
};

/** The last 12 confident estimates of one tempo tracker.

    Threads: push() and analyse() on the tracker's timer thread; clear() too (the
    message thread asks for it through the tracker, which applies the request on
    its own thread).
*/
class TempoHistory final
{
public:
    TempoHistory() = default;

    void setup (const char* historyName, double confidenceThreshold);

    void push (TempoEstimate estimate);
    TempoHistoryResult analyse (double currentTempo) const;
    void clear();

    static constexpr int size = 12;
    static constexpr int missLimit = 50; // about five seconds of 100 ms ticks

    std::array<TempoEstimate, size> entries {};
    int writePosition = 0;
    int missCount = 0;
    const char* name = "";
    double threshold = 0.0;

private:
    // Working storage, reused so analysing allocates only once.
    mutable std::vector<TempoEstimate> selection, kept;
};

/** Eight remembered tempo estimates that may override the clock after a jump. [timer thread] */
class LongTermTempoHistory final
{
public:
    void push (TempoEstimate estimate);

    /** Writes its diagnostic line and empties itself when it yields a confident tempo. */
    TempoEstimate analyse (double threshold);
    void clear();

    static constexpr int size = 8;

    std::array<TempoEstimate, size> entries {};
    int writePosition = 0;

private:
    std::vector<TempoEstimate> selection;
};
