#include "BeatOutputScheduler.h"

#include <cmath>

namespace
{
    // A beat is counted this long before its exact time, so that waking at
    // the time computed for it always counts it: the rounding of that time
    // is far smaller, and no output can tell a microsecond.
    constexpr double countAheadSeconds = 1.0e-6;
}

BeatOutputScheduler::BeatOutputScheduler (const BeatClock& beatClockToFollow) noexcept
    : beatClock (beatClockToFollow)
{
}

void BeatOutputScheduler::setOutput (Output output, Fire fire)
{
    fires[(size_t) output] = std::move (fire);
}

void BeatOutputScheduler::setOffsetMs (Output output, double milliseconds) noexcept
{
    offsetSeconds[(size_t) output].store (std::isfinite (milliseconds) ? milliseconds / 1000.0 : 0.0,
                                          std::memory_order_relaxed);
}

double BeatOutputScheduler::getOffsetMs (Output output) const noexcept
{
    return offsetSeconds[(size_t) output].load (std::memory_order_relaxed) * 1000.0;
}

int BeatOutputScheduler::indexAt (const BeatClockState& state, double outputTime) noexcept
{
    // Truncation toward zero, as the frame step counts: beats between −1 and 1 are all beat 0.
    return (int) state.beatsAt (outputTime + countAheadSeconds);
}

int BeatOutputScheduler::beatIndexAt (Output output, double nowSeconds) const noexcept
{
    return indexAt (beatClock.read(), nowSeconds - offsetSeconds[(size_t) output].load (std::memory_order_relaxed));
}

double BeatOutputScheduler::process (double nowSeconds)
{
    // One snapshot for all outputs, so a tempo change cannot fire one output
    // on the old grid and the next on the new.
    const auto state = beatClock.read();
    auto next = nowSeconds + 3600.0;

    for (size_t i = 0; i < (size_t) numOutputs; ++i)
    {
        const auto offset = offsetSeconds[i].load (std::memory_order_relaxed);
        const auto outputTime = nowSeconds - offset;
        const auto index = indexAt (state, outputTime);

        if (index != lastBeatIndex[i])
        {
            lastBeatIndex[i] = index;

            if (fires[i])
                fires[i](index);
        }

        // The next whole beat after the output's time, back in clock time.
        const auto nextBeat = std::floor (state.beatsAt (outputTime + countAheadSeconds)) + 1.0;
        const auto due = state.referenceTime + (nextBeat - state.beatOffset) * state.beatLength() + offset;
        next = std::min (next, due);
    }

    return std::max (next, nowSeconds + minWaitSeconds);
}
