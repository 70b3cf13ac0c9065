/*
 * Checks that the phaser's five parameters come out right from its defaults, from a setting's
 * attributes and from modulation frames, and that its audio path mixes dry and wet as they say.
 * Parameters are read back through getPhaserParameters, while the audio test compares processed
 * noise with a copy of its input. attach gives the fixture's phaser a new setting and prepares it
 * for blocks of 512 samples. Values carry over from call to call on that phaser, which the
 * modulation test relies on.
 */
#include "engine/effects/QVPhaserProcessor.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"
#include "model/QVBindingParameterTable.h"

#include <gtest/gtest.h>

using namespace qvtest;

namespace
{
    // Brace lists of expected values run in the order rate, depth, centre frequency, feedback,
    // mix. The float comparison leaves room for rounding in the last places.
    void expectParameters (const QVPhaserProcessor::Parameters& actual, const QVPhaserProcessor::Parameters& expected)
    {
        EXPECT_FLOAT_EQ (actual.rate, expected.rate);
        EXPECT_FLOAT_EQ (actual.depth, expected.depth);
        EXPECT_FLOAT_EQ (actual.centreFrequency, expected.centreFrequency);
        EXPECT_FLOAT_EQ (actual.feedback, expected.feedback);
        EXPECT_FLOAT_EQ (actual.mix, expected.mix);
    }
}

class QVPhaserProcessorTest : public EffectFixture
{
protected:
    // May be called again within a test: the same phaser then moves to the new setting, and the
    // member follows, so later edits go to the setting in use.
    void attach (Attributes attributes)
    {
        setting = makeSetting ("phaser", attributes);
        phaser.setEffectSetting (setting->getParameters());
        phaser.prepareToPlay (44100.0, 512);
    }

    // Null until attach has run; kept so that a test can edit its tree afterwards.
    std::shared_ptr<QVEffectSetting> setting;
    QVPhaserProcessor phaser;
};

TEST_F (QVPhaserProcessorTest, NameCodesAndFactory)
{
    EXPECT_EQ (phaser.getName(), "Phaser");
    EXPECT_TRUE (phaser.canSkipWhenIdle());

    // Binding names have to lead to the codes the processor uses for its parameters; with a wrong
    // code a binding would move another parameter or none.
    const std::pair<const char*, int> codes[] {
        { "FX_MIX", QVPhaserProcessor::mixParameter },         { "FX_MOD_DEPTH", QVPhaserProcessor::depthParameter },
        { "FX_MOD_RATE", QVPhaserProcessor::rateParameter },   { "FX_CENTER_FREQUENCY", QVPhaserProcessor::centreFrequencyParameter },
        { "FX_FEEDBACK", QVPhaserProcessor::feedbackParameter },
    };

    for (const auto& [name, code] : codes)
        EXPECT_EQ (QVBindingParameterTable::getParameterCode (name), code) << name;

    // The type name goes through getTypeCode first, so this covers the way from name to processor.
    // ASSERT stops the test on null, as made is dereferenced next.
    const auto made = QVEffectFactory::createProcessor (QVEffectSetting::getTypeCode ("phaser"), processor->getTempoManager());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "Phaser");
}

TEST_F (QVPhaserProcessorTest, SettingsReachThePhaserWithinTheirRanges)
{
    // A new phaser runs at the defaults before any setting, and with a setting that gives none.
    expectParameters (phaser.getPhaserParameters(), { 0.2f, 0.2f, 400.0f, 0.7f, 0.8f });
    attach ({});
    expectParameters (phaser.getPhaserParameters(), { 0.2f, 0.2f, 400.0f, 0.7f, 0.8f });

    struct Case
    {
        Attributes attributes;
        QVPhaserProcessor::Parameters expected;
    };

    // The first four cases overshoot: rate 25 stops at 10, feedback -0.5 at 0, centre frequency
    // 30000 at 22000, depth 1.5 at 1 and mix -0.5 at 0, while parameters not given keep their
    // defaults. The last case lies within the limits and passes unchanged.
    const Case cases[] {
        { { { "modRate", 25 } },            { 10.0f, 0.2f, 400.0f, 0.7f, 0.8f } },
        { { { "feedback", -0.5 } },         { 0.2f, 0.2f, 400.0f, 0.0f, 0.8f } },
        { { { "centerFrequency", 30000 } }, { 0.2f, 0.2f, 22000.0f, 0.7f, 0.8f } },
        { { { "modDepth", 1.5 }, { "mix", -0.5 } }, { 0.2f, 1.0f, 400.0f, 0.7f, 0.0f } },
        { { { "modRate", 3 }, { "modDepth", 0.9 }, { "centerFrequency", 1000 }, { "feedback", 0.1 }, { "mix", 0.4 } },
          { 3.0f, 0.9f, 1000.0f, 0.1f, 0.4f } },
    };

    for (const auto& c : cases)
    {
        // A new phaser per case keeps values from carrying over. It is not prepared: attaching
        // alone has to set the parameters.
        QVPhaserProcessor fresh;
        fresh.setEffectSetting (makeSetting ("phaser", c.attributes)->getParameters());
        expectParameters (fresh.getPhaserParameters(), c.expected);
    }
}

