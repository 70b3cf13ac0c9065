#include "engine/effects/QVConvolutionVoicePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    QVConvolutionVoicePool::Capacity smallRoom()
    {
        QVConvolutionVoicePool::Capacity room;
        room.headBlockSize = 64;
        room.headPartitions = 2;
        return room;
    }
}

TEST (QVConvolutionVoicePoolTest, EveryVoiceGoesToOneTakerAtATime)
{
    QVConvolutionVoicePool pool (smallRoom(), 6);
    EXPECT_EQ (pool.getNumVoices(), 6);

    // Taken down to none, then given back.
    std::vector<QVConvolutionVoice*> taken;

    while (auto* voice = pool.acquire())
        taken.push_back (voice);

    EXPECT_EQ (taken.size(), 6u);
    EXPECT_EQ (pool.getNumFree(), 0);

    for (auto* voice : taken)
        pool.release (voice);

    EXPECT_EQ (pool.getNumFree(), 6);

    // A voice of another pool is not taken in.
    QVConvolutionVoicePool other (smallRoom(), 1);
    pool.release (other.acquire());
    EXPECT_EQ (pool.getNumFree(), 6);

    // Threads take and give back as fast as they can; no voice is ever held by two at once.
    std::atomic<int> owners[6] {};
    std::atomic<int> clashes { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back ([&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                auto* voice = pool.acquire();

                if (voice == nullptr)
                    continue;

                if (owners[voice->poolIndex].fetch_add (1) != 0)
                    ++clashes;

                owners[voice->poolIndex].fetch_sub (1);
                pool.release (voice);
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (clashes.load(), 0);
    EXPECT_EQ (pool.getNumFree(), 6);
}
