#pragma once

#include "engine/modulation/QVModulationData.h"
#include "engine/voice/QVInlineBlock.h"
#include "engine/voice/QVMemorySpanRenderer.h"
#include "engine/voice/QVSampleLoader.h"
#include "engine/voice/QVSoundPlayer.h"
#include "snapshot/QVInstrumentSnapshot.h"

#include <limits>
#include <memory>

// The ramp segments a wave player's sub-block of n samples can need: a frame continued from
// the previous sub-block, the modulation grid's frames and a last part.
constexpr int rampSegmentsFor (int numSamples) noexcept
{
    return (numSamples + QVModulationData::samplesPerFrame - 1) / QVModulationData::samplesPerFrame + 2;
}

// Plays one sample zone for one note of one voice, from the zone's audio in memory or
// streamed from disk. The zone is the snapshot's copy, valid while the player holds the play
// state it started with.
class QVWavePlayer : public QVSoundPlayer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVWavePlayer>;

    // Where the audio comes from.
    enum Source
    {
        noSource  = 0,
        inMemory  = 1,
        streaming = 2
    };

    QVWavePlayer (QVMPESampler& sampler, QVTuningManager& tuningManager, QVTempoManager& tempoManager,
                  std::shared_ptr<QVStreamingThread> streamingThread, int id);
    ~QVWavePlayer() override;

    const QVZoneSnapshot* getZone() const noexcept  { return zone; }

    // Ends the note: with tail-off the release runs over decaySeconds (the sound's own
    // release for 0); without, the player falls silent and goes back to its pool at once.
    void stop (bool allowTailOff, float decaySeconds);

    // Forgets everything about the note it played: position, loop, crossfade, retrigger and
    // delay state, note and sound; the envelope goes idle and the effects are reset.
    void clearPlaybackState();

    // Leaves the loop at note release unless the sound loops during release: at once when
    // the position has not reached the crossfade yet, else at the next pass through it.
    void scheduleLoopExit();

    // Stores the block size and sizes the output and work buffers for it (message thread,
    // or while no block runs).
    void prepareBuffers (int blockSize);

    // Sizes the work buffer for a sub-block (grows only).
    void prepareRenderBuffers (int channels, int samples);

    // The stream loader's share of the sampler's buffer preparation: in streaming mode the
    // wanted size is the read buffer size (the loader's ring holds two), else 0. The loader
    // takes it at its next sound.
    void initPreloadBuffer (int wantedSize);

    // Renders one sub-block into outputBuffer at offset, numSamples long, by the sound's
    // sample mode and the player's source, with the voice's modulation data (may be null).
    // phaseInFrame is where the sub-block starts within its 64-sample frame of the block (its
    // start sample modulo 64): frames are stepped on the block's grid, and a sub-block that
    // starts inside a frame continues the ramps the previous sub-block began there.
    void render (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation, int phaseInFrame = 0);
    void render (int offset, int numSamples);

    // Lets the next render add its sound into these two channels (the sub-block's first
    // sample at index 0) instead of its output buffer, with gain 1, when it can: a zone
    // played in the normal mode, from memory or streamed, by a group without effects.
    // Whether it did is hasRenderedStraight(); otherwise the output buffer holds the
    // sub-block, all of it written or cleared. Audio thread; holds for one render only.
    void setStraightOutput (float* left, float* right) noexcept  { straightLeft = left; straightRight = right; }
    bool hasRenderedStraight() const noexcept                   { return renderedStraight; }
    bool canRenderStraight() const noexcept;

    //==============================================================================
    // The four render paths (the output region is cleared by the caller).
    void renderNormalFromMemory (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);
    void renderNormalStreaming (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);
    void renderGranular (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);
    void renderSliceStretch (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);

    // Fills the per-sample step, left gain and right gain for n samples: pitch, glide,
    // tuning, pan, envelope and modulation once per 64-sample frame, ramped linearly.
    // firstSample is the first sample's place on the frame grid of the modulation data
    // (frame 0 starts at 0): a frame in progress there is continued, not started again.
    // Without perSample the arrays are left alone and the frames are only recorded as ramp
    // segments (the memory path plays them span by span).
    void computeFrameParameters (const QVZoneSnapshot& zone, int n, juce::int64 elapsedSamples,
                                 const QVModulationData* modulation, int firstSample = 0, bool perSample = true);

    // A piece of a frame within the sub-block: its k-th sample (k from firstK + 1) has the
    // step stepStart + stepIncrement × k and the gains likewise; the group gain starts at
    // groupGain and, when groupGainRamps, grows by groupGainIncrement after each sample.
    // Its ramps are a span of the span renderer's (length, firstK and the ramps' fields), so
    // that the renderer can play a sub-block's segments in one go.
    struct RampSegment : QVMemorySpanRenderer::Span
    {
        int start = 0;
        bool resumed = false;

        // The step of its first or of its last sample, whichever is larger: no sample of it
        // steps further.
        float largestStep() const noexcept
        {
            return juce::jmax (stepStart + stepIncrement * (float) (firstK + 1), stepStart + stepIncrement * (float) (firstK + length));
        }

        // Its samples from the n-th on, as a span of the span renderer whose group gain
        // starts at groupGainNow.
        QVMemorySpanRenderer::Span spanFrom (int n, float groupGainNow) const noexcept
        {
            QVMemorySpanRenderer::Span span = *this;
            span.length -= n;
            span.firstK += n;
            span.groupGain = groupGainNow;
            return span;
        }

        // How far ahead of the frame it reads a span of it asks for frames: as far as a render
        // of numSamples samples moves, so that the next render finds its frames in the cache
        // (a sample larger than the cache, a streaming ring written long ago). Steps beyond 64
        // ask no further.
        int prefetchDistance (int numSamples) const noexcept
        {
            return (int) (juce::jlimit (0.0f, 64.0f, largestStep()) * (float) numSamples) + 2;
        }
    };

    // How far, in fixed-point frames, count segments move at most: no sample steps further
    // than its segment's largest step. False when a step lies beyond 0 .. stepLimit.
    static bool boundTravel (const RampSegment* segments, int count, float stepLimit, std::uint64_t& travel) noexcept;

    // How far ahead a sub-block of numSamples played in one go asks for frames: as far as it
    // moves (travel, as boundTravel bounds it), with steps beyond 64 asking no further.
    static int prefetchDistance (std::uint64_t travel, int numSamples) noexcept
    {
        return (int) juce::jmin (travel >> 32, (std::uint64_t) juce::jmax (0, numSamples) * 64) + 2;
    }

    const RampSegment* getRampSegments() const noexcept  { return segments.get(); }
    int getNumRampSegments() const noexcept              { return numSegments; }

    // The modulation frame f of the sub-block's grid (null when there is none).
    static const QVModulationData::Frame* modulationFrame (const QVModulationData* modulation, int f) noexcept;

    // One source sample of a channel, blended across the loop crossfade region.
    float crossfadedSample (const float* data, juce::int64 frame, const QVZoneSnapshot& zone) const noexcept;

    // Multiplies the work buffer's first numSamples by the tag and group gain, smoothed, on
    // the frame grid as computeFrameParameters steps it.
    void applyGroupGain (const QVModulationData* modulation, int numSamples, int firstSample = 0);

    // The same gains as values per ramp segment, for paths that fold them into their own
    // gains instead of multiplying a buffer afterwards.
    void computeGroupGainSegments (const QVModulationData* modulation, int numSamples, int firstSample);

    // Begins the group gain's frame at this place of the frame grid: a straight line from the
    // smoother's value there to its value where the frame ends on the grid, however many
    // sub-blocks play the frame.
    void beginGroupGainFrame (const QVModulationData* modulation, int gridSample) noexcept;

    // Whether a render plays straight into the output buffer: the group has no effects to run.
    bool rendersDirect() const noexcept;

    // Ends a sub-block render: counts the frames written, silences the rest of the work
    // buffer, runs the group's effects and gain over it and mixes the written part into the
    // output buffer at offset. Once the player's own sound has ended (sampleEnded: the
    // sample ended after the frames written) the effects' output is mixed for the whole
    // sub-block, fading out.
    void finishSubBlock (int offset, int numSamples, int written, std::shared_ptr<QVModulationData>& modulation,
                         bool sampleEnded = false);

    // Gains at or below this count as silent when the envelope has ended (-120 dB).
    static constexpr float silenceLevel = 1.0e-6f;

    // Where the player's own sound fell silent, on its clock of rendered samples (-1 while it
    // sounds), and whether its effects' output has faded out since.
    juce::int64 silentFrom = -1;
    bool chainFaded = false;

    // The samples the player has output since its note started (its renders' lengths), and
    // whether a stolen note's fade has ended.
    juce::int64 outputSamples = 0;
    bool stealFaded = false;

    // Whether the player's sound has ended or fades out: its note no longer counts against
    // the pool's limit, and its player is the first a new note takes. Whether its note was
    // released. Whether it has made no sound yet, or makes none any more: taking it at once
    // is heard as nothing.
    bool isEnding() const noexcept;
    bool isReleased() const noexcept;
    bool isSilent() const noexcept;

    // The player's clock of output samples (outputSamples).
    juce::int64 getClock() const noexcept  { return outputSamples; }

    // The frame-grid place of a render path's first sample at this offset of the sub-block.
    int firstSampleAt (int offset) const noexcept  { return framePhase + juce::jmax (0, offset); }

    // A group-level "amp" or "general" value of one parameter with the frame's targets that
    // address this group index or these tags applied in order; null frame: the value.
    static float modulatedGroupValue (float value, const QVModulationData::Frame* frame, int groupIndex,
                                      const int* tags, int tagCount, int parameter) noexcept;

    // 4-point Catmull-Rom read at x, never touching an index beyond last.
    static float cubicInterpolate (double x, const float* data, int last) noexcept;

    // Equal-power pan gains (-1 left .. 1 right) read from the sampler's sine table.
    static void panGains (const juce::AudioBuffer<float>& sineTable, float pan, float& left, float& right) noexcept;

    //==============================================================================
    // One stretched slice of the slice-stretch mode.
    struct SliceVoice
    {
        bool active = false;
        double position = 0.0;          // frames
        int direction = 1;              // 1 forward, else backward
        int endFrame = 0;
        double loopStart = 0.0, loopEnd = 0.0;
        bool looping = false;
        int age = 0;                    // samples played
        double duration = 1.0;          // samples
        float gain = 1.0f;
    };

    struct SliceParameters
    {
        int loopMode = 1;               // 0 off, 1 forward, 2 back and forth
        float envelope = 100.0f;        // 0..100; 100 holds the level
        double sampleRate = 44100.0;    // of the output
    };

    // Adds one sample of a slice voice into the accumulators and moves it by step.
    static void renderSliceSample (SliceVoice& voice, const SliceParameters& parameters, const float* left,
                                   const float* right, int length, double step, float& outLeft, float& outRight) noexcept;

    // One grain of the granular mode.
    struct Grain
    {
        bool active = false;
        bool reversed = false;
        double pitchRatio = 1.0;
        double position = 0.0;          // source frames
        int age = 0;                    // samples
        int length = 1;                 // samples
        float leftGain = 1.0f, rightGain = 1.0f;
    };

    static constexpr int numGrainSlots = 32;

    // The most source frames a streamed note moves per output sample: the loader's ring is
    // refilled for the frames a block reads, and a faster step is held to this.
    static constexpr float maxStreamingStep = 32.0f;

    // Forgets the grains and the slices (at note start).
    void resetGranularAndSliceState() noexcept;

    // Forgets the step and gain ramps: the next frame starts the step at its target and
    // ramps the gains up from 0.
    void resetRamps() noexcept;

    const QVZoneSnapshot* zone = nullptr;
    std::shared_ptr<QVStreamingThread> streamingThread;

    bool ampEnvEnabled = true;
    int source = noSource;
    int numChannels = 2;                // the channel count the effect chain was prepared for

    // The start gain of a release-triggered zone, lower the longer the key was held.
    float releaseTriggerGain = 1.0f;

    double position = 0.0;              // in source frames
    double startPosition = 0.0;         // the frame the note started from
    juce::int64 samplesRendered = 0;

    int startDelay = 0;                 // samples still to wait before sounding
    bool retriggerEnabled = false;
    int retriggerCountdown = -1;        // samples; -1 is none
    int retriggerInterval = -1;         // samples between restarts; -1 is none
    bool endReached = false;            // the sample ended and the player waits for its retrigger

    bool leavingLoop = false;
    bool loopExitScheduled = false;
    juce::int64 loopExitFrame = -1;

    bool crossfadeActive = false;
    juce::int64 crossfadeSourceStart = 0, crossfadeLength = 0, crossfadeRegionStart = 0;

    float lastStep = -1.0f;             // the step ramp's value; -1 until the first frame

    // The frame whose ramps the last render began: its start values and increments, how
    // many of its samples were rendered and how many are left for the next sub-block.
    float frameStepStart = 0.0f, frameStepIncrement = 0.0f;
    float frameLeftStart = 0.0f, frameLeftIncrement = 0.0f;
    float frameRightStart = 0.0f, frameRightIncrement = 0.0f;
    int frameSamplesDone = 0, frameSamplesLeft = 0;
    // The same for the group gain's frame: its value at the frame's first sample, its step
    // per sample, how many of its samples were rendered and how many are left.
    float groupGainFrameStart = 0.0f, groupGainFrameIncrement = 0.0f;
    int groupGainFrameDone = 0, groupGainSamplesLeft = 0;

    int segmentCapacity = 0, numSegments = 0;
    int framePhase = 0;                 // the sub-block being rendered starts this far into its frame
    juce::LinearSmoothedValue<float> groupGainSmoother;
    double smoothedPitchRatio = -1.0;   // -1 until the first frame sets it

    int blockSize = 32;

