#include "plugin/QVAudioProcessor.h"

#include "plugin/preferences/QVPerInstrumentUserSettingsModal.h"
#include "plugin/preferences/QVPreferencesModal.h"

#include "engine/processor/QVMidiCapacity.h"

#include <cstring>
#include <limits>

#include "shared/QVLogger.h"
#include "shared/QVNumbers.h"
#include "model/QVOpenFileLimit.h"
#include "ui/foundation/QVFontSet.h"
#include "ui/foundation/QVMinVersionModal.h"
#include "ui/loading/QVFindMissingSampleLibraryModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"

#include <mutex>

namespace
{
    std::atomic<int> livingProcessors { 0 };

    // The MIDI status of an event's first byte, or 0 for an empty one.
    int statusOf (const juce::MidiMessageMetadata& event) noexcept
    {
        return event.numBytes > 0 ? event.data[0] : 0;
    }
}

juce::AudioProcessor::BusesProperties QVAudioProcessor::makeBuses()
{
    auto buses = BusesProperties().withOutput ("Main Output", juce::AudioChannelSet::stereo(), true);

    for (int n = 1; n <= numAuxOutputs; ++n)
        buses = buses.withOutput ("Aux Output " + juce::String (n), juce::AudioChannelSet::stereo(), false);

    return buses;
}

void QVAudioProcessor::logStreamingPriorityRefused (int error)
{
    QVLogger::getInstance()->logWarning ("The streaming thread runs at normal priority: the system refused it real-time priority ("
                                         + juce::String (std::strerror (error)) + "). Under heavy load streamed samples may play late.");
}

QVAudioProcessor::QVAudioProcessor()
    : juce::AudioProcessor (makeBuses()),
      database ([this] { return fileManager.sampleLibraryDirectory; })
{
    ++livingProcessors;
    QVLogger::getInstance()->logDebug ("QVAudioProcessor constructor called.");

    static std::once_flag openFileLimitRaised;
    std::call_once (openFileLimitRaised, [] { raiseOpenFileLimit(); });

    const auto hostType = (int) juce::PluginHostType().type;

    if (hostType >= 1 && hostType <= 7)
        startupDelayMilliseconds = 200;

    createHostParameters();

    userSettingsFile = settingsStore.getUserSettings();
    readEngineSettings();

    if (sampler.preloadBuffersNeedInit)
        samplerSounds.initPreloadBuffers();

    applyMidiInputSettings();
    loadVelocityPreprocessorSettings();
    loadMPECurveSettings();

    if (userSettingsFile != nullptr)
    {
        // The tuning manager starts with its client on; a stored "off" releases it.
        tuningManager.setMtsClientEnabled (userSettingsFile->getBoolValue ("mtsClientEnabled", true));
    }

    constructionTime = juce::Time::getMillisecondCounter();
    formatManager.registerBasicFormats();
    sampler.addListener (this);
    instrument.ensureTopLevelElements();
    getPresetTree().addListener (this);
    userSettings.addListener (this);
    sampler.rebuildEffectsAndModulators();

    fileManager.makeMinVersionDialog = [this] (const juce::String& minimumVersion) -> std::shared_ptr<QVModal>
    {
        auto dialog = std::make_shared<QVMinVersionModal> (*this);
        return dialog->setMinimumVersion (minimumVersion) ? dialog : nullptr;
    };

    fileManager.makeMissingLibraryDialog = [this] (const juce::URL& libraryUrl) -> std::shared_ptr<QVModal>
    {
        return std::make_shared<QVFindMissingSampleLibraryModal> (*this, libraryUrl);
    };

    fileManager.initialise();
    onlineManager.initialise (this);

    blockMidi.ensureSize (midiCapacityBytes);
    keptMidi.ensureSize (midiCapacityBytes);
    pieceMidi.ensureSize (midiCapacityBytes);
    blockOutMidi.ensureSize (midiCapacityBytes);

    startTimer (100);
}

QVAudioProcessor::~QVAudioProcessor()
{
    shuttingDown = true;

    stopTimer();
    onlineManager.setProcessor (nullptr);
    onlineManager.setShuttingDown();

    // Queued sample loading is dropped; a sound being loaded right now is waited for.
    fileManager.loadState.cancelled = true;
    fileManager.sampleLoadingRunner.cancelAllTasks();
    fileManager.releaseLoadingLock();
    fileManager.loadState.cancelled = false;

    // Only now that no loading task can run: a task reads its weak reference to the
    // processor on the loading thread, and clearing it while one ran raced with that read.
    masterReference.clear();

    getPresetTree().removeListener (this);
    userSettings.removeListener (this);
    sampler.removeListener (this);

    if (--livingProcessors == 0)
    {
        QVLogger::deleteInstance();
        QVFontSet::deleteInstance();
    }
}

int QVAudioProcessor::getNumLivingProcessors() noexcept
{
    return livingProcessors.load();
}

//==============================================================================
juce::String QVAudioProcessor::gainToDecibelText (float gain, int maximumLength)
{
    auto decibels = -100.0f;

    if (gain > 0.0f)
    {
        const auto value = 20.0f * std::log10 (gain);

        if (value > -100.0f)
            decibels = value;
    }

    return juce::String ((double) decibels).substring (0, maximumLength);
}

float QVAudioProcessor::decibelTextToGain (const juce::String& text)
{
    auto characters = text.getCharPointer();
    const auto decibels = juce::CharacterFunctions::readDoubleValue (characters);

    if (! (decibels > -100.0))
        return 0.0f;

    return (float) std::pow (10.0, 0.05 * decibels);
}

