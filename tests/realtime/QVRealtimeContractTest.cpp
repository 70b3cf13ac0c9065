#include "engine/effects/QVConvolutionTailThreads.h"
#include "engine/effects/QVEveryEffectType.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "model/QVBinding.h"
#include "model/QVGroup.h"
#include "shared/QVIdentifiers.h"

#include "QVAudioThreadWatch.h"
#include "QVMessagePump.h"

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>

#include <sched.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // A preset that reaches every path of a block: zones streamed from disk (longer than
    // their preload) and oscillator zones in tagged groups with effects, instrument effects,
    // global modulators bound to instrument effects and voice modulators bound to the
    // groups' effects, volume and the oscillators' parameters (a new vowel every few frames).
    juce::String realPreset (const juce::File& wav)
    {
        return "<Quorvantelisk><tags><tag name='pads' polyphony='3'/><tag name='keys'/></tags>"
               "<effects><effect type='gain'/><effect type='reverb'/></effects>"
               "<groups>"
               "<group tags='pads'><effects><effect type='lowpass'/><effect type='gain'/></effects>"
               "<sample path='" + wav.getFullPathName() + "' loNote='0' hiNote='127' rootNote='69' tags='pads'/>"
               "</group>"
               "<group tags='keys'><effects><effect type='delay'/></effects>"
               "<sample path='" + wav.getFullPathName() + "' loNote='60' hiNote='127' rootNote='69' tags='keys'/>"
               "<oscillator waveform='saw' release='0.05' polyphony='4'/>"
               "<oscillator waveform='wavetable' wavetableFile='" + wav.getFullPathName() + "' wavetableFrameSize='256'/>"
               "<oscillator waveform='noise' loNote='70' release='0.02'/>"
               "<oscillator waveform='fm' fmAlgorithm='1' fmOp2Level='0.5' fmOp3Level='1' fmOp4Level='0.5' fmOp6Feedback='0.5'"
               " fmOp1EgType='dx7' fmOp1EgLevel4='0' loNote='50' release='0.02'/>"
               "<oscillator waveform='harmonic' numPartials='24' harmonicNormalization='1' loNote='55' hiNote='90'/>"
               "<oscillator waveform='formant' formantPreset='oo' hiNote='75' release='0.03'/>"
               "<oscillator waveform='pluck' damping='0.9' loNote='60'/>"
               "<oscillator waveform='harmonic_snapshot' loNote='80'/>"
               "</group>"
               "</groups>"
               "<modulators>"
               "<midiCC controller='1'><binding type='effect' level='instrument' effectIndex='0' parameter='LEVEL'/></midiCC>"
               "<lfo frequency='5000' shape='saw'><binding type='effect' level='instrument' effectIndex='1' parameter='FX_WET_LEVEL'/></lfo>"
               "<lfo scope='voice' shape='triangle' delayTime='0.01'>"
               "<binding type='general' level='group' parameter='OSCILLATOR_WAVETABLE_POSITION'/>"
               "<binding type='general' level='group' parameter='OSCILLATOR_FM_OP2_RATIO' modBehavior='add'/>"
               "<binding type='general' level='group' parameter='OSCILLATOR_HARMONIC_TILT'/>"
               "<binding type='general' level='group' parameter='OSCILLATOR_FORMANT_PRESET' modBehavior='add'/>"
               "<binding type='general' level='group' parameter='OSCILLATOR_FORMANT_2_FREQ' modBehavior='add'/></lfo>"
               "<envelope scope='voice' attack='0.01' release='0.1'>"
               "<binding type='effect' level='group' effectIndex='0' parameter='FX_FILTER_FREQUENCY'/></envelope>"
               "<mpePressure scope='voice'><binding type='effect' level='group' effectIndex='1' parameter='LEVEL'/></mpePressure>"
               "<random scope='voice'><binding type='amp' level='group' parameter='VOLUME'/></random>"
               "</modulators></Quorvantelisk>";
    }

    // The MIDI of block n: notes starting and ending on several channels (their release tails
    // fill the voices, so that voices are stolen), with pressure, pitch bend and controller
    // sweeps between them.
    void fillMidi (juce::MidiBuffer& midi, int n)
    {
        midi.clear();
        const auto channel = 2 + n % 4;
        const auto note = 48 + (n * 7) % 24;

        if (n % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (40 + n % 80)), 0);

        midi.addEvent (juce::MidiMessage::channelPressureChange (channel, n % 128), 32);
        midi.addEvent (juce::MidiMessage::pitchWheel (channel, (n * 97) % 16384), 64);
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, n % 128), 96);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (n * 3) % 128), 128);

        if (n % 3 == 2)
            midi.addEvent (juce::MidiMessage::noteOff (2 + (n - 2) % 4, 48 + ((n - 2) * 7) % 24), 200);
    }

    // The MIDI of block n: chords of 20 notes on one channel (more than there are voices),
    // held through the sustain pedal every other time and ended at once, with pitch bend and
    // pressure over them.
    void fillChordMidi (juce::MidiBuffer& midi, int n)
    {
        midi.clear();
        constexpr int chordSize = 20;
        const auto root = 36 + (n / 8) % 12;

        if (n % 16 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);

        if (n % 8 == 0)
            for (int i = 0; i < chordSize; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, root + 2 * i, (juce::uint8) (50 + i)), i);

        midi.addEvent (juce::MidiMessage::pitchWheel (1, (n * 331) % 16384), 100);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1, n % 128), 150);

        if (n % 8 == 4)
            for (int i = 0; i < chordSize; ++i)
                midi.addEvent (juce::MidiMessage::noteOff (1, root + 2 * i), 200 + i);

        if (n % 16 == 14)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 10);
    }

    class QVRealtimeContractTest : public qvtest::PresetLoadingFixture
    {
    protected:
        void loadRealPreset()
        {
            const auto wav = qvtest::writeSineWav (folder / "long.wav", 220.0, 3.0);
            presetFile = writePreset ("real.qvpreset", realPreset (wav));
            ASSERT_TRUE (open (presetFile).loaded);
            ASSERT_TRUE (waitForLoad());
            ASSERT_EQ (processor->getSamplerSounds().getNumSounds(), 2);
            processor->prepareToPlay (sampleRate, blockSize);
            processor->getSamplerSounds().compileSnapshot();
        }

        juce::File presetFile;

        // Silence: every note ends, then the message thread's timer frees what nothing holds.
        // Blocks go on meanwhile, as the audio thread's would: a state published after the
        // last block (a zone whose copy finished loading late, on a loaded machine) is taken
        // up only by a later block, which then lets go of the one before.
        void expectEveryReplacedStateFreedAfterSilence()
        {
            processor->getSampler().turnOffAllVoices (false);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer none;

            for (int n = 0; n < 4; ++n)
                processor->processBlock (buffer, none);

            qvtest::pumpUntil ([&]
            {
                processor->processBlock (buffer, none);
                return processor->getSampler().getNumRetiredPlayStates() == 0;
            });

            EXPECT_EQ (processor->getSampler().getNumRetiredPlayStates(), 0);
        }

        struct Counts
        {
            long allocations = -1, frees = -1, lockWaits = -1, spinLocks = -1, spinWaits = -1, systemCalls = -1;
            int mostPlayers = 0;              // wave players sounding at once, at most
            int mostOscillatorPlayers = 0;    // oscillator players sounding at once, at most
        };

        // Plays blocks on a thread of their own, as an audio device does, while edit() runs
        // on the message thread between dispatches of its messages; the counts cover every
        // block after the first few.
        Counts playWhileEditing (int numBlocks, const std::function<void (int edit)>& edit,
                                 void (*midiOfBlock) (juce::MidiBuffer&, int) = fillMidi,
                                 const std::function<void (int block)>& onAudioThread = {},
                                 int minimumEdits = 0)
        {
            std::atomic<bool> done { false };
            std::atomic<int> editsMade { 0 };
            Counts counts;

            std::thread audio ([&]
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;
                midi.ensureSize (4096);

                // The first blocks may size what a host's first blocks size.
                for (int n = 0; n < 8; ++n)
                {
                    midiOfBlock (midi, n);
                    processor->processBlock (buffer, midi);
                }

                qvwatch::AudioThreadWatch watch;

                // Slow edits (a load) may ask for more blocks than numBlocks.
                for (int n = 8; n < numBlocks || editsMade.load() < minimumEdits; ++n)
                {
                    watch.pause();
                    midiOfBlock (midi, n);
                    watch.resume();

                    if (onAudioThread)
                        onAudioThread (n);

                    processor->processBlock (buffer, midi);

                    watch.pause();
                    counts.mostPlayers = juce::jmax (counts.mostPlayers, processor->getStatistics().wavePlayersInUse.load());
                    counts.mostOscillatorPlayers = juce::jmax (counts.mostOscillatorPlayers, processor->getStatistics().oscillatorPlayersInUse.load());
                    watch.resume();
                }

                watch.pause();
                counts.allocations = watch.getAllocations();
                counts.frees = watch.getFrees();
                counts.lockWaits = watch.getLockWaits();
                counts.spinLocks = watch.getSpinLocksTaken();
                counts.spinWaits = watch.getSpinWaits();
                counts.systemCalls = watch.getSystemCalls();
                done = true;
            });

            for (int n = 0; ! done; ++n)
            {
                edit (n);
                ++editsMade;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (3);
            }

            audio.join();
            return counts;
        }
    };
}

