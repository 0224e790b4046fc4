#pragma once

#include <atomic>
#include <cstdint>

/** MIDI beat clock placed at exact frames by a port's own process callback,
    for ports that have one (JACK): the ticks keep the audio clock's spacing,
    to the frame, however late a thread would have woken.

    Free-running as the threaded clock is: 24 ticks per beat at the tempo it
    was last given, on a grid of frames that carries the fraction of a frame
    from tick to tick so the rate has no drift; Start goes out first in the
    next period and the tick count runs on. A period the server never gave us
    (an overrun) costs no tick: its ticks go out at the start of the next one,
    up to a beat's worth; after a longer gap the grid simply goes on.

    An offset moves the ticks: a change of it moves the next tick by the
    change (ticks an earlier offset leaves due go out at once, as after an
    overrun), and a positive offset delays a requested Start by as much. A
    negative one cannot send a Start before it was asked for: it goes at once.

    Threads: setTempo, setOffsetSeconds, setRunning, requestStart [any thread, lock-free];
    render [the port's process thread] allocates nothing, takes no lock and
    makes no system call.
*/
class FrameClock final
{
public:
    /** Ticks one period can hold; beyond it (a tempo no clock is given) the rest waits. */
    static constexpr int maxTicksPerPeriod = 256;

    /** Intervals shorter than this many frames send nothing (a tempo past any show's). */
    static constexpr double minIntervalFrames = 16.0;

    void setTempo (float bpm) noexcept { tempo.store (bpm, std::memory_order_relaxed); }
    float getTempo() const noexcept { return tempo.load (std::memory_order_relaxed); }

    /** Later when positive, earlier when negative; non-finite counts as 0. */
    void setOffsetSeconds (double seconds) noexcept;
    double getOffsetSeconds() const noexcept { return offsetSeconds.load (std::memory_order_relaxed); }

    void setRunning (bool shouldRun) noexcept { running.store (shouldRun, std::memory_order_release); }
    bool isRunning() const noexcept { return running.load (std::memory_order_acquire); }

    /** Start (0xFA) at the start of the next period, or the offset later. */
    void requestStart() noexcept { startRequested.store (true, std::memory_order_release); }

    struct Period
    {
        bool start = false; // Start at startOffset, before any tick at the same offset
        std::uint32_t startOffset = 0;
        int numTicks = 0;
        std::uint32_t tickOffsets[maxTicksPerPeriod] {}; // ascending
    };

    /** The Start and ticks of the period of `frames` frames that starts at
        frame `cycleStart` (JACK's frame counter; it may wrap). */
    void render (std::uint32_t cycleStart, std::uint32_t frames, double sampleRate, Period& period) noexcept;

private:
    std::atomic<float> tempo { 110.0f };
    std::atomic<bool> running { false };
    std::atomic<bool> startRequested { false };
    std::atomic<double> offsetSeconds { 0.0 };

    // Process thread only: where the next tick falls, in frames from the
    // start of the last period rendered.
    double nextTickFrame = 0.0;
    std::uint32_t lastCycleStart = 0;
    bool onGrid = false;
    double appliedOffsetFrames = 0.0;
    double delayFrames = 0.0; // of a later offset, still to run

    // A requested Start that waits for its offset: the frame it is due at.
    std::uint32_t startFrame = 0;
    bool startPending = false;
};
