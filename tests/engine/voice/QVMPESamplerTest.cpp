/*
 * Exercises the sampler through a fixture that loads instruments from XML, runs blocks through the
 * processor and reads back the sampler's buses, chains, counters and held notes. Tests that need
 * sounding notes call prepareToPlay, then playNote, then count what the MPE instrument still
 * holds. The routing tests bypass the voices and fill the bus buffers by hand. Two tests run a
 * block on a thread of its own, since their outcome depends on which thread holds a lock or counts
 * as the message thread. Results that arrive through the message loop are awaited with
 * qvtest::pumpUntil.
 */
#include "plugin/QVAudioProcessor.h"
#include "model/QVAudioBusSetting.h"
#include "model/QVInstrumentTestHelpers.h"
#include "QVMessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace
{
    class QVMPESamplerTest : public qvtest::InstrumentFixture
    {
    protected:
        // Fills a bus with a constant level in both channels, as rendering voices would.
        void fillBus (int bus, float level, int numSamples = 256)
        {
            auto& buffer = sampler.getBuses()[bus]->buffer;
            buffer.setSize (2, numSamples);
            buffer.clear();

            // getWritePointer also takes away the mark that clear() leaves on a JUCE buffer. With
            // the mark still set, JUCE's mixing calls would skip the buffer as silent.
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), level, numSamples);
        }

        // Separate levels for left and right, so that swapped or merged channels show up in the
        // result.
        static juce::AudioBuffer<float> stereo (float left, float right, int numSamples = 64)
        {
            juce::AudioBuffer<float> buffer (2, numSamples);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, numSamples);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, numSamples);
            return buffer;
        }

        // The IDs come in pool order, so comparing them with a list checks numbering and order
        // together.
        juce::Array<int> playerIds() const
        {
            juce::Array<int> ids;

            for (auto* player : sampler.getWavePlayers())
                ids.add (player->id);

            return ids;
        }

        // The notes the synthesiser holds: a voice turned off releases its note.
        int heldNotes()  { return sampler.getMPEInstrument().getNumPlayingNotes(); }

        // Renders one block of 256 samples with a note-on at its first sample. No note-off is ever
        // sent, so the note stays held until something ends it. The callers prepare the processor
        // for 256 samples first; another block size there should be matched here.
        void playNote (int note)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            processor->processBlock (buffer, midi);
        }
    };

    // Collects controller reports as channel, controller, value and ignores notes. onMessageThread
    // is overwritten by every report, so it tells only where the latest one was delivered.
    struct ControllerListener : QVMPESampler::Listener
    {
        void midiNoteOnReceived (int, int, float) override {}
        void midiNoteOffReceived (int, int, float) override {}
        void midiControllerLearned (int channel, int controller, int value) override
        {
            received.push_back ({ channel, controller, value });
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        }

        std::vector<std::array<int, 3>> received;
        bool onMessageThread = false;
    };
}

TEST_F (QVMPESamplerTest, IsBuiltWithItsVoicesPoolsBusesAndTables)
{
    EXPECT_EQ (sampler.getNumVoices(), 15);
    EXPECT_TRUE (sampler.isVoiceStealingEnabled());
    EXPECT_EQ (sampler.getControllerVoices().size(), 4);
    EXPECT_FALSE (sampler.getContinuousVoice().isActive());
    EXPECT_EQ (sampler.getBuses().size(), 17);
    EXPECT_EQ (sampler.getBusChain (0).getGroupIndex(), -1);

    ASSERT_EQ (sampler.getWavePlayers().size(), 100);
    // IDs count from 1 while pool indexes count from 0, so the last of 100 players has index 99
    // and ID 100.
    EXPECT_EQ (sampler.getWavePlayers()[0]->id, 1);
    EXPECT_EQ (sampler.getWavePlayers()[99]->id, 100);
    EXPECT_EQ (sampler.getOscillatorPlayers().size(), 32);

    for (auto* player : sampler.getWavePlayers())
    {
        EXPECT_EQ (player->note, -1);
        EXPECT_EQ (player->getZone(), nullptr);
    }

    EXPECT_EQ (sampler.lastNoteNumber, -1);
    EXPECT_EQ (sampler.playerStartCounter, 0);
    EXPECT_EQ (sampler.ccValues[64], 0);
    EXPECT_FALSE (sampler.disableGlobalEffects.load());
    EXPECT_FALSE (sampler.disableVoiceLevelEffects.load());
    EXPECT_TRUE (sampler.getStreamingThread()->isRunning());

    for (int length : { 0, 1, 50, 99 })
        for (int cell : { 0, 13, 27 })
            EXPECT_EQ (sampler.getSequenceCounter (length, cell).length, length);
}

