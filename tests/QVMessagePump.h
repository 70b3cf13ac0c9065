#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Tests that wait for work posted to the message thread run its loop themselves.
namespace qvtest
{
    // Runs the message loop until the condition holds; false after the time-out. The default
    // deadline suits a machine with every core busy and many test processes beside this one
    // (a value editor took over 5 s to open there): a wait ends as soon as its condition
    // holds, so only a failing check waits that long.
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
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

    // For a pause that lets something NOT happen (a message that must not come), or that
    // times a real-time feed; never before a check that waits for something to happen.
    inline void pumpFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Runs the message loop until every message posted before the call has been handled, and
    // what those posted in turn, `rounds` deep (a button's triggerClick posts its click; the
    // click may post a dialog's close). The queue is first in, first out, so a marker posted
    // now is reached only after them; a fixed time may run out first on a loaded machine.
    inline bool dispatchPosted (int rounds = 2, int timeoutMs = 10000)
    {
        for (int i = 0; i < rounds; ++i)
        {
            auto reached = std::make_shared<std::atomic<bool>> (false);
            juce::MessageManager::callAsync ([reached] { reached->store (true); });

            if (! pumpUntil ([reached] { return reached->load(); }, timeoutMs))
                return false;
        }

        return true;
    }
}
