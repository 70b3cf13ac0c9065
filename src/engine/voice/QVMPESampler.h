#pragma once

#include "engine/effects/QVConvolutionPreparer.h"
#include "engine/modulation/QVModulatorSet.h"
#include "engine/processor/QVDrainPace.h"
#include "engine/processor/QVLevelStatistics.h"
#include "engine/voice/QVEffectChain.h"
#include "engine/voice/QVEffectChainBank.h"
#include "engine/voice/QVMPESamplerVoice.h"
#include "engine/voice/QVMPENoteTracker.h"
#include "engine/oscillators/QVWaveformTables.h"
#include "engine/voice/QVOscillatorPlayer.h"
#include "engine/voice/QVPlayState.h"
#include "engine/voice/QVStreamingThread.h"
#include "engine/voice/QVWavePlayer.h"
#include "snapshot/QVInstrumentSnapshot.h"
#include "snapshot/QVPublished.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class QVSamplerOwner;
class QVModulationModel;
class QVTuningManager;
class QVTempoManager;
class QVModulationData;

// How zones play their audio: whole samples in memory, or streamed from disk.
enum QVSampleEnginePlaybackMode
{
    ramMode = 1,
    diskStreamingMode = 2
};

// The sampler's record of the notes, made before JUCE's synthesiser base, which takes it
// when it is made.
struct QVMPESamplerNotes
{
    QVMPENoteTracker noteTracker;
};