// The watch must see what it claims to count, or a zero from it would prove nothing; and it
// counts the watched thread only, not the threads beside it.
TEST (QVAudioThreadWatch, SeesWhatItCountsOnTheWatchedThreadOnly)
{
    EXPECT_TRUE (qvwatch::AudioThreadWatch::isCounting());

    if (! qvwatch::AudioThreadWatch::isCountingSystemCalls())
        std::cout << "[ NOTE     ] this kernel offers no syscall user dispatch: system calls are not counted\n";

    long allocations = -1, frees = -1, spinLocks = -1, systemCalls = -1;

    // The other thread is started and joined while the watch pauses (that is the watcher's
    // own business); what it does in between is not the watched thread's.
    {
        std::atomic<bool> go { false }, done { false };
        std::thread other ([&]
        {
            while (! go.load())
                std::this_thread::yield();

            auto made = std::make_unique<int> (1);
            made.reset();
            const juce::SpinLock spinLock;
            const juce::SpinLock::ScopedLockType taken (spinLock);
            sched_yield();
            done = true;
        });

        qvwatch::AudioThreadWatch watch;
        go = true;

        while (! done.load()) {}

        watch.pause();
        allocations = watch.getAllocations();
        frees = watch.getFrees();
        spinLocks = watch.getSpinLocksTaken();
        systemCalls = watch.getSystemCalls();
        other.join();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (spinLocks, 0);

    if (qvwatch::AudioThreadWatch::isCountingSystemCalls())
    {
        EXPECT_EQ (systemCalls, 0);
    }
}

// 10,000 blocks with notes starting, ending and being stolen, MPE expression, pitch bend and
// controllers allocate nothing and wait for no lock, while the message thread turns bound
// values, edits modulators and effects and publishes the preset again.
TEST_F (QVRealtimeContractTest, BlocksAllocateNothingAndWaitForNoLockWhileThePresetIsEdited)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    loadRealPreset();

    auto& group = *processor->getInstrument().groups[0];
    auto modulators = processor->getInstrument().modulatorsTree;
    const auto baseModulators = modulators.getNumChildren();

    // Enough blocks for every voice to be taken several times over; the edits, not the blocks,
    // are what this proves, so at least 500 of them are made whatever the machine's load.
    const auto counts = playWhileEditing (3000, [&] (int edit)
    {
        group.groupTree.setProperty (QVIdentifiers::volume, edit % 2 == 0 ? "-6" : "0", nullptr);
        group.groupEffectsTree.getChild (1).setProperty (QVIdentifiers::level, 0.25 + 0.5 * (edit % 2), nullptr);
        modulators.getChild (1).setProperty (QVIdentifiers::attack, 0.01 * (1 + edit % 3), nullptr);

        // A voice modulator comes and goes.
        if (edit % 7 == 0)
            modulators.appendChild (juce::ValueTree::fromXml ("<envelope scope='voice'><binding type='amp' level='group' parameter='VOLUME'/></envelope>"), nullptr);
        else if (edit % 7 == 3 && modulators.getNumChildren() > baseModulators)
            modulators.removeChild (modulators.getNumChildren() - 1, nullptr);

        if (edit % 5 == 0)
            processor->getSamplerSounds().compileSnapshot();
    }, fillMidi, {}, 500);

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_EQ (counts.spinWaits, 0);
    // Every voice was busy, so that notes also took voices from others.
    EXPECT_GE (counts.mostPlayers, QVMPESampler::numMpeVoices);
}

