#include "engine/voice/QVStreamingThread.h"

#include "engine/voice/QVSampleLoader.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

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

                // Offline the renderer waits for the refill: the thread looks at once. Else
                // it polls while the asking loader is armed and finds the request by itself.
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

void QVStreamingThread::loaderArmed() noexcept
{
    // Counted before the flag is looked at: either the thread, about to sleep, sees the
    // loader armed, or this sees it asleep (the fence in wakeIfSleeping).
    armedLoaders.fetch_add (1, std::memory_order_relaxed);
    wakeIfSleeping();
}

void QVStreamingThread::loaderDisarmed() noexcept
{
    armedLoaders.fetch_sub (1, std::memory_order_relaxed);
}

void QVStreamingThread::hurry() noexcept
{
    if (! hurried.load (std::memory_order_relaxed) && ! hurried.exchange (true, std::memory_order_acq_rel))
        sem_post (&wake);
}

std::chrono::microseconds QVStreamingThread::pollPeriodFor (int frames, double sampleRate) noexcept
{
    constexpr double shortest = 1.0e-3, longest = 50.0e-3;

    if (! (sampleRate > 0.0) || frames <= 0)
        return std::chrono::microseconds ((std::int64_t) (shortest * 1.0e6));

    const auto seconds = std::clamp ((double) frames / sampleRate / 16.0, shortest, longest);
    return std::chrono::microseconds ((std::int64_t) std::round (seconds * 1.0e6));
}

void QVStreamingThread::setLead (int frames, double sampleRate) noexcept
{
    pollMicroseconds.store (pollPeriodFor (frames, sampleRate).count(), std::memory_order_relaxed);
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

void QVStreamingThread::waitForPoll()
{
    // Until the period has passed, or a reader hurries the thread (or a post meant to end a
    // sleep comes late, which costs one early look).
    timespec until {};
    clock_gettime (CLOCK_MONOTONIC, &until);
    const auto period = pollMicroseconds.load (std::memory_order_relaxed);
    until.tv_sec += (time_t) (period / 1000000);
    until.tv_nsec += (long) (period % 1000000) * 1000L;

    if (until.tv_nsec >= 1000000000L)
    {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }

    while (sem_clockwait (&wake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR)
        ;

    hurried.store (false, std::memory_order_release);
}

void QVStreamingThread::run()
{
    pthread_setname_np (pthread_self(), "QVStreaming");

    using Clock = std::chrono::steady_clock;
    auto lastBusy = Clock::now() - idlePeriod;

    while (! stopping.load (std::memory_order_acquire))
    {
        if (serviceQueue() > 0 || armedLoaders.load (std::memory_order_relaxed) > 0)
            lastBusy = Clock::now();

        if (Clock::now() - lastBusy < idlePeriod)
        {
            // Zones stream: look again after the period, without anyone having to wake the
            // thread.
            waitForPoll();
            continue;
        }

        // Quiet: sleep until a loader arms. The flag goes up before the last look at the
        // armed count and the queue, so a loader armed meanwhile is either seen here or posts.
        sleeping.store (true, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_seq_cst);

        if (hasPending() || armedLoaders.load (std::memory_order_relaxed) > 0 || stopping.load (std::memory_order_acquire))
        {
            // A loader that saw the flag up posts anyway; the wait below then takes that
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