// The instrument's synthesiser: its voices, the pools of players the voices borrow, the
// 17 output buses, the controller and round-robin tables, the shared wavetables and the
// engine settings. It plays the snapshot of the preset the model last published
// (publishSnapshot): voices and players keep the state they started with.
//
// Threads: the message thread publishes, resizes and changes settings; the audio thread
// renders. The message thread changes voices (turns every voice off, swaps a resized pool
// in, sets a new rate) only while it holds the render exclusion, which a block takes at its
// start by trying only: a block that finds it held renders silence rather than wait, and
// the message thread waits for a running block to end. So unloading is safe whether or not
// the host honours suspension. Where locks nest, one order holds on every thread: the
// render exclusion, JUCE's note-state lock, the note record's lock, voicesLock, the
// controller-voice lock. The notes are recorded in storage of a fixed size
// (QVMPENoteTracker), whose settings are changed through the sampler's own setters below.
class QVMPESampler : private QVMPESamplerNotes,
                     public juce::MPESynthesiser,
                     private juce::Timer,
                     private juce::ValueTree::Listener
{
public:
    static constexpr int numMpeVoices = 15;
    static constexpr int numControllerVoices = 4;
    static constexpr int numBuses = 17;

    // The longest round-robin sequence, and the number of (trigger, sequence mode) cells
    // of each row of the round-robin table: 7 trigger codes times 4 sequence modes.
    static constexpr int maxSequenceLength = 99;
    static constexpr int numSequenceCells = 28;

    // The cell of a (trigger code 0..6, sequence mode 0..3) pair in a row of that table.
    static constexpr int sequenceCell (int trigger, int mode) noexcept  { return 4 * trigger + mode; }

    // Sequence mode codes of sample and oscillator zones.
    enum SequenceMode
    {
        sequenceAlways     = 0,
        sequenceRoundRobin = 1,
        sequenceTrueRandom = 2,
        sequenceRandom     = 3
    };

    // The most tags whose voices note start counts against their polyphony.
    static constexpr int maxCountedTags = 1024;

    // The shared wavetables: one cycle of 1024 samples, and 9 band levels halving it to 4.
    static constexpr int wavetableLength = 1024;
    static constexpr int numWavetableLevels = 9;

    // Output target codes of zones and buses.
    enum OutputTarget
    {
        noOutput = 0,
        mainOutput = 1,
        firstAuxOutput = 2,    // AUX_STEREO_OUTPUT_1 .. _16: 2 to 17
        firstBus = 18          // BUS_1 .. BUS_16: 18 to 33
    };

    // One cell of the round-robin table: a cycle length and the current position in it.
    struct SequenceCounter
    {
        int length = 0;
        int position = 0;
    };

    struct NoteOnRecord
    {
        juce::int64 time = 0;       // milliseconds
        float velocity = 0.0f;
    };

    // One stereo bus: its buffer for the block (its effect chain belongs to the play state).
    struct Bus
    {
        juce::AudioBuffer<float> buffer;
    };

    // Audio that an editor panel or the store plays over the instrument: a sample being
    // auditioned, or a library's demo track.
    struct PreviewBuffer
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 44100.0;
        bool loop = false;
    };

    // Told on the message thread of every controller message the synthesiser received.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void midiNoteOnReceived (int channel, int note, float velocity) = 0;
        virtual void midiNoteOffReceived (int channel, int note, float velocity) = 0;
        virtual void midiControllerLearned (int channel, int controller, int value) = 0;
    };

    // The streaming thread tells streamingPriorityRefused (on this thread, during construction)
    // when the system will not run it at real-time priority.
    QVMPESampler (QVSamplerOwner& processor, QVModulationModel& instrument, QVLevelStatistics& statistics,
                  QVTuningManager& tuningManager, QVTempoManager& tempoManager,
                  const QVStreamingThread::PriorityRefused& streamingPriorityRefused = {});
    ~QVMPESampler() override;

    //==============================================================================
    // Pools and settings (message thread)

    // Resizes a pool: every voice is turned off at once first, and the pool changes under
    // voicesLock. A count equal to the current one changes nothing.
    void setMaxVoices (int count);
    void setMaxOscillatorVoices (int count);

    // Stores the setting and copies it into every bus chain and every player's chain.
    void setDisableEffectsWhenNotInUse (bool shouldDisable);

    // Switches the playback mode, turning every voice off when it changes. Returns whether
    // it changed.
    bool setSampleEngineMode (int mode);

    // The automatic engine settings: disk streaming with both buffers 16384 frames long.
    void applyAutoModeSettings();

    //==============================================================================
    // The preset

    // Message thread: makes a compiled snapshot of the preset the one new notes play (with
    // effect chains made and prepared for it here).
    void publishSnapshot (std::shared_ptr<const QVInstrumentSnapshot> snapshot);

    // Publishes now the state that edits of the modulators asked for, which the timer would
    // publish shortly (message thread).
    void publishPendingPlayState();

    // Replaced states still held by a voice or the audio thread (message thread). They are
    // freed by the message thread's timer once let go.
    int getNumRetiredPlayStates() const noexcept  { return playStates.getNumRetired(); }

    // The snapshot published last, as the message thread sees it; never null.
    std::shared_ptr<const QVInstrumentSnapshot> getSnapshot() const  { return playStates.getLatest()->snapshot; }

    // The effect chains of the state published last, and one of its output buses' chains
    // (message thread).
    QVEffectChainBank& getChains() const      { return *playStates.getLatest()->chains; }
    QVEffectChain& getBusChain (int bus) const  { return getChains().getBusChain (bus); }

    // The players' share of preparing for playback: the streaming buffers take the read
    // buffer size in streaming mode, else none, from each player's next note on (they are
    // re-sized on the streaming thread, never while the audio thread may read them). Also
    // tells the streaming thread how long the loaders' frames last.
    void initPreloadBuffers();

    //==============================================================================
    // Choosing zones (audio thread; they read only)

    // Whether a sample zone plays for a note: enabled with this trigger, note, channel,
    // every controller inside its range, velocity (0..1) inside loVel..hiVel + 1/127, one of
    // its previous notes held, its legato interval from a held note, no disabled tag, and
    // its round-robin position reached.
    bool shouldSoundPlay (const QVZoneSnapshot& zone, const QVInstrumentSnapshot& snapshot, int channel, int note,
                          int trigger, const bool (&heldNotes)[128], float velocity) const noexcept;

    // Whether a controller value triggers a zone: inside the zone's trigger range for that
    // controller and its round-robin position reached for the cc trigger.
    bool shouldSoundTriggerOnController (const QVZoneSnapshot& zone, int channel, int controller, int value) const noexcept;

    // Whether a zone of that sequence mode, length and position is due for this trigger.
    bool isSequencePositionDue (int mode, int length, int position, int trigger) const noexcept;

    // Steps the positions of every counting cell (length above 0, modes 1 to 3) of that
    // trigger code: round robin goes on by one and wraps to 1, true random draws any of
    // 1..length, random draws until the position changes; a length of 1 stays at 1.
    void advanceSequenceCounters (int trigger) noexcept;

    // The state new notes play: the one published last, taken up by the audio thread at
    // the start of a block (or at a note start outside one). Audio thread.
    const QVPublished<const QVPlayState>::Pin& getPlayState() noexcept;

    //==============================================================================
    // Rendering (audio thread)

    // Sizes everything that depends on the block size so that rendering allocates nothing.
    // Called by the processor's prepareToPlay after the rate was set, on any thread, while
    // no block runs. The state for the new rate and size (chains, modulators) is published
    // on the message thread: at once when this is it, else by its timer shortly after.
    void prepare (double sampleRate, int blockSize);

    // The largest block the state the audio thread plays was made for: a longer block must
    // be played in pieces. Audio thread, outside a block.
    int getPlayedBlockSize() noexcept;

    // Renders one block: MIDI dispatch, voices into the 17 buses, bus effects, routing onto
    // the processor's outputs, output gain, preview and demo track. Every note message of
    // keyNotes (the keys played, with those that note bindings or the arpeggiator take)
    // starts or releases the global modulators at its sample.
    void renderBlockToBuses (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                             const juce::MidiBuffer* keyNotes = nullptr);

    // Mixes internal buses 1 to 16 into the main bus by the bus settings' MAIN_OUTPUT routes.
    void routeAuxBuses (int numSamples);

    // Adds internal buses 1 to 16 into the auxiliary outputs their settings name, when the
    // output buffer has those channels (a disabled output drops the audio).
    void routeBusesToAuxOutputs (juce::AudioBuffer<float>& output, int numSamples);

    // Adds numSamples of a stereo source into the destination of an output target code: the
    // main bus, an internal bus, or an auxiliary output's channel pair of the processor's
    // buffer. A destination that does not exist receives nothing.
    static void addToDestination (const juce::AudioBuffer<float>& source, int targetCode, float gain,
                                  juce::AudioBuffer<float>& output, juce::OwnedArray<Bus>& buses,
                                  int startSample, int numSamples);

    // The two channels of that destination from startSample on, when it exists and holds
    // numSamples from there; false otherwise.
    static bool findDestination (int targetCode, juce::AudioBuffer<float>& output, juce::OwnedArray<Bus>& buses,
                                 int startSample, int numSamples, float*& left, float*& right);

    void renderNextSubBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    void renderNextSubBlock (juce::AudioBuffer<double>&, int, int) override {}

    // Every voice stops and the note record lets every note go. Any thread: off the audio
    // thread it holds the render exclusion meanwhile (see the class comment).
    void turnOffAllVoices (bool allowTailOff) override;

    // JUCE's choice of a voice to steal (oldest first, the lowest and highest held notes
    // protected), made in storage sized once for the fixed set of voices: JUCE's own frees
    // and grows an array at every steal. Audio thread.
    juce::MPESynthesiserVoice* findVoiceToSteal (juce::MPENote noteToStealVoiceFor = juce::MPENote()) const override;

    void handleController (int channel, int controller, int value) override;

    // Fills the statistics' five voice counts.
    void updateVoiceCounts();

    //==============================================================================
    // Bus chains and modulation (message thread)

    // Makes a new global modulator set from the preset's `modulators` element at the current
    // rate, and publishes it with data sized for its bindings. The audio thread takes both
    // at its next block's start and never waits for the rebuild; the set they replace is
    // freed here, once no block uses it. (The bus chains follow each published snapshot.)
    void rebuildEffectsAndModulators();

    // Publishes an empty global set (preset unload), as the rebuild does.
    void removeGlobalModulators();

    // The global modulators of the state the audio thread plays: driven by the controllers,
    // rendered once per block into the state's modulation data; the arpeggiator reads its
    // parameters through them. Audio thread, or while no block runs; the set lives as long
    // as a state holds it.
    QVModulatorSet& getGlobalModulators() noexcept;

    //==============================================================================
    // Preview and demo track (message thread sets, audio thread plays)

    void setPreviewBuffer (std::shared_ptr<PreviewBuffer> buffer);
    void setDemoTrack (std::shared_ptr<PreviewBuffer> buffer);
    void seekDemoTrack (double seconds);

    std::atomic<bool> previewPlaying { false };
    std::atomic<bool> demoTrackPlaying { false };
    std::atomic<bool> demoTrackFinished { false };   // set with the track's last sample
    std::atomic<double> demoTrackLengthSeconds { 0.0 };
    std::atomic<double> demoTrackPositionSeconds { 0.0 };

    //==============================================================================
    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // The pools. They change only under voicesLock (a resize), where the audio thread reads
    // them: note start and rendering hold it.
    const juce::ReferenceCountedArray<QVWavePlayer>& getWavePlayers() const noexcept              { return wavePlayers; }
    const juce::ReferenceCountedArray<QVOscillatorPlayer>& getOscillatorPlayers() const noexcept  { return oscillatorPlayers; }

    juce::CriticalSection& getVoicesLock() noexcept            { return voicesLock; }

    // Held by the message thread, it keeps every block off the voices and the note record:
    // taking it waits for a running block to end, and a block that starts meanwhile renders
    // silence. The audio thread only ever tries it. Take it before any other lock here.
    juce::CriticalSection& getRenderExclusion() noexcept       { return renderExclusion; }
    juce::CriticalSection& getControllerVoiceLock() noexcept   { return controllerVoiceLock; }
    const juce::OwnedArray<QVMPESamplerVoice>& getControllerVoices() const noexcept  { return controllerVoices; }
    QVContinuousSoundsMPESamplerVoice& getContinuousVoice() noexcept                  { return *continuousVoice; }

    juce::OwnedArray<Bus>& getBuses() noexcept  { return buses; }

    // The round-robin table (audio thread, or while no block runs).
    const SequenceCounter& getSequenceCounter (int length, int cell) const noexcept  { return sequenceCounters[length][cell]; }
    SequenceCounter& getSequenceCounter (int length, int cell) noexcept              { return sequenceCounters[length][cell]; }

    const juce::AudioBuffer<float>& getSineTable() const noexcept            { return QVWaveformTables::getShared().sine; }
    const juce::OwnedArray<juce::AudioBuffer<float>>& getSawTables() const noexcept       { return QVWaveformTables::getShared().saw; }
    const juce::OwnedArray<juce::AudioBuffer<float>>& getSquareTables() const noexcept    { return QVWaveformTables::getShared().square; }
    const juce::OwnedArray<juce::AudioBuffer<float>>& getTriangleTables() const noexcept  { return QVWaveformTables::getShared().triangle; }

    // The global modulators' data of the state the audio thread plays (audio thread, or while
    // no block runs).
    std::shared_ptr<QVModulationData>& getModulationData() noexcept;
    const std::shared_ptr<QVStreamingThread>& getStreamingThread() const noexcept  { return streamingThread; }

    // The wave players' slots come first in the effect chains' player slots, then the
    // oscillator players'.
    int getNumPlayerSlots() const noexcept  { return wavePlayers.size() + oscillatorPlayers.size(); }

    // The record of the notes being played.
    QVMPENoteTracker& getMPEInstrument() noexcept        { return noteTracker; }

    //==============================================================================
    // The channels notes arrive on (message thread): they go to the note record, whose
    // settings JUCE's base does not know. Each change releases every note.
    juce::MPEZoneLayout getZoneLayout() const noexcept  { return noteTracker.getZoneLayout(); }
    void setZoneLayout (juce::MPEZoneLayout layout)     { noteTracker.setZoneLayout (layout); }
    void enableLegacyMode (int pitchbendRange = 2, juce::Range<int> channelRange = juce::Range<int> (1, 17))
    {
        noteTracker.enableLegacyMode (pitchbendRange, channelRange);
    }
    bool isLegacyModeEnabled() const noexcept                       { return noteTracker.isLegacyModeEnabled(); }
    juce::Range<int> getLegacyModeChannelRange() const noexcept     { return noteTracker.getLegacyModeChannelRange(); }
    void setLegacyModeChannelRange (juce::Range<int> channelRange)  { noteTracker.setLegacyModeChannelRange (channelRange); }
    int getLegacyModePitchbendRange() const noexcept                { return noteTracker.getLegacyModePitchbendRange(); }
    void setLegacyModePitchbendRange (int pitchbendRange)           { noteTracker.setLegacyModePitchbendRange (pitchbendRange); }
    void setPressureTrackingMode (TrackingMode mode)                { noteTracker.setPressureTrackingMode (mode); }
    void setPitchbendTrackingMode (TrackingMode mode)               { noteTracker.setPitchbendTrackingMode (mode); }
    void setTimbreTrackingMode (TrackingMode mode)                  { noteTracker.setTimbreTrackingMode (mode); }

    // A new rate turns every voice off and releases every note, as JUCE's does, but takes
    // the locks in the one order above (message thread, or before playback starts).
    void setCurrentPlaybackSampleRate (double newRate) override;

    QVSamplerOwner& getProcessor() noexcept             { return processor; }
    QVModulationModel& getInstrumentModel() noexcept     { return instrumentModel; }
    QVTuningManager& getTuningManager() noexcept         { return tuningManager; }
    QVTempoManager& getTempoManager() noexcept           { return tempoManager; }

    int getBlockSize() const noexcept  { return blockSize; }

    // How far into a 64-sample frame the block being rendered starts: the frames lie on one
    // grid that goes on across blocks, as they would inside one long block, so that any
    // host block size renders what a block of 64 does. Frame 0 of the block's modulation
    // data is the frame its first sample lies in. Audio thread.
    int getBlockFramePhase() const noexcept  { return blockFramePhase; }

    // A slot of its own in every state's voice modulators, for a voice being made. Message
    // thread, before the next publication.
    int takeVoiceModulationSlot() noexcept  { return numVoiceModulationSlots++; }

    //==============================================================================
    // Controller values: the last of each controller on any channel, and per channel.
    int ccValues[128] {};
    int channelCcValues[16][128] {};

    // Set when a controller value changes; the next block copies them all into the global
    // modulators (16 x 128 values, which copied every block were about half of an idle
    // block's own work once the caches had gone cold).
    std::atomic<bool> controllerValuesChanged { true };

    NoteOnRecord noteOnRecords[128] {};
    int lastNoteNumber = -1;
    int playerStartCounter = 0;

    // Engine settings: written on the message thread, read by the audio and loading threads.
    std::atomic<int> sampleEngineMode { diskStreamingMode };
    std::atomic<bool> sampleEngineAutoMode { false };
    std::atomic<int> diskStreamingPreloadBufferSize { 44000 };
    std::atomic<int> diskStreamingReadBufferSize { 44000 };
    int maxVoices = 100;
    int maxOscillatorVoices = 32;

    // How many players a pool holds beyond its limit of notes sounding at once (maxVoices,
    // maxOscillatorVoices): a note that gives way to a newer one fades out on its player
    // while the newer one plays on a spare, and so do the effects of a note that ended.
    static constexpr int maxSparePlayers = 16;
    static constexpr int sparePlayersFor (int limit) noexcept  { return limit < maxSparePlayers ? juce::jmax (0, limit) : maxSparePlayers; }
    std::atomic<bool> disableEffectsWhenNotInUse { false };
    std::atomic<bool> disableGlobalEffects { false };
    std::atomic<bool> disableVoiceLevelEffects { false };
    std::atomic<bool> preloadBuffersNeedInit { true };