// Every value of every kind of modulator, global and voice, turned by the message thread
// while notes play: the audio thread takes the new values at its blocks' starts without
// allocating or waiting, and keeps playing them.
TEST_F (QVRealtimeContractTest, ModulatorValuesEditedWhilePlayingAllocateNothing)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    loadRealPreset();

    auto modulators = processor->getInstrument().modulatorsTree;
    ASSERT_EQ (modulators.getNumChildren(), 6);

    const char* const shapes[] { "sine", "square", "saw", "triangle" };

    const auto counts = playWhileEditing (3000, [&] (int edit)
    {
        auto cc = modulators.getChild (0);
        auto globalLfo = modulators.getChild (1);
        auto voiceLfo = modulators.getChild (2);
        auto envelope = modulators.getChild (3);
        auto pressure = modulators.getChild (4);
        auto random = modulators.getChild (5);
        const auto odd = edit % 2 == 1;

        cc.setProperty (QVIdentifiers::number, 1 + edit % 3, nullptr);
        cc.setProperty (QVIdentifiers::channel, odd ? "3" : "voice", nullptr);
        cc.setProperty (QVIdentifiers::modAmount, odd ? 0.5 : 1.0, nullptr);

        for (auto lfo : { globalLfo, voiceLfo })
        {
            lfo.setProperty (QVIdentifiers::shape, shapes[edit % 4], nullptr);
            lfo.setProperty (QVIdentifiers::frequency, 1 + edit % 13, nullptr);
            lfo.setProperty (QVIdentifiers::frequencyFormat, edit % 5 == 0 ? "musical_time" : "hz", nullptr);
            lfo.setProperty (QVIdentifiers::delayTime, 0.001 * (edit % 7), nullptr);
            lfo.setProperty (QVIdentifiers::modAmount, odd ? 0.3 : 0.9, nullptr);
        }

        envelope.setProperty (QVIdentifiers::attackCurve, -100 + edit % 200, nullptr);
        envelope.setProperty (QVIdentifiers::decay, 0.001 * (edit % 50), nullptr);
        envelope.setProperty (QVIdentifiers::sustain, 0.01 * (edit % 100), nullptr);
        envelope.setProperty (QVIdentifiers::release, 0.01 + 0.001 * (edit % 90), nullptr);

        pressure.setProperty (QVIdentifiers::risingSmoothingTime, edit % 40, nullptr);
        pressure.setProperty (QVIdentifiers::fallingSmoothingTime, edit % 30, nullptr);

        random.setProperty (QVIdentifiers::mode, odd ? "periodic" : "note_on", nullptr);
        random.setProperty (QVIdentifiers::frequency, 1 + edit % 200, nullptr);
        random.setProperty (QVIdentifiers::seed, edit % 9, nullptr);
        random.setProperty (QVIdentifiers::trigger, odd ? "attack" : "free", nullptr);

        modulators.getChild (edit % 6).setProperty (QVIdentifiers::enabled, edit % 4 != 0, nullptr);
    });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_EQ (counts.spinWaits, 0);
    EXPECT_GE (counts.mostPlayers, QVMPESampler::numMpeVoices);
}

// The arpeggiator playing the held notes while the message thread turns its every setting:
// the audio thread takes each edit whole at a block's start, without allocating or waiting.
TEST_F (QVRealtimeContractTest, ArpeggiatorSettingsEditedWhilePlayingAllocateNothing)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    loadRealPreset();

    auto arpeggiator = processor->getArpeggiator().getValueTree();
    ASSERT_TRUE (arpeggiator.isValid());
    arpeggiator.setProperty (QVIdentifiers::enabled, true, nullptr);

    const char* const orders[] { "up", "down", "up_down", "as_played", "random", "random_no_repeat" };

    const auto counts = playWhileEditing (2000, [&] (int edit)
    {
        arpeggiator.setProperty (QVIdentifiers::arpOrder, orders[edit % 6], nullptr);
        arpeggiator.setProperty (QVIdentifiers::arpOctaveMode, edit % 2 == 0 ? "replayPerOctave" : "interleaveByPitch", nullptr);
        arpeggiator.setProperty (QVIdentifiers::arpOctaveRange, 1 + edit % 4, nullptr);
        arpeggiator.setProperty (QVIdentifiers::arpStepCount, 1 + edit % 16, nullptr);
        arpeggiator.setProperty (QVIdentifiers::arpGateLength, 0.1 + 0.2 * (edit % 6), nullptr);
        arpeggiator.setProperty (QVIdentifiers::arpRateMultiplier, 1 + edit % 8, nullptr);
        arpeggiator.setProperty (QVIdentifiers::arpFollowGlobalTempo, edit % 3 != 0, nullptr);
        arpeggiator.setProperty (QVIdentifiers::arpOverrideBpm, 60 + edit % 200, nullptr);
        arpeggiator.setProperty (QVIdentifiers::enabled, edit % 10 != 0, nullptr);
    }, fillChordMidi);

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_EQ (counts.spinWaits, 0);
    EXPECT_GT (counts.mostPlayers, 0);
}

