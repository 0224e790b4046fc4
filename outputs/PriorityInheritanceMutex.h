#pragma once

#include <juce_core/juce_core.h>

#include <mutex> // std::lock_guard, which takes it

#if ! JUCE_WINDOWS
#include <pthread.h>
#endif

/** A mutex whose holder runs at the priority of the highest thread waiting
    for it, where the system offers that (POSIX threads).

    The beat thread runs with real-time scheduling and shares each output's
    socket with the message thread; with a plain mutex, a message thread
    pre-empted while it holds the lock would hold up a beat for as long as it
    waits to run again (tens of milliseconds on a loaded machine).

    Meets the standard's Lockable, for std::lock_guard. Threads: [any thread
    but the audio thread].
*/
class PriorityInheritanceMutex final
{
public:
#if JUCE_WINDOWS
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
    bool try_lock() { return mutex.try_lock(); }

private:
    std::mutex mutex;
#else
    PriorityInheritanceMutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init (&attributes);
        pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init (&mutex, &attributes);
        pthread_mutexattr_destroy (&attributes);
    }

    ~PriorityInheritanceMutex() { pthread_mutex_destroy (&mutex); }

    void lock() { pthread_mutex_lock (&mutex); }
    void unlock() { pthread_mutex_unlock (&mutex); }
    bool try_lock() { return pthread_mutex_trylock (&mutex) == 0; }

private:
    pthread_mutex_t mutex;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PriorityInheritanceMutex)
};
