#pragma once

#include "snapshot/QVPublished.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class MultiThreadedFFTConvolver;

// The few threads that compute the long tails of every convolution in the process
// ("MultiThreadedFFTConvolverThread", high priority, denormals flushed), however many
// voices and buses convolve. The audio thread hands a job over through a lock-free queue
// and never wakes a thread (that would be a system call): the threads look at the queue
// every couple of milliseconds while jobs come, and more rarely when none have come for a
// while. A job is due a whole tail block (at least 8192 samples) after it is handed over;
// one not yet taken by then is done by the audio thread itself (MultiThreadedFFTConvolver).
//
// Shared by every threaded convolver (juce::SharedResourcePointer); the threads stop when
// the last one goes.
class QVConvolutionTailThreads
{
public:
    QVConvolutionTailThreads();
    ~QVConvolutionTailThreads();

    // Audio thread allowed: queues the convolver's job, with a hold on what the job reads.
    // False when the queue is full or no thread runs (the job is then done when due).
    bool post (MultiThreadedFFTConvolver& convolver, QVKeepAlive keep) noexcept;

    int getNumThreads() const noexcept  { return threads.size(); }

    // How many jobs the tail threads have run so far, of every convolver in the process (not
    // those the audio thread did itself). Any thread: a counter only the tail threads write.
    juce::uint64 getJobsRunOnTailThreads() const noexcept  { return jobsRunOnTailThreads.load (std::memory_order_relaxed); }

    // Whether this thread renders offline: a convolver then never hands a job to the
    // threads but does it when due, so that the output never depends on their timing.
    static bool isRenderingOffline() noexcept;

    // Marks the calling thread as rendering offline (or not) while it lives.
    class OfflineScope
    {
    public:
        explicit OfflineScope (bool offline) noexcept;
        ~OfflineScope();

    private:
        bool previous;
    };

private:
    class Worker;

    struct Entry
    {
        MultiThreadedFFTConvolver* convolver = nullptr;
        QVKeepAlive keep;
    };

    // A bounded queue for any number of producers and consumers (each cell carries the
    // turn it is at): pushing and popping are a compare-and-swap each, never a wait.
    struct Cell
    {
        std::atomic<size_t> turn { 0 };
        Entry entry;
    };

    bool pop (Entry& entry) noexcept;

    // Runs what is queued; true when there was anything.
    bool runQueued() noexcept;

    static constexpr size_t queueSize = 1024;   // a power of two
    std::unique_ptr<Cell[]> cells;
    std::atomic<size_t> pushPosition { 0 }, popPosition { 0 };
    std::atomic<juce::uint32> posts { 0 };
    std::atomic<juce::uint64> jobsRunOnTailThreads { 0 };

    juce::OwnedArray<Worker> threads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVConvolutionTailThreads)
};