// Chords of more notes than there are voices, started and ended at once and held by the
// pedal, allocate nothing either (the record of the notes keeps them in storage of its own),
// nor does a host automating parameters from its audio thread meanwhile.
TEST_F (QVRealtimeContractTest, ChordsAndHostAutomationAllocateNothing)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    loadRealPreset();

    auto& group = *processor->getInstrument().groups[0];
    auto* automated = processor->getParameters()[2];

    const auto counts = playWhileEditing (2000, [&] (int edit)
    {
        group.groupTree.setProperty (QVIdentifiers::volume, edit % 2 == 0 ? "-6" : "0", nullptr);
    }, fillChordMidi, [&] (int block)
    {
        automated->setValueNotifyingHost ((float) (block % 100) / 100.0f);
    });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_EQ (counts.spinWaits, 0);
    EXPECT_GE (counts.mostPlayers, QVMPESampler::numMpeVoices);
}

// Every binding of every modulator, global and voice, retargeted, given new translation
// points and ranges and another behaviour while notes sound: the audio thread takes each
// binding whole at a block's start, without allocating or waiting, and plays the last edit.
TEST_F (QVRealtimeContractTest, BindingEditsWhilePlayingAllocateNothing)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    loadRealPreset();

    auto modulators = processor->getInstrument().modulatorsTree;
    ASSERT_EQ (modulators.getNumChildren(), 6);

    const char* const behaviours[] { "add", "multiply", "modulate", "replace" };
    const char* const levels[] { "LEVEL", "FX_WET_LEVEL" };

    const auto counts = playWhileEditing (3000, [&] (int edit)
    {
        for (auto modulator : modulators)
        {
            for (auto binding : modulator)
            {
                binding.setProperty (QVIdentifiers::modBehavior, behaviours[edit % 4], nullptr);

                if (edit % 3 == 0)
                {
                    binding.setProperty (QVIdentifiers::translation, "table", nullptr);
                    binding.setProperty (QVIdentifiers::translationTable,
                                         "0,0;0." + juce::String (1 + edit % 9) + "," + juce::String (0.1 * (edit % 10)) + ";1,1", nullptr);
                }
                else
                {
                    binding.setProperty (QVIdentifiers::translation, "linear", nullptr);
                    binding.setProperty (QVIdentifiers::translationOutputMin, -0.01 * (edit % 7), nullptr);
                    binding.setProperty (QVIdentifiers::translationOutputMax, 0.5 + 0.01 * (edit % 50), nullptr);
                }
            }
        }

        // The global controller's binding moves between two parameters of its effect.
        modulators.getChild (0).getChild (0).setProperty (QVIdentifiers::parameter, levels[edit % 2], nullptr);
    });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_EQ (counts.spinWaits, 0);
    EXPECT_GE (counts.mostPlayers, QVMPESampler::numMpeVoices);

    // The next block plays the binding as it was edited last: its parameter, behaviour and
    // translation (a fixed value of 0.25).
    auto binding = modulators.getChild (0).getChild (0);
    binding.setProperty (QVIdentifiers::parameter, "FX_WET_LEVEL", nullptr);
    binding.setProperty (QVIdentifiers::modBehavior, "multiply", nullptr);
    binding.setProperty (QVIdentifiers::translation, "fixed_value", nullptr);
    binding.setProperty (QVIdentifiers::translationValue, 0.25, nullptr);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    processor->processBlock (buffer, none);

    const auto& data = processor->getSampler().getModulationData();
    ASSERT_NE (data, nullptr);
    ASSERT_GT (data->getFramesUsed(), 0);
    ASSERT_GT (data->getFrame (0)->getNumOutputs(), 0);

    const auto& output = data->getFrame (0)->getOutput (0);
    EXPECT_EQ (output.parameter, QVBinding::getParameterCode ("FX_WET_LEVEL"));
    EXPECT_EQ (output.behaviour, (int) QVModulationOutput::multiply);
    EXPECT_EQ (output.value, 0.25);
}

