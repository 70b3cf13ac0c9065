#include "engine/voice/QVStreamingThread.h"

#include "engine/voice/QVSampleLoader.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>

QVStreamingThread::QVStreamingThread (bool startThread, std::chrono::microseconds refillPause,
                                      const PriorityRefused& priorityRefused)
    : pause (refillPause)
{
    for (std::size_t i = 0; i < capacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);

    sem_init (&wake, 0, 0);

    if (! startThread)
        return;

    worker = std::thread ([this] { run(); });

    // The lowest real-time priority: above every ordinary thread (a build on every core
    // cannot starve the refills) and below an audio thread that runs at real-time priority
    // too. Set from here, so that a refusal is told before the constructor returns, while
    // whoever listens is certainly there.
    sched_param parameters {};
    parameters.sched_priority = sched_get_priority_min (SCHED_FIFO);
    const auto error = pthread_setschedparam (worker.native_handle(), SCHED_FIFO, &parameters);
    priority = error == 0 ? Priority::realTime : Priority::refused;

    if (error != 0 && priorityRefused)
        priorityRefused (error);
}

QVStreamingThread::~QVStreamingThread()
{
    if (worker.joinable())
    {
        stopping.store (true, std::memory_order_seq_cst);
        sem_post (&wake);
        worker.join();
    }

    sem_destroy (&wake);
}

//==============================================================================
// A bounded queue of cells that each carry a sequence number: a cell is free for the
// position whose number it holds and filled for the next one, so producers and the consumer
// claim cells with one compare-and-swap and never wait for each other.
bool QVStreamingThread::request (QVSampleLoader& loader) noexcept
{
    auto position = enqueuePosition.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[position % capacity];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) position;

        if (difference == 0)
        {
            if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.loader = &loader;
                cell.sequence.store (position + 1, std::memory_order_release);

                if (waitsForRefills())
                    sem_post (&wake);
                else
                    wakeIfSleeping();

                return true;
            }
        }
        else if (difference < 0)
        {
            return false;
        }
        else
        {
            position = enqueuePosition.load (std::memory_order_relaxed);
        }
    }
}

void QVStreamingThread::wakeIfSleeping() noexcept
{
    // The request was stored before this looks at the flag, and the thread sets the flag
    // before it looks at the queue a last time (both fenced): either it sees the request,
    // or this sees it asleep. Only one request posts it.
    std::atomic_thread_fence (std::memory_order_seq_cst);

    if (sleeping.load (std::memory_order_relaxed) && sleeping.exchange (false, std::memory_order_acq_rel))
        sem_post (&wake);
}

bool QVStreamingThread::hasPending() const noexcept
{
    const auto position = dequeuePosition.load (std::memory_order_relaxed);
    return cells[position % capacity].sequence.load (std::memory_order_acquire) == position + 1;
}

QVSampleLoader* QVStreamingThread::pop() noexcept
{
    auto position = dequeuePosition.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[position % capacity];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) (position + 1);

        if (difference == 0)
        {
            if (dequeuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                auto* loader = cell.loader;
                cell.sequence.store (position + capacity, std::memory_order_release);
                return loader;
            }
        }
        else if (difference < 0)
        {
            return nullptr;
        }
        else
        {
            position = dequeuePosition.load (std::memory_order_relaxed);
        }
    }
}

int QVStreamingThread::serviceQueue()
{
    int count = 0;

    while (auto* loader = pop())
    {
        if (pause.count() > 0)
            std::this_thread::sleep_for (pause);

        loader->runRefill();
        ++count;
    }

    return count;
}

void QVStreamingThread::run()
{
    pthread_setname_np (pthread_self(), "QVStreaming");

    using Clock = std::chrono::steady_clock;
    auto lastRefill = Clock::now() - idlePeriod;

    while (! stopping.load (std::memory_order_acquire))
    {
        if (serviceQueue() > 0)
            lastRefill = Clock::now();

        if (Clock::now() - lastRefill < idlePeriod)
        {
            // Zones stream: look again shortly, without anyone having to wake the thread.
            std::this_thread::sleep_for (pollPeriod);
            continue;
        }

        // Quiet: sleep until a request posts. The flag goes up before the last look at the
        // queue, so a request made meanwhile is either seen here or posts.
        sleeping.store (true, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_seq_cst);

        if (hasPending() || stopping.load (std::memory_order_acquire))
        {
            // A request that saw the flag up posts anyway; the wait below then takes that
            // post at once, which costs one pass of this loop.
            if (sleeping.exchange (false, std::memory_order_acq_rel))
                continue;
        }

        timesAsleep.fetch_add (1, std::memory_order_relaxed);

        while (sem_wait (&wake) != 0 && errno == EINTR)
            ;

        sleeping.store (false, std::memory_order_relaxed);
    }
}
