#pragma once

#include "Estimates.h"

#include <array>
#include <vector>

/** What BeatHistory::analyse found; callers read phase and confidence, the rest is for diagnostics. */
struct BeatHistoryResult
{
    double phase = 0.0;
    double confidence = 0.0;
    double distanceFactor = 0.0;
    double spreadFactor = 0.0;
};

/** The last 48 phase estimates of one onset tracker.

    Threads: the tracker's timer thread only (the message thread's requests to
    clear are applied by the tracker on its own thread).
*/
class BeatHistory final
{
public:
    BeatHistory();

    void push (PhaseEstimate estimate);
    BeatHistoryResult analyse() const;
    void clear();

    static constexpr int size = 48;
    static constexpr int minimumAgreeing = 24; // half the history must stand above the mean

    std::array<PhaseEstimate, size> entries {};
    int writePosition = 0;

private:
    mutable std::vector<PhaseEstimate> selection;
};
