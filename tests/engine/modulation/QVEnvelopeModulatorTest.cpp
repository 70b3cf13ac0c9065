/*
 * Checks an envelope modulator through its life: a note start runs attack and decay to the sustain
 * level, a release runs it down to idle, and a reset silences it at once. The tests draw values
 * sample by sample and look into the underlying envelope for its state and its stage lengths in
 * samples. They also cover attribute limits, edits taken later, a global envelope that gets no
 * note, and skipping compared with stepping.
 */
#include "engine/modulation/QVEnvelopeModulator.h"

#include "engine/modulation/QVModulatorTestHelpers.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

using namespace qvtest;

class QVEnvelopeModulatorTest : public ModulatorFixture
{
protected:
    // The set is kept in the fixture and replaced by the next call, so a reference from an earlier
    // call must not be used after it.
    QVEnvelopeModulator& make (const juce::String& attributes, double rate = 48000.0)
    {
        element = parse ("<modulators><envelope scope=\"voice\" " + attributes + "/></modulators>");
        set = makeSet (element, QVModulatorSet::voiceScope, rate);
        return *dynamic_cast<QVEnvelopeModulator*> (set->getModulator (0));
    }

    juce::ValueTree element;
    std::unique_ptr<QVModulatorSet> set;
};

TEST_F (QVEnvelopeModulatorTest, DefaultsJumpToOneAndReleaseOverHalfASecond)
{
    auto& envelope = make ({});
    EXPECT_EQ (envelope.getCurrentOutput(), 0.0f);
    EXPECT_EQ (envelope.getEnvelope().releaseSamples, 24000u);

    envelope.noteStarted();
    EXPECT_EQ (envelope.getNextValue(), 1.0f);
    EXPECT_EQ (envelope.getNextValue(), 1.0f);

    envelope.noteReleased();
    float previous = 1.0f;
    int samples = 0;

    while (envelope.getEnvelope().isActive())
    {
        const float value = envelope.getNextValue();
        // Equal neighbours are allowed, but the release may never rise.
        ASSERT_LE (value, previous);
        previous = value;
        ++samples;
    }

    EXPECT_EQ (previous, 0.0f);
    // The release may use its 24000 samples plus one call that delivers the final 0; the lower
    // bound catches a release that ends far too early.
    EXPECT_LE (samples, 24001);
    EXPECT_GT (samples, 12000);
}

TEST_F (QVEnvelopeModulatorTest, AttackTakesItsLengthAtEitherRate)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        auto& envelope = make ("attack=\"0.01\" decay=\"0.1\" sustain=\"0.5\"", rate);
        const int length = rate == 48000.0 ? 480 : 441;
        ASSERT_EQ (envelope.getEnvelope().attackSamples, (std::uint64_t) length);

        envelope.noteStarted();
        // The first value is the attack's starting point, so 1.0 arrives on call length + 1: the
        // 481st at 48 kHz, the 442nd at 44.1 kHz.
        EXPECT_EQ (envelope.getNextValue(), 0.0f);

        for (int i = 1; i < length; ++i)
            ASSERT_LT (envelope.getNextValue(), 1.0f) << i;

        EXPECT_EQ (envelope.getNextValue(), 1.0f);
        EXPECT_EQ (envelope.getEnvelope().state, QVADSREnvelope::stateDecay);
        EXPECT_LT (envelope.getNextValue(), 1.0f);
    }
}

