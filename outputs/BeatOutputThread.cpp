#include "BeatOutputThread.h"

#include <chrono>

BeatOutputThread::BeatOutputThread (BeatOutputScheduler& schedulerToRun, const ClockSource& clockToUse)
    : juce::Thread ("OstraBeatOutput"), scheduler (schedulerToRun), clock (clockToUse)
{
}

BeatOutputThread::~BeatOutputThread()
{
    stop();
}

void BeatOutputThread::start()
{
    if (isThreadRunning())
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        stopRequested = false;
    }

    // Real-time scheduling where the system grants it (root, or an rtprio
    // limit as audio users have), so a loaded machine does not delay a beat
    // by milliseconds; it sleeps between beats and sends a few packets at
    // each, so it takes little from anyone. Elsewhere the highest ordinary
    // priority.
    juce::Thread::RealtimeOptions options;
    options.priority = 4; // below a JACK server's own real-time threads

    if (! startRealtimeThread (options))
        startThread (juce::Thread::Priority::highest);
}

void BeatOutputThread::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopRequested = true;
    }

    woken.notify_all();
    stopThread (2000);
}

void BeatOutputThread::wake()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        wakeRequested = true;
    }

    woken.notify_all();
}

void BeatOutputThread::run()
{
    std::unique_lock<std::mutex> guard (lock);

    while (! stopRequested)
    {
        wakeRequested = false;
        guard.unlock();

        const auto now = clock.exactSeconds();
        const auto steadyNow = std::chrono::steady_clock::now();
        const auto waitSeconds = std::min (scheduler.process (now) - now, maxWaitSeconds);

        // The deadline on the steady clock, which the real clock counts on,
        // from when now was read (the outputs fired since take their time);
        // a simulated clock is simply looked at again after the wait.
        const auto deadline = steadyNow
                              + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                  std::chrono::duration<double> (waitSeconds));

        guard.lock();

        woken.wait_until (guard, deadline, [this] { return wakeRequested || stopRequested; });
    }
}
