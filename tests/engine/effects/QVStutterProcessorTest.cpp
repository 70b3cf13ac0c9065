#include "engine/effects/QVStutterProcessor.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"
#include "model/QVBindingParameterTable.h"

#include <gtest/gtest.h>

using namespace qvtest;

class QVStutterProcessorTest : public EffectFixture
{
protected:
    void attach (Attributes attributes)
    {
        setting = makeSetting ("stutter", attributes);
        gate.setEffectSetting (setting->getParameters());
        gate.prepareToPlay (44100.0, 512);
    }

    // The gain the gate applies to each of n samples of ones, in blocks of 512.
    std::vector<float> gains (int n)
    {
        std::vector<float> result;

        for (int done = 0; done < n; done += 512)
        {
            auto buffer = makeOnes (2, juce::jmin (512, n - done));
            gate.process (buffer, 0, buffer.getNumSamples());
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), buffer.getReadPointer (1),
                                    sizeof (float) * (size_t) buffer.getNumSamples()), 0);
            result.insert (result.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }

        return result;
    }

    std::shared_ptr<QVEffectSetting> setting;
    QVStutterProcessor gate;
};

TEST_F (QVStutterProcessorTest, NameCodesAndFactory)
{
    EXPECT_EQ (gate.getName(), "Gate");
    EXPECT_TRUE (gate.canSkipWhenIdle());
    EXPECT_EQ (QVBindingParameterTable::getParameterCode ("FX_STUTTER_AMOUNT"), QVStutterProcessor::amountParameter);
    EXPECT_EQ (QVBindingParameterTable::getParameterCode ("FX_MIX"), QVStutterProcessor::mixParameter);

    const auto made = QVEffectFactory::createProcessor (QVEffectSetting::getTypeCode ("stutter"), processor->getTempoManager());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "Gate");
}

TEST_F (QVStutterProcessorTest, AmountZeroPassesAndMixZeroPasses)
{
    const auto original = makeNoise (2, 20000);

    for (auto attributes : { Attributes { { "amount", 0 } }, Attributes { { "amount", 1 }, { "mix", 0 } } })
    {
        attach (attributes);
        auto buffer = original;
        gate.process (buffer, 0, buffer.getNumSamples());
        EXPECT_TRUE (bitIdentical (buffer, original));
    }
}

TEST_F (QVStutterProcessorTest, AmountOneClosesAlongATenMillisecondRamp)
{
    attach ({ { "amount", 1 } });
    const auto g = gains (3 * 2205);

    for (int i = 0; i < 440; ++i)
        ASSERT_NEAR (g[(size_t) i], 1.0f - (float) (i + 1) / 441.0f, 2.0e-5) << i;

    EXPECT_NEAR (g[440], 0.0f, 2.0e-5);

    for (size_t i = 442; i < g.size(); ++i)
        ASSERT_EQ (g[i], 0.0f) << i;

    // Half mixed, the closed gate leaves half the signal.
    attach ({ { "amount", 1 }, { "mix", 0.5 } });
    EXPECT_NEAR (gains (2205).back(), 0.5f, 1.0e-6);
}

TEST_F (QVStutterProcessorTest, DecidesEveryFiftyMillisecondsWithTheAmountAsProbability)
{
    attach ({ { "amount", 0.5 } });
    constexpr juce::int64 seed = 1234;
    gate.setRandomSeed (seed);

    constexpr int steps = 40;
    const auto g = gains (steps * 2205);

    // The same draws, in the same order, tell which steps are muted.
    juce::Random draws (seed);
    float previous = 1.0f;
    int muted = 0;

    for (int step = 0; step < steps; ++step)
    {
        SCOPED_TRACE (step);
        const float target = draws.nextFloat() < 0.5f ? 0.0f : 1.0f;
        muted += target == 0.0f ? 1 : 0;
        const auto start = (size_t) (step * 2205);

        // The first sample moves at most one slope step from where the last step ended;
        // 441 samples later the gain has arrived and stays to the step's end.
        EXPECT_NEAR (g[start], previous, 1.0f / 441.0f + 1.0e-6f);
        EXPECT_NEAR (g[start + 441], target, 1.0e-5);
        EXPECT_EQ (g[start + 2204], target);
        previous = target;
    }

    EXPECT_GT (muted, 5);
    EXPECT_LT (muted, 35);

    // A reset starts a new step at once, with the gate open.
    gate.reset();
    EXPECT_EQ (gains (1)[0], 1.0f);
}

TEST_F (QVStutterProcessorTest, AmountAndMixGlideAndStartFromTheSettingsInEveryFrame)
{
    attach ({ { "amount", 0.5 }, { "mix", 0.8 } });
    auto buffer = makeNoise (2, 256);
    auto data = dataWithFrames (4, effectOutput (QVStutterProcessor::amountParameter, 0, QVModulationOutput::add, 0.2));
    gate.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (gate.getAmountTarget(), 0.7f);
    EXPECT_FLOAT_EQ (gate.getMixTarget(), 0.8f);

    data = dataWithFrames (4, effectOutput (QVStutterProcessor::mixParameter, 0, QVModulationOutput::add, -0.3));
    gate.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (gate.getAmountTarget(), 0.5f);
    EXPECT_FLOAT_EQ (gate.getMixTarget(), 0.5f);

    // An edited mix glides: after 25 ms of a closed gate the mix is half-way.
    attach ({ { "amount", 1 }, { "mix", 0 } });
    setting->effectTree.setProperty (QVIdentifiers::mix, 1.0, nullptr);
    gate.refreshSettings();
    const auto g = gains (2205);
    EXPECT_NEAR (g[1102], 0.5f, 0.02f);
    EXPECT_NEAR (g[2204], 0.0f, 1.0e-5f);

    // Not in use: a setting's mix of 0 skips the work.
    attach ({ { "amount", 1 }, { "mix", 0 } });
    gate.disableWhenNotInUse = true;
    auto ones = makeOnes (2, 100);
    gate.process (ones, 0, 100);
    EXPECT_TRUE (bitIdentical (ones, makeOnes (2, 100)));
}
