#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The audio of one sample file as the engine reaches it: the streaming thread and the
// preparation of a zone read frames through it, never the audio thread. Counted, so that a
// snapshot holding it keeps the file open for as long as anything may still read it.
class QVSampleSource : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVSampleSource>;

    ~QVSampleSource() override = default;

    // Reads numSamples frames from startFrame into channels 0 and 1 of the destination from
    // destinationOffset (a mono file on both). Frames outside the file read as silence; a
    // source that cannot read clears the region.
    virtual void readFrames (juce::AudioBuffer<float>& destination, int destinationOffset, int numSamples,
                             juce::int64 startFrame) = 0;
};
