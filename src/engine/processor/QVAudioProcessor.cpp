/*
 * Runs the plug-in's engine: construction applies the stored user settings to the sampler,
 * prepareToPlay sizes the buffers, and processBlock turns MIDI into audio. A block's MIDI is
 * copied into blockMidi and passes the keyboard state, the note bindings, the sequencer, the
 * arpeggiator and the wheel state, in that order, before the sampler renders it. Settings that
 * need new preload buffers only raise a flag; the buffers are rebuilt at construction, in
 * prepareToPlay or behind the queued sample loading. While a preset loads, blocks still process
 * MIDI but come out silent.
 */
#include "engine/processor/QVAudioProcessor.h"

#include "model/QVLogger.h"
#include "model/QVOpenFileLimit.h"
#include "ui/performance/QVAudioProcessorEditor.h"

#include <mutex>

namespace
{
    // Counts the processors alive in this process, since they share one logger: the destructor
    // that brings the count to zero deletes it.
    std::atomic<int> livingProcessors { 0 };

    // The MIDI status of an event's first byte, or 0 for an empty one.
    int statusOf (const juce::MidiMessageMetadata& event) noexcept
    {
        return event.numBytes > 0 ? event.data[0] : 0;
    }
}

// Runs while the base class is being constructed, so it must not touch any member object. Only the
// main output starts enabled; the host has to switch on the aux outputs. Their names count from 1,
// which matches their bus index because the main output is bus 0.
juce::AudioProcessor::BusesProperties QVAudioProcessor::makeBuses()
{
    auto buses = BusesProperties().withOutput ("Main Output", juce::AudioChannelSet::stereo(), true);

    for (int n = 1; n <= numAuxOutputs; ++n)
        buses = buses.withOutput ("Aux Output " + juce::String (n), juce::AudioChannelSet::stereo(), false);

    return buses;
}

// The order matters: the stored settings are read before the preload buffers are built, so the
// buffers get their configured size at once, and the listeners are added only after that. The
// database gets a function instead of a path, so it sees the library directory as it is at the
// time of each call.
QVAudioProcessor::QVAudioProcessor()
    : juce::AudioProcessor (makeBuses()),
      database ([this] { return fileManager.sampleLibraryDirectory; })
{
    ++livingProcessors;
    QVLogger::getInstance()->logDebug ("QVAudioProcessor constructor called.");

    // The open-file limit belongs to the whole process, so further plug-in instances must not
    // raise it again.
    static std::once_flag openFileLimitRaised;
    std::call_once (openFileLimitRaised, [] { raiseOpenFileLimit(); });

    const auto hostType = (int) juce::PluginHostType().type;

    if (hostType >= 1 && hostType <= 7)
        startupDelayMilliseconds = 200;

    createHostParameters();

    userSettingsFile = settingsStore.getUserSettings();
    readEngineSettings();

    if (sampler.preloadBuffersNeedInit)
        sampler.initPreloadBuffers();

    applyMidiInputSettings();
    loadVelocityPreprocessorSettings();
    loadMPECurveSettings();

    if (userSettingsFile != nullptr)
    {
        const auto mtsEnabled = userSettingsFile->getBoolValue ("mtsClientEnabled", true);

        if (mtsEnabled != tuningManager.mtsClientEnabled)
            tuningManager.mtsClientEnabled = mtsEnabled;
    }

    constructionTime = juce::Time::getMillisecondCounter();
    formatManager.registerBasicFormats();
    sampler.addListener (this);
    instrument.ensureTopLevelElements();
    getPresetTree().addListener (this);
    userSettings.addListener (this);
    sampler.rebuildEffectsAndModulators();
    onlineManager.initialise (this);

    blockMidi.ensureSize (midiCapacityBytes);
    keptMidi.ensureSize (midiCapacityBytes);

    // Started last, so that the timer callback finds everything above already set up. It fires
    // about ten times a second.
    startTimer (100);
}

