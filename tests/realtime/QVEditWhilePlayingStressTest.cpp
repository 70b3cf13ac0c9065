// Built with ThreadSanitizer (QV_TSAN), this program is the proof that the audio thread and
// the message thread share nothing unsynchronised: the sanitizer turns any data race into a
// failing exit code. Run it with --gtest_repeat: every repeat builds a new processor, loads,
// plays, edits, reloads and unloads, so construction and destruction are covered too.

#include "loading/QVPresetLoadingTestHelpers.h"
#include "model/QVBinding.h"
#include "model/QVGroup.h"
#include "shared/QVIdentifiers.h"

#include <atomic>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // Every kind of thing an edit can reach: zones streamed from disk (longer than their
    // preload), oscillator zones, tagged groups with effect chains (a delay away from its
    // default time, a stereo simulator), instrument effects (a convolution among them),
    // global modulators bound to instrument effects, voice modulators bound to the groups'
    // effects, volume and oscillator parameters, MPE modulators, and note sequences that
    // notes and controls start.
    juce::String stressPreset (const juce::File& wav, const juce::File& response)
    {
        return "<Quorvantelisk><tags><tag name='pads' polyphony='3'/><tag name='keys'/></tags>"
               "<effects><effect type='gain'/><effect type='reverb'/>"
               "<effect type='convolution' mix='0.3' irFile='" + response.getFullPathName() + "'/></effects>"
               "<noteSequences>"
               "<sequence rate='8' length='4'><note note='60' position='0'/><note note='64' position='1'/><note note='67' position='2' length='2'/></sequence>"
               "<sequence rate='2' length='3'><note note='48' position='0' length='3'/></sequence>"
               "</noteSequences>"
               "<midi><note note='30-39' eventType='any' swallowNotes='1'>"
               "<binding level='instrument' type='note_sequence' seqIndex='0' seqTransposeWithRootNote='36' seqLoopMode='forward'/>"
               "</note></midi>"
               "<groups>"
               "<group tags='pads'><effects><effect type='lowpass'/><effect type='gain'/>"
               "<effect type='delay' delayTime='0.1' wetLevel='0.4'/><effect type='stereo_simulator' delayTime='0.02'/></effects>"
               "<sample path='" + wav.getFullPathName() + "' loNote='0' hiNote='127' rootNote='69' tags='pads'/>"
               "</group>"
               "<group tags='keys'><effects><effect type='highpass'/></effects>"
               "<sample path='" + wav.getFullPathName() + "' loNote='60' hiNote='127' rootNote='69' tags='keys'/>"
               "<oscillator waveform='saw' release='0.05' polyphony='4'/>"
               "<oscillator waveform='fm' fmAlgorithm='1' fmOp2Level='0.5' loNote='50' release='0.02'/>"
               "<oscillator waveform='formant' formantPreset='oo' hiNote='75' release='0.03'/>"
               "</group>"
               "</groups>"
               "<modulators>"
               "<midiCC controller='1'><binding type='effect' level='instrument' effectIndex='0' parameter='LEVEL'/></midiCC>"
               "<lfo frequency='50' shape='saw'><binding type='effect' level='instrument' effectIndex='1' parameter='FX_WET_LEVEL'/></lfo>"
               "<lfo scope='voice' shape='triangle' delayTime='0.01'>"
               "<binding type='general' level='group' parameter='OSCILLATOR_FM_OP2_RATIO' modBehavior='add'/>"
               "<binding type='general' level='group' parameter='OSCILLATOR_FORMANT_2_FREQ' modBehavior='add'/></lfo>"
               "<envelope scope='voice' attack='0.01' release='0.1'>"
               "<binding type='effect' level='group' effectIndex='0' parameter='FX_FILTER_FREQUENCY'/></envelope>"
               "<mpePressure scope='voice'><binding type='effect' level='group' effectIndex='1' parameter='LEVEL'/></mpePressure>"
               "<mpeTimbre scope='voice'><binding type='amp' level='group' parameter='VOLUME'/></mpeTimbre>"
               "</modulators></Quorvantelisk>";
    }

    // Block n's MIDI: notes starting and ending on several MPE member channels with their own
    // pitch bend, pressure and timbre (some of them start sequences), the mod wheel on the
    // master channel, and the pedal.
    void fillMidi (juce::MidiBuffer& midi, int n)
    {
        midi.clear();
        const auto channel = 2 + n % 6;
        const auto note = 30 + (n * 7) % 58;

        if (n % 2 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (30 + n % 90)), 0);

        midi.addEvent (juce::MidiMessage::pitchWheel (channel, (n * 97) % 16384), 40);
        midi.addEvent (juce::MidiMessage::channelPressureChange (channel, n % 128), 80);
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, (n * 5) % 128), 120);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (n * 3) % 128), 160);

        if (n % 32 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, n % 64 == 0 ? 127 : 0), 10);

        if (n % 2 == 1)
            midi.addEvent (juce::MidiMessage::noteOff (2 + (n - 1) % 6, 30 + ((n - 1) * 7) % 58), 200);
    }

    // A host's transport: its tempo and playing state, set by the audio thread before each
    // block and read by the processor within it.
    struct HostPlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setBpm (bpm);
            position.setIsPlaying (playing);
            return position;
        }

        double bpm = 120.0;
        bool playing = true;
    };

    class QVEditWhilePlayingStressTest : public qvtest::PresetLoadingFixture
    {
    protected:
        juce::File presetFile;

        void loadPreset()
        {
            const auto wav = qvtest::writeSineWav (folder / "long.wav", 220.0, 3.0);
            const auto response = qvtest::writeSineWav (folder / "response.wav", 3000.0, 0.2, 48000.0, 0.05f);
            presetFile = writePreset ("stress.qvpreset", stressPreset (wav, response));
            ASSERT_TRUE (open (presetFile).loaded);
            ASSERT_TRUE (waitForLoad());
            processor->prepareToPlay (sampleRate, blockSize);
        }

        // One edit of the message thread's cycle; each touches a different part of the model
        // and most publish a new snapshot, as the editor does.
        void edit (int n)
        {
            auto& instrument = processor->getInstrument();
            auto groups = instrument.groupsTree;
            auto modulators = instrument.modulatorsTree;
            auto effects = instrument.effectsTree;

            switch (n % 20)
            {
                case 0:
                    // Modulator values, global and voice.
                    for (auto modulator : modulators)
                    {
                        modulator.setProperty (QVIdentifiers::modAmount, 0.2 + 0.1 * (n % 7), nullptr);
                        modulator.setProperty (QVIdentifiers::frequency, 1 + n % 13, nullptr);
                    }
                    break;

                case 1:
                    // A voice modulator comes; another edit takes it away.
                    modulators.appendChild (juce::ValueTree::fromXml ("<envelope scope='voice'><binding type='amp' level='group' parameter='VOLUME'/></envelope>"), nullptr);
                    break;

                case 2:
                    if (modulators.getNumChildren() > 6)
                        modulators.removeChild (modulators.getNumChildren() - 1, nullptr);
                    break;

                case 3:
                    // Bindings retargeted, added and removed.
                    if (auto envelope = modulators.getChildWithName (QVIdentifiers::envelope); envelope.isValid())
                    {
                        envelope.getChild (0).setProperty (QVIdentifiers::effectIndex, n % 32 < 16 ? 1 : 0, nullptr);

                        if (envelope.getNumChildren() > 1)
                            envelope.removeChild (envelope.getNumChildren() - 1, nullptr);
                        else
                            envelope.appendChild (juce::ValueTree::fromXml ("<binding type='amp' level='group' parameter='VOLUME'/>"), nullptr);
                    }
                    break;

                case 4:
                    if (modulators.getNumChildren() > 0)
                        modulators.getChild (0).getChild (0).setProperty (QVIdentifiers::level, n % 32 < 16 ? "group" : "instrument", nullptr);
                    break;

                case 5:
                    // Group effect values, then the chain itself.
                    for (auto group : groups)
                        for (auto effect : group.getChildWithName (QVIdentifiers::effects))
                            effect.setProperty (QVIdentifiers::level, 0.25 + 0.5 * (n % 2), nullptr);
                    break;

                case 6:
                    if (groups.getNumChildren() > 0)
                    {
                        auto chain = groups.getChild (0).getOrCreateChildWithName (QVIdentifiers::effects, nullptr);

                        if (chain.getNumChildren() > 2)
                            chain.removeChild (chain.getNumChildren() - 1, nullptr);
                        else
                            chain.appendChild (juce::ValueTree::fromXml ("<effect type='gain'/>"), nullptr);
                    }
                    break;

                case 7:
                    // Instrument effects.
                    if (effects.getNumChildren() > 2)
                        effects.removeChild (effects.getNumChildren() - 1, nullptr);
                    else
                        effects.appendChild (juce::ValueTree::fromXml ("<effect type='highpass'/>"), nullptr);
                    break;

                case 8:
                    // Groups removed and added while their notes sound.
                    if (groups.getNumChildren() > 1)
                        groups.removeChild (1, nullptr);
                    else
                        groups.appendChild (spareGroup.createCopy(), nullptr);
                    break;

                case 9:
                    // Zones removed and added while they sound.
                    if (groups.getNumChildren() > 0)
                    {
                        auto first = groups.getChild (0);

                        if (auto zone = first.getChildWithName (QVIdentifiers::sample); zone.isValid())
                            first.removeChild (zone, nullptr);
                        else
                            first.appendChild (spareZone.createCopy(), nullptr);
                    }
                    break;

                case 10:
                    for (auto group : groups)
                        group.setProperty (QVIdentifiers::volume, n % 2 == 0 ? "-6" : "0", nullptr);
                    break;

                case 11:
                    // The preset loaded again while notes sound.
                    if (open (presetFile).loaded && waitForLoad())
                        ++reloads;
                    break;

                case 12:
                    // MPE input switched on and off, as the MIDI settings page does.
                    if (auto* settings = processor->getUserSettings())
                    {
                        settings->setValue ("mpeEnabled", n % 32 < 16);
                        processor->applyMidiInputSettings();
                    }
                    break;

                case 13:
                    fileManager.unloadCurrentPreset (true, true);
                    ++unloads;
                    break;

                case 14:
                    // A group's effect layout changed: another type in its first slot, then back.
                    if (groups.getNumChildren() > 0)
                    {
                        auto first = groups.getChild (0).getOrCreateChildWithName (QVIdentifiers::effects, nullptr).getChild (0);

                        if (first.isValid())
                            first.setProperty (QVIdentifiers::type, first[QVIdentifiers::type].toString() == "lowpass" ? "peak" : "lowpass", nullptr);

                        processor->getSamplerSounds().compileSnapshot();
                    }
                    break;

                case 15:
                    // A control starts or stops a sequence; the message thread's turn follows.
                    {
                        QVBinding binding (instrument);
                        binding.setValueTree (juce::ValueTree::fromXml ("<binding level='instrument' type='note_sequence' seqIndex='"
                                                                        + juce::String ((n / 16) % 2) + "' seqTriggerBehavior='"
                                                                        + juce::String (n % 32 < 16 ? "on" : "off")
                                                                        + "' seqPlayerIdentifier='control'/>"));
                        instrument.applyBinding (binding, 1.0, QVInstrument::eventControlValue, 0, 0, 0.0f, 1.0f, -1);
                        instrument.drainBindingWrites();
                    }
                    break;

                case 16:
                    // The wave-player pool resized in the engine preferences while notes
                    // play: shrunk below what the notes use, then grown again.
                    processor->getSampler().setMaxVoices (n % 40 < 20 ? 6 : 100);
                    break;

                case 17:
                    processor->getSampler().setMaxOscillatorVoices (n % 40 < 20 ? 3 : 32);
                    break;

                default:
                    break;
            }

            processor->getSamplerSounds().compileSnapshot();
        }

        int reloads = 0, unloads = 0;
        juce::ValueTree spareGroup, spareZone;
    };
}

