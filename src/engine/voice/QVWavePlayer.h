#pragma once

#include "engine/modulation/QVModulationData.h"
#include "engine/voice/QVSampleLoader.h"
#include "engine/voice/QVSoundPlayer.h"
#include "snapshot/QVInstrumentSnapshot.h"

#include <memory>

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

    // Stores the block size and sizes the output, work and streaming read buffers for it
    // (message thread, or while no block runs).
    void prepareBuffers (int blockSize);

    // Sizes the work buffer for a sub-block (grows only).
    void prepareRenderBuffers (int channels, int samples);

    // The stream loader's share of the sampler's buffer preparation: in streaming mode the
    // wanted size is the read buffer size, else 0. The loader takes it at its next sound.
    void initPreloadBuffer (int wantedSize);

    // Renders one sub-block into outputBuffer at offset, numSamples long, by the sound's
    // sample mode and the player's source, with the voice's modulation data (may be null).
    void render (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);
    void render (int offset, int numSamples);

    //==============================================================================
    // The four render paths (the output region is cleared by the caller).
    void renderNormalFromMemory (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);
    void renderNormalStreaming (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);
    void renderGranular (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);
    void renderSliceStretch (int offset, int numSamples, std::shared_ptr<QVModulationData>& modulation);

    // Fills the per-sample step, left gain and right gain for n samples: pitch, glide,
    // tuning, pan, envelope and modulation once per 64-sample frame, ramped linearly.
    void computeFrameParameters (const QVZoneSnapshot& zone, int n, juce::int64 elapsedSamples,
                                 const QVModulationData* modulation);

    // One source sample of a channel, blended across the loop crossfade region.
    float crossfadedSample (const float* data, juce::int64 frame, const QVZoneSnapshot& zone) const noexcept;

    // Multiplies the work buffer's first numSamples by the tag and group gain, smoothed.
    void applyGroupGain (const QVModulationData* modulation, int numSamples);

    // Ends a sub-block render: counts the frames written, silences the rest of the work
    // buffer, runs the group's effects and gain over it and mixes the written part into the
    // output buffer at offset.
    void finishSubBlock (int offset, int numSamples, int written, std::shared_ptr<QVModulationData>& modulation);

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
    static constexpr int carryFrames = 5;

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
    juce::LinearSmoothedValue<float> groupGainSmoother;
    double smoothedPitchRatio = -1.0;   // -1 until the first frame sets it

    int blockSize = 32;

    // The disk-streaming feeder (source 2 only).
    QVSampleLoader sampleLoader;

    // Per-sample arrays of the sub-block being rendered.
    juce::HeapBlock<float> stepArray, leftGainArray, rightGainArray;
    int arrayCapacity = 0;

    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> readBuffer;        // streaming: the frames of one sub-block
    juce::AudioBuffer<float> carryBuffer;       // streaming: the last frames of the previous read
    juce::int64 carryStart = -1;                // source frame of carryBuffer's first frame
    int carryCount = 0;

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
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWavePlayer)
};
