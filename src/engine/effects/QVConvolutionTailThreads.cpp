#include "engine/effects/QVConvolutionTailThreads.h"

#include "engine/effects/MultiThreadedFFTConvolver.h"

namespace
{
    thread_local bool renderingOffline = false;

    // While jobs keep coming the queue is looked at this often; a job is due no sooner than
    // 8192 samples (43 ms at 192 kHz) after it was queued.
    constexpr int busyIntervalMs = 2;

    // After this many looks without a new job (about a second), the threads look less often.
    constexpr int busyLooks = 500;
    constexpr int idleIntervalMs = 20;
}

class QVConvolutionTailThreads::Worker : public juce::Thread
{
public:
    explicit Worker (QVConvolutionTailThreads& ownerToUse)
        : juce::Thread ("MultiThreadedFFTConvolverThread"),
          owner (ownerToUse)
    {
    }

    void run() override
    {
        // A tail decaying into denormals would cost many times its normal price.
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);

        auto postsSeen = owner.posts.load (std::memory_order_relaxed);
        int quietLooks = busyLooks;

        while (! threadShouldExit())
        {
            owner.runQueued();

            const auto posts = owner.posts.load (std::memory_order_relaxed);
            quietLooks = posts != postsSeen ? 0 : juce::jmin (quietLooks + 1, busyLooks);
            postsSeen = posts;
            wait (quietLooks < busyLooks ? busyIntervalMs : idleIntervalMs);
        }
    }

private:
    QVConvolutionTailThreads& owner;
};

QVConvolutionTailThreads::QVConvolutionTailThreads()
    : cells (new Cell[queueSize])
{
    for (size_t i = 0; i < queueSize; ++i)
        cells[i].turn.store (i, std::memory_order_relaxed);

    // A fixed, small set: one thread where the machine has little to spare, else two.
    const auto count = juce::jlimit (1, 2, juce::SystemStats::getNumCpus() - 1);

    for (int i = 0; i < count; ++i)
    {
        auto worker = std::make_unique<Worker> (*this);

        if (worker->startThread (juce::Thread::Priority::high))
            threads.add (worker.release());
    }
}

QVConvolutionTailThreads::~QVConvolutionTailThreads()
{
    for (auto* thread : threads)
        thread->signalThreadShouldExit();

    for (auto* thread : threads)
        thread->stopThread (2000);

    threads.clear();

    // What is left in the queue only lets go of its holds.
    Entry entry;

    while (pop (entry))
        entry.keep.release();
}

bool QVConvolutionTailThreads::post (MultiThreadedFFTConvolver& convolver, QVKeepAlive keep) noexcept
{
    if (threads.isEmpty())
        return false;

    auto position = pushPosition.load (std::memory_order_relaxed);
    Cell* cell;

    for (;;)
    {
        cell = &cells[position & (queueSize - 1)];
        const auto turn = cell->turn.load (std::memory_order_acquire);
        const auto difference = (std::ptrdiff_t) turn - (std::ptrdiff_t) position;

        if (difference == 0)
        {
            if (pushPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (difference < 0)
        {
            return false;   // full
        }
        else
        {
            position = pushPosition.load (std::memory_order_relaxed);
        }
    }

    convolver.queuedEntries.fetch_add (1, std::memory_order_relaxed);
    cell->entry.convolver = &convolver;
    cell->entry.keep = std::move (keep);
    cell->turn.store (position + 1, std::memory_order_release);
    posts.fetch_add (1, std::memory_order_relaxed);
    return true;
}

bool QVConvolutionTailThreads::pop (Entry& entry) noexcept
{
    auto position = popPosition.load (std::memory_order_relaxed);
    Cell* cell;

    for (;;)
    {
        cell = &cells[position & (queueSize - 1)];
        const auto turn = cell->turn.load (std::memory_order_acquire);
        const auto difference = (std::ptrdiff_t) turn - (std::ptrdiff_t) (position + 1);

        if (difference == 0)
        {
            if (popPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (difference < 0)
        {
            return false;   // empty
        }
        else
        {
            position = popPosition.load (std::memory_order_relaxed);
        }
    }

    entry.convolver = cell->entry.convolver;
    entry.keep = std::move (cell->entry.keep);
    cell->entry.convolver = nullptr;
    cell->turn.store (position + queueSize, std::memory_order_release);
    return true;
}

bool QVConvolutionTailThreads::runQueued() noexcept
{
    bool any = false;
    Entry entry;

    while (pop (entry))
    {
        any = true;

        // A job the audio thread did itself, or took back, is no longer queued: nothing to do.
        if (entry.convolver->runQueuedJob())
            jobsRunOnTailThreads.fetch_add (1, std::memory_order_relaxed);

        // The convolver may go once its entries are handed back; what it plays, once the
        // hold is let go.
        entry.convolver->queuedEntries.fetch_sub (1, std::memory_order_release);
        entry.keep.release();
    }

    return any;
}

bool QVConvolutionTailThreads::isRenderingOffline() noexcept
{
    return renderingOffline;
}

QVConvolutionTailThreads::OfflineScope::OfflineScope (bool offline) noexcept
    : previous (renderingOffline)
{
    renderingOffline = offline;
}

QVConvolutionTailThreads::OfflineScope::~OfflineScope()
{
    renderingOffline = previous;
}
