/*
 * Checks the pressure and timbre modulators, which follow pushed inputs directly or along linear
 * ramps with separate rising and falling times. Each test builds a modulator from an XML element,
 * pushes inputs and draws values one sample at a time, comparing them with step counts worked out
 * from the smoothing time and sample rate. Edits to the element reach the modulator through
 * takeSettings.
 */
#include "engine/modulation/QVMPEPressureModulator.h"
#include "engine/modulation/QVMPETimbreModulator.h"

#include "engine/modulation/QVModulatorTestHelpers.h"

#include <gtest/gtest.h>

using namespace qvtest;

class QVControllerModulatorsTest : public ModulatorFixture
{
protected:
    // The element and set live in the fixture, so a second call replaces the set of the first; use
    // only the latest returned reference. The kind must name an expression modulator, because the
    // cast result is dereferenced unchecked.
    QVMPEExpressionModulator& make (const juce::String& kind, const juce::String& attributes)
    {
        element = parse ("<modulators><" + kind + " scope=\"voice\" " + attributes + "/></modulators>");
        set = makeSet (element, QVModulatorSet::voiceScope, 48000.0);
        return *dynamic_cast<QVMPEExpressionModulator*> (set->getModulator (0));
    }

    static float advance (QVModulator& modulator, int samples)
    {
        float value = 0.0f;

        for (int i = 0; i < samples; ++i)
            value = modulator.getNextValue();

        return value;
    }

    juce::ValueTree element;
    std::unique_ptr<QVModulatorSet> set;
};

TEST_F (QVControllerModulatorsTest, WithoutSmoothingTheOutputFollowsAtOnce)
{
    for (const auto* kind : { "mpePressure", "mpeTimbre" })
    {
        SCOPED_TRACE (kind);
        auto& modulator = make (kind, {});

        for (const float input : { 0.3f, 0.9f, 0.1f })
        {
            modulator.pushInput (input);
            EXPECT_EQ (modulator.getNextValue(), input);
        }
    }
}

TEST_F (QVControllerModulatorsTest, RisesAndFallsAlongTheirOwnRamps)
{
    auto& modulator = make ("mpePressure", "risingSmoothingTime=\"100\" fallingSmoothingTime=\"0\" modAmount=\"0.5\"");

    modulator.pushInput (0.0f);     // the first input is taken at once
    EXPECT_EQ (modulator.getNextValue(), 0.0f);

    modulator.pushInput (1.0f);
    // 100 ms at 48 kHz is 4800 steps. The calls below add up to 1, 2400, 4799 and 4800, so the
    // ramp must land exactly on its last step and not before.
    EXPECT_NEAR (advance (modulator, 1), 1.0f / 4800.0f, 1.0e-7);
    EXPECT_NEAR (advance (modulator, 2399), 0.5f, 1.0e-4);
    EXPECT_LT (advance (modulator, 2399), 1.0f);
    EXPECT_EQ (advance (modulator, 1), 1.0f);
    // modAmount scales only getCurrentOutput; getNextValue returned the unscaled 1.0 just above.
    EXPECT_EQ (modulator.getCurrentOutput(), 0.5f);

    // A fall with no falling time drops at once.
    modulator.pushInput (0.2f);
    EXPECT_EQ (modulator.getNextValue(), 0.2f);

    // A new input in the middle of a rise restarts the ramp from where it is, at full length.
    modulator.pushInput (1.0f);
    const float halfway = advance (modulator, 2400);
    EXPECT_NEAR (halfway, 0.6f, 1.0e-4);
    // 0.8 still lies above the current 0.6, so the rising time applies: 0.7 after 2400 steps and
    // 0.8 after 4800.
    modulator.pushInput (0.8f);
    EXPECT_NEAR (advance (modulator, 2400), halfway + (0.8f - halfway) / 2.0f, 1.0e-4);
    EXPECT_EQ (advance (modulator, 2400), 0.8f);

    // skipSamples steps sample by sample.
    modulator.pushInput (0.0f);
    modulator.pushInput (1.0f);
    auto& other = make ("mpePressure", "risingSmoothingTime=\"100\"");
    other.pushInput (0.0f);
    other.getNextValue();
    other.pushInput (1.0f);
    // 99 skipped steps and the one drawn below make 100.
    other.skipSamples (99);
    EXPECT_NEAR (other.getNextValue(), 100.0f / 4800.0f, 1.0e-6);
}

TEST_F (QVControllerModulatorsTest, ANewNoteRestartsTimbreButNotPressure)
{
    auto& timbre = make ("mpeTimbre", "risingSmoothingTime=\"100\" fallingSmoothingTime=\"100\"");
    timbre.pushInput (0.2f);
    timbre.getNextValue();
    timbre.noteStarted();
    timbre.pushInput (0.9f);
    // noteStarted makes the next input count as a first one, so it is taken without a ramp;
    // pressure below moves just one step of 0.7 / 4800 from 0.2.
    EXPECT_EQ (timbre.getNextValue(), 0.9f);

    auto& pressure = make ("mpePressure", "risingSmoothingTime=\"100\" fallingSmoothingTime=\"100\"");
    pressure.pushInput (0.2f);
    pressure.getNextValue();
    pressure.noteStarted();
    pressure.pushInput (0.9f);
    EXPECT_NEAR (pressure.getNextValue(), 0.2f + 0.7f / 4800.0f, 1.0e-6);
}

TEST_F (QVControllerModulatorsTest, SmoothingTimesFollowEditsAndTheSampleRate)
{
    auto& modulator = make ("mpeTimbre", "risingSmoothingTime=\"10\"");
    modulator.pushInput (0.0f);
    modulator.getNextValue();
    modulator.pushInput (1.0f);
    EXPECT_NEAR (modulator.getNextValue(), 1.0f / 480.0f, 1.0e-6);

    element.getChild (0).setProperty (QVIdentifiers::risingSmoothingTime, 0, nullptr);
    modulator.takeSettings();
    modulator.pushInput (0.5f);
    EXPECT_EQ (modulator.getNextValue(), 0.5f);

    element.getChild (0).setProperty (QVIdentifiers::risingSmoothingTime, 10, nullptr);
    modulator.takeSettings();
    // The same 10 ms now takes 960 steps instead of 480, so the ramp length has to be worked out
    // again when the rate changes.
    modulator.setSampleRate (96000.0);
    modulator.pushInput (1.0f);
    EXPECT_NEAR (modulator.getNextValue(), 0.5f + 0.5f / 960.0f, 1.0e-6);
}