TEST_F (QVEnvelopeModulatorTest, AttributesAreReadWithTheirLimits)
{
    auto& envelope = make ("attack=\"-1\" decay=\"0\" sustain=\"3\" release=\"0\" modAmount=\"0.5\" attackCurve=\"20\"");
    // This refers to the live envelope, so the checks further down see its state change without
    // fetching it again.
    const auto& adsr = envelope.getEnvelope();
    // The length is held to at least one sample, even for a negative attack.
    EXPECT_EQ (adsr.attackSamples, 1u);
    EXPECT_EQ (adsr.sustain, 1.0f);
    EXPECT_EQ (adsr.attackCurve, 20.0f);
    EXPECT_EQ (adsr.activeAttackCurve, 20.0f);

    // A negative attack is no attack; no decay either: straight to sustain.
    envelope.noteStarted();
    // The state is checked before any value is drawn: noteStarted itself passes over the empty
    // stages.
    EXPECT_EQ (adsr.state, QVADSREnvelope::stateSustain);
    EXPECT_EQ (envelope.getNextValue(), 1.0f);
    EXPECT_EQ (envelope.getCurrentOutput(), 0.5f);

    // No release: silent at once; releasing again changes nothing.
    envelope.noteReleased();
    EXPECT_EQ (adsr.state, QVADSREnvelope::stateIdle);
    envelope.noteReleased();
    EXPECT_EQ (envelope.getNextValue(), 0.0f);

    // Edits of the element take effect when the audio thread takes them, at the modulator's rate.
    auto tree = element.getChild (0);
    tree.setProperty (QVIdentifiers::attack, 0.02, nullptr);
    tree.setProperty (QVIdentifiers::sustain, -2, nullptr);
    tree.setProperty (QVIdentifiers::modAmount, 7, nullptr);
    // 0.02 s at 48 kHz is 960 samples; the edit must not show before takeSettings.
    EXPECT_NE (adsr.attackSamples, 960u);
    envelope.takeSettings();
    EXPECT_EQ (adsr.attackSamples, 960u);
    EXPECT_EQ (adsr.sustain, 0.0f);
    // The level that the stages head for has to follow the edited sustain, not just the stored
    // setting.
    EXPECT_EQ (adsr.sustainTarget, 0.0f);
    EXPECT_EQ (envelope.getModAmount(), 1.0f);
}

TEST_F (QVEnvelopeModulatorTest, ResetSilencesAndAGlobalEnvelopeStaysIdle)
{
    auto& envelope = make ("sustain=\"0.8\"");
    envelope.noteStarted();
    envelope.getNextValue();
    EXPECT_EQ (envelope.getCurrentOutput(), 0.8f);

    envelope.reset();
    EXPECT_EQ (envelope.getCurrentOutput(), 0.0f);
    EXPECT_FALSE (envelope.getEnvelope().isActive());

    const auto global = parse (R"(<modulators><envelope><binding type="effect" level="instrument" parameter="LEVEL"/></envelope></modulators>)");
    auto globalSet = makeSet (global, QVModulatorSet::globalScope);
    // Four frames of one output each: 256 samples at 64 per frame.
    auto data = std::make_shared<QVModulationData> (4, 1);
    globalSet->renderBlock (data, 256);

    // No note has started this envelope, so each frame must carry 0.
    for (int h = 0; h < 4; ++h)
        EXPECT_EQ (data->getFrame (h)->getOutput (0).value, 0.0);
}

TEST_F (QVEnvelopeModulatorTest, SkippingAFrameMovesTheStagesAsSteppingDoes)
{
    // At 48 kHz the attack is 240 samples and the decay 192, so they end after 3.75 and 6.75
    // frames of 64. Both changes of stage fall inside a skipped stretch, where a skip that ignored
    // them would go wrong.
    const juce::String attributes ("attack=\"0.005\" attackCurve=\"0\" decay=\"0.004\" decayCurve=\"0\" "
                                   "sustain=\"0.5\" release=\"0.008\" releaseCurve=\"0\"");
    auto& skipped = make (attributes);
    // A second set from the same element gives equal settings with separate state; calling make
    // again would replace the first set.
    auto otherSet = makeSet (element, QVModulatorSet::voiceScope);
    auto& stepped = *dynamic_cast<QVEnvelopeModulator*> (otherSet->getModulator (0));

    skipped.noteStarted();
    stepped.noteStarted();

    for (int frame = 0; frame < 40; ++frame)
    {
        // The release starts at sample 768 and lasts 384 samples, so it is over well before frame
        // 40.
        if (frame == 12)
        {
            skipped.noteReleased();
            stepped.noteReleased();
        }

        // 63 skipped samples and one drawn value match the 64 steps below.
        skipped.skipSamples (63);
        skipped.getNextValue();

        for (int i = 0; i < 64; ++i)
            stepped.getNextValue();

        ASSERT_EQ (skipped.getEnvelope().state, stepped.getEnvelope().state) << frame;
        ASSERT_EQ (skipped.getEnvelope().samplesRemaining, stepped.getEnvelope().samplesRemaining) << frame;
        ASSERT_EQ (skipped.getCurrentOutput(), stepped.getCurrentOutput()) << frame;
    }

    EXPECT_FALSE (stepped.getEnvelope().isActive());
}