// Global modulators added and removed, the set rebuilt and emptied while notes sound: the
// message thread makes each new set and the audio thread takes it at a block's start,
// without allocating or waiting for the rebuild.
TEST_F (QVRealtimeContractTest, GlobalModulatorsRebuiltWhilePlayingAllocateNothing)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    loadRealPreset();

    auto& sampler = processor->getSampler();
    auto modulators = processor->getInstrument().modulatorsTree;
    const auto baseModulators = modulators.getNumChildren();

    const auto counts = playWhileEditing (3000, [&] (int edit)
    {
        switch (edit % 4)
        {
            case 0:
                modulators.appendChild (juce::ValueTree::fromXml ("<lfo frequency='3' shape='square'>"
                                                                  "<binding type='effect' level='instrument' effectIndex='0' parameter='LEVEL' modBehavior='multiply'/>"
                                                                  "<binding type='amp' level='group' parameter='VOLUME' modBehavior='add'/></lfo>"), nullptr);
                break;

            case 2:
                if (modulators.getNumChildren() > baseModulators)
                    modulators.removeChild (modulators.getNumChildren() - 1, nullptr);
                break;

            case 3:
                if (edit % 8 == 3)
                {
                    sampler.removeGlobalModulators();
                    return;
                }
                break;

            default:
                break;
        }

        sampler.rebuildEffectsAndModulators();
    });

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_EQ (counts.spinWaits, 0);
    EXPECT_GE (counts.mostPlayers, QVMPESampler::numMpeVoices);

    // The last rebuild is what the next block plays: the preset's two global modulators and
    // one more, whose bindings write their outputs.
    while (modulators.getNumChildren() > baseModulators)
        modulators.removeChild (modulators.getNumChildren() - 1, nullptr);

    modulators.appendChild (juce::ValueTree::fromXml ("<lfo><binding type='amp' level='group' parameter='VOLUME'/></lfo>"), nullptr);
    sampler.rebuildEffectsAndModulators();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    processor->processBlock (buffer, none);

    EXPECT_EQ (sampler.getGlobalModulators().getNumModulators(), 3);
    ASSERT_NE (sampler.getModulationData(), nullptr);
    EXPECT_EQ (sampler.getModulationData()->getOutputsPerFrame(), 3);
    EXPECT_EQ (sampler.getModulationData()->getFrame (0)->getNumOutputs(), 3);

    expectEveryReplacedStateFreedAfterSilence();
}

// Zones and groups deleted and added again, modulators and effects edited and the preset
// republished while notes sound: no block crashes or touches what the message thread freed
// (the address sanitizer watches), and once the notes are over every replaced state is
// freed, on the message thread.
TEST_F (QVRealtimeContractTest, DeletingZonesAndGroupsWhileTheyPlayIsSafe)
{
    loadRealPreset();

    auto& instrument = processor->getInstrument();
    auto groups = instrument.groupsTree;
    auto modulators = instrument.modulatorsTree;
    const auto spareGroup = groups.getChild (1).createCopy();
    const auto spareZone = groups.getChild (0).getChildWithName (QVIdentifiers::sample).createCopy();

    playWhileEditing (3000, [&] (int edit)
    {
        auto first = groups.getChild (0);

        switch (edit % 6)
        {
            case 0:  first.removeChild (first.getChildWithName (QVIdentifiers::sample), nullptr); break;
            case 1:  first.appendChild (spareZone.createCopy(), nullptr); break;
            case 2:  if (groups.getNumChildren() > 1) groups.removeChild (1, nullptr); break;
            case 3:  groups.appendChild (spareGroup.createCopy(), nullptr); break;
            case 4:  modulators.getChild (2).setProperty (QVIdentifiers::scope, edit % 12 == 4 ? "global" : "voice", nullptr); break;
            default: first.getChildWithName (QVIdentifiers::effects).getChild (0).setProperty (QVIdentifiers::frequency, 500 + edit % 1000, nullptr); break;
        }

        processor->getSamplerSounds().compileSnapshot();
    });

    // Whether a note sounded at the end of some block depends on how the edits fell between
    // the blocks (a zone or group removed ends its notes at once). After the storm the
    // instrument still plays: with its second group back, a note starts its oscillators.
    if (groups.getNumChildren() < 2)
        groups.appendChild (spareGroup.createCopy(), nullptr);

    processor->getSamplerSounds().compileSnapshot();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    EXPECT_TRUE (qvtest::pumpUntil ([&]
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100), 0);
        processor->processBlock (buffer, midi);
        const auto& statistics = processor->getStatistics();
        return statistics.wavePlayersInUse.load() + statistics.oscillatorPlayersInUse.load() > 0;
    }, 20000)) << "no note sounds after the edits";

    expectEveryReplacedStateFreedAfterSilence();
}

// The preset reloaded and unloaded, and bindings retargeted, added and removed, while notes
// sound: no block crashes or reads what a load or an unload freed, and once the notes are
// over every replaced state is freed on the message thread.
TEST_F (QVRealtimeContractTest, ReloadsUnloadsAndBindingEditsWhilePlayingAreSafe)
{
    loadRealPreset();

    int reloads = 0, unloads = 0;

    const auto counts = playWhileEditing (6000, [&] (int edit)
    {
        auto modulators = processor->getInstrument().modulatorsTree;

        switch (edit % 8)
        {
            case 4:
            case 7:
                // The audio thread keeps playing while the load runs.
                if (open (presetFile).loaded && waitForLoad())
                    ++reloads;
                break;

            case 3:
                fileManager.unloadCurrentPreset (true, true);
                ++unloads;
                break;

            default:
                if (modulators.getNumChildren() >= 3)
                {
                    auto envelope = modulators.getChild (1);
                    auto binding = envelope.getChild (0);

                    if (edit % 8 == 0)
                        binding.setProperty (QVIdentifiers::effectIndex, edit % 16 == 0 ? 1 : 0, nullptr);
                    else if (edit % 8 == 1)
                        envelope.appendChild (juce::ValueTree::fromXml ("<binding type='amp' level='group' parameter='VOLUME'/>"), nullptr);
                    else if (edit % 8 == 2 && envelope.getNumChildren() > 1)
                        envelope.removeChild (envelope.getNumChildren() - 1, nullptr);
                    else
                        modulators.getChild (0).getChild (0).setProperty (QVIdentifiers::level, edit % 16 < 8 ? "instrument" : "group", nullptr);
                }

                processor->getSamplerSounds().compileSnapshot();
                break;
        }
    }, fillMidi, {}, 24);

    EXPECT_GT (counts.mostPlayers, 0);
    EXPECT_GT (reloads, 0);
    EXPECT_GT (unloads, 0);

    expectEveryReplacedStateFreedAfterSilence();
}

