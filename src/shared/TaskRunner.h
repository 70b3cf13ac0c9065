#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// A named worker thread with one first-in-first-out queue of tasks. The first task
// starts the thread; tasks then run one at a time, in the order added, outside the
// queue's lock, and the thread sleeps while the queue is empty. Cancelling drops every
// queued task and stops the thread, waiting for a running task to return; the next task
// starts a new thread.
//
// A task that throws is logged as an error and the worker carries on with the next one.
// Tasks must never cancel or destroy their own runner, and should poll
// currentRunnerShouldExit() between steps when they can run long.
class TaskRunner : public juce::Thread
{
public:
    // Starts no thread.
    explicit TaskRunner (const juce::String& name);

    // Cancels all tasks and waits for the thread to end.
    ~TaskRunner() override;

    // Appends the task (which must hold a callable) and starts or wakes the worker.
    // Callable from any thread, a task of this runner included.
    void addTask (std::function<void()>&& task);

    // Drops every queued task, asks the worker to stop and waits until it has ended (a
    // running task is not interrupted), then drops whatever was added meanwhile.
    void cancelAllTasks();

    // True on a runner's worker thread once that runner has been asked to stop; false
    // on every other thread.
    static bool currentRunnerShouldExit();

    void run() override;

private:
    using Task = std::unique_ptr<std::function<void()>>;

    // Empties the queue; the tasks are destroyed after the lock is released, so that a
    // task's captured objects may call addTask from their destructors.
    void discardQueuedTasks();

    void runTask (std::function<void()>& task);
    void logTaskFailure (const juce::String& reason);

    std::mutex queueLock;
    std::deque<Task> queue;   // oldest first, popped from the front in constant time

    JUCE_DECLARE_NON_COPYABLE (TaskRunner)
};