TEST_F (QVMPESamplerTest, BuildsTheSharedWavetables)
{
    const auto pi = juce::MathConstants<float>::pi;

    const auto& sine = sampler.getSineTable();
    // One cycle is 1024 samples, and the 1025th repeats the first, so interpolation after sample
    // 1023 needs no wrap. Sample 256 is a quarter cycle, the sine's peak. The closing sample must
    // equal the first exactly; sin(2 pi) worked out in floats would be slightly off zero.
    ASSERT_EQ (sine.getNumSamples(), 1025);
    EXPECT_EQ (sine.getSample (0, 0), 0.0f);
    EXPECT_NEAR (sine.getSample (0, 256), 1.0f, 1.0e-6f);
    EXPECT_EQ (sine.getSample (0, 1024), sine.getSample (0, 0));

    ASSERT_EQ (sampler.getSawTables().size(), 9);

    for (int level = 0; level < 9; ++level)
    {
        // Every level halves the cycle: 1024, 512 and so on to 1024 >> 8 = 4, each with one
        // closing sample. The last table therefore has 5 samples, as checked after the loop.
        const auto length = 1024 >> level;
        const auto& saw = *sampler.getSawTables()[level];
        const auto& square = *sampler.getSquareTables()[level];
        const auto& triangle = *sampler.getTriangleTables()[level];

        ASSERT_EQ (saw.getNumSamples(), length + 1);
        EXPECT_FLOAT_EQ (saw.getSample (0, 0), pi / 2.0f);
        // The 0.8 is set by the shortest table. A straight fall from pi/2 to -pi/2 over 4 samples
        // has steps of pi/4, so its last sample lies 0.785 above the bottom; longer tables come
        // closer. The bottom itself is not reached, because the closing sample jumps back to the
        // top.
        EXPECT_LT (saw.getSample (0, length - 1), -pi / 2.0f + 0.8f);
        EXPECT_GT (saw.getSample (0, length - 1), -pi / 2.0f);
        EXPECT_EQ (saw.getSample (0, length), saw.getSample (0, 0));

        // The step lies exactly at half the cycle: for 1024 samples, 511 is the last high one and
        // 512 the first low one; for 4 samples, 1 and 2.
        EXPECT_EQ (square.getSample (0, length / 2 - 1), 1.0f);
        EXPECT_EQ (square.getSample (0, length / 2), -1.0f);
        EXPECT_EQ (square.getSample (0, length), 1.0f);

        EXPECT_FLOAT_EQ (triangle.getSample (0, 0), -1.0f);
        EXPECT_FLOAT_EQ (triangle.getSample (0, length / 2), 1.0f);
        EXPECT_EQ (triangle.getSample (0, length), -1.0f);
    }

    EXPECT_EQ (sampler.getSawTables()[8]->getNumSamples(), 5);
}

