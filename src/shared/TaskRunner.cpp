#include "shared/TaskRunner.h"

#include "shared/QVLogger.h"

#include <exception>
#include <utility>

namespace
{
    // The runner whose worker is the calling thread; null on every other thread.
    thread_local TaskRunner* currentRunner = nullptr;
}

TaskRunner::TaskRunner (const juce::String& name)
    : juce::Thread (name)
{
}

TaskRunner::~TaskRunner()
{
    cancelAllTasks();
}

void TaskRunner::addTask (std::function<void()>&& task)
{
    jassert (task != nullptr);

    {
        const std::lock_guard<std::mutex> lock (queueLock);
        queue.push_back (std::make_unique<std::function<void()>> (std::move (task)));
    }

    // Does nothing while the worker runs; the notify wakes it from its wait.
    startThread (juce::Thread::Priority::low);
    notify();
}

void TaskRunner::cancelAllTasks()
{
    discardQueuedTasks();

    // No time limit: the worker is never killed, only asked to stop.
    stopThread (-1);

    discardQueuedTasks();
}

bool TaskRunner::currentRunnerShouldExit()
{
    return currentRunner != nullptr && currentRunner->threadShouldExit();
}

void TaskRunner::discardQueuedTasks()
{
    std::deque<Task> discarded;

    {
        const std::lock_guard<std::mutex> lock (queueLock);
        discarded.swap (queue);
    }
}

void TaskRunner::run()
{
    currentRunner = this;

    // Runs however the loop ends: the thread-local pointer is cleared and nothing queued is
    // left behind for a worker that is gone.
    const juce::ScopeGuard onExit { [this]
    {
        currentRunner = nullptr;
        discardQueuedTasks();
    } };

    while (! threadShouldExit())
    {
        Task task;

        {
            const std::lock_guard<std::mutex> lock (queueLock);

            if (! queue.empty())
            {
                task = std::move (queue.front());
                queue.pop_front();
            }
        }

        if (task == nullptr)
        {
            wait (1000);
            continue;
        }

        runTask (*task);
        task.reset();
    }
}

void TaskRunner::runTask (std::function<void()>& task)
{
    // One failing task must not take the queued ones down with it: the error is logged
    // and the worker goes on with the next task.
    try
    {
        task();
    }
    catch (const std::exception& e)
    {
        logTaskFailure (e.what());
    }
    catch (...)
    {
        logTaskFailure ("unknown exception");
    }
}

void TaskRunner::logTaskFailure (const juce::String& reason)
{
    if (auto* logger = QVLogger::getInstance())
        logger->logError ("Task runner \"" + getThreadName() + "\": a task failed: " + reason);
}
