#pragma once

#include "engine/processor/QVDrainPace.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Hands host parameter changes from the thread that makes them (a host automates from its
// audio thread) to the message thread, which alone may write the preset's tree. Each
// parameter has one pending mark made up front: a change marks it, the message thread's
// timer delivers every marked parameter once and clears the mark. Several changes of one
// parameter between two ticks are delivered once (the receiver reads the parameter's latest
// value), so the queue can never overflow, and marking neither allocates nor waits.
class QVParameterChangeQueue : private juce::Timer
{
public:
    // Made on the message thread: deliver(index) is called there for every changed
    // parameter 0..numParameters - 1.
    QVParameterChangeQueue (int numParameters, std::function<void (int index)> deliver);
    ~QVParameterChangeQueue() override;

    // Any thread: the parameter changed. Out-of-range indices are ignored.
    void push (int index) noexcept;

    // Message thread: delivers what is marked now (the timer does it every few milliseconds).
    // Returns whether anything was.
    bool deliverPending();

    int getNumParameters() const noexcept  { return numParameters; }

    // Whether the caller runs on the message thread, by the thread id read when the queue was
    // made: asking JUCE takes a mutex the message thread may hold.
    bool isMessageThread() const noexcept  { return juce::Thread::getCurrentThreadId() == messageThread; }

private:
    void timerCallback() override;

    const int numParameters;
    const std::function<void (int)> deliver;
    std::unique_ptr<std::atomic<bool>[]> pending;
    std::atomic<bool> anyPending { false };
    QVDrainPace pace;
    juce::Thread::ThreadID messageThread = nullptr;
};