TEST_F (QVMPESamplerTest, ResizingAPoolTurnsTheVoicesOffAndRenumbersNothing)
{
    processor->prepareToPlay (48000.0, 256);
    playNote (60);
    ASSERT_EQ (heldNotes(), 1);

    // The pool already has 100 players, so this asks for no change and the note must survive it.
    sampler.setMaxVoices (100);
    EXPECT_EQ (heldNotes(), 1);

    sampler.setMaxVoices (10);
    EXPECT_EQ (heldNotes(), 0);
    EXPECT_EQ (sampler.maxVoices, 10);

    juce::Array<int> expected;

    for (int id = 1; id <= 10; ++id)
        expected.add (id);

    // Shrinking drops players from the end and growing adds the next numbers there: 1 to 10 stay
    // as they were, then 11 and 12 follow.
    EXPECT_EQ (playerIds(), expected);

    sampler.setMaxVoices (12);
    expected.add (11);
    expected.add (12);
    EXPECT_EQ (playerIds(), expected);
    // No prepareToPlay comes after the growth, so a new player must be given the current rate when
    // it is made.
    EXPECT_EQ (sampler.getWavePlayers()[11]->sampleRate, 48000.0);

    playNote (62);
    sampler.setMaxOscillatorVoices (3);
    EXPECT_EQ (heldNotes(), 0);
    ASSERT_EQ (sampler.getOscillatorPlayers().size(), 3);
    EXPECT_EQ (sampler.getOscillatorPlayers()[2]->id, 3);
}

TEST_F (QVMPESamplerTest, EffectsWhenNotInUseReachEveryChain)
{
    load (R"(<Quorvantelisk><groups><group><effects><effect type="gain"/></effects></group></groups></Quorvantelisk>)");
    sampler.setDisableEffectsWhenNotInUse (true);

    for (int bus = 0; bus < QVMPESampler::numBuses; ++bus)
        EXPECT_TRUE (sampler.getBusChain (bus).getDisableWhenNotInUse());

    // The players' chains for the group's effects: wave players first, then oscillator players.
    auto& chains = sampler.getChains();
    // The single group with an effect is group 0. Slots number both pools in one row, so with 100
    // wave players slot 42 is a wave player and slot 107 the eighth oscillator player. The first
    // index past the last slot has no chain and gives null.
    ASSERT_NE (chains.getPlayerChain (0, 42), nullptr);
    EXPECT_TRUE (chains.getPlayerChain (0, 42)->getDisableWhenNotInUse());
    EXPECT_TRUE (chains.getPlayerChain (0, sampler.getWavePlayers().size() + 7)->getDisableWhenNotInUse());
    EXPECT_EQ (chains.getPlayerChain (0, sampler.getNumPlayerSlots()), nullptr);

    sampler.setDisableEffectsWhenNotInUse (false);
    EXPECT_FALSE (sampler.getBusChain (16).getDisableWhenNotInUse());
    EXPECT_FALSE (sampler.getChains().getPlayerChain (0, 42)->getDisableWhenNotInUse());
}

TEST_F (QVMPESamplerTest, AChangeOfPlaybackModeTurnsTheVoicesOff)
{
    processor->prepareToPlay (48000.0, 256);
    playNote (60);

    // Disk streaming is already the mode in force, so the call reports no change and leaves the
    // note sounding.
    EXPECT_FALSE (sampler.setSampleEngineMode (diskStreamingMode));
    EXPECT_EQ (heldNotes(), 1);

    EXPECT_TRUE (sampler.setSampleEngineMode (ramMode));
    EXPECT_EQ (heldNotes(), 0);
    EXPECT_EQ (sampler.sampleEngineMode.load(), ramMode);

    // 5 is not one of the modes and ends up as disk streaming. It still returns true, because the
    // mode in force was ramMode and the result differs from it.
    EXPECT_TRUE (sampler.setSampleEngineMode (5));
    EXPECT_EQ (sampler.sampleEngineMode.load(), diskStreamingMode);
}

TEST_F (QVMPESamplerTest, ZonesInGranularOrSliceModeOrMemoryPlaybackPlayFromMemory)
{
    load (R"(<Quorvantelisk><groups><group>
               <sample/>
               <sample sampleMode="granular"/>
               <sample sampleMode="slice_stretch"/>
               <sample playbackMode="memory"/>
             </group></groups></Quorvantelisk>)");

    const auto& zones = instrument.groups[0]->sampleZones;
    ASSERT_EQ (zones.size(), 4);

    // Sets the mode directly, without the setter that turns voices off, since only the answer of
    // playsFromMemory is wanted. Under streaming the plain zone is the one that does not play from
    // memory; under ramMode it does too.
    sampler.sampleEngineMode = diskStreamingMode;
    EXPECT_FALSE (sounds.playsFromMemory (*zones[0]));
    EXPECT_TRUE (sounds.playsFromMemory (*zones[1]));
    EXPECT_TRUE (sounds.playsFromMemory (*zones[2]));
    EXPECT_TRUE (sounds.playsFromMemory (*zones[3]));

    sampler.sampleEngineMode = ramMode;
    EXPECT_TRUE (sounds.playsFromMemory (*zones[0]));
}