void QVAudioProcessor::createHostParameters()
{
    addParameter (new QVAudioParameterFloat ({ "mainVolume", 1 }, "Main Volume",
                                             { 0.0f, 15.848933f, 1e-07f }, 1.0f, "dB",
                                             gainToDecibelText, decibelTextToGain));

    addParameter (new QVAudioParameterFloat ({ "mainTuning", 1 }, "Main Tuning",
                                             { -36.0f, 36.0f, 0.01f }, 0.0f, "semitones"));

    for (int i = 0; i < numGenericParameters; ++i)
        addParameter (new QVAudioParameterFloat ({ "param" + juce::String (i).paddedLeft ('0', 3), 1 }, {},
                                                 { 0.0f, 1.0f, 0.01f }, 0.0f, {}));
}

QVAudioParameterFloat* QVAudioProcessor::getHostParameter (int index) const
{
    return dynamic_cast<QVAudioParameterFloat*> (getParameters()[index]);
}

//==============================================================================
void QVAudioProcessor::readEngineSettings()
{
    auto* settings = userSettingsFile;

    if (settings == nullptr)
        return;

    mpeEnabled = settings->getBoolValue ("mpeEnabled", false);
    midiOutputEnabled = settings->getBoolValue ("midiOutputEnabled", false);
    selectSamplesBasedOnAdjustedTuning = settings->getBoolValue ("selectSamplesBasedOnAdjustedTuning", false);

    if (sampler.setSampleEngineMode (settings->getIntValue ("sampleEngineMode", diskStreamingMode) == ramMode ? ramMode
                                                                                                                : diskStreamingMode))
        sampler.preloadBuffersNeedInit = true;

    // A buffer of a million frames per player is far beyond any use; a bigger or negative
    // size in the file would only exhaust memory or break the streaming.
    const auto readBufferSize = [settings] (const char* key) { return juce::jlimit (0, 1 << 20, settings->getIntValue (key)); };

    if (settings->containsKey ("diskStreamingPreloadBufferSize"))
    {
        const auto size = readBufferSize ("diskStreamingPreloadBufferSize");

        if (size != sampler.diskStreamingPreloadBufferSize)
        {
            sampler.diskStreamingPreloadBufferSize = size;
            sampler.preloadBuffersNeedInit = true;
        }
    }

    if (settings->containsKey ("diskStreamingReadBufferSize"))
    {
        const auto size = readBufferSize ("diskStreamingReadBufferSize");

        if (size != sampler.diskStreamingReadBufferSize)
        {
            sampler.diskStreamingReadBufferSize = size;
            sampler.preloadBuffersNeedInit = true;
        }
    }

    const auto autoMode = settings->getBoolValue ("sampleEngineAutoMode", true);
    sampler.sampleEngineAutoMode = autoMode;
    sampler.preloadBuffersNeedInit = true;

    if (autoMode)
        sampler.applyAutoModeSettings();

    if (settings->containsKey ("maxVoices"))
        sampler.setMaxVoices (juce::jlimit (1, 1000, settings->getIntValue ("maxVoices", 100)));

    if (settings->containsKey ("maxOscillatorVoices"))
        sampler.setMaxOscillatorVoices (juce::jlimit (1, 500, settings->getIntValue ("maxOscillatorVoices", 32)));

    sampler.setDisableEffectsWhenNotInUse (settings->getBoolValue ("disableEffectsWhenNotInUse", false));

    QVLogger::getInstance()->minimumLevel = settings->getBoolValue ("detailedLoggingEnabled", false) ? QVLogger::info
                                                                                                       : QVLogger::warning;
}

void QVAudioProcessor::setEngineSettings (int maxWavePlayers, int maxOscillatorPlayers, bool autoMode,
                                          QVSampleEnginePlaybackMode mode, int preloadBufferSize, int readBufferSize)
{
    auto* settings = userSettingsFile;

    const auto wavePlayers = juce::jlimit (1, 1000, maxWavePlayers);
    sampler.setMaxVoices (wavePlayers);

    const auto oscillatorPlayers = juce::jlimit (1, 500, maxOscillatorPlayers);
    sampler.setMaxOscillatorVoices (oscillatorPlayers);

    sampler.preloadBuffersNeedInit = true;
    sampler.sampleEngineAutoMode = autoMode;

    if (autoMode)
    {
        sampler.applyAutoModeSettings();
    }
    else
    {
        sampler.setSampleEngineMode (mode);

        if (readBufferSize != sampler.diskStreamingReadBufferSize)
            sampler.diskStreamingReadBufferSize = readBufferSize;

        if (preloadBufferSize != sampler.diskStreamingPreloadBufferSize)
            sampler.diskStreamingPreloadBufferSize = preloadBufferSize;
    }

    if (settings != nullptr)
    {
        settings->setValue ("maxVoices", wavePlayers);
        settings->setValue ("maxOscillatorVoices", oscillatorPlayers);
        settings->setValue ("sampleEngineAutoMode", autoMode);
        settings->setValue ("sampleEngineMode", sampler.sampleEngineMode.load());
        settings->setValue ("diskStreamingReadBufferSize", sampler.diskStreamingReadBufferSize.load());
        settings->setValue ("diskStreamingPreloadBufferSize", sampler.diskStreamingPreloadBufferSize.load());
    }

    juce::WeakReference<QVAudioProcessor> weakThis (this);

    runAfterQueuedSampleLoading ([this, weakThis]
    {
        if (weakThis == nullptr || shuttingDown)
            return;

        if (sampler.preloadBuffersNeedInit)
            samplerSounds.initPreloadBuffers();
    });

    if (settings != nullptr)
        settings->save();
}

void QVAudioProcessor::runAfterQueuedSampleLoading (std::function<void()> task)
{
    fileManager.sampleLoadingRunner.addTask (std::move (task));
}

