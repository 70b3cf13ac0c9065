#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Tests that wait for work posted to the message thread run its loop themselves.
namespace qvtest
{
    // Runs the message loop until the condition holds; false after the time-out.
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    inline void pumpFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}