TEST_F (QVMPESamplerTest, RoutesEveryTargetCodeToItsDestination)
{
    // Six channels make the main pair and two auxiliary pairs. Target 3 lands on channel (3 - 1) x
    // 2 = 4, while bus targets count from 18 for bus 1, so the bus is the target less 17 and 33
    // means bus 16.
    juce::AudioBuffer<float> output (6, 64);
    const auto source = stereo (1.0f, 2.0f);

    // A bus of -1 means the audio is expected in the output buffer, starting at the given channel.
    // For a real bus the channel is unused and the check reads channels 0 and 1.
    struct Case { int target; int bus; int channel; };

    const Case cases[] = {
        { QVMPESampler::mainOutput, 0, -1 },
        { 18, 1, -1 },     // BUS_1
        { 33, 16, -1 },    // BUS_16
        { 3, -1, 4 },      // AUX_STEREO_OUTPUT_2 onto channels 4 and 5
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        output.clear();

        for (auto* bus : sampler.getBuses())
        {
            bus->buffer.setSize (2, 64);
            bus->buffer.clear();
        }

        // At a gain of 0.5 the source levels 1 and 2 must arrive as 0.5 on the left and 1 on the
        // right.
        QVMPESampler::addToDestination (source, c.target, 0.5f, output, sampler.getBuses(), 0, 64);

        auto& destination = c.bus >= 0 ? sampler.getBuses()[c.bus]->buffer : output;
        const auto channel = c.bus >= 0 ? 0 : c.channel;

        EXPECT_EQ (destination.getSample (channel, 10), 0.5f);
        EXPECT_EQ (destination.getSample (channel + 1, 10), 1.0f);

        // When the destination is the output, c.bus is -1 and matches no index, so every bus is
        // checked for silence.
        for (int i = 0; i < sampler.getBuses().size(); ++i)
            if (i != c.bus)
            {
                EXPECT_EQ (sampler.getBuses()[i]->buffer.getMagnitude (0, 64), 0.0f) << i;
            }

        if (c.bus >= 0)
        {
            EXPECT_EQ (output.getMagnitude (0, 64), 0.0f);
        }
    }

    // Destinations that do not exist receive nothing: no target, an unknown code, an
    // auxiliary output beyond the buffer, a bus beyond the bus list.
    output.clear();
    juce::OwnedArray<QVMPESampler::Bus> fewBuses;
    fewBuses.add (new QVMPESampler::Bus());
    fewBuses[0]->buffer.setSize (2, 64);
    fewBuses[0]->buffer.clear();

    // By the same sums, 17 would start at channel 32 and 4 at channel 6, both past the six
    // channels here, and 33 asks for bus 16 of a list holding one.
    for (int target : { 0, 34, 17, 4, 33 })
        QVMPESampler::addToDestination (source, target, 1.0f, output, fewBuses, 0, 64);

    for (int channel = 0; channel < 6; ++channel)
        EXPECT_EQ (output.getMagnitude (channel, 0, 64), 0.0f);

    EXPECT_EQ (fewBuses[0]->buffer.getMagnitude (0, 64), 0.0f);
}

