/*
 * Runs a background thread that, about every 100 ms or as soon as it is notified, lets the
 * registered processors service their rebuild requests, holding the list's lock for the whole
 * round.
 */
#include "engine/effects/QVConvolutionRebuilder.h"

#include "engine/effects/QVConvolutionProcessor.h"

QVConvolutionRebuilder::QVConvolutionRebuilder()
    : juce::Thread ("Convolution Rebuilder")
{
    startThread (juce::Thread::Priority::normal);
}

QVConvolutionRebuilder::~QVConvolutionRebuilder()
{
    // Signals the exit and waits up to five seconds; run() checks for it between processors, not
    // in the middle of one's rebuild.
    stopThread (5000);
}

void QVConvolutionRebuilder::add (QVConvolutionProcessor& processor)
{
    const juce::ScopedLock sl (lock);
    processors.addIfNotAlreadyThere (&processor);
}

void QVConvolutionRebuilder::remove (QVConvolutionProcessor& processor)
{
    const juce::ScopedLock sl (lock);
    processors.removeFirstMatchingValue (&processor);
}

void QVConvolutionRebuilder::run()
{
    while (! threadShouldExit())
    {
        // Also the round that frees convolvers the audio thread has let go of.
        wait (100);

        const juce::ScopedLock sl (lock);

        for (auto* processor : processors)
        {
            if (threadShouldExit())
                return;

            processor->serviceRebuildRequests();
        }
    }
}