QVAudioProcessor::~QVAudioProcessor()
{
    // Clearing the master reference first turns every weak reference to this processor null, so a
    // queued task that checks its reference gives up instead of using a half-destroyed object.
    masterReference.clear();
    shuttingDown = true;

    stopTimer();
    onlineManager.setProcessor (nullptr);
    onlineManager.setShuttingDown();

    // Queued sample loading is dropped; a sound being loaded right now is waited for.
    fileManager.loadState.cancelled = true;
    fileManager.sampleLoadingRunner.cancelAllTasks();
    fileManager.releaseLoadingLock();
    fileManager.loadState.cancelled = false;

    // The listeners are removed only after sample loading has ended, while the trees and the
    // sampler still exist.
    getPresetTree().removeListener (this);
    userSettings.removeListener (this);
    sampler.removeListener (this);

    if (--livingProcessors == 0)
        QVLogger::deleteInstance();
}

int QVAudioProcessor::getNumLivingProcessors() noexcept
{
    return livingProcessors.load();
}

//==============================================================================
juce::String QVAudioProcessor::gainToDecibelText (float gain, int maximumLength)
{
    // Silence has no finite decibel value, so -100 dB stands for a gain of zero and for anything
    // at or below 0.00001. A gain of 1 gives 0 dB, and the top of the volume range, 15.848933,
    // gives about 24 dB.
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

    // The mirror of the -100 dB floor in gainToDecibelText: "-100" becomes a gain of exactly 0.
    // Writing the test as a negation sends NaN here too. Above the floor, "-6" gives 10 to the
    // power -0.3, about 0.501.
    if (! (decibels > -100.0))
        return 0.0f;

    return (float) std::pow (10.0, 0.05 * decibels);
}

// The order of the calls fixes the indices that getHostParameter takes: volume is 0, tuning is 1
// and generic parameter i is i + 2. The base class takes ownership of each parameter. Hosts find
// saved automation by the ids, so changing an id or its zero padding breaks existing sessions.
void QVAudioProcessor::createHostParameters()
{
    addParameter (new QVAudioParameterFloat ({ "mainVolume", 1 }, "Main Volume",
                                             { 0.0f, 15.848933f, 1e-07f }, 1.0f, "dB",
                                             gainToDecibelText, decibelTextToGain));

    addParameter (new QVAudioParameterFloat ({ "mainTuning", 1 }, "Main Tuning",
                                             { -36.0f, 36.0f, 0.01f }, 0.0f, "semitones"));

    // The number is padded to three digits, so i = 7 gives the id "param007". The names start
    // empty.
    for (int i = 0; i < numGenericParameters; ++i)
        addParameter (new QVAudioParameterFloat ({ "param" + juce::String (i).paddedLeft ('0', 3), 1 }, {},
                                                 { 0.0f, 1.0f, 0.01f }, 0.0f, {}));
}

QVAudioParameterFloat* QVAudioProcessor::getHostParameter (int index) const
{
    // An index out of range gives null, and so does a parameter of another class, so callers must
    // check the result.
    return dynamic_cast<QVAudioParameterFloat*> (getParameters()[index]);
}

//==============================================================================
void QVAudioProcessor::readEngineSettings()
{
    auto* settings = userSettingsFile;

    // Without a settings file the sampler keeps the values it already has.
    if (settings == nullptr)
        return;

    mpeEnabled = settings->getBoolValue ("mpeEnabled", false);
    midiOutputEnabled = settings->getBoolValue ("midiOutputEnabled", false);
    selectSamplesBasedOnAdjustedTuning = settings->getBoolValue ("selectSamplesBasedOnAdjustedTuning", false);

    // Any stored number other than ramMode counts as disk streaming, so an unknown value cannot
    // select an undefined mode.
    if (sampler.setSampleEngineMode (settings->getIntValue ("sampleEngineMode", diskStreamingMode) == ramMode ? ramMode
                                                                                                                : diskStreamingMode))
        sampler.preloadBuffersNeedInit = true;

    // A buffer of a million frames per player is far beyond any use; a bigger or negative
    // size in the file would only exhaust memory or break the streaming.
    const auto readBufferSize = [settings] (const char* key) { return juce::jlimit (0, 1 << 20, settings->getIntValue (key)); };

    // A missing key would read as 0, so its presence is checked first and the sampler's current
    // size stays when the file has none.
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

    // Auto mode is applied after the stored mode and sizes, so its choices have the last word.
    if (autoMode)
        sampler.applyAutoModeSettings();

    // A stored value is clamped, not rejected: 5000 becomes 1000 and 0 becomes 1.
    if (settings->containsKey ("maxVoices"))
        sampler.setMaxVoices (juce::jlimit (1, 1000, settings->getIntValue ("maxVoices", 100)));

    if (settings->containsKey ("maxOscillatorVoices"))
        sampler.setMaxOscillatorVoices (juce::jlimit (1, 500, settings->getIntValue ("maxOscillatorVoices", 32)));

    sampler.setDisableEffectsWhenNotInUse (settings->getBoolValue ("disableEffectsWhenNotInUse", false));

    QVLogger::getInstance()->minimumLevel = settings->getBoolValue ("detailedLoggingEnabled", false) ? QVLogger::info
                                                                                                       : QVLogger::warning;
}

