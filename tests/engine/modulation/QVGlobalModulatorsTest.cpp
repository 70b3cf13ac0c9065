#include "QVTestEnvironment.h"
#include "engine/modulation/QVEnvelopeModulator.h"
#include "engine/modulation/QVModulatorSet.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "model/QVGroup.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // The sampler's global modulators as the processor's blocks drive them.
    class QVGlobalModulatorsTest : public qvtest::InstrumentFixture
    {
    protected:
        void SetUp() override
        {
            processor->getFileManager().presetFolder = temp.get();
            processor->prepareToPlay (48000.0, blockSize);
            processor->getLimiter().setEnabled (false);   // the level is read as the chain leaves it
        }

        // Loads a preset the way the file manager does, then rebuilds chains and modulators.
        void loadAndRebuild (const juce::String& presetXml)
        {
            load (presetXml);
            sampler.rebuildEffectsAndModulators();
        }

        // Processes one block with these messages at sample 0 and returns its left peak.
        float process (std::initializer_list<juce::MidiMessage> messages = {})
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (const auto& message : messages)
                midi.addEvent (message, 0);

            processor->processBlock (buffer, midi);
            return buffer.getMagnitude (0, 0, blockSize);
        }

        // Makes the zones of the loaded preset's first group playable from a constant
        // one-second tone, as the sample loader does once their audio is in.
        void makeZonesPlayable()
        {
            juce::AudioBuffer<float> tone (2, 48000);
            juce::FloatVectorOperations::fill (tone.getWritePointer (0), 0.5f, tone.getNumSamples());
            juce::FloatVectorOperations::fill (tone.getWritePointer (1), 0.5f, tone.getNumSamples());
            qvtest::writeAudioFile (juce::WavAudioFormat(), temp.get().getChildFile ("tone.wav"), tone, 48000.0, 32);

            sampler.sampleEngineMode = ramMode;

            for (auto* sound : instrument.groups[0]->sampleZones)
            {
                sound->applyProperty (QVIdentifiers::path, true);
                sound->handleUpdateNowIfNeeded();
                ASSERT_TRUE (sound->audioLoaded);
                sounds.prepareSoundForPlayback (*sound);
                addToSampler (sound);
            }
        }

        static constexpr int blockSize = 512;
        qvtest::TempFolder temp;
    };

    const juce::String ccToStepCount = R"(
        <modulators>
            <midiCC number="1">
                <binding type="arpeggiator" level="instrument" parameter="ARP_STEP_COUNT" modBehavior="replace"
                         translation="linear" translationOutputMin="0" translationOutputMax="8"/>
            </midiCC>
        </modulators>)";
}

TEST_F (QVGlobalModulatorsTest, AControllerMovesTheArpeggiatorsStepCount)
{
    loadAndRebuild ("<Quorvantelisk><arpeggiator enabled=\"1\"/>" + ccToStepCount + "</Quorvantelisk>");
    ASSERT_EQ (sampler.getGlobalModulators().getNumModulators(), 1);

    auto& arpeggiator = processor->getArpeggiator();
    process ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
               juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100),
               juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100) });

    // The controller at 0 gives no step, which the arpeggiator holds at one.
    EXPECT_EQ (arpeggiator.getPatternSize(), 1);

    // The modulators read the controllers at the start of a block's rendering, before its
    // MIDI is dispatched, and the arpeggiator runs before rendering: a controller moved in
    // one block moves the pattern two blocks later. The setting itself stays.
    process ({ juce::MidiMessage::controllerEvent (1, 1, 127) });
    process();
    process();
    EXPECT_EQ (arpeggiator.getPatternSize(), 3);

    process ({ juce::MidiMessage::controllerEvent (1, 1, 32) });   // about 2 steps
    process();
    process();
    EXPECT_EQ (arpeggiator.getPatternSize(), 2);
    EXPECT_EQ (arpeggiator.getSettings().stepCount, 16);

    // Controllers that stay put are copied once; a set made again (an edit of the
    // modulators) starts from them as they stand, not from zero.
    sampler.rebuildEffectsAndModulators();
    process();
    process();
    process();
    EXPECT_EQ (arpeggiator.getPatternSize(), 2);

    process ({ juce::MidiMessage::controllerEvent (1, 1, 127) });
    process();
    process();
    EXPECT_EQ (arpeggiator.getPatternSize(), 3);
}

