#pragma once

#include "engine/modulation/QVModulationOutput.h"

#include <juce_core/juce_core.h>

#include <memory>

// The modulators' results for one audio block. The block is cut into frames of 64 samples;
// each frame holds one output per binding of every modulator that writes into it, and the
// data lists the distinct targets of the block so that consumers can ask cheaply whether
// they are modulated at all. Shared through std::shared_ptr: the sampler holds the global
// instance, every voice its own, and readers keep a copy for the length of a block.
//
// The constructor, prepareShared and resize size the data (message thread, or while no block
// runs); everything else runs on the audio thread and never allocates: what does not fit the
// sizes is dropped.
class QVModulationData
{
public:
    static constexpr int samplesPerFrame = 64;

    // The outputs of one 64-sample frame: a fixed capacity and the number written so far.
    class Frame
    {
    public:
        explicit Frame (int capacity);

        int getCapacity() const noexcept                        { return capacity; }
        int getNumOutputs() const noexcept                      { return count; }
        const QVModulationOutput& getOutput (int i) const noexcept  { return outputs[i]; }
        const QVModulationOutput* begin() const noexcept        { return outputs.get(); }
        const QVModulationOutput* end() const noexcept          { return outputs.get() + count; }

        // Starts from the unmodulated value and applies, in order, every output of this
        // level, type and parameter whose target addresses the caller. The running value
        // is kept in single precision between outputs.
        float combine (float unmodulatedValue, int level, int type, int parameter,
                       int groupIndex, int effectIndex, const int* tags, int tagCount) const noexcept;

        // The same, also telling whether any output applied (one that leaves the value as
        // it was counts too).
        float combine (float unmodulatedValue, int level, int type, int parameter,
                       int groupIndex, int effectIndex, const int* tags, int tagCount,
                       bool& anyApplied) const noexcept;

    private:
        friend class QVModulationData;

        juce::HeapBlock<QVModulationOutput> outputs;
        int capacity = 0;
        int count = 0;

        JUCE_DECLARE_NON_COPYABLE (Frame)
    };

    // That many empty frames of that capacity, with room for that many distinct targets.
    // A negative argument leaves the data without frames and with both sizes 0.
    QVModulationData (int numFrames, int outputsPerFrame);

    // The number of frames a block of that many samples needs (rounded up).
    static int getNumFramesForBlockSize (int blockSize) noexcept;

    // Sizes a holder's data: an existing instance that already has exactly these sizes is
    // cleared, otherwise a new instance replaces it in the holder's pointer.
    static void prepareShared (std::shared_ptr<QVModulationData>& data, int numFrames, int outputsPerFrame);

    // Drops surplus frames from the end and appends empty ones; when the capacity changes,
    // every frame of another capacity is replaced by an empty one. Frames that keep their
    // capacity keep their outputs. Nothing happens when either number is negative.
    void resize (int numFrames, int outputsPerFrame);

    // Zeroes the written outputs of the used frames and forgets the targets. The sizes stay,
    // and so does the room for one target per output of a frame, so that the first block
    // after a rebuild allocates nothing.
    void clear();

    // The per-block reset: forgets the outputs and targets, keeping all storage.
    void resetForBlock() noexcept;

    // Appends an output to frame h, records its target and marks frames 0..h as used. An
    // output for a frame beyond the sized ones, or for a full frame, is dropped silently, and
    // so is a new target once the targets fill the room of one frame's outputs.
    void addOutput (int frameIndex, const QVModulationOutput& output) noexcept;

    // Starts a voice's sub-block from the global outputs: the global targets and, frame by
    // frame, the global outputs that fit (a voice still playing with data sized before the
    // global modulators grew keeps what fits until its note ends). The global frames count
    // from the block's start, a voice's from its sub-block's: for a sub-block starting at
    // firstSample of the block, frame f takes the global frame that its first sample,
    // firstSample + 64 f, lies in, so a block split by MIDI events reads on where it was
    // instead of going back to the block's first frame.
    void copyGlobalOutputs (const QVModulationData& global, int firstSample = 0) noexcept;

    // Whether an effect at this chain level and position is modulated in this block for
    // that parameter: some target of type effect with this level and parameter addresses
    // the caller. Always false while no frame is used.
    bool isEffectTargeted (int level, int parameter, int groupIndex, int effectIndex,
                           const int* tags, int tagCount) const noexcept;

    int getNumFrames() const noexcept           { return numFrames; }
    int getFramesUsed() const noexcept          { return framesUsed; }
    int getOutputsPerFrame() const noexcept     { return outputsPerFrame; }

    // Frame h, or null when there is no such frame.
    const Frame* getFrame (int h) const noexcept  { return frames[h]; }

    const juce::Array<QVModulationTarget>& getTargets() const noexcept  { return targets; }

private:
    void addTarget (const QVModulationTarget& target) noexcept;

    juce::OwnedArray<Frame> frames;
    juce::Array<QVModulationTarget> targets;
    int targetCapacity = 0;     // the targets' allocated room
    int numFrames = 0;
    int framesUsed = 0;
    int outputsPerFrame = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVModulationData)
};