// Applies the settings to the sampler first and then writes them to the file. With auto mode on,
// the mode and both buffer sizes passed in are ignored.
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
        // The clamped counts are stored, and the mode and sizes are read back from the sampler, so
        // the file holds what is in effect even when auto mode chose it.
        settings->setValue ("maxVoices", wavePlayers);
        settings->setValue ("maxOscillatorVoices", oscillatorPlayers);
        settings->setValue ("sampleEngineAutoMode", autoMode);
        settings->setValue ("sampleEngineMode", sampler.sampleEngineMode.load());
        settings->setValue ("diskStreamingReadBufferSize", sampler.diskStreamingReadBufferSize.load());
        settings->setValue ("diskStreamingPreloadBufferSize", sampler.diskStreamingPreloadBufferSize.load());
    }

    juce::WeakReference<QVAudioProcessor> weakThis (this);

    // The buffers are rebuilt behind the sample loading already queued, not in the middle of it.
    // The task may run after this processor has gone, so it tests the weak reference before it
    // touches any member, and it looks at the flag when it runs, not when it is queued.
    runAfterQueuedSampleLoading ([this, weakThis]
    {
        if (weakThis == nullptr || shuttingDown)
            return;

        if (sampler.preloadBuffersNeedInit)
            sampler.initPreloadBuffers();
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
    // Read as a double and then cut to a whole number before clamping, so 3.9 becomes 3.
    velocityPreprocessor.random = juce::jlimit (0, 64, (int) settings->getDoubleValue ("velocityPreprocessorRandom", 0.0));
}

void QVAudioProcessor::loadMPECurveSettings()
{
    auto* settings = userSettingsFile;

    if (settings == nullptr)
        return;

    // Gives the fallback for a missing key and clamps what is stored: an mpeTimbreMax of 1.5
    // becomes 1.0.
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

void QVAudioProcessor::applyMidiInputSettings()
{
    // The synthesiser keeps JUCE's default MPE zone; the MIDI input settings do not change
    // it yet.
}

//==============================================================================
bool QVAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto main = layouts.getMainOutputChannelSet();

    // A disabled main output is refused here, while the aux outputs checked below may be disabled.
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
    sampler.setCurrentPlaybackSampleRate (sampleRate);
    sampler.prepare (sampleRate, samplesPerBlock);

    // During a preset load the rebuild is skipped and the flag stays raised for a later call.
    if (! isPresetLoadInProgress() && sampler.preloadBuffersNeedInit)
        sampler.initPreloadBuffers();

    limiter.prepareToPlay (sampleRate, samplesPerBlock);

    if ((float) sampleRate != tempoManager.getSampleRate())
        tempoManager.setSampleRate (sampleRate);

    statistics.oscilloscopeSampleRate = (int) sampleRate;

    // Reserving the space here keeps the audio thread from allocating as long as a block's events
    // fit in midiCapacityBytes.
    blockMidi.ensureSize (midiCapacityBytes);
    keptMidi.ensureSize (midiCapacityBytes);
}

// The audio thread's rules, kept here where each block enters the engine:
//
// - It never allocates: every buffer it writes was sized in prepareToPlay or construction
//   (the MIDI work buffers, the buses, the players' buffers, the modulation data).
// - It never waits on the message thread: anything the message thread must hear about is
//   stored in atomics or a lock-free queue and signalled (an async update, whose posting
//   holds JUCE's message-queue lock only for the append); nothing here touches a component
//   or a ValueTree. Wheel and tempo listeners called from here only store and signal.
// - It takes only these locks, in this order where they nest: the keyboard state's lock,
//   then on its own the pitch-bend and mod-wheel state's lock; the synthesiser's note-state
//   lock around MIDI dispatch and rendering, inside it voicesLock, the controller-voice lock,
//   a voice's own lock, and per element one player-pool lock or the sound-list lock; each
//   effect chain's own lock while it processes; the oscilloscope's lock is only tried.
void QVAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    // Comes first so that the sequencer and the arpeggiator work with this block's tempo.
    tempoManager.updateFromPlayHead (getPlayHead());

    blockMidi.clear();
    // A length of -1 takes every event from sample 0 to the end. The engine works on this copy,
    // and the host's buffer is refilled only at the end of the block.
    blockMidi.addEvents (midi, 0, -1, 0);

    keyboardState.processNextMidiBuffer (blockMidi, 0, numSamples, numSamples > 0);

    // Has to run before the arpeggiator writes its notes: while the arpeggiator is on, this step
    // drops every note in the buffer, which would include the generated ones.
    processNoteBindings (blockMidi);

    sequenceManager.processBlock (blockMidi, numSamples);

    arpeggiator.processBlock (blockMidi, numSamples);

    pitchBendModWheelState.processNextMidiBuffer (blockMidi, numSamples);

    // Done even while a preset loads, when nothing is rendered, so the host gets silence and not
    // whatever the buffer held.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    if (! isPresetLoadInProgress())
    {
        sampler.renderBlockToBuses (buffer, blockMidi);

        const auto numChannels = juce::jmin (2, buffer.getNumChannels());

        // Measured before the limiter, so clipping that the limiter then hides is still counted. A
        // block adds at most one per channel, however many samples exceed 1.0.
        for (int channel = 0; channel < numChannels; ++channel)
            if (buffer.getMagnitude (channel, 0, numSamples) > 1.0f)
                ++(channel == 0 ? statistics.clipCountLeft : statistics.clipCountRight);

        if (limiterEnabled)
            limiter.process (buffer, 0, numSamples);

        // Taken after the limiter, so the peaks show the level that leaves the plug-in.
        for (int channel = 0; channel < numChannels; ++channel)
            (channel == 0 ? statistics.peakLeft : statistics.peakRight) = buffer.getMagnitude (channel, 0, numSamples);

        // If another thread holds the lock, this block is left out of the oscilloscope; waiting
        // could make the audio drop out.
        const juce::ScopedTryLock scopeLock (oscilloscopeLock);

        if (scopeLock.isLocked() && buffer.getNumChannels() > 0)
        {
            const auto* left = buffer.getReadPointer (0);
            // With a mono output both rings get the same channel.
            const auto* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);

            for (int i = 0; i < numSamples; ++i)
            {
                oscilloscopeRings[0][oscilloscopeWriteIndex] = left[i];
                oscilloscopeRings[1][oscilloscopeWriteIndex] = right[i];
                oscilloscopeWriteIndex = (oscilloscopeWriteIndex + 1) % oscilloscopeSize;
            }
        }
    }

    // The incoming events are removed even when MIDI output is off, so they never pass through to
    // the host.
    midi.clear();

    if (isMidiOutputEnabled())
        midi.addEvents (blockMidi, 0, -1, 0);
}