void QVAudioProcessor::loadVelocityPreprocessorSettings()
{
    auto* settings = userSettingsFile;

    if (settings == nullptr)
        return;

    velocityPreprocessor.outLow = juce::jlimit (0, 127, settings->getIntValue ("velocityPreprocessorOutLow", 0));
    velocityPreprocessor.outHigh = juce::jlimit (0, 127, settings->getIntValue ("velocityPreprocessorOutHigh", 127));
    velocityPreprocessor.drive = (float) juce::jlimit (-1.0, 1.0, settings->getDoubleValue ("velocityPreprocessorDrive", 0.0));
    velocityPreprocessor.compression = (float) juce::jlimit (-1.0, 1.0, settings->getDoubleValue ("velocityPreprocessorCompression", 0.0));
    velocityPreprocessor.random = juce::jlimit (0, 64, (int) settings->getDoubleValue ("velocityPreprocessorRandom", 0.0));
}

void QVAudioProcessor::loadMPECurveSettings()
{
    auto* settings = userSettingsFile;

    if (settings == nullptr)
        return;

    const auto read = [settings] (const char* key, double fallback, double low, double high)
    {
        return (float) juce::jlimit (low, high, settings->getDoubleValue (key, fallback));
    };

    mpeCurveSettings.timbreSensitivity = read ("mpeTimbreSensitivity", 0.0, -100.0, 100.0);
    mpeCurveSettings.timbreMin = read ("mpeTimbreMin", 0.0, 0.0, 1.0);
    mpeCurveSettings.timbreMax = read ("mpeTimbreMax", 1.0, 0.0, 1.0);
    mpeCurveSettings.pressureSensitivity = read ("mpePressureSensitivity", 0.0, -100.0, 100.0);
    mpeCurveSettings.pressureMin = read ("mpePressureMin", 0.0, 0.0, 1.0);
    mpeCurveSettings.pressureMax = read ("mpePressureMax", 1.0, 0.0, 1.0);
}

void QVAudioProcessor::saveVelocityPreprocessorSettings()
{
    auto* settings = userSettingsFile;

    if (settings == nullptr)
        return;

    settings->setValue ("velocityPreprocessorOutLow", velocityPreprocessor.outLow.load());
    settings->setValue ("velocityPreprocessorOutHigh", velocityPreprocessor.outHigh.load());
    settings->setValue ("velocityPreprocessorDrive", (double) velocityPreprocessor.drive);
    settings->setValue ("velocityPreprocessorCompression", (double) velocityPreprocessor.compression);
    settings->setValue ("velocityPreprocessorRandom", velocityPreprocessor.random.load());
    settingsStore.saveIfNeeded();
}

void QVAudioProcessor::saveMPECurveSettings()
{
    auto* settings = userSettingsFile;

    if (settings == nullptr)
        return;

    settings->setValue ("mpePressureSensitivity", (double) mpeCurveSettings.pressureSensitivity);
    settings->setValue ("mpeTimbreSensitivity", (double) mpeCurveSettings.timbreSensitivity);
    settings->setValue ("mpeTimbreMin", (double) mpeCurveSettings.timbreMin);
    settings->setValue ("mpeTimbreMax", (double) mpeCurveSettings.timbreMax);
    settings->setValue ("mpePressureMin", (double) mpeCurveSettings.pressureMin);
    settings->setValue ("mpePressureMax", (double) mpeCurveSettings.pressureMax);
    settingsStore.saveIfNeeded();
}

void QVAudioProcessor::setShowFirstDropWizard (bool show)
{
    if (userSettingsFile == nullptr)
        return;

    userSettingsFile->setValue ("showFirstDropWizard", show);
    settingsStore.saveIfNeeded();
}

void QVAudioProcessor::applyMidiInputSettings()
{
    auto* settings = userSettingsFile;

    // The settings pages switch MPE input and MIDI output by storing them and applying.
    if (settings != nullptr)
    {
        mpeEnabled = settings->getBoolValue ("mpeEnabled", mpeEnabled.load());
        midiOutputEnabled = settings->getBoolValue ("midiOutputEnabled", midiOutputEnabled.load());
    }

    // A change of channels or bend range releases every note, which reaches the voices and
    // the round-robin table, and the tracking modes are read by note dispatch: no block runs
    // meanwhile (the audio thread does not wait: it renders silence).
    const juce::ScopedLock exclusion (sampler.getRenderExclusion());

    // The preset's own pitch-bend range (2 when it gives none) unless the user chose one.
    const auto masterPitchBendRange = settings != nullptr ? settings->getIntValue ("masterPitchBendRange", instrument.pitchBendRange.load())
                                                          : 2;

    if (! mpeEnabled)
    {
        // Inside a host a preset may choose its channel; the stand-alone application always
        // follows the user's setting.
        auto channel = settings != nullptr ? settings->getIntValue ("midiInputChannel", 0) : 0;

        if (wrapperType != wrapperType_Standalone && presetMidiInputChannel >= 0)
            channel = presetMidiInputChannel;

        // Anything but a channel from 1 to 16 listens on all of them rather than on none.
        const auto channels = channel >= 1 && channel <= 16 ? juce::Range<int> (channel, channel + 1)
                                                            : juce::Range<int> (1, 17);
        const auto bendRange = juce::jlimit (0, 96, masterPitchBendRange);

        if (! sampler.isLegacyModeEnabled())
        {
            sampler.enableLegacyMode (bendRange, channels);
            sampler.setPitchbendTrackingMode (juce::MPEInstrument::allNotesOnChannel);
        }
        else
        {
            if (sampler.getLegacyModeChannelRange() != channels)
                sampler.setLegacyModeChannelRange (channels);

            if (sampler.getLegacyModePitchbendRange() != bendRange)
                sampler.setLegacyModePitchbendRange (bendRange);
        }

        return;
    }

    const auto numMemberChannels = juce::jlimit (0, 15, settings != nullptr ? settings->getIntValue ("numMPEChannels", 15) : 15);
    const auto notePitchBendRange = juce::jlimit (0, 96, settings != nullptr ? settings->getIntValue ("notePitchBendRange", 48) : 48);

    juce::MPEZoneLayout layout;
    layout.setLowerZone (numMemberChannels, notePitchBendRange, juce::jlimit (0, 96, masterPitchBendRange));
    sampler.setZoneLayout (layout);
    sampler.setPitchbendTrackingMode (juce::MPEInstrument::lastNotePlayedOnChannel);
}