TEST_F (QVGlobalModulatorsTest, AnEnvelopeFollowingEveryKeyGatesAGainOnTheMainBus)
{
    // The zone sounds only for note 60; the envelope follows every key and sets the level of
    // the main bus's gain effect.
    loadAndRebuild (R"(<Quorvantelisk>
        <groups><group><sample path="tone.wav" loNote="60" hiNote="60"/></group></groups>
        <effects><effect type="gain" level="1" levelUnit="linear"/></effects>
        <modulators>
            <envelope attack="0" decay="0" sustain="1" release="0">
                <binding type="effect" level="instrument" effectIndex="0" parameter="LEVEL" modBehavior="replace"
                         translation="linear" translationOutputMin="0" translationOutputMax="1"/>
            </envelope>
        </modulators>
    </Quorvantelisk>)");

    makeZonesPlayable();
    ASSERT_EQ (sampler.getModulationData()->getOutputsPerFrame(), 1);

    const float held = process ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    process();
    const float stillHeld = process();
    EXPECT_GT (held, 0.0f);
    EXPECT_GT (stillHeld, 0.01f);

    // Releasing another key releases the global envelope: the held note falls silent once
    // the gain's short ramp has run.
    process ({ juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100) });
    process ({ juce::MidiMessage::noteOff (1, 40) });
    process();
    process();
    EXPECT_EQ (process(), 0.0f);

    // The next key starts it again.
    process ({ juce::MidiMessage::noteOn (1, 41, (juce::uint8) 100) });
    EXPECT_GT (process(), 0.01f);
}

TEST_F (QVGlobalModulatorsTest, ReloadAndUnloadLeaveNoStaleModulators)
{
    loadAndRebuild ("<Quorvantelisk>" + ccToStepCount + "</Quorvantelisk>");
    ASSERT_EQ (sampler.getGlobalModulators().getNumModulators(), 1);

    // Voice modulators and unknown kinds are not global; the data is sized for the bindings.
    loadAndRebuild (R"(<Quorvantelisk><modulators>
        <random><binding type="effect" level="instrument" effectIndex="0" parameter="LEVEL"/>
                <binding type="effect" level="instrument" effectIndex="1" parameter="LEVEL"/></random>
        <envelope scope="voice"/>
        <lfo scope="voice"/>
        <wobbler/>
    </modulators></Quorvantelisk>)");
    ASSERT_EQ (sampler.getGlobalModulators().getNumModulators(), 1);
    EXPECT_EQ (sampler.getGlobalModulators().getModulator (0)->type.toString(), "random");
    EXPECT_EQ (sampler.getModulationData()->getOutputsPerFrame(), 2);

    process();
    EXPECT_EQ (sampler.getModulationData()->getFramesUsed(), blockSize / 64);

    // A preset without modulators, and an unload, leave none behind.
    loadAndRebuild ("<Quorvantelisk/>");
    EXPECT_EQ (sampler.getGlobalModulators().getNumModulators(), 0);
    EXPECT_EQ (sampler.getModulationData()->getOutputsPerFrame(), 0);

    loadAndRebuild ("<Quorvantelisk>" + ccToStepCount + "</Quorvantelisk>");
    sampler.removeGlobalModulators();
    EXPECT_EQ (sampler.getGlobalModulators().getNumModulators(), 0);
    process();
    EXPECT_EQ (sampler.getModulationData()->getFramesUsed(), 0);
}

TEST_F (QVGlobalModulatorsTest, ARateChangeReachesTheModulators)
{
    loadAndRebuild (R"(<Quorvantelisk><modulators><envelope attack="0.01"/></modulators></Quorvantelisk>)");
    auto& set = sampler.getGlobalModulators();
    ASSERT_EQ (set.getNumModulators(), 1);
    auto* envelope = dynamic_cast<QVEnvelopeModulator*> (set.getModulator (0));
    ASSERT_NE (envelope, nullptr);

    EXPECT_EQ (set.getSampleRate(), 48000);
    EXPECT_EQ (envelope->getEnvelope().attackSamples, 480u);

    // The set that plays is never changed under the audio thread: a new one at the new rate
    // is published in its place.
    processor->prepareToPlay (44100.0, blockSize);
    auto& prepared = sampler.getGlobalModulators();
    EXPECT_NE (&prepared, &set);
    ASSERT_EQ (prepared.getNumModulators(), 1);
    auto* preparedEnvelope = dynamic_cast<QVEnvelopeModulator*> (prepared.getModulator (0));
    ASSERT_NE (preparedEnvelope, nullptr);
    EXPECT_EQ (prepared.getSampleRate(), 44100);
    EXPECT_EQ (preparedEnvelope->getEnvelope().attackSamples, 441u);
    EXPECT_EQ (set.getSampleRate(), 48000) << "the set played before is left as it was";

    // A rebuild makes a new set at the current rate.
    loadAndRebuild (R"(<Quorvantelisk><modulators><envelope attack="0.02"/></modulators></Quorvantelisk>)");
    auto& rebuilt = sampler.getGlobalModulators();
    ASSERT_EQ (rebuilt.getNumModulators(), 1);
    auto* newEnvelope = dynamic_cast<QVEnvelopeModulator*> (rebuilt.getModulator (0));
    ASSERT_NE (newEnvelope, nullptr);
    EXPECT_EQ (rebuilt.getSampleRate(), 44100);
    EXPECT_EQ (newEnvelope->getEnvelope().attackSamples, 882u);
}
