#pragma once

#include "Clock.h"

#include <deque>
#include <functional>
#include <vector>

/** Turns taps into a tempo: from the fifth tap of a sequence on, the median of
    seven beat-length estimates from the last five taps.

    Threads: [message thread] for everything; listeners run on the caller's thread.
*/
class TapTempo final
{
public:
    explicit TapTempo (const ClockSource& clock);

    /** Registers one tap at the clock's current time. */
    void tap();

    /** Registers one tap at the given clock time (the offline analyser's taps). */
    void tapAt (double nowSeconds);

    void addTempoListener (std::function<void (double)> listener);
    void addResetListener (std::function<void()> listener);

    static constexpr double sequenceGapSeconds = 2.0; // a longer pause starts a new sequence
    static constexpr size_t tapsCounted = 5;

private:
    const ClockSource& clock;
    double lastTapTime = 0.0;
    std::deque<double> taps;
    std::vector<std::function<void (double)>> tempoListeners;
    std::vector<std::function<void()>> resetListeners;
};