TEST_F (QVPhaserProcessorTest, MixZeroIsDryAndTheWetSignalIsPhased)
{
    const auto original = makeNoise (2, 4096);

    attach ({ { "mix", 0 } });
    phaser.disableWhenNotInUse = true;     // the phaser always processes; mix 0 is its own dry path
    auto dry = original;
    phaser.process (dry, 0, dry.getNumSamples());

    // ASSERT ends the test at the first sample that is off, instead of reporting thousands.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < dry.getNumSamples(); ++i)
            ASSERT_NEAR (dry.getSample (ch, i), original.getSample (ch, i), 1.0e-6) << ch << ", " << i;

    // Without a mix attribute the same phaser goes back to the default mix of 0.8.
    attach ({});
    auto wet = original;
    phaser.process (wet, 0, wet.getNumSamples());
    float difference = 0.0f;

    for (int i = 0; i < wet.getNumSamples(); ++i)
        difference = juce::jmax (difference, std::abs (wet.getSample (0, i) - original.getSample (0, i)));

    EXPECT_GT (difference, 0.1f);

    // A range longer than the prepared block goes through, and a third channel stays as it was.
    auto three = makeNoise (3, 1500, 5);
    const auto before = three;
    phaser.process (three, 0, 1500);
    EXPECT_EQ (std::memcmp (three.getReadPointer (2), before.getReadPointer (2), 1500 * sizeof (float)), 0);
    // The third channel has just been shown equal, so a difference found here lies in the first
    // two.
    EXPECT_FALSE (bitIdentical (three, before));
}

TEST_F (QVPhaserProcessorTest, ModulationMovesOnlyWhatDiffersFromTheSettings)
{
    attach ({});
    auto buffer = makeNoise (2, 256);

    // The frames add 0.3 to the settings' depth of 0.2. The result is 0.5 even after four frames,
    // so the sum does not build up.
    auto data = dataWithFrames (4, effectOutput (QVPhaserProcessor::depthParameter, 0, QVModulationOutput::add, 0.3));
    phaser.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (phaser.getPhaserParameters().depth, 0.5f);

    // A frame whose depth comes out at the settings' value leaves the phaser where it was.
    data = dataWithFrames (4, effectOutput (QVPhaserProcessor::depthParameter, 0, QVModulationOutput::add, 0.0));
    phaser.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    // 0.2 + 0.0 equals the settings' value, so the 0.5 of the run before remains rather than 0.2.
    EXPECT_FLOAT_EQ (phaser.getPhaserParameters().depth, 0.5f);

    struct Case
    {
        int parameter;
        double value;
        // A pointer to member lets one loop read a different parameter in each case.
        float QVPhaserProcessor::Parameters::* field;
        float expected;
    };

    // Sums from the settings: 0.2 + 20 = 20.2 is held at 10, 400 + 900 = 1300, 0.7 - 1 = -0.3 is
    // held at 0, and 0.8 + 0.1 = 0.9.
    const Case cases[] {
        { QVPhaserProcessor::rateParameter,            20.0,  &QVPhaserProcessor::Parameters::rate,            10.0f },
        { QVPhaserProcessor::centreFrequencyParameter, 900.0, &QVPhaserProcessor::Parameters::centreFrequency, 1300.0f },
        { QVPhaserProcessor::feedbackParameter,        -1.0,  &QVPhaserProcessor::Parameters::feedback,        0.0f },
        { QVPhaserProcessor::mixParameter,             0.1,   &QVPhaserProcessor::Parameters::mix,             0.9f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        data = dataWithFrames (4, effectOutput (c.parameter, 0, QVModulationOutput::add, c.value));
        phaser.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
        EXPECT_FLOAT_EQ (phaser.getPhaserParameters().*c.field, c.expected);
    }

    // An edit hands every settings' value to the phaser again.
    setting->effectTree.setProperty (QVIdentifiers::modDepth, 0.25, nullptr);
    phaser.refreshSettings();
    // By now the frames have moved all five parameters. The edit touches depth alone, yet rate,
    // centre frequency, feedback and mix must return to the settings as well.
    expectParameters (phaser.getPhaserParameters(), { 0.2f, 0.25f, 400.0f, 0.7f, 0.8f });
}
