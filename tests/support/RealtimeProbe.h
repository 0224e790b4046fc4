#pragma once

#include <functional>

/** Runs a piece of code on a fresh thread and counts what a real-time audio
    callback must never do there: heap allocations (operator new, malloc and
    friends), mutex locks (pthread_mutex_lock and friends) and system calls.

    Allocations and locks are counted by hooks that this test binary puts in
    front of the C library's own functions. System calls are counted by a
    seccomp filter on the probe thread that traps every call except the few
    the thread needs to end; a trapped call is counted and does not run.
*/
struct RealtimeProbeResult
{
    long allocations = 0;
    long locks = 0;
    long systemCalls = 0;
};

/** setUp runs first on the probe thread, unobserved (allocate there); then body runs observed. */
RealtimeProbeResult probeRealtime (const std::function<void()>& setUp, const std::function<void()>& body);

/** Counts only allocations and locks, on the calling thread. */
RealtimeProbeResult countAllocationsAndLocks (const std::function<void()>& body);
