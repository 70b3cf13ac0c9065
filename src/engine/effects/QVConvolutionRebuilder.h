#pragma once

#include <juce_core/juce_core.h>

class QVConvolutionProcessor;

// The one thread that builds convolvers for convolution effects whose response changed while
// they play, so that neither the audio thread nor the processor's own lock ever waits for a
// rebuild. A processor registers for its whole life; the audio thread only queues a request
// with the processor and wakes this thread. Shared by every convolution effect of the
// process (juce::SharedResourcePointer), and stopped when the last one goes.
class QVConvolutionRebuilder : private juce::Thread
{
public:
    QVConvolutionRebuilder();
    ~QVConvolutionRebuilder() override;

    // Any thread but the audio thread. remove() returns once no build for the processor runs.
    void add (QVConvolutionProcessor& processor);
    void remove (QVConvolutionProcessor& processor);

    // Audio thread allowed: the thread looks at every processor's requests now rather than
    // at its next round.
    void wake() noexcept  { notify(); }

private:
    void run() override;

    juce::CriticalSection lock;
    juce::Array<QVConvolutionProcessor*> processors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVConvolutionRebuilder)
};
