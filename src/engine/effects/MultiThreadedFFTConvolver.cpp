#include "engine/effects/MultiThreadedFFTConvolver.h"

#include <chrono>
#include <thread>

MultiThreadedFFTConvolver::MultiThreadedFFTConvolver() = default;

MultiThreadedFFTConvolver::~MultiThreadedFFTConvolver()
{
    reset();

    // A tail thread may still hold an entry of this convolver, or run its job.
    while (queuedEntries.load (std::memory_order_acquire) > 0 || jobState.load (std::memory_order_acquire) == jobRunning)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void MultiThreadedFFTConvolver::bind (const Response* newResponse, QVKeepAliveSource newOwner) noexcept
{
    owner = newOwner;

    if (newResponse != getResponse() || newResponse == nullptr)
        bind (newResponse);
}

void MultiThreadedFFTConvolver::holdForBackgroundProcessing() noexcept
{
    // Offline no other thread runs the job and re-binding takes it back first, so a hold
    // would only keep the response alive through its own stream once the effect is gone.
    if (QVConvolutionTailThreads::isRenderingOffline())
        return;

    // Whoever ends the job lets this go.
    jobHold = owner.make();
}

void MultiThreadedFFTConvolver::startBackgroundProcessing()
{
    if (QVConvolutionTailThreads::isRenderingOffline())
        return;

    tailThreads->post (*this, owner.make());
}

bool MultiThreadedFFTConvolver::waitForBackgroundProcessing()
{
    // Not taken yet: done here, now.
    if (runQueuedJob())
    {
        ++jobsDoneInPlace;
        return true;
    }

    if (jobState.load (std::memory_order_acquire) != jobRunning)
        return true;

    if (! QVConvolutionTailThreads::isRenderingOffline())
        return false;

    // Offline, nothing plays in real time: the job handed over before the render went
    // offline is waited for.
    while (jobState.load (std::memory_order_acquire) == jobRunning)
        std::this_thread::yield();

    return true;
}

void MultiThreadedFFTConvolver::backgroundJobFinished() noexcept
{
    jobHold.release();
}