//==============================================================================
namespace
{
    // A control's index among the children of the first `tab` of `ui`; -1 when it is not
    // one of them.
    int findControlPosition (const juce::ValueTree& presetTree, const juce::ValueTree& control)
    {
        const auto tab = presetTree.getChildWithName (QVIdentifiers::ui).getChildWithName (QVIdentifiers::tab);
        return tab.isValid() && control.isValid() ? tab.indexOf (control) : -1;
    }

    // Whether a `binding` element maps the learn target. Learning compares the parameter
    // ignoring case (and requires VALUE for a control); the assignment list ignores a
    // control's parameter and compares the global ones exactly.
    bool bindsLearnTarget (const juce::ValueTree& binding, QVAudioProcessor::MidiLearnType type, int position,
                           bool learning)
    {
        namespace id = QVIdentifiers;

        const auto level = binding[id::level].toString();
        const auto bindingType = binding[id::type].toString();
        const auto parameter = binding[id::parameter].toString();

        if (type == QVAudioProcessor::learnControl)
            return level == "ui" && (bindingType == "labeled_knob" || bindingType == "control")
                   && binding[id::position].toString() == juce::String (position)
                   && (! learning || parameter.equalsIgnoreCase ("VALUE"));

        const juce::String wanted (type == QVAudioProcessor::learnGlobalTuning ? "GLOBAL_TUNING" : "AMP_VOLUME");

        return level == "instrument" && bindingType == "amp"
               && (learning ? parameter.equalsIgnoreCase (wanted) : parameter == wanted);
    }
}

void QVAudioProcessor::startMidiLearn (juce::ValueTree target, MidiLearnType type)
{
    midiLearnTarget = target;
    midiLearnType = (int) type;
    listeners.call ([] (Listener& l) { l.midiLearnStateChanged(); });
}

void QVAudioProcessor::cancelMidiLearn()
{
    midiLearnTarget = juce::ValueTree();
    listeners.call ([] (Listener& l) { l.midiLearnStateChanged(); });
}

void QVAudioProcessor::midiControllerLearned (int, int controllerNumber, int value)
{
    namespace id = QVIdentifiers;

    if (midiLearnTarget.isValid())
    {
        const auto type = getMidiLearnType();
        auto position = -1;

        if (type == learnControl)
        {
            position = findControlPosition (getPresetTree(), midiLearnTarget);

            if (position < 0)
            {
                QVLogger::getInstance()->logError ("The MIDI Learn functionality was unable to find the target control. This should never happen.");
                return;
            }
        }

        auto midiElement = getPresetTree().getOrCreateChildWithName (id::midi, &undoManager);
        juce::ValueTree cc;

        for (const auto& child : midiElement)
        {
            if (child.hasType (id::cc) && (int) child.getProperty (id::number, -1) == controllerNumber)
            {
                cc = child;
                break;
            }
        }

        if (! cc.isValid())
        {
            cc = juce::ValueTree (id::cc);
            cc.setProperty (id::number, controllerNumber, nullptr);
            midiElement.appendChild (cc, &undoManager);
        }

        juce::ValueTree binding;

        for (const auto& child : cc)
        {
            if (child.hasType (id::binding) && bindsLearnTarget (child, type, position, true))
            {
                binding = child;
                break;
            }
        }

        if (! binding.isValid())
        {
            binding = juce::ValueTree (id::binding);

            if (type == learnControl)
            {
                binding.setProperty (id::level, "ui", &undoManager);
                binding.setProperty (id::type, "control", &undoManager);
                binding.setProperty (id::parameter, "VALUE", &undoManager);
                binding.setProperty (id::position, juce::String (position), &undoManager);
            }
            else
            {
                binding.setProperty (id::level, "instrument", &undoManager);
                binding.setProperty (id::type, "amp", &undoManager);
                binding.setProperty (id::parameter, type == learnGlobalTuning ? "GLOBAL_TUNING" : "AMP_VOLUME", &undoManager);

                if (type == learnGlobalTuning)
                {
                    binding.setProperty (id::translation, "linear", &undoManager);
                    binding.setProperty (id::translationOutputMin, "-12.0", &undoManager);
                    binding.setProperty (id::translationOutputMax, "12", &undoManager);
                }
            }

            cc.appendChild (binding, &undoManager);
        }

        binding.setProperty (id::translation, "linear", nullptr);

        if (type == learnGlobalTuning)
        {
            binding.setProperty (id::translationOutputMin, "-12.0", nullptr);
            binding.setProperty (id::translationOutputMax, "12", nullptr);
        }
        else
        {
            binding.setProperty (id::translationOutputMin, midiLearnTarget.getProperty (id::minValue, 0), nullptr);
            binding.setProperty (id::translationOutputMax, midiLearnTarget.getProperty (id::maxValue, 1), nullptr);
        }

        cancelMidiLearn();
    }

    // Snapshots first: applying a binding may make the instrument read its tables again.
    std::vector<std::unique_ptr<QVBinding>> bindings;

    const auto list = instrument.getBindingsForCc (controllerNumber, false);

    for (const auto* binding : *list)
        bindings.push_back (std::make_unique<QVBinding> (*binding));

    for (const auto& binding : bindings)
        instrument.applyBinding (*binding, value, QVInstrument::eventController, controllerNumber, 0, 0.0f, 127.0f, -1);
}