TEST_F (QVMPESamplerTest, BusesReachTheMainBusAndTheEnabledAuxiliaryOutputsByTheirTargetNames)
{
    load (R"(<Quorvantelisk><buses>
               <bus busVolume="0.5" output1Target="main_output" output1Volume="0.5"/>
               <bus busVolume="0.5" output1Target="AUX_STEREO_OUTPUT_2" output1Volume="0.5"/>
               <bus output1Target="BUS_1" output2Target="nowhere"/>
               <bus busVolume="0" output1Target="MAIN_OUTPUT"/>
             </buses></Quorvantelisk>)");

    ASSERT_EQ (instrument.busSettings.size(), 4);
    // The names match whatever their case. A bus naming another bus gets target 0, just like an
    // unknown name, so buses cannot feed each other and no loop can form.
    EXPECT_EQ (instrument.busSettings[0]->outputTarget[0], 1);
    EXPECT_EQ (instrument.busSettings[1]->outputTarget[0], 3);
    EXPECT_EQ (instrument.busSettings[2]->outputTarget[0], 0);
    EXPECT_EQ (instrument.busSettings[2]->outputTarget[1], 0);

    for (int bus = 1; bus <= 4; ++bus)
        fillBus (bus, 1.0f);

    fillBus (0, 0.0f);
    // Mixes into the main bus those buses that target it. Bus 1 adds 1 x 0.5 x 0.5 = 0.25 and bus
    // 4 adds nothing at volume 0. Bus 2 is left for the auxiliary pass below, and bus 3 goes
    // nowhere.
    sampler.routeAuxBuses (256);
    EXPECT_FLOAT_EQ (sampler.getBuses()[0]->buffer.getSample (0, 100), 0.25f);
    EXPECT_FLOAT_EQ (sampler.getBuses()[0]->buffer.getSample (1, 100), 0.25f);

    juce::AudioBuffer<float> allOutputs (34, 256);
    allOutputs.clear();
    sampler.routeBusesToAuxOutputs (allOutputs, 256);

    // 34 channels are the main pair plus sixteen auxiliary pairs. Only bus 2 is routed there, at
    // 0.25 on channels 4 and 5; the main pair stays silent because this pass carries auxiliary
    // targets alone.
    for (int channel = 0; channel < 34; ++channel)
        EXPECT_FLOAT_EQ (allOutputs.getSample (channel, 100), channel == 4 || channel == 5 ? 0.25f : 0.0f) << channel;

    // With the auxiliary outputs disabled the audio routed to them is dropped.
    juce::AudioBuffer<float> mainOnly (2, 256);
    mainOnly.clear();
    sampler.routeBusesToAuxOutputs (mainOnly, 256);
    EXPECT_EQ (mainOnly.getMagnitude (0, 256), 0.0f);
}

TEST_F (QVMPESamplerTest, BusChainsHoldAtMostSixteenEffectsAndArePreparedWhenTheRateOrSizeChanges)
{
    juce::String effects;

    for (int i = 0; i < 20; ++i)
        effects << R"(<effect type="gain" level="0.5"/>)";

    load ("<Quorvantelisk><effects><effect type=\"gain\"/></effects><buses><bus><effects>" + effects
          + "</effects></bus></buses></Quorvantelisk>");

    // Bus 0 takes the instrument's own effects and bus 1 those of the first bus element. Of the
    // twenty given, the last four are dropped. Bus 2 is not in the XML and keeps an empty chain.
    EXPECT_EQ (sampler.getBusChain (0).getActiveCount(), 1);
    EXPECT_EQ (sampler.getBusChain (1).getNumSlots(), 16);
    EXPECT_EQ (sampler.getBusChain (1).getActiveCount(), 16);
    EXPECT_EQ (sampler.getBusChain (2).getActiveCount(), 0);

    // The chains are made ready to play before the audio thread can reach them, for the
    // rate and block size the engine was last prepared for.
    processor->prepareToPlay (48000.0, 256);

    for (int bus = 0; bus < QVMPESampler::numBuses; ++bus)
    {
        const auto& chain = sampler.getBusChain (bus);
        EXPECT_TRUE (chain.isPrepared());
        EXPECT_EQ (chain.getSampleRate(), 48000.0);
        EXPECT_EQ (chain.getBlockSize(), 256);
        EXPECT_EQ (chain.getNumChannels(), 2);
    }

    // Rate and block size both change here, and the chain must follow both: effects that size
    // buffers or compute coefficients depend on these values.
    processor->prepareToPlay (96000.0, 128);
    EXPECT_EQ (sampler.getBusChain (1).getSampleRate(), 96000.0);
    EXPECT_EQ (sampler.getBusChain (1).getBlockSize(), 128);
}

