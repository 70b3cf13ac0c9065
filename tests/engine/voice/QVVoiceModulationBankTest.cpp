#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "engine/voice/QVMPESamplerVoice.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    // The voices' own modulators, made on the message thread for each voice beforehand and
    // taken by a voice when its note starts.
    class QVVoiceModulationBankTest : public qvtest::InstrumentFixture
    {
    protected:
        void SetUp() override
        {
            processor->prepareToPlay (48000.0, 256);
        }

        void loadAndRebuild (const juce::String& presetXml)
        {
            load (presetXml);
            sampler.rebuildEffectsAndModulators();
        }

        void process (std::initializer_list<juce::MidiMessage> messages)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;

            for (const auto& message : messages)
                midi.addEvent (message, 0);

            processor->processBlock (buffer, midi);
        }

        // The voices holding a key, in voice order.
        std::vector<QVMPESamplerVoice*> soundingVoices()
        {
            std::vector<QVMPESamplerVoice*> found;

            for (int i = 0; i < sampler.getNumVoices(); ++i)
                if (auto* voice = dynamic_cast<QVMPESamplerVoice*> (sampler.getVoice (i)); voice != nullptr && voice->isActive())
                    found.push_back (voice);

            return found;
        }

        static juce::MidiMessage on (int note)   { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); }
        static juce::MidiMessage off (int note)  { return juce::MidiMessage::noteOff (1, note); }
    };

    const juce::String oneVoiceEnvelope = R"(<Quorvantelisk><modulators>
        <random><binding type="effect" level="instrument" effectIndex="0" parameter="LEVEL"/></random>
        <envelope scope="voice"><binding type="amp" level="group" parameter="VOLUME"/></envelope>
        </modulators></Quorvantelisk>)";
}

TEST_F (QVVoiceModulationBankTest, EachSoundingVoiceHasASetOfItsOwnWithTheVoiceModulatorsOnly)
{
    loadAndRebuild (oneVoiceEnvelope);
    process ({ on (60), on (64), on (67) });

    const auto voices = soundingVoices();
    ASSERT_EQ (voices.size(), 3u);

    std::set<const QVModulatorSet*> sets;
    std::set<const QVModulationData*> data;

    for (auto* voice : voices)
    {
        ASSERT_NE (voice->voiceModulators, nullptr);
        ASSERT_NE (voice->modulationData, nullptr);
        sets.insert (voice->voiceModulators);
        data.insert (voice->modulationData->get());

        // The global random stays out; the envelope is in, and the data has room for its
        // binding and the global one.
        ASSERT_EQ (voice->voiceModulators->getNumModulators(), 1);
        EXPECT_EQ (voice->voiceModulators->getModulator (0)->type, QVIdentifiers::envelope);
        EXPECT_EQ (voice->numModulationTargets, 1);
        EXPECT_GE ((*voice->modulationData)->getOutputsPerFrame(), 2);
    }

    EXPECT_EQ (sets.size(), 3u);
    EXPECT_EQ (data.size(), 3u);

    // A voice that falls idle lets go of its set.
    process ({ off (60), off (64), off (67) });
    process ({});

    for (int i = 0; i < sampler.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<QVMPESamplerVoice*> (sampler.getVoice (i)); voice != nullptr && ! voice->isActive())
        {
            EXPECT_EQ (voice->voiceModulators, nullptr);
        }
}

TEST_F (QVVoiceModulationBankTest, AModulatorAddedOrRescopedWhilePlayingReachesTheNextNoteNotTheSoundingOne)
{
    loadAndRebuild (oneVoiceEnvelope);
    process ({ on (60) });
    ASSERT_EQ (soundingVoices().size(), 1u);
    auto* held = soundingVoices().front();
    const auto* heldSet = held->voiceModulators;
    ASSERT_NE (heldSet, nullptr);

    // A second voice modulator with two bindings, and the global random made a voice one.
    const auto* bankBefore = sampler.getPlayState()->voiceModulation.get();
    auto modulators = instrument.modulatorsTree;
    modulators.appendChild (juce::ValueTree::fromXml (R"(<mpePressure scope="voice">
        <binding type="amp" level="group" parameter="VOLUME"/>
        <binding type="amp" level="group" parameter="PAN"/></mpePressure>)"), nullptr);
    modulators.getChild (0).setProperty (QVIdentifiers::scope, "voice", nullptr);

    // The sampler's timer publishes the new voice modulators on one of its next ticks.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return sampler.getPlayState()->voiceModulation.get() != bankBefore; }));

    // The sounding note keeps the set it started with.
    EXPECT_EQ (held->voiceModulators, heldSet);
    EXPECT_EQ (held->voiceModulators->getNumModulators(), 1);

    process ({ on (72) });
    QVMPESamplerVoice* next = nullptr;

    for (auto* voice : soundingVoices())
        if (voice != held)
            next = voice;

    ASSERT_NE (next, nullptr);
    ASSERT_NE (next->voiceModulators, nullptr);
    ASSERT_EQ (next->voiceModulators->getNumModulators(), 3);
    EXPECT_EQ (next->voiceModulators->getModulator (0)->type, QVIdentifiers::random);
    EXPECT_EQ (next->voiceModulators->getModulator (2)->type, QVIdentifiers::mpePressure);
    EXPECT_EQ (next->numModulationTargets, 4);
    EXPECT_GE ((*next->modulationData)->getOutputsPerFrame(), 4);
}