void QVAudioProcessor::processNoteBindings (juce::MidiBuffer& midiToFilter)
{
    keptMidi.clear();

    for (const auto event : midiToFilter)
    {
        // A channel message has its type in the high four bits and its channel in the low four:
        // 0x93 gives type 0x90 and channel 4. System messages have type 0xf0, match no case below
        // and are kept.
        const auto status = statusOf (event);
        const auto type = status & 0xf0;
        const auto channel = (status & 0x0f) + 1;

        // A note-on with velocity 0 is a note-off in MIDI, so 0x90 60 0 counts as the release of
        // note 60.
        const auto isNoteOn = type == 0x90 && event.numBytes >= 3 && event.data[2] > 0;
        const auto isNoteOff = (type == 0x80 || type == 0x90) && event.numBytes >= 3 && ! isNoteOn;

        // Controller 123 is "all notes off". The event itself stays in the buffer, so the later
        // stages receive it too.
        if (type == 0xb0 && event.numBytes >= 3 && event.data[1] == 123)
        {
            allNotesOff (channel);
        }
        else if (isNoteOn || isNoteOff)
        {
            // The note reaches the instrument's note bindings once those handle notes.
            arpeggiator.updateHeldNotes (event.getMessage());

            if (isNoteSwallowed (event.data[1]))
                continue;
        }

        keptMidi.addEvent (event.data, event.numBytes, event.samplePosition);
    }

    // Swapping exchanges the storage without copying events, which is why both buffers need the
    // same reserved capacity.
    midiToFilter.swapWith (keptMidi);
}

