#pragma once

#include <juce_events/juce_events.h>

/** Runs the message loop until the condition holds or `timeoutMs` pass;
    returns whether it held. [message thread] */
template <typename Condition>
bool runUntil (Condition condition, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}