//==============================================================================
namespace
{
    // A preset read straight into the model, on an engine prepared for 48 kHz and 256-sample
    // blocks, and the watch's findings as one line for a failure message.
    void loadTree (QVAudioProcessor& processor, const juce::String& xml)
    {
        processor.getPresetTree() = juce::ValueTree::fromXml (xml);
        processor.getInstrument().loadFromValueTree (processor.getPresetTree());
        processor.prepareToPlay (sampleRate, blockSize);
        processor.getSamplerSounds().compileSnapshot();
    }

    template <typename Counts>
    std::string describe (const Counts& counts)
    {
        return "allocations " + std::to_string (counts.allocations) + ", frees " + std::to_string (counts.frees)
             + ", lock waits " + std::to_string (counts.lockWaits) + ", spin locks " + std::to_string (counts.spinLocks)
             + ", spin waits " + std::to_string (counts.spinWaits) + ", system calls " + std::to_string (counts.systemCalls);
    }

    // Oscillator zones on every key in a group with these effects, and the same effects on
    // the main bus.
    juce::String effectPreset (const juce::String& effects)
    {
        return "<Quorvantelisk><effects>" + effects + "</effects><groups><group><effects>" + effects + "</effects>"
               "<oscillator waveform=\"saw\" release=\"0.05\"/><oscillator waveform=\"sine\" tuning=\"7\" release=\"0.2\"/>"
               "</group></groups></Quorvantelisk>";
    }
}

// Every effect type on a group and on the main bus, through note starts (voices stolen, each
// player's chain taken up by a new note) and steady blocks: the audio thread allocates and
// frees nothing, waits for no lock, takes no spin lock and spins for nothing, and makes no
// system call.
TEST_F (QVRealtimeContractTest, EveryEffectTypeStartsNotesAndPlaysWithinTheContract)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    const auto countingSystemCalls = qvwatch::AudioThreadWatch::isCountingSystemCalls();

    auto cases = qvtest::everyEffectType();
    const auto response = qvtest::writeConvolutionResponse (folder / "room.wav");
    cases.push_back ({ "convolution", "<effect type=\"convolution\" mix=\"0.8\" irFile=\"" + response.getFullPathName() + "\"/>" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadTree (*processor, effectPreset (c.effects));

        const auto counts = playWhileEditing (400, [] (int) {});
        const auto clean = counts.allocations == 0 && counts.frees == 0 && counts.lockWaits == 0 && counts.spinLocks == 0
                           && counts.spinWaits == 0 && (! countingSystemCalls || counts.systemCalls == 0);

        EXPECT_TRUE (clean) << describe (counts);
        EXPECT_GT (counts.mostOscillatorPlayers, 0);
    }
}

// A host that sends longer blocks than it prepared the engine for: they play in pieces of the
// prepared size, with nothing allocated, and sound as those pieces sent as blocks would.
TEST_F (QVRealtimeContractTest, BlocksLongerThanPreparedPlayInPiecesWithoutAllocating)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    const auto preset = effectPreset (R"(<effect type="delay" delayTime="0.02"/><effect type="reverb" wetLevel="0.3"/>)");

    // The same notes through blocks of these sizes, 8000 samples in all.
    const auto render = [&] (QVAudioProcessor& player, std::vector<int> sizes, qvwatch::AudioThreadWatch* watch)
    {
        juce::AudioBuffer<float> all (2, 8000), buffer (2, 1000);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        for (int start = 0, i = 0; start < all.getNumSamples(); start += sizes[(size_t) i], i = (i + 1) % (int) sizes.size())
        {
            const auto size = sizes[(size_t) i];
            midi.clear();

            for (int note = 0; note < 4; ++note)
                if (const auto at = note * 1500 + 100; at >= start && at < start + size)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + 3 * note, (juce::uint8) 100), at - start);

            buffer.setSize (2, size, false, false, true);

            if (watch != nullptr)
                watch->resume();

            buffer.clear();
            player.processBlock (buffer, midi);

            if (watch != nullptr)
                watch->pause();

            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, start, buffer, ch, 0, size);
        }

        return all;
    };

    loadTree (*processor, preset);

    auto reference = std::make_unique<QVAudioProcessor>();
    loadTree (*reference, preset);
    const auto expected = render (*reference, { 256, 256, 256, 232 }, nullptr);

    qvwatch::AudioThreadWatch watch;
    watch.pause();
    const auto longBlocks = render (*processor, { 1000 }, &watch);

    EXPECT_EQ (watch.getAllocations(), 0);
    EXPECT_EQ (watch.getFrees(), 0);
    EXPECT_EQ (watch.getLockWaits(), 0);

    float difference = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            difference = juce::jmax (difference, std::abs (expected.getSample (ch, i) - longBlocks.getSample (ch, i)));

    EXPECT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.01f);
    EXPECT_LT (difference, 1.0e-6f);
}