TEST_F (QVMPESamplerTest, DisabledGlobalEffectsStillRouteTheBusesWithoutTheirChains)
{
    load (R"(<Quorvantelisk><effects><effect type="gain" level="0.5"/></effects></Quorvantelisk>)");
    sampler.rebuildEffectsAndModulators();
    processor->prepareToPlay (48000.0, 256);
    processor->getLimiter().setEnabled (false);  // the output limiter would reshape the level read below

    // A preview is added after the buses, so the main bus's chain does not touch it: the
    // output equals 0.7 of the clip whether or not the effects run.
    auto clip = std::make_shared<QVMPESampler::PreviewBuffer>();
    // The clip is at the engine's rate, so its constant level needs no resampling. Its 1000
    // samples outlast both passes, which use 2 x 256 = 512 even if playback carries on from where
    // the first block stopped.
    clip->audio.setSize (1, 1000);
    juce::FloatVectorOperations::fill (clip->audio.getWritePointer (0), 1.0f, 1000);
    clip->sampleRate = 48000.0;
    sampler.setPreviewBuffer (clip);

    for (bool disabled : { false, true })
    {
        sampler.disableGlobalEffects = disabled;
        // Set again for each pass, so the second one does not rely on the preview still running
        // after the first.
        sampler.previewPlaying = true;
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 200), 0.7f) << disabled;
    }
}

TEST_F (QVMPESamplerTest, ControllersAreStoredOnceAndReportedOnTheMessageThread)
{
    ControllerListener listener;
    sampler.addListener (&listener);
    processor->prepareToPlay (48000.0, 256);

    // Runs the block on another thread, so a report made directly from it would not come on the
    // message thread. The join keeps the buffers alive while the block uses them and lets the
    // values be read without a race afterwards.
    const auto send = [this] (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (const auto& message : messages)
            midi.addEvent (message, 0);

        std::thread audio ([&] { processor->processBlock (buffer, midi); });
        audio.join();
    };

    send ({ juce::MidiMessage::controllerEvent (3, 74, 100), juce::MidiMessage::controllerEvent (5, 74, 100),
            juce::MidiMessage::controllerEvent (5, 71, 20) });

    // Channel tables count from 0, so channel 3 is index 2. The first message stores 100 in both
    // tables. The second brings the value ccValues[74] already has, so channel 5's own entry stays
    // 0. Controller 71 is new at 20 and is stored for channel 5.
    EXPECT_EQ (sampler.ccValues[74], 100);
    EXPECT_EQ (sampler.channelCcValues[2][74], 100);
    EXPECT_EQ (sampler.channelCcValues[4][74], 0);   // the same value on another channel is no change
    EXPECT_EQ (sampler.channelCcValues[4][71], 20);
    // The message loop has not run since the block, so nothing may have been reported yet.
    EXPECT_TRUE (listener.received.empty());

    // The sampler's drain timer reports them on one of its next ticks.
    qvtest::pumpUntil ([&listener] { return listener.received.size() >= 3; });

    ASSERT_EQ (listener.received.size(), 3u);
    // The second report is the repeated value: listeners hear of each message, even one that was
    // not stored as a change. Learning a controller needs this, as the channel may be all that is
    // new.
    EXPECT_EQ (listener.received[1], (std::array<int, 3> { 5, 74, 100 }));
    EXPECT_TRUE (listener.onMessageThread);

    // The listener lives on this function's stack and has to be taken off before it goes.
    sampler.removeListener (&listener);
}

TEST_F (QVMPESamplerTest, TurningAllVoicesOffEndsEveryNote)
{
    processor->prepareToPlay (48000.0, 256);
    playNote (60);
    playNote (64);
    ASSERT_EQ (heldNotes(), 2);

    sampler.turnOffAllVoices (true);
    EXPECT_EQ (heldNotes(), 0);
    // Read with no block rendered in between: the call itself must bring the counters to zero, not
    // the next block.
    EXPECT_EQ (processor->getStatistics().activeVoices.load(), 0);
    EXPECT_EQ (processor->getStatistics().wavePlayersInUse.load(), 0);
}

