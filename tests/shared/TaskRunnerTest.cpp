/*
 * Checks how TaskRunner orders, cancels and discards its tasks and how it carries on after one
 * throws, using real worker threads. The tasks report through atomics or through vectors guarded
 * by a mutex, and the test thread polls those with eventually(), so a test goes on as soon as the
 * expected state shows. Where a cancel or a destructor has to meet a task in progress,
 * runUntilStopped supplies one: the test waits for its started flag, lets the runner be stopped,
 * and reads sawStop to learn whether the task came to its end.
 */
#include "shared/TaskRunner.h"

#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
    using namespace std::chrono_literals;

    // Waits up to five seconds for the condition.
    template <typename Condition>
    bool eventually (Condition&& condition)
    {
        // 2500 rounds of 2 ms make the five seconds; sleep_for may oversleep, so a busy machine
        // stretches the wait rather than cutting it short.
        for (int i = 0; i < 2500; ++i)
        {
            if (condition())
                return true;

            std::this_thread::sleep_for (2ms);
        }

        // One last look, so a condition that came true during the final sleep still counts.
        return condition();
    }

    // A task that runs until its runner is asked to stop.
    std::function<void()> runUntilStopped (std::atomic<bool>& started, std::atomic<bool>& sawStop)
    {
        // Both flags are captured by reference and so must outlive the task.
        return [&started, &sawStop]
        {
            started = true;

            while (! TaskRunner::currentRunnerShouldExit())
                std::this_thread::sleep_for (1ms);

            std::this_thread::sleep_for (20ms);   // still running when the stop is requested
            // Set as the very last step: a cancel that returned without waiting for the task would
            // find it still false during the 20 ms above.
            sawStop = true;
        };
    }
}

TEST (TaskRunnerTest, TasksRunInTheOrderAddedOnOneWorkerThread)
{
    TaskRunner runner ("Test Runner");
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    for (int i = 1; i <= 3; ++i)
        runner.addTask ([&, i]
        {
            std::this_thread::sleep_for (5ms);
            const std::lock_guard<std::mutex> sl (lock);
            order.push_back (i);
            threads.push_back (std::this_thread::get_id());
        });

    // Each task pushes to both vectors under one lock, so seeing three entries in order means
    // threads has three as well, and the indexing below stays in range.
    ASSERT_TRUE (eventually ([&] { const std::lock_guard<std::mutex> sl (lock); return order.size() == 3; }));

    const std::lock_guard<std::mutex> sl (lock);
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (threads[0], threads[1]);
    EXPECT_EQ (threads[1], threads[2]);
    EXPECT_NE (threads[0], std::this_thread::get_id());
    EXPECT_EQ (runner.getThreadName(), "Test Runner");
}

TEST (TaskRunnerTest, CancellingWaitsForTheRunningTaskAndDropsTheQueuedOnes)
{
    TaskRunner runner ({});
    std::atomic<bool> started { false }, sawStop { false }, queuedRan { false }, laterRan { false };

    runner.addTask (runUntilStopped (started, sawStop));
    runner.addTask ([&] { queuedRan = true; });
    // Without this wait the cancel could come before the worker had taken the first task, and
    // sawStop would stay false.
    ASSERT_TRUE (eventually ([&] { return started.load(); }));

    runner.cancelAllTasks();
    EXPECT_TRUE (sawStop) << "returned before the running task did";
    EXPECT_FALSE (runner.isThreadRunning());

    // A task added afterwards runs on a new worker.
    runner.addTask ([&] { laterRan = true; });
    EXPECT_TRUE (eventually ([&] { return laterRan.load(); }));
    // Asked only after the later task has run: tasks run in the order added, so a leftover queued
    // one would have had its turn by now.
    EXPECT_FALSE (queuedRan);
}

TEST (TaskRunnerTest, CancellingARunnerThatNeverStartedReturnsAtOnce)
{
    TaskRunner runner ("Idle");
    std::atomic<bool> returned { false };

    // No worker to wait for: the cancel returns, however busy the machine, within the
    // five seconds the check allows rather than after some time-out of its own.
    std::thread canceller ([&] { runner.cancelAllTasks(); returned = true; });
    EXPECT_TRUE (eventually ([&] { return returned.load(); }));
    canceller.join();
    EXPECT_FALSE (runner.isThreadRunning());
}

