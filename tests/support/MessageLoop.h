#pragma once

#include <juce_events/juce_events.h>

// The message loop, run by the tests that need it. [message thread]

/** Runs the loop for `ms` milliseconds. */
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the loop until the condition holds or `timeoutMs` pass; returns
    whether it held. */
template <typename Condition>
bool runUntil (Condition&& condition, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        pump (10);
    }

    return true;
}
