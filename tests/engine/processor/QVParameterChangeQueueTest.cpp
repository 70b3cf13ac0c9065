#include "engine/processor/QVParameterChangeQueue.h"
#include "QVMessagePump.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Changes made on other threads, many times over, reach the message thread once per
// parameter and tick, with nothing out of range; the next change is delivered again.
TEST (QVParameterChangeQueue, DeliversEachChangedParameterOnceOnTheMessageThread)
{
    juce::MessageManager::getInstance();
    std::vector<int> delivered;
    std::vector<bool> onMessageThread;

    QVParameterChangeQueue queue (8, [&] (int index)
    {
        delivered.push_back (index);
        onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
    });

    std::vector<std::thread> hosts;

    for (int t = 0; t < 3; ++t)
        hosts.emplace_back ([&queue, t]
        {
            for (int n = 0; n < 10000; ++n)
            {
                queue.push (n % 2 == 0 ? 1 + t : 6);
                queue.push (n % 2 == 0 ? -1 : 8);
            }
        });

    for (auto& host : hosts)
        host.join();

    EXPECT_TRUE (queue.isMessageThread());
    EXPECT_TRUE (delivered.empty());
    EXPECT_TRUE (queue.deliverPending());
    EXPECT_EQ (delivered, (std::vector<int> { 1, 2, 3, 6 }));
    EXPECT_EQ (onMessageThread, std::vector<bool> (4, true));

    // Nothing more until the next change, which the timer delivers by itself.
    EXPECT_FALSE (queue.deliverPending());
    std::thread ([&queue] { queue.push (0); }).join();
    qvtest::pumpUntil ([&delivered] { return delivered.size() >= 5; });
    EXPECT_EQ (delivered.back(), 0);
    EXPECT_EQ (delivered.size(), 5u);
}
