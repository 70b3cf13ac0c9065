#pragma once

#include "plugin/QVApplicationProperties.h"
#include "engine/processor/QVArpeggiator.h"
#include "engine/processor/QVAudioParameterFloat.h"
#include "engine/processor/QVDemoTrackPlayer.h"
#include "engine/processor/QVKeyboardStateBridge.h"
#include "engine/processor/QVLevelStatistics.h"
#include "engine/processor/QVLimiterProcessor.h"
#include "engine/processor/QVMidiCapacity.h"
#include "engine/processor/QVParameterChangeQueue.h"
#include "engine/processor/QVPitchBendModWheelState.h"
#include "engine/processor/QVSequenceManager.h"
#include "engine/processor/QVTempoManager.h"
#include "engine/processor/QVTuningManager.h"
#include "engine/voice/QVMPECurveSettings.h"
#include "engine/voice/QVMPESampler.h"
#include "engine/voice/QVRelaxedAtomic.h"
#include "engine/voice/QVSamplerOwner.h"
#include "engine/voice/QVVelocityPreprocessor.h"
#include "library/database/QVDatabase.h"
#include "loading/QVFileManager.h"
#include "model/QVWaveCache.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVInstrumentOwner.h"
#include "model/QVSamplerSounds.h"
#include "online/QVOnlineManager.h"
#include "ui/foundation/QVScreenOwner.h"
#include "ui/performance/QVFileManagerPluginDelegate.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>

