/*
 * Measures time from a steady-clock start taken at static initialisation. nowSeconds truncates to
 * whole milliseconds, while exactSeconds keeps full resolution.
 */
#include "Clock.h"

#include <chrono>

namespace
{
    const auto programStart = std::chrono::steady_clock::now();
}

std::int64_t MonotonicClock::millisecondCounter() noexcept
{
    const auto elapsed = std::chrono::steady_clock::now() - programStart;
    return std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count();
}

double MonotonicClock::nowSeconds() const noexcept
{
    return (double) millisecondCounter() / 1000.0;
}

double MonotonicClock::exactSeconds() const noexcept
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - programStart).count();
}

const MonotonicClock& MonotonicClock::instance() noexcept
{
    // A function-local static, so its creation is thread-safe.
    static const MonotonicClock clock;
    return clock;
}
