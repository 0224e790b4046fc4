#pragma once

#include "JackServer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

/** Link's reference peer, LinkHut, as a child process: its own JACK server
    with the dummy backend (LinkHut plays its metronome through JACK), keys
    written to its standard input, and its status line read back.
    [the test's thread; the status is updated on a reader thread] */
class LinkHutProcess final
{
public:
    LinkHutProcess();
    ~LinkHutProcess();

    /** True once LinkHut prints its status line. */
    bool isRunning() const noexcept;

    /** Sends keys one by one, pausing between them: LinkHut applies a tempo
        key through its audio callback, so keys sent together read the same
        old tempo. */
    void press (const std::string& keys, int pauseMs = 40);

    struct Status
    {
        bool valid = false;
        bool enabled = false;
        int peers = -1;
        double tempo = 0.0;
    };

    Status status() const;

    /** Waits (polling) until the status satisfies the predicate. */
    template <typename Predicate>
    bool waitFor (Predicate p, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            if (p (status()))
                return true;

            juce::Thread::sleep (5);
        }

        return p (status());
    }

private:
    void readOutput();

    JackServer jack; // LinkHut plays its metronome through JACK
    juce::String serverName;
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
    std::thread reader;

    mutable std::mutex statusLock;
    Status current;
};