// The instrument's audio processor: the root of the engine. It owns, by value and for the
// whole run, the model, the file manager, the database, the online manager, the settings,
// the tuning and tempo state, the synthesiser, the arpeggiator, the sequencer, the limiter
// and the host parameters, and runs every audio block in a fixed order.
class QVAudioProcessor : public juce::AudioProcessor,
                         public juce::ValueTree::Listener,
                         public juce::Timer,
                         public juce::PushNotifications::Listener,
                         public juce::AudioProcessorParameter::Listener,
                         public QVMPESampler::Listener,
                         public QVScreenOwner
{
public:
    // The main view's listeners (the name alone would be ambiguous among the bases).
    using Listener = QVScreenOwner::Listener;

    static constexpr int numAuxOutputs = 16;
    static constexpr int numGenericParameters = 32;

    QVAudioProcessor();
    ~QVAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override     { return "Quorvantelisk"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    // Unloads the preset and tells the listeners (message thread).
    void memoryWarningReceived() override;

    // One audio block; see the .cpp for the rules the audio thread keeps.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Does now, in order, the message thread's part of what the blocks played so far asked
    // for, which its timers would do a few milliseconds later: the binding writes MIDI fired
    // (a note-on that sets a group's volume), the sequences they started followed, and the
    // edits they made compiled and published for the next block. An offline render, which
    // runs no message loop, calls it between its blocks. Message thread.
    void performPendingMessageThreadWork();
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}

    double getTailLengthSeconds() const override     { return 0.0; }
    bool acceptsMidi() const override                { return true; }
    bool producesMidi() const override               { return true; }
    bool isMidiEffect() const override               { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                  { return true; }

    int getNumPrograms() override                    { return 1; }
    int getCurrentProgram() override                 { return 0; }
    void setCurrentProgram (int) override            {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The main output is mono or stereo; each auxiliary output disabled, mono or stereo.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // Once, after the start-up delay: schedules the online refresh 5 to 10 seconds later,
    // and runs it then. While the random-notes test runs, plays its next note.
    void timerCallback() override;

    // The developer's test that keeps up to 15 random notes of C major over four octaves
    // sounding on channel 1, one new note every 250 ms. Message thread.
    void toggleRandomNotesTest() override;
    bool isRandomNotesTestRunning() const noexcept                  { return randomNotesTestRunning; }

    // The delay in milliseconds the online refresh was scheduled with; -1 before.
    int getScheduledRefreshDelay() const noexcept                   { return scheduledRefreshDelay; }

    void midiNoteOnReceived (int channel, int note, float velocity) override;
    void midiNoteOffReceived (int channel, int note, float velocity) override;
    // Every controller message, on the message thread: completes an armed MIDI learn,
    // then applies the preset's bindings of that controller.
    void midiControllerLearned (int channel, int controllerNumber, int value) override;

    // A host parameter moved (any thread): its bound preset property follows on the
    // message thread.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    void deviceTokenRefreshed (const juce::String& token) override;

    //==============================================================================
    // Applies and stores the engine preferences: pool sizes (clamped to 1..1000 and
    // 1..500), the automatic mode, the playback mode and the two streaming buffer sizes.
    // Message thread.
    void setEngineSettings (int maxWavePlayers, int maxOscillatorPlayers, bool autoMode,
                            QVSampleEnginePlaybackMode mode, int preloadBufferSize, int readBufferSize);

    // Read the velocity and MPE-curve settings from the settings file, clamped to their ranges.
    void loadVelocityPreprocessorSettings() override;
    void loadMPECurveSettings() override;

    // Store the live velocity and MPE-curve values as the user's defaults, and whether the
    // preset editor's first-drop wizard shows; each saves the file at once. Message thread.
    void saveVelocityPreprocessorSettings();
    void saveMPECurveSettings();
    void setShowFirstDropWizard (bool show) override;

    // Applies the MIDI input settings of the settings file and the preset to the synthesiser.
    void applyMidiInputSettings() override;

    // MIDI learn (message thread). A control is learned by its element in the first `tab`
    // of `ui`; the global targets by the preset's `groups` element.
    void startMidiLearn (juce::ValueTree target, MidiLearnType type) override;
    void cancelMidiLearn() override;
    const juce::ValueTree& getMidiLearnTarget() const noexcept override { return midiLearnTarget; }
    MidiLearnType getMidiLearnType() const noexcept                 { return (MidiLearnType) midiLearnType; }
    bool isMidiLearnArmed() const noexcept override                 { return midiLearnTarget.isValid(); }

    // The learned mappings of a target, in tree order.
    juce::Array<MidiLearnAssignment> getMidiLearnAssignments (MidiLearnType type, const juce::ValueTree& target) const override;

    // Lets the tuning follow an MTS-ESP master, or stops it; the choice is stored in the
    // settings either way.
    void setMTSClientEnabled (bool enabled) override;

    // The main view's listeners (message thread).
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;
    void addListener (Listener* listener) override                  { listeners.add (listener); }
    void removeListener (Listener* listener) override               { listeners.remove (listener); }

    // The settings dialogs the main menu opens.
    void showPreferences (QVModalManager& modalManager) override;
    void showMidiInputSettings (QVModalManager& modalManager) override;

    juce::AudioProcessor& getAudioProcessor() noexcept override      { return *this; }
    void listenToPresetTree() override                               { getPresetTree().addListener (this); }
    juce::AudioProcessorParameter::Listener& getHostParameterListener() noexcept override { return *this; }

    //==============================================================================
    juce::UndoManager& getUndoManager() noexcept override            { return undoManager; }
    juce::MidiKeyboardState& getKeyboardState() noexcept override    { return keyboard.getState(); }
    QVPitchBendModWheelState& getPitchBendModWheelState() noexcept override { return pitchBendModWheelState; }
    QVLevelStatistics& getStatistics() noexcept override             { return statistics; }
    juce::AudioFormatManager& getFormatManager() noexcept override   { return formatManager; }
    QVDatabase& getDatabase() noexcept override                      { return database; }
    QVWaveCache& getWaveCache() noexcept override                    { return waveCache; }
    QVOnlineManager& getOnlineManager() noexcept override            { return onlineManager; }
    QVApplicationProperties& getSettingsStore() noexcept             { return settingsStore; }
    juce::PropertiesFile* getUserSettings() noexcept override        { return userSettingsFile; }
    juce::ValueTree& getUserSettingsTree() noexcept override         { return userSettings; }

    // The preset's root element, the instrument model's root. A preset load replaces it.
    juce::ValueTree& getPresetTree() noexcept override               { return presetTreeHolder.state; }

    QVInstrument& getInstrument() noexcept override                  { return instrument; }
    QVFileManager& getFileManager() noexcept override                { return fileManager; }
    QVPresetContext& getPresetContext() noexcept override            { return fileManager; }
    QVTuningManager& getTuningManager() noexcept override            { return tuningManager; }
    QVTempoManager& getTempoManager() noexcept                       { return tempoManager; }
    QVMPESampler& getSampler() noexcept override                     { return sampler; }
    QVSamplerSounds& getSamplerSounds() noexcept override            { return samplerSounds; }
    QVDemoTrackPlayer& getDemoTrackPlayer() noexcept override        { return demoTrackPlayer; }
    QVSequenceManager& getSequenceManager() noexcept override        { return sequenceManager; }
    QVArpeggiator& getArpeggiator() noexcept override                { return arpeggiator; }
    QVLimiterProcessor& getLimiter() noexcept override               { return limiter; }

    // The file manager's sample folders, for the zones that open files; any thread.
    juce::File getPresetFolder() const override;
    juce::File getPresetFileFolder() const override;
    juce::File getSamplePath() const override;
    void rememberSampleFolder (const juce::File& folder) override;

    // Written on the message thread; voices read them on the audio thread (see each type).
    QVVelocityPreprocessor& getVelocityPreprocessor() noexcept override { return velocityPreprocessor; }
    QVMPECurveSettings& getMpeCurveSettings() noexcept override      { return mpeCurveSettings; }

    // The oscilloscope rings: read them under the capture lock.
    juce::CriticalSection& getOscilloscopeLock() noexcept override   { return oscilloscopeLock; }
    const float* getOscilloscopeRing (int channel) const noexcept override { return oscilloscopeRings[channel == 0 ? 0 : 1]; }
    int getOscilloscopeWriteIndex() const noexcept override          { return oscilloscopeWriteIndex.load (std::memory_order_acquire); }

    // The user's own output volume (the `_userVolume` of the user-settings tree), as a gain.
    float getUserVolume() const noexcept override                    { return userVolume.load (std::memory_order_relaxed); }

    bool isMpeEnabled() const noexcept override                      { return mpeEnabled.load (std::memory_order_relaxed); }
    bool isRenderingOffline() const noexcept override                { return isNonRealtime(); }
    bool selectsSamplesByAdjustedTuning() const noexcept override    { return selectSamplesBasedOnAdjustedTuning; }
    bool isMidiOutputEnabled() const noexcept                        { return midiOutputEnabled.load (std::memory_order_relaxed); }
    bool isShuttingDown() const noexcept override                    { return shuttingDown.load(); }
    int getStartupDelayMilliseconds() const noexcept                 { return startupDelayMilliseconds; }

    // True once the start-up delay has passed since construction: host states and the
    // default preset are restored only then.
    bool isOutOfStartupEmbargo() const noexcept override;

    // Main Volume, Main Tuning and the 32 generic parameters, in that order.
    QVAudioParameterFloat* getHostParameter (int index) const override;

    // Reconfigures the part of the parameter that the control's property concerns: `name`
    // (display name from `label`, `parameterName` or the default), `valueType`, `minValue`
    // or `maxValue` (range), `value`, `xValue` or `yValue` (value, told to the host).
    void configureParameterFromControl (QVAudioParameterFloat& parameter, const juce::ValueTree& control,
                                        const juce::Identifier& property, const juce::String& defaultName) override;

    // A bound property changed in the tree: its parameter follows (message thread).
    void updateBoundParameter (const juce::ValueTree& tree, const juce::Identifier& property);

    // Writes the parameter's plain value into its bound property (message thread).
    void writeBoundProperty (int parameterIndex, float newValue);

    // Main Volume's text conversions: a gain shown in decibels, -100 for silence.
    static juce::String gainToDecibelText (float gain, int maximumLength);
    static float decibelTextToGain (const juce::String& text);

    // The number of processors alive in this process.
    static int getNumLivingProcessors() noexcept;

    //==============================================================================
    // The scale steps the random-notes developer test plays.
    const int randomNotesScale[7] = { 0, 2, 4, 5, 7, 9, 11 };

private:
    // "Main Output" (stereo, enabled) and "Aux Output 1" to "Aux Output 16" (stereo, disabled).
    static BusesProperties makeBuses();

    // The one log line of a streaming thread that runs without real-time priority.
    static void logStreamingPriorityRefused (int error);

    void readEngineSettings();
    void createHostParameters();

    // One block of at most the prepared size: the whole of processBlock's work.
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // The note-binding and held-note pass over the block's MIDI (step 3 of a block): midi
    // keeps the events that go on to the synthesiser, and the block's incoming events, every
    // key included, are left in keptMidi (the render moves the global modulators by them).
    void processNoteBindings (juce::MidiBuffer& midi);
    bool isNoteSwallowed (int note) noexcept;

    // Whether a preset is being loaded: the engine is then silent.
    bool isPresetLoadInProgress() const noexcept override;

    // Offline only: a change of the preset still waiting for its snapshot (and the impulse
    // responses the snapshot makes ready) is compiled before the block, on the message
    // thread at once, from another thread by waiting for the message thread (for ten
    // seconds at most), so that what a render plays never depends on when the message
    // thread came round.
    void waitForSnapshotOffline();

    // Runs a task after the queued sample loading.
    void runAfterQueuedSampleLoading (std::function<void()> task);

    juce::UndoManager undoManager;
    QVKeyboardStateBridge keyboard;
    QVPitchBendModWheelState pitchBendModWheelState;
    QVLevelStatistics statistics;

    juce::CriticalSection oscilloscopeLock;
    float oscilloscopeRings[2][oscilloscopeSize] {};
    std::atomic<int> oscilloscopeWriteIndex { 0 };

    juce::AudioFormatManager formatManager;

    juce::ListenerList<Listener> listeners;
    juce::ValueTree midiLearnTarget;
    int midiLearnType = 0;
    std::atomic<bool> shuttingDown { false };

    QVDatabase database;
    QVWaveCache waveCache { *this };
    QVOnlineManager onlineManager { this };
    QVApplicationProperties settingsStore { "Quorvantelisk.xml" };
    juce::PropertiesFile* userSettingsFile = nullptr;

    juce::Random random;
    int startupDelayMilliseconds = 500;
    bool startupWorkDone = false;
    int scheduledRefreshDelay = -1;

    // The one timer of the processor serves the start-up work, the online refresh after it
    // and the random-notes test, so nothing of it outlives the processor.
    juce::uint32 onlineRefreshDueAt = 0;
    bool onlineRefreshDone = false;
    bool isOnlineRefreshDue (juce::uint32 now) const noexcept;
    void restartTimerForStartupWork();

    // The random-notes test: its last 15 notes, oldest first.
    void playNextRandomNote();
    bool randomNotesTestRunning = false;
    int randomNotes[15] {};

    juce::ValueTree userSettings { QVIdentifiers::_userSettings };
    juce::AudioProcessorValueTreeState presetTreeHolder { *this, nullptr, QVIdentifiers::Quorvantelisk, {} };
    QVInstrument instrument { *this, &undoManager, presetTreeHolder.state };
    QVFileManagerPluginDelegate fileManagerDelegate { *this };
    QVFileManager fileManager { *this, settingsStore.getUserSettings(), &database, &fileManagerDelegate };
    QVTuningManager tuningManager;
    QVTempoManager tempoManager;
    QVMPESampler sampler { *this, instrument, statistics, tuningManager, tempoManager, logStreamingPriorityRefused };
    QVSamplerSounds samplerSounds { *this, instrument, sampler };
    QVDemoTrackPlayer demoTrackPlayer { sampler };
    QVSequenceManager sequenceManager { tempoManager, instrument };
    QVArpeggiator arpeggiator { tempoManager, sampler };
    QVLimiterProcessor limiter;
    QVVelocityPreprocessor velocityPreprocessor;
    QVMPECurveSettings mpeCurveSettings;
    std::atomic<bool> mpeEnabled { false };
    std::atomic<bool> midiOutputEnabled { false };

    // Read by the audio thread for the output gain; follows the user-settings tree.
    std::atomic<float> userVolume { 1.0f };

    juce::uint32 constructionTime = 0;

    // The block's MIDI while the block is worked on, and the note-binding pass's other
    // buffer (after the pass, the block's incoming MIDI); both are reserved up front.
    static constexpr int midiCapacityBytes = QVMidiCapacity::blockBytes;
    juce::MidiBuffer blockMidi, keptMidi;

    // A longer block than prepared plays in pieces through these (sized by prepareToPlay):
    // each piece's output and MIDI, and the block's MIDI output gathered from the pieces.
    juce::AudioBuffer<float> piece;
    int pieceChannels = 0;
    juce::MidiBuffer pieceMidi, blockOutMidi;
    std::atomic<int> preparedBlockSize { 0 };

    // Host parameter changes made off the message thread, written into the tree by the
    // message thread. Last, so that it stops before anything it writes into goes.
    QVParameterChangeQueue parameterChanges { 2 + numGenericParameters, [this] (int index) { writeBoundProperty (index, 0.0f); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAudioProcessor)
};

// The plug-in factory: the logger's threshold is 200 while the processor is built, so
// the early info lines of its construction are always written.
juce::AudioProcessor* createPluginFilterOfType (juce::AudioProcessor::WrapperType type);