private:
    struct LearnedController
    {
        int channel = 0, controller = 0, value = 0;
    };

    // The message thread's turn every few milliseconds: the controller messages the audio
    // thread queued reach the listeners, and replaced publications are freed.
    void timerCallback() override;

    // Numbers the players' chain slots as getNumPlayerSlots counts them, so that no two
    // players ever run the same chain. While no player plays (construction, pool changes).
    void numberChainSlots() noexcept;

    // Message thread: publishes the latest snapshot with chains for the present pools,
    // rate, block size and settings (keeping the chains when they still fit).
    void publishPlayState();

    // Room in every voice's player lists for the whole pools; under the render exclusion and
    // voicesLock, on the message thread.
    void reserveVoicePlayerLists();

    // Every voice lets go of its stopped players (all of them, after every voice was turned
    // off without a tail); under the render exclusion and voicesLock, on the message thread.
    void releaseStoppedPlayers();

    // Message thread: the modulators take the prepared rate, and the state for it is
    // published.
    void publishPreparation();

    // Audio thread: a newly published state brings its round-robin lengths in.
    void adoptPlayState (const QVPlayState& state) noexcept;

    void applyOutputGain (juce::AudioBuffer<float>& output, int numSamples);
    void renderPreview (juce::AudioBuffer<float>& output, int numSamples);
    void renderDemoTrack (juce::AudioBuffer<float>& output, int numSamples);

    QVSamplerOwner& processor;
    QVModulationModel& instrumentModel;
    QVLevelStatistics& statistics;
    QVTuningManager& tuningManager;
    QVTempoManager& tempoManager;

    std::shared_ptr<QVStreamingThread> streamingThread;

    // Tells the streaming thread how many frames a loader holds ahead of its reader when it
    // asks for a refill, at the current rate (its poll period follows). Any thread.
    void setStreamingLead() noexcept;

    juce::ReferenceCountedArray<QVWavePlayer> wavePlayers;
    juce::ReferenceCountedArray<QVOscillatorPlayer> oscillatorPlayers;

    juce::OwnedArray<QVMPESamplerVoice> controllerVoices;
    std::unique_ptr<QVContinuousSoundsMPESamplerVoice> continuousVoice;

    SequenceCounter sequenceCounters[maxSequenceLength + 1][numSequenceCells];
    juce::uint32 sequenceGeneration = 0;   // audio thread

    // The published states, and the one the audio thread plays new notes from.
    QVPublished<const QVPlayState> playStates;
    QVPublished<const QVPlayState>::Pin currentPlayState;
    std::shared_ptr<const QVInstrumentSnapshot> latestSnapshot;   // message thread
    double preparedSampleRate = 44100.0;                          // message thread
    QVConvolutionPreparer convolutionResponses;                   // message thread

    // A preparation on another thread leaves its rate here for the message thread.
    std::atomic<double> rateToPublish { 0.0 };
    std::atomic<bool> preparationWanted { false };

    // The `modulators` element the voices' modulators are made from, and a count of its
    // structural edits (modulators or bindings added, removed or moved, scopes changed):
    // each makes the voices' modulators again, at the timer's next call. Message thread.
    juce::ValueTree listenedModulators;
    juce::uint32 modulatorsGeneration = 0;
    bool playStateWanted = false;
    QVDrainPace drainPace;
    int numVoiceModulationSlots = 0;

    void modulatorsEdited();
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override                 { modulatorsEdited(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override          { modulatorsEdited(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override                  { modulatorsEdited(); }
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    juce::CriticalSection controllerVoiceLock;
    juce::CriticalSection renderExclusion;

    // The voices a steal considers, oldest first (audio thread).
    static constexpr int maxStealCandidates = 64;
    mutable std::array<juce::MPESynthesiserVoice*, maxStealCandidates> stealCandidates {};

    // The global set the next published state carries, and the `modulators` element it was
    // made from (none for the empty set of an unloaded preset); message thread.
    std::shared_ptr<QVModulatorSet> globalModulators;
    juce::ValueTree globalModulatorsSource;

    // The state the running block plays, pinned at its start: every note started inside the
    // block plays it, and nothing it holds is let go before the block ends (audio thread).
    bool blockInProgress = false;

    // See getBlockFramePhase; carriedFramePhase is where the last block left its frame.
    int blockFramePhase = 0, carriedFramePhase = 0;

    juce::OwnedArray<Bus> buses;
    juce::MidiBuffer effectMidi;   // handed to the bus chains, always empty
    std::atomic<int> blockSize { 512 };

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;

    // Written by the message thread; the audio thread holds the buffer it plays.
    QVPublished<const PreviewBuffer> previewBuffer, demoTrack;
    QVPublished<const PreviewBuffer>::Pin playingPreview, playingDemoTrack;   // audio thread
    double previewPosition = 0.0, demoTrackPosition = 0.0;
    std::atomic<double> demoTrackSeekRequest { 0.0 };
    std::atomic<bool> demoTrackSeekRequested { false };
    double outputSampleRate = 44100.0;

    // Controller messages waiting for the message thread, written by the audio thread and
    // read by the timer.
    static constexpr int learnedQueueSize = 1024;
    juce::AbstractFifo learnedFifo { learnedQueueSize };
    std::array<LearnedController, learnedQueueSize> learnedControllers;

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVMPESampler)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMPESampler)
};