TEST (TaskRunnerTest, OnlyAStoppingRunnersOwnWorkerSeesTheStopRequest)
{
    // The test thread is no runner's worker, so the answer is false here and again at the end,
    // after a runner has been stopped.
    EXPECT_FALSE (TaskRunner::currentRunnerShouldExit());

    TaskRunner runner ("Stop Check");
    std::atomic<bool> beforeCancel { true }, started { false }, sawStop { false };

    // beforeCancel starts as true, so the false expected below can only have been written by this
    // task.
    runner.addTask ([&] { beforeCancel = TaskRunner::currentRunnerShouldExit(); });
    runner.addTask (runUntilStopped (started, sawStop));
    ASSERT_TRUE (eventually ([&] { return started.load(); }));

    // Another runner's worker is not affected.
    TaskRunner other ("Other");
    // -1 means not run yet, which keeps a task that never ran apart from one that answered 0.
    std::atomic<int> otherSaw { -1 };

    // The cancel blocks until the running task ends, so it gets a thread of its own while the test
    // goes on to use the other runner.
    std::thread canceller ([&] { runner.cancelAllTasks(); });
    ASSERT_TRUE (eventually ([&] { return sawStop.load(); }));
    other.addTask ([&] { otherSaw = TaskRunner::currentRunnerShouldExit() ? 1 : 0; });
    canceller.join();

    EXPECT_FALSE (beforeCancel);
    EXPECT_TRUE (eventually ([&] { return otherSaw.load() == 0; }));
    EXPECT_FALSE (TaskRunner::currentRunnerShouldExit());
}

TEST (TaskRunnerTest, DestroyingARunnerDiscardsItsQueuedTasks)
{
    std::atomic<bool> started { false }, sawStop { false };
    auto ranCount = std::make_shared<std::atomic<int>> (0);
    std::weak_ptr<std::atomic<int>> queuedTaskState;

    {
        TaskRunner runner ("Short-lived");
        runner.addTask (runUntilStopped (started, sawStop));

        for (int i = 0; i < 5; ++i)
            runner.addTask ([ranCount] { ++*ranCount; });

        queuedTaskState = ranCount;
        // Leaves the queued lambdas' copies as the only owners, so the weak pointer expires once
        // the last of those lambdas is destroyed.
        ranCount.reset();
        ASSERT_TRUE (eventually ([&] { return started.load(); }));
    }

    EXPECT_TRUE (sawStop);
    EXPECT_TRUE (queuedTaskState.expired()) << "the queued tasks were destroyed without running";
}

TEST (TaskRunnerTest, ATaskMayQueueAnotherOnItsOwnRunner)
{
    TaskRunner runner ("Chain");
    std::mutex lock;
    std::vector<int> order;

    runner.addTask ([&]
    {
        // Called on the runner's own worker: an addTask that waited for the running task to end
        // would never return here.
        runner.addTask ([&] { const std::lock_guard<std::mutex> sl (lock); order.push_back (3); });
        const std::lock_guard<std::mutex> sl (lock);
        order.push_back (1);
    });
    runner.addTask ([&] { const std::lock_guard<std::mutex> sl (lock); order.push_back (2); });

    ASSERT_TRUE (eventually ([&] { const std::lock_guard<std::mutex> sl (lock); return order.size() == 3; }));
    const std::lock_guard<std::mutex> sl (lock);
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));
}

TEST (TaskRunnerTest, ATaskThatThrowsIsLoggedAndTheWorkerCarriesOn)
{
    qvtest::FreshLogger logger (QVLogger::info);
    TaskRunner runner ("Faulty");
    std::atomic<int> ranAfter { 0 };

    runner.addTask ([] { throw std::runtime_error ("disk on fire"); });
    // An int is not a std::exception and carries no what() text, hence the "unknown exception"
    // line expected below.
    runner.addTask ([] { throw 42; });
    runner.addTask ([&] { ++ranAfter; });

    ASSERT_TRUE (eventually ([&] { return ranAfter.load() == 1; }));
    runner.cancelAllTasks();

    const auto lines = logger.messages();
    EXPECT_TRUE (lines.contains ("Task runner \"Faulty\": a task failed: disk on fire")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("Task runner \"Faulty\": a task failed: unknown exception")) << lines.joinIntoString ("\n");
}