juce::Array<QVAudioProcessor::MidiLearnAssignment> QVAudioProcessor::getMidiLearnAssignments (MidiLearnType type,
                                                                                             const juce::ValueTree& target) const
{
    namespace id = QVIdentifiers;

    const auto& presetTree = presetTreeHolder.state;
    juce::Array<MidiLearnAssignment> assignments;
    auto position = -1;

    if (type == learnControl)
    {
        position = findControlPosition (presetTree, target);

        if (position < 0)
            return assignments;
    }

    const auto midiElement = presetTree.getChildWithName (id::midi);

    for (int k = 0; k < midiElement.getNumChildren(); ++k)
    {
        const auto cc = midiElement.getChild (k);

        if (! cc.hasType (id::cc))
            continue;

        const auto number = (int) cc.getProperty (id::number, -1);

        if (number == -1)
            continue;

        int j = 0;

        for (const auto& child : cc)
        {
            if (! child.hasType (id::binding))
                continue;

            if (bindsLearnTarget (child, type, position, false))
                assignments.add ({ k, j, number });

            ++j;
        }
    }

    return assignments;
}

void QVAudioProcessor::setMTSClientEnabled (bool enabled)
{
    tuningManager.setMtsClientEnabled (enabled);

    if (userSettingsFile != nullptr)
        userSettingsFile->setValue ("mtsClientEnabled", enabled);
}

//==============================================================================
bool QVAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto main = layouts.getMainOutputChannelSet();

    if (main != juce::AudioChannelSet::mono() && main != juce::AudioChannelSet::stereo())
        return false;

    for (int n = 1; n < layouts.outputBuses.size(); ++n)
    {
        const auto& set = layouts.outputBuses.getReference (n);

        if (! set.isDisabled() && set != juce::AudioChannelSet::mono() && set != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

void QVAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Any thread the host calls it on, while no block runs: what the blocks use is sized
    // here, and what belongs to the message thread (the published state, the sounds) is
    // done there: at once when this is it, else shortly after by its timers.
    const auto largestBlock = juce::jmax (1, samplesPerBlock);

    sampler.setCurrentPlaybackSampleRate (sampleRate);
    sampler.prepare (sampleRate, largestBlock);

    if (! isPresetLoadInProgress() && sampler.preloadBuffersNeedInit)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            samplerSounds.initPreloadBuffers();
        else
            samplerSounds.initPreloadBuffersSoon();
    }

    limiter.prepareToPlay (sampleRate, largestBlock);

    if ((float) sampleRate != tempoManager.getSampleRate())
        tempoManager.setSampleRate (sampleRate);

    statistics.oscilloscopeSampleRate = (int) sampleRate;

    blockMidi.ensureSize (midiCapacityBytes);
    keptMidi.ensureSize (midiCapacityBytes);
    pieceMidi.ensureSize (midiCapacityBytes);
    blockOutMidi.ensureSize (midiCapacityBytes);
    pieceChannels = juce::jmax (getTotalNumOutputChannels(), 2 * (numAuxOutputs + 1));
    piece.setSize (pieceChannels, largestBlock, false, true, true);
    preparedBlockSize = largestBlock;
}

// The audio thread's rules, kept here where each block enters the engine:
//
// - It never allocates or frees: every buffer it writes was sized in prepareToPlay or
//   construction (the MIDI work buffers, the buses, the players' buffers, the modulation
//   data); a longer block than prepared plays in pieces, and MIDI beyond a buffer's room is
//   dropped rather than grow it.
// - It never waits on the message thread: anything the message thread must hear about is
//   stored in atomics or a lock-free queue and signalled (an async update, whose posting
//   holds JUCE's message-queue lock only for the append); nothing here touches a component
//   or a ValueTree. Wheel and tempo listeners called from here only store and signal.
// - It takes only these locks, in this order where they nest: the pitch-bend and mod-wheel
//   state's lock (the on-screen keyboard's notes come through a lock-free queue); the
//   synthesiser's note-state
//   lock around MIDI dispatch and rendering, inside it the note record's lock, voicesLock,
//   the controller-voice lock, a voice's own lock, and per element one player-pool lock or
//   the sound-list lock; each effect chain's own lock while it processes. The sampler's
//   render exclusion (held by the message thread while it changes voices), taken first,
//   and the oscilloscope's lock are only tried.
void QVAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto numSamples = buffer.getNumSamples();

    // A block longer than the engine was sized for is played in pieces of that size, as
    // successive blocks, rather than grow anything here: the pieces go through a buffer
    // sized when the engine was prepared.
    const auto prepared = preparedBlockSize.load (std::memory_order_relaxed);
    auto largest = prepared;

    // Until the message thread has published the state for a new size, the state played
    // may have been made for smaller blocks.
    if (const auto played = sampler.getPlayedBlockSize(); played > 0 && played < largest)
        largest = played;

    if (prepared <= 0 || numSamples <= largest)
    {
        processPiece (buffer, midi);
        return;
    }

    const auto numChannels = juce::jmin (buffer.getNumChannels(), pieceChannels);
    const auto midiOut = isMidiOutputEnabled();
    const auto pieceLength = largest;

    blockOutMidi.clear();

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const auto length = juce::jmin (pieceLength, numSamples - start);

        piece.setSize (numChannels, length, false, false, true);
        pieceMidi.clear();
        QVMidiCapacity::addRange (pieceMidi, midi, start, length, -start);

        processPiece (piece, pieceMidi);

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, start, piece, ch, 0, length);

        if (midiOut)
            QVMidiCapacity::addRange (blockOutMidi, pieceMidi, 0, length, start);
    }

    for (int ch = numChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    // The host's buffer is the host's: it grows as the host lets it.
    midi.clear();

    if (midiOut)
        midi.addEvents (blockOutMidi, 0, -1, 0);
}

void QVAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    if (isNonRealtime())
        waitForSnapshotOffline();

    // While the message thread changes the voices (an unload, new MIDI input settings) the
    // block is silent rather than wait: the note pass below reaches the sampler's state too.
    const juce::ScopedTryLock exclusion (sampler.getRenderExclusion());

    if (! exclusion.isLocked())
    {
        buffer.clear();
        midi.clear();
        return;
    }

    tempoManager.updateFromPlayHead (getPlayHead());

    // The arpeggiator's edited settings take effect from this block on, before its notes
    // are swallowed or played.
    arpeggiator.takeSettings();

    blockMidi.clear();
    QVMidiCapacity::addRange (blockMidi, midi, 0, std::numeric_limits<int>::max(), 0);

    keyboard.processNextMidiBuffer (blockMidi, numSamples);

    processNoteBindings (blockMidi);

    sequenceManager.processBlock (blockMidi, numSamples);

    arpeggiator.processBlock (blockMidi, numSamples);

    pitchBendModWheelState.processNextMidiBuffer (blockMidi, numSamples);

    if (! buffer.hasBeenCleared())
        buffer.clear();

    if (! isPresetLoadInProgress())
    {
        // Every key played moves the global modulators, taken by a binding or not.
        sampler.renderBlockToBuses (buffer, blockMidi, &keptMidi);

        const auto numChannels = juce::jmin (2, buffer.getNumChannels());

        for (int channel = 0; channel < numChannels; ++channel)
            if (buffer.getMagnitude (channel, 0, numSamples) > 1.0f)
                ++(channel == 0 ? statistics.clipCountLeft : statistics.clipCountRight);

        // The limiter's own enabled flag (on from construction) decides whether it runs.
        limiter.process (buffer, 0, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            (channel == 0 ? statistics.peakLeft : statistics.peakRight) = buffer.getMagnitude (channel, 0, numSamples);

        const juce::ScopedTryLock scopeLock (oscilloscopeLock);

        if (scopeLock.isLocked() && buffer.getNumChannels() > 0)
        {
            const auto* left = buffer.getReadPointer (0);
            const auto* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);

            auto writeIndex = oscilloscopeWriteIndex.load (std::memory_order_relaxed);

            for (int i = 0; i < numSamples; ++i)
            {
                oscilloscopeRings[0][writeIndex] = left[i];
                oscilloscopeRings[1][writeIndex] = right[i];
                writeIndex = (writeIndex + 1) % oscilloscopeSize;
            }

            // The view may read the index without the lock: it sees whole blocks only.
            oscilloscopeWriteIndex.store (writeIndex, std::memory_order_release);
        }
    }

    // The host's buffer is the host's: it grows as the host lets it.
    midi.clear();

    if (isMidiOutputEnabled())
        midi.addEvents (blockMidi, 0, -1, 0);
}

void QVAudioProcessor::performPendingMessageThreadWork()
{
    instrument.drainBindingWrites();

    if (! isPresetLoadInProgress() && samplerSounds.isCompilePending())
        samplerSounds.compileSnapshot();

    sampler.publishPendingPlayState();
}

