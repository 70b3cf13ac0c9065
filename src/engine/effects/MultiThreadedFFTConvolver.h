#pragma once

#include "engine/effects/QVConvolutionTailThreads.h"
#include "engine/effects/QVTwoStageFFTConvolver.h"

#include <juce_events/juce_events.h>

#include <atomic>

// A two-stage convolver whose background job runs on the process's few tail threads
// (QVConvolutionTailThreads). Once per tail block the audio thread queues a job without
// waking anything and, a tail block later, takes its result without ever waiting: a job no
// thread has taken by then it does itself (the same work, the same result); one still
// running on a tail thread (a thread starved of time) is left to finish unheard, and that
// tail block plays without the background stage. Rendering offline
// (QVConvolutionTailThreads::OfflineScope) it hands nothing over and does every job when
// due, so that the output never depends on other threads.
class MultiThreadedFFTConvolver : public fftconvolver::TwoStageFFTConvolver
{
public:
    MultiThreadedFFTConvolver();

    // Off the audio thread: waits until no tail thread has anything of this convolver.
    ~MultiThreadedFFTConvolver() override;

    using TwoStageFFTConvolver::bind;

    // Binds a response kept alive by whoever binds it, for as long as it stays bound; each
    // job handed to a tail thread takes a hold of its own from `owner`, so that the response
    // outlives the job even when the convolver is bound to another meanwhile. The response
    // already bound is kept with its stream (only the owner changes). Audio thread allowed.
    void bind (const Response* response, QVKeepAliveSource owner) noexcept;

    // How many jobs the audio thread did itself because no tail thread had taken them.
    int getJobsDoneInPlace() const noexcept  { return jobsDoneInPlace; }

protected:
    void holdForBackgroundProcessing() noexcept override;
    void startBackgroundProcessing() override;
    bool waitForBackgroundProcessing() override;
    void backgroundJobFinished() noexcept override;

private:
    friend class QVConvolutionTailThreads;
    using TwoStageFFTConvolver::runQueuedJob;

    juce::SharedResourcePointer<QVConvolutionTailThreads> tailThreads;
    QVKeepAliveSource owner;   // what the bound response lives in
    QVKeepAlive jobHold;       // a hold on it for the queued or running job
    std::atomic<int> queuedEntries { 0 };
    int jobsDoneInPlace = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiThreadedFFTConvolver)
};