private:
    // What every render reads lies here, beside the fields above and before the loader and
    // the granular and slice state: with many voices, each line and memory page of a player
    // that a render touches counts (see MemoryView).
    float* straightLeft = nullptr;
    float* straightRight = nullptr;
    bool renderedStraight = false;

    // The pitch ratio last computed and what it was computed from: a steady note does not
    // compute it again every frame.
    double cachedRatioInputs[6] { -1.0, 0.0, 0.0, 0.0, 0.0, -1.0 };
    double cachedRatio = 1.0;

    // The pan last looked up and its gains (the sine table never changes): NaN until the first.
    float cachedPan = std::numeric_limits<float>::quiet_NaN();
    float cachedPanLeft = 0.0f, cachedPanRight = 0.0f;

    // The zone's audio in memory as the player last met it: its channels and length, taken
    // from the buffer only when the player meets another one. A block of a few hundred
    // voices, each reading audio of its own, touches more memory pages than the processor's
    // address cache holds; reading each buffer's own object at every render added one page
    // per voice, and every page beyond that cache waits for the page tables. Valid while the
    // player plays: forgotten with its note (clearPlaybackState), and the play state it
    // holds until then keeps the audio.
    struct MemoryView
    {
        const juce::AudioBuffer<float>* audio = nullptr;
        const float* left = nullptr;
        const float* right = nullptr;
        juce::int64 frames = 0;        // 0 for audio without frames or channels

        static MemoryView of (const juce::AudioBuffer<float>& buffer) noexcept
        {
            if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
                return { &buffer };

            return { &buffer, buffer.getReadPointer (0), buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0),
                     buffer.getNumSamples() };
        }
    };

    MemoryView memoryView;

    // The ramp segments of the sub-block being rendered (segmentCapacity of them): inside
    // the player up to a block of 512 samples (prepared with room for one more sample), so
    // that they lie on its own memory pages.
    QVInlineBlock<RampSegment, (std::size_t) rampSegmentsFor (512 + 1)> segments;