void QVAudioProcessor::waitForSnapshotOffline()
{
    if (! samplerSounds.isCompilePending() || isPresetLoadInProgress())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        samplerSounds.compileSnapshot();
        return;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

    while (samplerSounds.isCompilePending() && ! isPresetLoadInProgress()
            && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (1);
}

void QVAudioProcessor::processNoteBindings (juce::MidiBuffer& midiToFilter)
{
    keptMidi.clear();

    for (const auto event : midiToFilter)
    {
        const auto status = statusOf (event);
        const auto type = status & 0xf0;
        const auto channel = (status & 0x0f) + 1;

        const auto isNoteOn = type == 0x90 && event.numBytes >= 3 && event.data[2] > 0;
        const auto isNoteOff = (type == 0x80 || type == 0x90) && event.numBytes >= 3 && ! isNoteOn;

        if (type == 0xb0 && event.numBytes >= 3 && event.data[1] == 123)
        {
            instrument.processAllNotesOff (channel, event.samplePosition);
        }
        else if (isNoteOn || isNoteOff)
        {
            // The instrument matches the note against its frozen note bindings and queues what
            // they write for the message thread.
            if (isNoteOn)
                instrument.processMidiNoteOn (channel, event.data[1], event.samplePosition, (float) event.data[2] / 127.0f);
            else
                instrument.processMidiNoteOff (channel, event.data[1], event.samplePosition,
                                               type == 0x80 ? (float) event.data[2] / 127.0f : 0.0f);

            arpeggiator.updateHeldNotes (event.getMessage());

            if (isNoteSwallowed (event.data[1]))
                continue;
        }

        QVMidiCapacity::add (keptMidi, event.data, event.numBytes, event.samplePosition);
    }

    midiToFilter.swapWith (keptMidi);
}

bool QVAudioProcessor::isNoteSwallowed (int note) noexcept
{
    return arpeggiator.isEnabled() || instrument.isNoteSwallowed (note);
}

bool QVAudioProcessor::isPresetLoadInProgress() const noexcept
{
    return fileManager.loadInProgress.load();
}

juce::File QVAudioProcessor::getPresetFolder() const
{
    return fileManager.presetFolder;
}

juce::File QVAudioProcessor::getPresetFileFolder() const
{
    return fileManager.presetUrl.isLocalFile() ? fileManager.presetUrl.getLocalFile().getParentDirectory() : juce::File();
}

juce::File QVAudioProcessor::getSamplePath() const
{
    return fileManager.getSamplePath();
}

void QVAudioProcessor::rememberSampleFolder (const juce::File& folder)
{
    fileManager.rememberSampleFolder (folder);
}

// The synthesiser never reports notes (the block's MIDI reaches the instrument in
// processNoteBindings); were it to, it would do so on the audio thread.
void QVAudioProcessor::midiNoteOnReceived (int channel, int note, float velocity)
{
    instrument.processMidiNoteOn (channel, note, 0, velocity);
}

void QVAudioProcessor::midiNoteOffReceived (int channel, int note, float velocity)
{
    instrument.processMidiNoteOff (channel, note, 0, velocity);
}

//==============================================================================
void QVAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Loading a preset writes facts into every zone: the line is built only when it is kept.
    if (auto* logger = QVLogger::getInstance(); logger != nullptr && logger->logs (QVLogger::debug))
        logger->logDebug ("Value tree property changed: " + tree.getType().toString() + " >> " + property.toString());

    if (tree == userSettings && property == QVIdentifiers::_userVolume)
        userVolume = tree.hasProperty (property) ? (float) tree.getProperty (property) : 1.0f;

    if (tree.hasType (QVIdentifiers::control) || tree.hasType (QVIdentifiers::labeledKnobHyphenated)
        || tree.hasType (QVIdentifiers::labeledKnob) || tree.hasType (QVIdentifiers::xyPad)
        || (tree.hasType (QVIdentifiers::groups) && property == QVIdentifiers::globalTuning))
        updateBoundParameter (tree, property);

    if (tree.hasType (QVIdentifiers::groups) && property == QVIdentifiers::pitchBendRange)
        applyMidiInputSettings();
}

void QVAudioProcessor::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    QVLogger::getInstance()->logDebug ("Value tree removed: " + child.getType().toString());
}

void QVAudioProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    QVLogger::getInstance()->logDebug ("Value tree redirected: " + (tree.isValid() ? tree.getType().toString() : juce::String()));
}

void QVAudioProcessor::memoryWarningReceived()
{
    fileManager.unloadCurrentPreset (true, true);
    listeners.call ([] (Listener& l) { l.memoryWarning(); });
}

//==============================================================================
void QVAudioProcessor::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();

    if (! startupWorkDone)
    {
        if (isOutOfStartupEmbargo())
        {
            // A random moment more, so that many starting instances do not all ask the store
            // at once. It is waited for on this same timer, which goes with the processor.
            startupWorkDone = true;
            scheduledRefreshDelay = (int) (random.nextFloat() * 5000.0f + 5000.0f);
            onlineRefreshDueAt = now + (juce::uint32) scheduledRefreshDelay;
        }
    }
    else if (! onlineRefreshDone && isOnlineRefreshDue (now))
    {
        onlineRefreshDone = true;
        onlineManager.refreshTokenAndDownloadCatalogIfNeeded();
    }

    if (randomNotesTestRunning)
        playNextRandomNote();
    else
        restartTimerForStartupWork();
}

bool QVAudioProcessor::isOnlineRefreshDue (juce::uint32 now) const noexcept
{
    // Signed difference of the unsigned counter, so that a wrap does not matter.
    return (juce::int32) (now - onlineRefreshDueAt) >= 0;
}

