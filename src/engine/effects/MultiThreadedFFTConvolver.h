#pragma once

#include "engine/effects/QVTwoStageFFTConvolver.h"

#include <juce_core/juce_core.h>

#include <atomic>

// A two-stage convolver whose background job runs on its own thread,
// "MultiThreadedFFTConvolverThread", at high priority. The audio thread hands the thread a
// job once per tail block and, one tail block later, waits for it by spinning on a flag:
// in steady state the job has long finished by then.
class MultiThreadedFFTConvolver : public fftconvolver::TwoStageFFTConvolver
{
public:
    // Starts the background thread.
    MultiThreadedFFTConvolver();

    // Stops the background thread (allowing it a second) before anything else goes.
    ~MultiThreadedFFTConvolver() override;

    // How many waits for a job found it unfinished and had to spin.
    int getNumSpinningWaits() const noexcept  { return spinningWaits.load (std::memory_order_relaxed); }

protected:
    void startBackgroundProcessing() override;
    void waitForBackgroundProcessing() override;

private:
    class BackgroundThread : public juce::Thread
    {
    public:
        explicit BackgroundThread (MultiThreadedFFTConvolver& owner);
        void run() override;

        MultiThreadedFFTConvolver& convolver;
        std::atomic<bool> jobPending { false };
        std::atomic<bool> jobRunning { false };
    };

    BackgroundThread backgroundThread;
    std::atomic<int> spinningWaits { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiThreadedFFTConvolver)
};
