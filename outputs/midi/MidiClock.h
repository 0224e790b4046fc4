#pragma once

#include "FrameClock.h"
#include "MidiDeviceBackend.h"

#include <atomic>
#include <cmath>

/** The arithmetic of the clock loop, apart from the thread, so it can run in
    simulated time: time is gathered between passes, and a pass whose gathered
    time exceeds the interval sends one tick and keeps the remainder, so the
    average rate follows the tempo without drift.

    An offset moves the ticks: a change of it moves the next tick by the
    change (a tick an earlier offset leaves due goes out at the next pass).

    Threads: pass [the clock thread]; setTempo, setOffsetMs [any thread; a
    pass may still use the old values].
*/
class ClockTicker final
{
public:
    static constexpr double initialIntervalMs = 60.0 / 110.0 * 1000.0 / 24.0; // 110 BPM until told otherwise

    explicit ClockTicker (double nowMs) noexcept : lastTimeMs (nowMs) {}

    void setTempo (float bpm) noexcept { tickIntervalMs.store (60.0 / (double) bpm * 1000.0 / 24.0); }
    double getTickIntervalMs() const noexcept { return tickIntervalMs.load(); }

    /** Non-finite counts as 0. */
    void setOffsetMs (double ms) noexcept { offsetMs.store (std::isfinite (ms) ? ms : 0.0); }
    double getOffsetMs() const noexcept { return offsetMs.load(); }

    /** One pass of the loop at time nowMs; true when a tick is due now. */
    bool pass (double nowMs) noexcept
    {
        const auto interval = tickIntervalMs.load();
        const auto offset = offsetMs.load();
        accumulatedMs += nowMs - lastTimeMs - (offset - appliedOffsetMs);
        appliedOffsetMs = offset;
        lastTimeMs = nowMs;

        if (accumulatedMs > interval)
        {
            accumulatedMs -= interval;
            return true;
        }

        return false;
    }

    /** How long the loop sleeps after a pass: a tenth of the interval, whole
        ms, at least 1 ms (a zero wait above 250 BPM would spin a core) and
        at most 100 ms (a tempo of 0 or NaN gives no tick to wait for). */
    int sleepMs() const noexcept
    {
        const auto ms = tickIntervalMs.load() * 0.1;

        if (! (ms < (double) maxSleepMs)) // also infinite or NaN
            return maxSleepMs;

        return ms < (double) minSleepMs ? minSleepMs : (int) ms;
    }

    static constexpr int minSleepMs = 1;
    static constexpr int maxSleepMs = 100;

private:
    double accumulatedMs = 0.0;
    std::atomic<double> tickIntervalMs { initialIntervalMs };
    std::atomic<double> offsetMs { 0.0 };
    double appliedOffsetMs = 0.0;
    double lastTimeMs;
};

/** MIDI beat clock on one output: Start (0xFA) at creation, 24 timing clocks
    (0xF8) per beat, Stop (0xFC) when destroyed.

    It is free-running: it keeps the tempo it was last given but not the beat's
    phase; followers align their bar to Start.

    An output with a FrameClock (JACK) places Start and the ticks itself, at
    exact frames of its process callback; any other gets them from the
    clock's own thread "MidiClock", as soon as it wakes.

    An offset (setOffsetMs) moves the ticks by it, and a positive one delays
    the Start of sendStart by as much (a Start cannot go before it is asked
    for, so with a negative one it goes at once).

    Threads: construction, destruction, sendStart, setTempo, setOffsetMs [message thread];
    ticks are sent from the clock's own thread or the port's process callback.
    The output must outlive it.
*/
class MidiClock final : private juce::Thread
{
public:
    explicit MidiClock (MidiOutputPort& output);
    ~MidiClock() override;

    void setTempo (float bpm) noexcept;
    double getTickIntervalMs() const noexcept { return ticker.getTickIntervalMs(); }

    void setOffsetMs (double ms) noexcept;
    double getOffsetMs() const noexcept { return ticker.getOffsetMs(); }

    /** Start (0xFA) at once, or a positive offset later; the tick count runs on. */
    void sendStart();

    MidiOutputPort& getOutput() const noexcept { return output; }

private:
    void run() override;

    MidiOutputPort& output;
    FrameClock* const frameClock;
    ClockTicker ticker;

    // When the clock thread sends a delayed Start, in ms of the hi-res counter; negative for none.
    std::atomic<double> startDueMs { -1.0 };
};