// Notes, MPE expression and controllers on an audio thread while the message thread edits
// modulators, bindings, effects, groups and zones, resizes both player pools, reloads and
// unloads, and the audio thread prepares the engine again for other rates. The sanitizer
// reports a race as it happens; the checks here only make sure the run did all of it.
TEST_F (QVEditWhilePlayingStressTest, EditsReloadsAndUnloadsWhilePlaying)
{
    loadPreset();

    auto groups = processor->getInstrument().groupsTree;
    ASSERT_EQ (groups.getNumChildren(), 2);
    spareGroup = groups.getChild (1).createCopy();
    spareZone = groups.getChild (0).getChildWithName (QVIdentifiers::sample).createCopy();

    // Bounded in both counts, so that a slow machine still ends.
    constexpr int minimumBlocks = 400, minimumEdits = 40;
    std::atomic<bool> editsDone { false };
    std::atomic<int> blocksPlayed { 0 }, mostVoices { 0 };

    // Blocks are played without the processor's callback lock and without a look at its
    // suspension, as a host that ignores suspendProcessing() plays them: a load or an unload
    // must be safe without the host's help.
    // The host's tempo changes every few blocks; now and then the host prepares the engine
    // again on its own thread (between blocks, as an audio device does when it starts) for
    // another rate and block size, and sends blocks longer than it prepared for.
    HostPlayHead playHead;
    processor->setPlayHead (&playHead);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 1000);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        int prepared = blockSize;
        double rate = sampleRate;

        for (int n = 0; n < minimumBlocks || ! editsDone.load(); ++n)
        {
            playHead.bpm = 90.0 + (n / 8) % 5 * 20.0;
            playHead.playing = n % 200 < 190;

            if (n % 61 == 60)
            {
                prepared = prepared == blockSize ? 2 * blockSize : blockSize;
                rate = rate == sampleRate ? 44100.0 : sampleRate;
                processor->prepareToPlay (rate, prepared);
            }

            const auto size = n % 13 == 12 ? 1000 : prepared;
            buffer.setSize (2, size, false, false, true);
            fillMidi (midi, n);
            processor->processBlock (buffer, midi);
            blocksPlayed = n + 1;
            mostVoices = juce::jmax (mostVoices.load(), processor->getStatistics().wavePlayersInUse.load());
        }
    });

    for (int n = 0; n < minimumEdits || blocksPlayed.load() < minimumBlocks; ++n)
    {
        edit (n);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    editsDone = true;
    audio.join();
    processor->setPlayHead (nullptr);

    EXPECT_GT (reloads, 0);
    EXPECT_GT (unloads, 0);
    EXPECT_GT (mostVoices.load(), 0);
}