public:
    // The disk-streaming feeder (source 2 only).
    QVSampleLoader sampleLoader;

    // Per-sample arrays of the sub-block being rendered.
    juce::HeapBlock<float> stepArray, leftGainArray, rightGainArray;
    int arrayCapacity = 0;

    juce::AudioBuffer<float> workBuffer;

    // Granular state.
    Grain grains[numGrainSlots];
    int nextGrainSlot = 0;
    int grainsInUse = 0;
    double grainClock = 0.0;
    bool firstGrainPending = true;
    double scanOffset = 0.0;
    float normalisationGain = 1.0f;
    bool normalisationValid = false;
    juce::Random random;

    // Slice-stretch state.
    SliceVoice currentSlice, fadingSlice;
    float fadingSliceStep = 0.0f;
    double beatPosition = 0.0;
    int sliceIndex = 0;
    bool slicesStarted = false;
    const QVSliceTable* lastSliceTable = nullptr;

    // Handed to the group effect chain; always empty.
    juce::MidiBuffer effectMidi;

private:
    // The streaming render reads the straight output it was offered.
    friend class QVStreamedWaveRenderer;

    void ensureSegmentCapacity (int numSamples);

    // Multiplies the work buffer's first numSamples, which begin at the player's rendered
    // sample start, by the effects' fade-out from silentFrom on.
    void fadeChainOutput (juce::int64 start, int numSamples) noexcept;

    // A sub-block after the player's own sound ended: its group effects run on silence and
    // their output fades.
    void renderChainTail (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);

    // The group gain factor of grid frame f before smoothing: tag volumes × group volumes
    // with the frame's group-level volume targets.
    float groupGainTarget (const QVModulationData* modulation, int f) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWavePlayer)
};
