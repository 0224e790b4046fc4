#include "FrameClock.h"

#include <algorithm>
#include <cmath>

void FrameClock::setOffsetSeconds (double seconds) noexcept
{
    offsetSeconds.store (std::isfinite (seconds) ? seconds : 0.0, std::memory_order_relaxed);
}

void FrameClock::render (std::uint32_t cycleStart, std::uint32_t frames, double sampleRate, Period& period) noexcept
{
    period.start = false;
    period.startOffset = 0;
    period.numTicks = 0;

    if (! running.load (std::memory_order_acquire))
    {
        onGrid = false;
        startPending = false;
        return;
    }

    // A minute either way is far beyond any offset, and keeps the frames below within 32 bits.
    const auto offsetFrames = std::clamp (offsetSeconds.load (std::memory_order_relaxed), -60.0, 60.0) * sampleRate;

    if (startRequested.exchange (false, std::memory_order_acq_rel))
    {
        startFrame = cycleStart + (std::uint32_t) std::lround (std::max (0.0, offsetFrames));
        startPending = true;
    }

    if (startPending)
    {
        // Signed, so that the frame counter may wrap.
        const auto due = (std::int32_t) (startFrame - cycleStart);

        if (due < (std::int32_t) frames)
        {
            period.start = true;
            period.startOffset = (std::uint32_t) std::max (0, due);
            startPending = false;
        }
    }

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
        // became one), as the threaded clock does, moved by the offset;
        // nothing is owed yet, so an earlier one only moves the grid's phase.
        nextTickFrame = interval + offsetFrames;

        if (nextTickFrame <= 0.0)
            nextTickFrame = std::fmod (nextTickFrame, interval) + interval;

        appliedOffsetFrames = offsetFrames;
        delayFrames = std::max (0.0, offsetFrames);
        onGrid = true;
    }
    else
    {
        // Signed, so that the frame counter may wrap.
        const auto elapsed = (double) (std::int32_t) (cycleStart - lastCycleStart);
        nextTickFrame -= elapsed;

        // A new offset moves the next tick by its change; what a later one
        // added is a delay still to run, which the rule below leaves alone.
        const auto change = offsetFrames - appliedOffsetFrames;
        appliedOffsetFrames = offsetFrames;
        nextTickFrame += change;
        delayFrames = std::max (0.0, std::max (0.0, delayFrames - std::max (0.0, elapsed)) + change);

        // Slower to faster: the next tick no more than one new interval away
        // (the rule also catches a frame counter that jumped back).
        if (nextTickFrame > interval + delayFrames)
            nextTickFrame = interval + delayFrames;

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