// Pools larger than before (one note starting 300 wave players and 150 oscillator players),
// sequences writing more MIDI into a block than its buffer holds, and the on-screen
// keyboard played from the message thread meanwhile: nothing is allocated, nothing waits.
TEST_F (QVRealtimeContractTest, LargePoolsSequenceFloodsAndTheKeyboardStayWithinTheContract)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    const auto wav = qvtest::writeSineWav (folder / "short.wav", 330.0, 0.3);

    juce::String zones;

    for (int i = 0; i < 300; ++i)
        zones << "<sample path=\"" << wav.getFullPathName() << "\" loNote=\"60\" hiNote=\"60\" rootNote=\"60\" playbackMode=\"memory\" tuning=\""
              << (i % 12) << "\"/>";

    for (int i = 0; i < 150; ++i)
        zones << "<oscillator waveform=\"sine\" loNote=\"60\" hiNote=\"60\" tuning=\"" << (i % 24) << "\" release=\"0.02\"/>";

    // 120 notes at every step of a sequence at 10,000 steps per beat: far more MIDI in a
    // block than its buffer holds (on keys that no zone plays).
    juce::String flood ("<noteSequences><sequence rate=\"10000\" length=\"4\">");

    for (int i = 0; i < 120; ++i)
        flood << "<note note=\"" << (i < 60 ? i : i + 8) << "\" position=\"" << (i % 4) << "\"/>";

    flood << "</sequence></noteSequences><midi><note note=\"100\" eventType=\"note_on\" swallowNotes=\"1\">"
             "<binding level=\"instrument\" type=\"note_sequence\" seqIndex=\"0\" seqLoopMode=\"forward\"/></note></midi>";

    processor->setEngineSettings (400, 200, false, ramMode, 44000, 44000);
    presetFile = writePreset ("big.qvpreset", "<Quorvantelisk><groups><group>" + zones + "</group></groups>" + flood + "</Quorvantelisk>");
    ASSERT_TRUE (open (presetFile).loaded);
    ASSERT_TRUE (waitForLoad());
    processor->prepareToPlay (sampleRate, blockSize);
    processor->getSamplerSounds().compileSnapshot();

    auto& keyboard = processor->getKeyboardState();

    const auto counts = playWhileEditing (300, [&] (int edit)
    {
        if (edit % 2 == 0)
            keyboard.noteOn (1, 72 + edit % 12, 0.7f);
        else
            keyboard.noteOff (1, 72 + (edit - 1) % 12, 0.0f);
    }, [] (juce::MidiBuffer& midi, int n)
    {
        midi.clear();

        if (n % 40 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        if (n % 40 == 20)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        if (n == 10)
            midi.addEvent (juce::MidiMessage::noteOn (1, 100, (juce::uint8) 100), 0);
    });

    EXPECT_EQ (counts.allocations, 0) << describe (counts);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_EQ (counts.spinWaits, 0);
    EXPECT_GE (counts.mostPlayers, 300);
    EXPECT_GE (counts.mostOscillatorPlayers, 150);
}

// Sequences started and stopped from controls on the message thread while notes start and
// stop them on the audio thread: the audio thread takes the message thread's requests at its
// blocks' starts and never waits for it.
TEST_F (QVRealtimeContractTest, SequencesStartedFromBothThreadsStayWithinTheContract)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());

    loadTree (*processor, R"(<Quorvantelisk>
        <groups><group><oscillator waveform="saw" release="0.02"/></group></groups>
        <noteSequences>
          <sequence rate="8" length="4"><note note="60" position="0"/><note note="64" position="1"/><note note="67" position="2" length="2"/></sequence>
          <sequence rate="3" length="3"><note note="50" position="0" length="3"/></sequence>
        </noteSequences>
        <midi><note note="40-59" eventType="any" swallowNotes="1">
          <binding level="instrument" type="note_sequence" seqIndex="0" seqTransposeWithRootNote="48" seqLoopMode="reverse"/>
        </note></midi>
    </Quorvantelisk>)");

    auto sequences = processor->getInstrument().noteSequencesTree;
    auto& instrument = processor->getInstrument();

    const auto counts = playWhileEditing (2000, [&] (int edit)
    {
        auto element = juce::ValueTree::fromXml ("<binding level=\"instrument\" type=\"note_sequence\" seqIndex=\""
                                                 + juce::String (edit % 2) + "\" seqTriggerBehavior=\""
                                                 + (edit % 3 == 0 ? "off" : "on") + "\" seqPlayerIdentifier=\"pad"
                                                 + juce::String (edit % 5) + "\"/>");
        QVBinding binding (instrument);
        binding.setValueTree (element);
        instrument.applyBinding (binding, 1.0, QVInstrument::eventControlValue, 0, 0, 0.0f, 1.0f, -1);

        if (edit % 7 == 0)
            sequences.getChild (edit % 2).getChild (0).setProperty (QVIdentifiers::note, 48 + edit % 12, nullptr);

        if (edit % 11 == 0)
            sequences.getChild (0).setProperty (QVIdentifiers::rate, 4 + edit % 8, nullptr);

        instrument.drainBindingWrites();
    }, [] (juce::MidiBuffer& midi, int n)
    {
        midi.clear();
        const auto note = 40 + (n * 5) % 20;

        if (n % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1 + n % 2, note, (juce::uint8) 90), n % 200);

        if (n % 3 == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1 + (n - 2) % 2, 40 + ((n - 2) * 5) % 20), 100);
    });

    EXPECT_EQ (counts.allocations, 0) << describe (counts);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_EQ (counts.spinLocks, 0);
    EXPECT_EQ (counts.spinWaits, 0);
    EXPECT_GT (counts.mostOscillatorPlayers, 0);
}