// A new rate ends every note and reaches every voice, as JUCE's synthesiser does it, with
// the locks taken in the audio thread's order.
TEST_F (QVMPESamplerTest, ANewRateEndsEveryNoteAndReachesEveryVoice)
{
    processor->prepareToPlay (48000.0, 256);
    playNote (60);
    playNote (64);
    ASSERT_EQ (heldNotes(), 2);

    sampler.setCurrentPlaybackSampleRate (96000.0);
    EXPECT_EQ (heldNotes(), 0);
    EXPECT_EQ (sampler.getSampleRate(), 96000.0);
    EXPECT_EQ (processor->getStatistics().activeVoices.load(), 0);

    // Goes through every voice and not just the two that played, since an idle voice with the old
    // rate would play its next note out of tune.
    for (int i = 0; i < sampler.getNumVoices(); ++i)
        EXPECT_EQ (sampler.getVoice (i)->getSampleRate(), 96000.0) << i;
}

// While the message thread holds the voices (to turn them off, or to resize a pool), a block
// on the audio thread neither waits for it nor touches the voices or the note record: it
// renders silence, and the block after it plays on.
TEST_F (QVMPESamplerTest, ABlockThatFindsTheVoicesHeldRendersSilenceWithoutWaiting)
{
    processor->prepareToPlay (48000.0, 256);
    playNote (60);
    ASSERT_EQ (heldNotes(), 1);

    std::atomic<bool> blockEnded { false };
    std::thread audio;

    {
        // Held by this thread while the block runs on another. A JUCE critical section can be
        // entered again by the thread that owns it, so a block run here would simply get in and
        // prove nothing.
        const juce::ScopedLock held (sampler.getRenderExclusion());
        audio = std::thread ([&] { playNote (64); blockEnded = true; });

        // Waits at most 500 x 10 ms, five seconds. Polling a flag, where a join would hang, turns
        // a block that waits for the lock into a failed check.
        for (int i = 0; i < 500 && ! blockEnded.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        // Checked while still held: a block that waited ends only once it is let go.
        EXPECT_TRUE (blockEnded.load()) << "the block waited for the message thread";
    }

    // The join must come after the lock's scope has closed: joining a block that waits for the
    // lock while still holding it would never return.
    audio.join();
    // The note-on for 64 was in the silent block and is lost, not queued. The count therefore
    // stays at 1 until the note is played again.
    EXPECT_EQ (heldNotes(), 1);

    playNote (64);
    EXPECT_EQ (heldNotes(), 2);
}

TEST_F (QVMPESamplerTest, ClearingTheSoundsResetsTheRoundRobinTable)
{
    // The cycle lengths of the zones come with the snapshot the engine takes up.
    load (R"(<Quorvantelisk><groups><group>
               <sample seqMode="round_robin" seqLength="5" seqPosition="1"/>
               <sample seqMode="true_random" seqLength="0" seqPosition="7"/>
             </group></groups></Quorvantelisk>)");

    for (auto* zone : instrument.groups[0]->sampleZones)
        sounds.addSound (zone);

    sounds.compileSnapshot();
    // Called for its effect: the engine takes up the newly compiled snapshot here, and the
    // counters get their lengths from it. The same pair of calls is needed after clearing the
    // sounds.
    sampler.getPlayState();
    // A seqLength of 0 leaves the cycle open, and the length comes from the zones' positions:
    // position 7 makes it 7. The round-robin zone states its length, 5, and keeps it although its
    // position is 1.
    EXPECT_EQ (sampler.getSequenceCounter (0, QVMPESampler::sequenceCell (1, 2)).length, 7);
    EXPECT_EQ (sampler.getSequenceCounter (5, QVMPESampler::sequenceCell (1, 1)).length, 5);

    sampler.advanceSequenceCounters (1);
    EXPECT_EQ (sampler.getSequenceCounter (5, QVMPESampler::sequenceCell (1, 1)).position, 1);

    sounds.clearAllSounds();
    sounds.compileSnapshot();
    sampler.getPlayState();

    // Goes over the whole table, so a counter left over from the cleared zones is found wherever
    // it sits. The counter for length 0, which had become 7, must be back at 0, and the advanced
    // position as well.
    for (int length = 0; length <= QVMPESampler::maxSequenceLength; ++length)
        for (int cell = 0; cell < QVMPESampler::numSequenceCells; ++cell)
        {
            ASSERT_EQ (sampler.getSequenceCounter (length, cell).length, length);
            ASSERT_EQ (sampler.getSequenceCounter (length, cell).position, 0);
        }
}

TEST_F (QVMPESamplerTest, TagSwitchesAndLimitsReachNoteStartAtOnceAndNewTagsWithTheNextSnapshot)
{
    load (R"(<Quorvantelisk><tags><tag name="a" polyphony="2"/><tag name="b" enabled="0"/></tags><groups/></Quorvantelisk>)");

    // Keeps the first snapshot alive through the test, so later edits can be checked against it as
    // well as against the newest one.
    const auto before = snapshot();
    ASSERT_EQ (before->tags.size(), 2u);
    EXPECT_EQ (before->tags[0]->polyphony.load(), 2);
    EXPECT_TRUE (before->tags[0]->enabled.load());
    EXPECT_FALSE (before->tags[1]->enabled.load());

    // A tag's switch and limit are shared with every snapshot: an edit counts at once.
    instrument.tagsTree.getChild (0).setProperty (QVIdentifiers::polyphony, 1, nullptr);
    // Read through the old snapshot with no turn of the message loop in between, which shows that
    // the limit is shared and not copied at compile time.
    EXPECT_EQ (before->tags[0]->polyphony.load(), 1);

    // A new tag comes with the snapshot compiled on the message loop's next turn.
    instrument.findOrCreateTag ("c");
    qvtest::pumpUntil ([this] { return snapshot()->tags.size() == 3; });

    ASSERT_EQ (snapshot()->tags.size(), 3u);
    EXPECT_EQ (before->tags.size(), 2u) << "a published snapshot never changes";
}

TEST_F (QVMPESamplerTest, AFullSetOfVoicesGivesUpItsOldestNoteButKeepsTheLowestAndHighest)
{
    processor->prepareToPlay (48000.0, 256);

    // Lists the pitches of the active voices. The test never plays a pitch twice, so the size of
    // the set is also the number of voices sounding; a repeated pitch would be counted once.
    const auto soundingNotes = [this]
    {
        std::set<int> notes;

        for (int i = 0; i < sampler.getNumVoices(); ++i)
            if (auto* voice = sampler.getVoice (i); voice->isActive())
                notes.insert (voice->getCurrentlyPlayingNote().initialNote);

        return notes;
    };

    // The two oldest notes are the bass and the top one.
    std::vector<int> played { 40, 90 };

    // Fills the remaining voices with 60, 61, 62 and so on. These start after 40 and 90, so their
    // age follows their pitch and the expected victims can be read off in order.
    for (int note = 60; (int) played.size() < QVMPESampler::numMpeVoices; ++note)
        played.push_back (note);

    for (const auto note : played)
        playNote (note);

    ASSERT_EQ (soundingNotes().size(), (size_t) QVMPESampler::numMpeVoices);

    // Each new note takes the oldest voice that is neither; the new bass note takes one too,
    // and only then is the old bass note unprotected (and the oldest).
    const struct { int note; int stolen; } cases[] { { 50, 60 }, { 55, 61 }, { 58, 62 }, { 30, 63 }, { 31, 40 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        // For 50 the oldest two, 40 and 90, are the lowest and highest, so 60 goes. When 30
        // arrives, 40 is still the lowest and 63 goes instead; from then on 30 is the bass, and 31
        // takes the voice of 40.
        playNote (c.note);

        const auto notes = soundingNotes();
        EXPECT_EQ (notes.size(), (size_t) QVMPESampler::numMpeVoices);
        EXPECT_TRUE (notes.count (c.note));
        EXPECT_FALSE (notes.count (c.stolen));
        // 90 is the top note throughout and among the oldest, so it would be an early victim if
        // age alone decided.
        EXPECT_TRUE (notes.count (90));
    }
}
