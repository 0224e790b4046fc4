#pragma once

#include "BeatClock.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>

/** When each beat output's next beat is due, apart from the thread that waits
    for it, so it runs in simulated time: process (now) fires every output
    whose beat, moved by that output's offset, has come by now, and says when
    the next one is due.

    An output's beat index is the beat clock's count at (now − offset),
    truncated toward zero, as the frame step counts it; the output fires once
    whenever that index changes (also backwards, after a RESYNC). So a
    negative offset fires before the beat, from the clock's prediction, and a
    positive one after it.

    Threads: setOutput before the first process; setOffsetMs, getOffsetMs
    [any thread, lock-free]; process and getLastBeatIndex [the one thread
    that processes: the beat output thread, or a test].
*/
class BeatOutputScheduler final
{
public:
    enum Output
    {
        dmx,          // the Art-Net (and sACN) beat frame
        osc,          // /ostra/beat and /ostra/bar
        midiFeedback, // the TAP light
        numOutputs
    };

    /** What an output does at its beat; beatIndex as the beat clock counts it. */
    using Fire = std::function<void (int beatIndex)>;

    /** The beat clock must outlive the scheduler. */
    explicit BeatOutputScheduler (const BeatClock& beatClockToFollow) noexcept;

    /** [before the first process] */
    void setOutput (Output output, Fire fire);

    /** Later when positive, earlier when negative; non-finite counts as 0. [any thread, lock-free] */
    void setOffsetMs (Output output, double milliseconds) noexcept;
    double getOffsetMs (Output output) const noexcept;

    /** Fires the outputs whose beat index changed by clock time now, in output
        order, and returns the clock time at which the next one is due (always
        after now). */
    double process (double nowSeconds);

    /** The index an output fired last (0 before its first beat). */
    int getLastBeatIndex (Output output) const noexcept { return lastBeatIndex[(size_t) output]; }

    /** An output's beat index at clock time now, by the same count that process uses. [any thread] */
    int beatIndexAt (Output output, double nowSeconds) const noexcept;

    /** The shortest wait process ever asks for: a beat time that rounding puts
        a hair before its beat is not spun on. */
    static constexpr double minWaitSeconds = 0.0001;

private:
    static int indexAt (const BeatClockState& state, double outputTime) noexcept;

    const BeatClock& beatClock;
    std::array<Fire, numOutputs> fires;
    std::array<std::atomic<double>, numOutputs> offsetSeconds {};
    std::array<int, numOutputs> lastBeatIndex {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatOutputScheduler)
};
