#include "engine/effects/MultiThreadedFFTConvolver.h"

#include <thread>

MultiThreadedFFTConvolver::BackgroundThread::BackgroundThread (MultiThreadedFFTConvolver& owner)
    : juce::Thread ("MultiThreadedFFTConvolverThread"),
      convolver (owner)
{
}

void MultiThreadedFFTConvolver::BackgroundThread::run()
{
    while (! threadShouldExit())
    {
        if (jobPending.load (std::memory_order_acquire))
        {
            jobRunning.store (true);
            convolver.doBackgroundProcessing();
            jobPending.store (false, std::memory_order_release);
            jobRunning.store (false);

            if (threadShouldExit())
                return;
        }

        wait (500);
    }
}

MultiThreadedFFTConvolver::MultiThreadedFFTConvolver()
    : backgroundThread (*this)
{
    backgroundThread.startThread (juce::Thread::Priority::high);
}

MultiThreadedFFTConvolver::~MultiThreadedFFTConvolver()
{
    backgroundThread.stopThread (1000);
}

void MultiThreadedFFTConvolver::startBackgroundProcessing()
{
    // Without its thread (it could not be started) the job is done here and now.
    if (! backgroundThread.isThreadRunning())
    {
        doBackgroundProcessing();
        return;
    }

    backgroundThread.jobPending.store (true, std::memory_order_release);
    backgroundThread.notify();
}

void MultiThreadedFFTConvolver::waitForBackgroundProcessing()
{
    if (! backgroundThread.jobPending.load (std::memory_order_acquire))
        return;

    spinningWaits.fetch_add (1, std::memory_order_relaxed);

    while (backgroundThread.jobPending.load (std::memory_order_acquire))
        std::this_thread::yield();
}