// Convolutions on groups and on the main bus while notes start, end and are stolen, and the
// message thread swaps their responses and turns their mix: every note's convolution plays
// from its first block on a stream made ahead, the long tail on the bus is handed to its
// threads or done when due, and the audio thread allocates nothing and waits for no lock.
TEST_F (QVRealtimeContractTest, ConvolutionsAllocateNothingAndWaitForNoLockWhileTheirResponsesChange)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());

    // Two short rooms for the groups, a long hall (with a background stage) for the bus.
    const auto writeResponse = [this] (const juce::String& name, int length, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> samples (2, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                samples.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-5.0f * (float) i / (float) length));

        auto file = folder / name;
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, length);
        return file.getFullPathName();
    };

    const auto roomA = writeResponse ("roomA.wav", 4800, 1);
    const auto roomB = writeResponse ("roomB.wav", 9000, 2);
    const auto hall = writeResponse ("hall.wav", 72000, 3);
    const auto wav = qvtest::writeSineWav (folder / "long.wav", 220.0, 3.0);

    presetFile = writePreset ("convolution.qvpreset",
        "<Quorvantelisk><effects><effect type='convolution' irFile='" + hall + "' mix='0.3'/></effects><groups>"
        "<group><effects><effect type='convolution' irFile='" + roomA + "' mix='0.8'/></effects>"
        "<sample path='" + wav.getFullPathName() + "' loNote='0' hiNote='127' rootNote='69'/></group>"
        "<group><effects><effect type='gain'/><effect type='convolution' irFile='" + roomB + "' mix='0.5'/></effects>"
        "<oscillator waveform='saw' release='0.05'/></group>"
        "</groups></Quorvantelisk>");
    ASSERT_TRUE (open (presetFile).loaded);
    ASSERT_TRUE (waitForLoad());
    processor->prepareToPlay (sampleRate, blockSize);
    processor->getSamplerSounds().compileSnapshot();

    auto first = processor->getInstrument().groups[0]->groupEffectsTree.getChild (0);
    auto second = processor->getInstrument().groups[1]->groupEffectsTree.getChild (1);

    // Per-voice convolutions are slow blocks in a debug build; what matters is that each
    // response is replaced several times while they play, so the edits set the length.
    const auto counts = playWhileEditing (300, [&] (int edit)
    {
        first.setProperty (QVIdentifiers::mix, 0.2 + 0.1 * (edit % 7), nullptr);

        if (edit % 9 == 0)
            first.setProperty (QVIdentifiers::irFile, edit % 18 == 0 ? roomB : roomA, nullptr);

        if (edit % 13 == 0)
            second.setProperty (QVIdentifiers::irFile, edit % 26 == 0 ? roomA : roomB, nullptr);
    }, fillMidi, {}, 53);

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_GE (counts.mostPlayers, QVMPESampler::numMpeVoices);

    expectEveryReplacedStateFreedAfterSilence();
}

// Zones streamed from disk under held notes and new ones, in a group whose convolution is
// long enough for its tail to go to the tail threads: while zones stream the streaming thread
// looks for refills by itself, so the audio thread asks for them without a system call (and
// hands tails over without one). Only a request after a quiet spell, when the streaming
// thread sleeps, wakes it: one system call at most.
TEST_F (QVRealtimeContractTest, StreamedZonesAndGroupConvolutionTailsPlayWithoutASystemCall)
{
    ASSERT_TRUE (qvwatch::AudioThreadWatch::isCounting());
    const auto countingSystemCalls = qvwatch::AudioThreadWatch::isCountingSystemCalls();

    // A hall of 1.5 s: its tail is computed in the background stage.
    juce::Random random (5);
    juce::AudioBuffer<float> hall (2, 72000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < hall.getNumSamples(); ++i)
            hall.setSample (ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-4.0f * (float) i / (float) hall.getNumSamples()));

    const auto hallFile = folder / "hall.wav";
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (hallFile.createOutputStream().release(), sampleRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (hall, 0, hall.getNumSamples());
    }

    // Six seconds of audio: far longer than a zone's preload, so every note streams.
    processor->setEngineSettings (100, 32, false, diskStreamingMode, 16384, 16384);
    const auto wav = qvtest::writeSineWav (folder / "long.wav", 220.0, 6.0);
    presetFile = writePreset ("streamed.qvpreset",
        "<Quorvantelisk><groups>"
        "<group><effects><effect type='convolution' irFile='" + hallFile.getFullPathName() + "' mix='0.4'/></effects>"
        "<sample path='" + wav.getFullPathName() + "' loNote='0' hiNote='127' rootNote='69' release='0.3'/></group>"
        "</groups></Quorvantelisk>");
    ASSERT_TRUE (open (presetFile).loaded);
    ASSERT_TRUE (waitForLoad());
    processor->prepareToPlay (sampleRate, blockSize);
    processor->getSamplerSounds().compileSnapshot();

    auto& sampler = processor->getSampler();
    ASSERT_EQ (sampler.sampleEngineMode.load(), (int) diskStreamingMode);

    // The preset convolves nowhere else: every tail job comes from the group's convolution.
    const juce::SharedResourcePointer<QVConvolutionTailThreads> tailThreads;
    ASSERT_GT (tailThreads->getNumThreads(), 0);
    const auto tailJobsBefore = tailThreads->getJobsRunOnTailThreads();

    const auto asleepBefore = sampler.getStreamingThread()->getTimesAsleep();
    const auto counts = playWhileEditing (2000, [] (int) {});
    const auto quietSpells = (long) (sampler.getStreamingThread()->getTimesAsleep() - asleepBefore);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.lockWaits, 0);
    EXPECT_GE (counts.mostPlayers, QVMPESampler::numMpeVoices);

    // The tails were computed on the tail threads, not only by the audio thread when due.
    EXPECT_GT (tailThreads->getJobsRunOnTailThreads() - tailJobsBefore, 0u);

    // None while the zones stream. A loaded machine can stop this test's audio thread for
    // longer than the streaming thread waits before it sleeps: each such spell costs the next
    // request one wake, and nothing else may.
    if (countingSystemCalls)
    {
        EXPECT_LE (counts.systemCalls, quietSpells + 1) << quietSpells << " quiet spells";
    }

    // Quiet until the streaming thread sleeps; then one note.
    sampler.turnOffAllVoices (false);
    const auto& streaming = *sampler.getStreamingThread();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    qvtest::pumpUntil ([&]
    {
        processor->processBlock (buffer, midi);
        return streaming.isSleeping();
    });

    ASSERT_TRUE (streaming.isSleeping());
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    long wakes = -1;

    std::thread audio ([&]
    {
        qvwatch::AudioThreadWatch watch;
        processor->processBlock (buffer, midi);
        watch.pause();
        wakes = watch.getSystemCalls();
    });

    audio.join();

    if (countingSystemCalls)
    {
        EXPECT_LE (wakes, 1);
    }
}