// Note-ons and note-offs get the same answer, so a swallowed key does not leave a stray release
// behind. A mapping swallows only if it is enabled and triggers on a note-on, and its range
// includes both ends: with 36 to 47, note 47 is swallowed and 48 is not.
bool QVAudioProcessor::isNoteSwallowed (int note) const noexcept
{
    if (arpeggiator.enabled)
        return true;

    for (const auto& mapping : instrument.noteMappings)
        if (mapping != nullptr && mapping->enabled && mapping->swallowNotes
            && (mapping->onNoteOn || mapping->onFirstNoteOn)
            && note >= mapping->loNote && note <= mapping->hiNote)
            return true;

    return false;
}

void QVAudioProcessor::allNotesOff (int channel)
{
    // Channels count from 1 to 16; anything else would index outside the held-note tables.
    if (! juce::isPositiveAndBelow (channel - 1, 16))
        return;

    const auto hasHeldNote = [this] (const QVInstrument::MIDINoteMapping& mapping, const bool* extraHeld)
    {
        // Clamping the range to 0 to 127 keeps the table lookups in bounds, whatever range the
        // mapping has. If the low note is above the high one, the answer is false.
        for (int note = juce::jmax (0, mapping.loNote); note <= juce::jmin (127, mapping.hiNote); ++note)
            if (instrument.heldNoteCounts[note] > 0 || (extraHeld != nullptr && extraHeld[note]))
                return true;

        return false;
    };

    // What channel held before, so that the bindings that held a note then can be found
    // once the channel's notes are gone.
    bool wasHeld[128];
    auto* held = instrument.heldNotes[channel - 1];

    for (int note = 0; note < 128; ++note)
    {
        wasHeld[note] = held[note];

        if (held[note])
        {
            held[note] = false;
            // The counts add up all channels, so only this channel's share is taken away: a note
            // held on channels 1 and 2 goes from 2 to 1 and still counts as held.
            instrument.heldNoteCounts[note] = juce::jmax (0, instrument.heldNoteCounts[note] - 1);
        }
    }

    for (const auto& mapping : instrument.noteMappings)
    {
        if (mapping == nullptr || ! mapping->enabled || ! mapping->onLastNoteOff)
            continue;

        // Picks the mappings whose last held note was on this channel. The counts are already
        // lowered here, so wasHeld restores the state from before for the first test; the second
        // test uses the counts alone.
        if (hasHeldNote (*mapping, wasHeld) && ! hasHeldNote (*mapping, nullptr))
        {
            // Firing the mapping's bindings belongs to the instrument, which does not fire
            // note bindings yet.
        }
    }
}

bool QVAudioProcessor::isPresetLoadInProgress() const noexcept
{
    return fileManager.loadInProgress.load();
}

void QVAudioProcessor::midiNoteOnReceived (int, int, float)
{
    // The synthesiser never reports notes, and the instrument does not handle them yet.
}

void QVAudioProcessor::midiNoteOffReceived (int, int, float)
{
}

//==============================================================================
void QVAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The preset tree reports here as well, so the tree is compared first. Removing the property
    // brings the volume back to 1.
    if (tree == userSettings && property == QVIdentifiers::_userVolume)
        userVolume = tree.hasProperty (property) ? (float) tree.getProperty (property) : 1.0f;
}

void QVAudioProcessor::deviceTokenRefreshed (const juce::String& token)
{
    if (token.isNotEmpty())
        onlineManager.registerDeviceToken (token);
}

juce::AudioProcessorEditor* QVAudioProcessor::createEditor()
{
    // The caller takes ownership of the editor.
    return new QVAudioProcessorEditor (*this);
}

void QVAudioProcessor::getStateInformation (juce::MemoryBlock&) {}

void QVAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* createPluginFilterOfType (juce::AudioProcessor::WrapperType)
{
    // Set before construction so that it covers the constructor's own messages until
    // readEngineSettings picks a level. Without a settings file it stays in force.
    QVLogger::getInstance()->minimumLevel = 200;
    return new QVAudioProcessor();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
}
