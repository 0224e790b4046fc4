#pragma once

#include "BeatOutputScheduler.h"
#include "Clock.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>

/** The thread "OstraBeatOutput" that runs a BeatOutputScheduler: it processes
    at once, then sleeps until the next output is due and processes again, so
    each output fires at its beat time plus its offset, as closely as the
    system wakes a thread, instead of at the display's next frame.

    It runs with real-time scheduling where the system allows it.

    The clock is read with ClockSource::exactSeconds, so a wake-up within a
    millisecond counts as on time. A sleep lasts at most maxWaitSeconds, so a
    beat clock that moved (a tracker correction, Link's nudges) is seen
    again soon; wake() has it look at once (a TAP or RESYNC).

    Threads: construction, start, stop, destruction [message thread];
    wake [any thread but the audio thread: it takes a lock]. The fire
    functions run on this thread.
*/
class BeatOutputThread final : private juce::Thread
{
public:
    /** Longest sleep between two looks at the beat clock. */
    static constexpr double maxWaitSeconds = 0.02;

    /** Both must outlive the thread. */
    BeatOutputThread (BeatOutputScheduler& schedulerToRun, const ClockSource& clockToUse);
    ~BeatOutputThread() override;

    void start();
    void stop();
    bool isRunning() const noexcept { return isThreadRunning(); }

    /** Looks at the beat clock again now. */
    void wake();

private:
    void run() override;

    BeatOutputScheduler& scheduler;
    const ClockSource& clock;

    std::mutex lock;
    std::condition_variable woken;
    bool wakeRequested = false, stopRequested = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatOutputThread)
};