void QVAudioProcessor::restartTimerForStartupWork()
{
    if (! startupWorkDone)
    {
        if (getTimerInterval() != 100)
            startTimer (100);

        return;
    }

    if (onlineRefreshDone)
    {
        stopTimer();
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    const auto remaining = isOnlineRefreshDue (now) ? 1 : (int) (onlineRefreshDueAt - now);

    if (getTimerInterval() != remaining)
        startTimer (remaining);
}

void QVAudioProcessor::playNextRandomNote()
{
    constexpr int channel = 1;
    const auto oldest = randomNotes[0];

    if (juce::isPositiveAndBelow (oldest, 128) && getKeyboardState().isNoteOn (channel, oldest))
        getKeyboardState().noteOff (channel, oldest, 0.0f);

    std::move (std::begin (randomNotes) + 1, std::end (randomNotes), std::begin (randomNotes));

    int note = 0;

    // A note already sounding is drawn again, unless the preset plays it anyway. The draws
    // are bounded: with every scale note held elsewhere, the last draw is taken.
    for (int draw = 0; draw < 100; ++draw)
    {
        const auto step = randomNotesScale[random.nextInt (7)];
        const auto octave = random.nextInt (4);
        note = 36 + 12 * octave + step;

        if (! getKeyboardState().isNoteOn (channel, note) || instrument.mappedNotes[note])
            break;
    }

    randomNotes[14] = note;
    getKeyboardState().noteOn (channel, note, 100.0f / 127.0f);
}

void QVAudioProcessor::toggleRandomNotesTest()
{
    if (! randomNotesTestRunning)
    {
        randomNotesTestRunning = true;
        std::fill (std::begin (randomNotes), std::end (randomNotes), 0);
        startTimer (250);
        return;
    }

    randomNotesTestRunning = false;

    for (int note = 0; note < 128; ++note)
        if (getKeyboardState().isNoteOn (1, note))
            getKeyboardState().noteOff (1, note, 0.0f);

    // The start-up work still to come keeps the timer running.
    restartTimerForStartupWork();
}

//==============================================================================
namespace
{
    // Snaps a plain value to the parameter's range and hands it to the host and every
    // listener of the parameter.
    void setPlainValueNotifyingHost (QVAudioParameterFloat& parameter, float plainValue)
    {
        const auto snapped = parameter.range.snapToLegalValue (plainValue);
        parameter.setValueNotifyingHost (parameter.range.convertTo0to1 (snapped));
    }
}

void QVAudioProcessor::configureParameterFromControl (QVAudioParameterFloat& parameter, const juce::ValueTree& control,
                                                      const juce::Identifier& property, const juce::String& defaultName)
{
    namespace id = QVIdentifiers;

    if (property == id::name)
    {
        const auto name = control.hasProperty (id::label)         ? control[id::label].toString()
                        : control.hasProperty (id::parameterName) ? control[id::parameterName].toString()
                                                                  : defaultName;

        if (name != parameter.getDisplayName())
            parameter.setDisplayName (name);
    }
    else if (property == id::valueType || property == id::minValue || property == id::maxValue)
    {
        const auto valueType = control.hasProperty (id::valueType) ? control[id::valueType].toString()
                             : control.hasProperty (id::type)      ? control[id::type].toString()
                                                                   : juce::String ("float");
        float start = 0.0f, end = 1.0f, interval = 0.0f;

        if (valueType == "musical_time")
        {
            end = (float) (QVTempoManager::getSyncDivisionNames().size() - 1);
            interval = 1.0f;
        }
        else if (valueType == "multi_state")
        {
            end = 1000.0f;
            interval = 1.0f;
        }
        else
        {
            start = QVNumbers::readFloat (control, id::minValue, 0.0f);
            end = QVNumbers::readFloat (control, id::maxValue, 1.0f);
            interval = valueType == "integer" ? 1.0f : 0.0f;

            // A range that does not rise (or is not a number) cannot be normalised: the
            // host gets 0 to 1 instead of a division by zero.
            if (! (std::isfinite (start) && std::isfinite (end) && end > start))
            {
                start = 0.0f;
                end = 1.0f;
            }
        }

        parameter.range.start = start;
        parameter.range.end = end;
        parameter.range.interval = interval;
    }
    else if (property == id::value || property == id::xValue || property == id::yValue)
    {
        setPlainValueNotifyingHost (parameter, QVNumbers::readFloat (control, property, 0.0f));
    }
}

void QVAudioProcessor::updateBoundParameter (const juce::ValueTree& tree, const juce::Identifier& property)
{
    for (int i = 0; i < hostParameterBindings.size(); ++i)
    {
        const auto& binding = hostParameterBindings.getReference (i);
        auto* parameter = getHostParameter (i);

        if (parameter == nullptr || binding.tree != tree)
            continue;

        if (property == QVIdentifiers::valueType)
        {
            configureParameterFromControl (*parameter, tree, property, "float");
            return;
        }

        if (property == binding.property)
        {
            setPlainValueNotifyingHost (*parameter, QVNumbers::readFloat (tree, property, 0.0f));
            return;
        }
    }
}

void QVAudioProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    if (parameterChanges.isMessageThread())
    {
        writeBoundProperty (parameterIndex, newValue);
        return;
    }

    // A host automating from its audio thread: the tree is written by the message thread,
    // from the parameter's value then.
    parameterChanges.push (parameterIndex);
}

void QVAudioProcessor::writeBoundProperty (int parameterIndex, float)
{
    if (! juce::isPositiveAndBelow (parameterIndex, hostParameterBindings.size()))
        return;

    auto binding = hostParameterBindings.getReference (parameterIndex);
    auto* parameter = getHostParameter (parameterIndex);

    if (! binding.tree.isValid() || parameter == nullptr)
        return;

    const auto plain = parameter->get();

    // The tree's own value handed to the host comes back through the parameter's
    // normalised range a little off in its last digits (0.2 as 0.199999988): that is the
    // same value, not a change to write back. A value the parameter snapped to its step is
    // one, and is written.
    if (binding.tree.hasProperty (binding.property))
    {
        const auto stored = (float) binding.tree.getProperty (binding.property);
        const auto roundTrip = parameter->range.convertFrom0to1 (parameter->range.convertTo0to1 (stored));

        if (stored == plain || roundTrip == plain)
            return;
    }

    binding.tree.setPropertyExcludingListener (this, binding.property, (double) plain, &undoManager);
}

void QVAudioProcessor::deviceTokenRefreshed (const juce::String& token)
{
    if (token.isNotEmpty())
        onlineManager.registerDeviceToken (token);
}

juce::AudioProcessorEditor* QVAudioProcessor::createEditor()
{
    return new QVAudioProcessorEditor (*this);
}

void QVAudioProcessor::showPreferences (QVModalManager& modalManager)
{
    QVPreferencesModal::show (*this, modalManager);
}

void QVAudioProcessor::showMidiInputSettings (QVModalManager& modalManager)
{
    QVPerInstrumentUserSettingsModal::show (*this, modalManager);
}

void QVAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    fileManager.writeStateBlock (destData);
}

void QVAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    fileManager.receiveStateBlock (data, sizeInBytes);
}

bool QVAudioProcessor::isOutOfStartupEmbargo() const noexcept
{
    // Unsigned difference, so a wrapped millisecond counter still measures correctly.
    const auto elapsed = (juce::uint32) (juce::Time::getMillisecondCounter() - constructionTime);
    return (float) elapsed > (float) startupDelayMilliseconds;
}

juce::AudioProcessor* createPluginFilterOfType (juce::AudioProcessor::WrapperType)
{
    QVLogger::getInstance()->minimumLevel = 200;
    return new QVAudioProcessor();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
}
