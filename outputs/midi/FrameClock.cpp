#include "FrameClock.h"

#include <cmath>

void FrameClock::render (std::uint32_t cycleStart, std::uint32_t frames, double sampleRate, Period& period) noexcept
{
    period.start = false;
    period.numTicks = 0;

    if (! running.load (std::memory_order_acquire))
    {
        onGrid = false;
        return;
    }

    period.start = startRequested.exchange (false, std::memory_order_acq_rel);
    const auto interval = 60.0 / (double) tempo.load (std::memory_order_relaxed) / 24.0 * sampleRate;

    // Also NaN, zero, negative and infinite tempos: nothing is due.
    if (! (interval >= minIntervalFrames && interval < 1.0e9))
    {
        onGrid = false;
        return;
    }

    if (! onGrid)
    {
        // The first tick one interval after the clock started (or its tempo
        // became one), as the threaded clock does.
        nextTickFrame = interval;
        onGrid = true;
    }
    else
    {
        // Signed, so that the frame counter may wrap.
        nextTickFrame -= (double) (std::int32_t) (cycleStart - lastCycleStart);

        // Slower to faster: the next tick no more than one new interval away.
        if (nextTickFrame > interval)
            nextTickFrame = interval;

        // More than a beat missed: the grid goes on from here.
        if (nextTickFrame < -24.0 * interval)
            nextTickFrame = std::fmod (nextTickFrame, interval) + interval;
    }

    lastCycleStart = cycleStart;

    while (nextTickFrame < (double) frames && period.numTicks < maxTicksPerPeriod)
    {
        period.tickOffsets[period.numTicks++] = nextTickFrame > 0.0 ? (std::uint32_t) nextTickFrame : 0u;
        nextTickFrame += interval;
    }

    // Ticks beyond the period's room are given up rather than piled up.
    if (nextTickFrame < (double) frames)
        nextTickFrame = (double) frames + std::fmod (nextTickFrame - (double) frames, interval) + interval;
}
