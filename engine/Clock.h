#pragma once

#include <atomic>
#include <cstdint>

/** Where the engine gets "now" from.

    Clock time is a count of whole milliseconds divided by 1000.0, in seconds.
    The count is 64-bit and monotonic, so it never wraps during a show (a
    32-bit counter would jump back after 49.7 days and break the beat clock).

    The engine never reads the system time deep inside its logic: the tracker,
    the tap tempo and the session take a ClockSource, so tests and the offline
    analyser can drive them in simulated time.
*/
class ClockSource
{
public:
    virtual ~ClockSource() = default;

    /** Clock time in seconds. [any thread, lock-free, no system call on Linux] */
    virtual double nowSeconds() const noexcept = 0;

    /** The same time, not rounded down to the millisecond where the clock
        knows it finer; for waking on a time rather than computing with it.
        [any thread, lock-free] */
    virtual double exactSeconds() const noexcept { return nowSeconds(); }
};

/** The real clock: milliseconds since the program started. */
class MonotonicClock final : public ClockSource
{
public:
    double nowSeconds() const noexcept override;
    double exactSeconds() const noexcept override;

    /** Milliseconds since the program started. [any thread] */
    static std::int64_t millisecondCounter() noexcept;

    /** The one process-wide instance. */
    static const MonotonicClock& instance() noexcept;
};

/** A clock that only moves when told to; for tests and the offline analyser. */
class ManualClock final : public ClockSource
{
public:
    explicit ManualClock (double startSeconds = 0.0) noexcept : now (startSeconds) {}

    double nowSeconds() const noexcept override { return now.load (std::memory_order_acquire); }

    /** [any thread] */
    void setSeconds (double seconds) noexcept { now.store (seconds, std::memory_order_release); }

private:
    std::atomic<double> now;
};
