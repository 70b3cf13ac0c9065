/*
 * Checks a stereo effect that builds both outputs from the left input alone, by three selectable
 * methods, using a history of past samples. The fixture turns attributes into a setting, gives its
 * parameters to the processor and prepares it; the tests then push noise or an impulse through in
 * blocks and compare the result with hand-worked taps, with a second run or with a fresh
 * processor. Other tests drive the parameters through modulation frames and read the values back.
 * One simulator serves all cases of a test, so each attach() has to leave nothing of the case
 * before it.
 */
#include "engine/effects/QVStereoSimulatorProcessor.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVEffectSignals.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"
#include "model/QVBindingParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace qvtest;

// Holds one processor and the setting it was last given. Tests that loop over cases call attach()
// again on the same processor instead of building a new one.
class QVStereoSimulatorProcessorTest : public EffectFixture
{
protected:
    // Hands over the settings before preparing, so that the history is sized and cleared with the
    // new parameters in place. Empty attributes test the defaults.
    void attach (Attributes attributes, double rate = 44100.0, int blockSize = 512)
    {
        setting = makeSetting ("stereo_simulator", attributes);
        simulator.setEffectSetting (setting->getParameters());
        simulator.prepareToPlay (rate, blockSize);
    }

    // The outputs of a left impulse at sample `at` over n samples (in blocks of 512) with
    // noise on the right input, as (sample -> (left, right)) for the samples that are not 0.
    std::map<int, std::pair<float, float>> impulseResponse (int n, int at = 10)
    {
        // Both channels start as noise, then the left one is emptied for the impulse. The noise
        // left on the right would show up as extra entries in the result if any of it reached an
        // output.
        auto buffer = makeNoise (2, n, 11);
        buffer.clear (0, 0, n);
        buffer.setSample (0, at, 1.0f);

        // The last block is cut to what is left: 70000 samples make 136 blocks of 512 and one of
        // 368.
        for (int done = 0; done < n; done += 512)
            simulator.process (buffer, done, juce::jmin (512, n - done));

        std::map<int, std::pair<float, float>> result;

        // The comparison with 0 is exact on purpose: even a tiny residue counts as a tap, which
        // lets the caller check the number of taps as well as their gains.
        for (int i = 0; i < n; ++i)
            if (buffer.getSample (0, i) != 0.0f || buffer.getSample (1, i) != 0.0f)
                result[i] = { buffer.getSample (0, i), buffer.getSample (1, i) };

        return result;
    }

    using Taps = std::map<int, std::pair<float, float>>;

    // Kept by the fixture so that the setting outlives attach(); the next attach() replaces it.
    std::shared_ptr<QVEffectSetting> setting;
    QVStereoSimulatorProcessor simulator;
};

TEST_F (QVStereoSimulatorProcessorTest, NameCodesAndFactory)
{
    EXPECT_EQ (simulator.getName(), "StereoSimulator");
    EXPECT_FALSE (simulator.canSkipWhenIdle());

    // The names used in bindings must lead to the same codes that the processor's own constants
    // give, since the modulation tests address parameters by those constants.
    const std::pair<const char*, int> codes[] {
        { "FX_WIDTH", QVStereoSimulatorProcessor::widthParameter },  { "FX_DELAY_TIME", QVStereoSimulatorProcessor::delayParameter },
        { "FX_MOD_RATE", QVStereoSimulatorProcessor::rateParameter }, { "FX_MOD_DEPTH", QVStereoSimulatorProcessor::depthParameter },
    };

    for (const auto& [name, code] : codes)
        EXPECT_EQ (QVBindingParameterTable::getParameterCode (name), code) << name;

    const auto made = QVEffectFactory::createProcessor (QVEffectSetting::getTypeCode ("stereo_simulator"), processor->getTempoManager());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "StereoSimulator");
}

TEST_F (QVStereoSimulatorProcessorTest, DelaysInWholeSamplesStayInsideTheHistory)
{
    // One delay in milliseconds at a given rate and block size, with the whole number of samples
    // it must become.
    struct Case
    {
        double rate;
        int blockSize;
        float milliseconds;
        int expected;
    };

    // The result is held between 1 and the history length less one. At 44100 Hz with blocks of 512
    // the history is 44612 samples, so 2000 ms (88200 samples) ends at 44611, and zero or negative
    // delays end at 1.
    const Case cases[] {
        { 44100.0, 512, 5.0f,    220 },      // 220.5, truncated
        { 48000.0, 256, 5.0f,    240 },
        { 44100.0, 512, 0.0f,    1 },
        { 44100.0, 512, -3.0f,   1 },
        { 44100.0, 512, 2000.0f, 44611 },    // one second plus a block, less one
        { 44100.0, 512, 1.0e12f, 44611 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.milliseconds);
        attach ({}, c.rate, c.blockSize);
        // One second of samples plus one block: 48000 + 256 = 48256 in the second case.
        EXPECT_EQ (simulator.getHistoryLength(), c.blockSize + (int) c.rate);
        EXPECT_EQ (simulator.getDelaySamples (c.milliseconds), c.expected);
    }

    // The default method is ADT, the default delay 5 ms.
    attach ({});
    EXPECT_EQ (simulator.getMethod(), QVStereoSimulatorProcessor::adt);
    EXPECT_FLOAT_EQ (simulator.getDelayTarget(), 5.0f);
}

TEST_F (QVStereoSimulatorProcessorTest, APreparedAgainHistoryPlaysAsAFreshOne)
{
    // Prepared for a longer block, then a shorter one, the history keeps the longer memory:
    // what played before must not come back through the taps that reach furthest back.
    const Attributes attributes { { "algorithm", "schroeder" }, { "delayTime", 0.3 } };
    attach (attributes, 44100.0, 512);
    // 60000 samples are more than the 44612 the history holds, so all of it has been overwritten
    // with noise before it is prepared again.
    auto played = makeNoise (2, 60000, 3);
    processInBlocks (simulator, played);
    // The longer block asks for 46148 samples, the shorter one after it for 44612 again. Both the
    // length and the contents must then match a processor that was prepared only once.
    simulator.prepareToPlay (44100.0, 2048);
    simulator.prepareToPlay (44100.0, 512);

    auto freshSetting = makeSetting ("stereo_simulator", attributes);
    QVStereoSimulatorProcessor fresh;
    fresh.setEffectSetting (freshSetting->getParameters());
    fresh.prepareToPlay (44100.0, 512);

    // 50000 samples let the furthest tap, about 3 * 13230 = 39690 samples back for 0.3 s, pass
    // from the cleared history into the new input. Anything left of the earlier noise would break
    // the bit for bit match.
    auto a = makeNoise (2, 50000, 5);
    auto b = a;
    processInBlocks (simulator, a);
    processInBlocks (fresh, b);
    EXPECT_EQ (simulator.getHistoryLength(), fresh.getHistoryLength());
    EXPECT_TRUE (bitIdentical (a, b));
}

TEST_F (QVStereoSimulatorProcessorTest, EachMethodTurnsTheLeftChannelIntoItsPair)
{
    // A method with its settings, and the gains (left, right) it must give at each offset from the
    // impulse.
    struct Case
    {
        const char* what;
        Attributes attributes;
        Taps expected;      // relative to the impulse
    };

    // With x the input and d the delayed input, lauridsen gives (d - x) / 2 on the left and (d +
    // x) / 2 on the right. In adt the width w scales the delayed part: (x + w d) / 2 and (x - w d)
    // / 2, so at w = 0.5 the delayed gain of 0.25 is split evenly between samples 220 and 221,
    // 0.125 each. For schroeder the longest D is 44611 / 2 = 22305, which keeps 2 D within the
    // longest delay.
    const Case cases[] {
        { "lauridsen, 5 ms", { { "algorithm", "lauridsen" } },
          { { 0, { -0.5f, 0.5f } }, { 220, { 0.5f, 0.5f } } } },
        { "lauridsen, 2 s: the longest delay", { { "algorithm", "lauridsen" }, { "delayTime", 2.0 } },
          { { 0, { -0.5f, 0.5f } }, { 44611, { 0.5f, 0.5f } } } },
        { "schroeder, taps at D and 3 D", { { "algorithm", "schroeder" } },
          { { 0, { -0.25f, 0.25f } }, { 220, { 0.5f, 0.5f } }, { 660, { -0.25f, 0.25f } } } },
        { "schroeder, D held at half the history", { { "algorithm", "schroeder" }, { "delayTime", 0.9 } },
          { { 0, { -0.25f, 0.25f } }, { 22305, { 0.5f, 0.5f } }, { 66915, { -0.25f, 0.25f } } } },
        { "adt without depth: 220.5 samples, interpolated", { { "algorithm", "adt" }, { "modDepth", 0 }, { "width", 0.5 } },
          { { 0, { 0.5f, 0.5f } }, { 220, { 0.125f, -0.125f } }, { 221, { 0.125f, -0.125f } } } },
        { "adt, width 0: both sides half the input", { { "algorithm", "adt" }, { "width", 0 } },
          { { 0, { 0.5f, 0.5f } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        attach (c.attributes);
        const int at = 10;
        // 70000 samples are enough for the furthest tap, which falls at 10 + 66915 = 66925.
        const auto taps = impulseResponse (70000, at);
        // Equal counts rule out taps that are not in the table, whether from the right input or
        // from the case before; the loop below only looks for the expected ones.
        ASSERT_EQ (taps.size(), c.expected.size());

        for (const auto& [offset, pair] : c.expected)
        {
            SCOPED_TRACE (offset);
            // Stops before the lookup, because at() throws when the key is missing.
            ASSERT_EQ (taps.count (at + offset), 1u);
            EXPECT_NEAR (taps.at (at + offset).first, pair.first, 1.0e-5);
            EXPECT_NEAR (taps.at (at + offset).second, pair.second, 1.0e-5);
        }
    }
}

TEST_F (QVStereoSimulatorProcessorTest, TheRightInputNeverReachesTheOutput)
{
    for (const auto* method : { "lauridsen", "schroeder", "adt" })
    {
        SCOPED_TRACE (method);
        juce::AudioBuffer<float> outputs[2];

        // Both runs have the same left input and differ only in the seed of the right one, 99 and
        // 100. The delay of 0.02 s is 882 samples, so even a tap at 3 D = 2646 falls within the
        // 4000 samples compared.
        for (int run = 0; run < 2; ++run)
        {
            attach ({ { "algorithm", method }, { "modDepth", 0.8 }, { "delayTime", 0.02 } });
            auto buffer = makeNoise (2, 4000, 21);
            const auto other = makeNoise (1, 4000, 99 + run);
            buffer.copyFrom (1, 0, other, 0, 0, 4000);

            for (int done = 0; done < 4000; done += 500)
                simulator.process (buffer, done, 500);

            outputs[run] = buffer;
        }

        EXPECT_TRUE (bitIdentical (outputs[0], outputs[1]));
    }
}

TEST_F (QVStereoSimulatorProcessorTest, LongDeepSweepsReadOnlyTheHistory)
{
    // An offset beyond the history is held at its end; nothing reads outside it.
    attach ({ { "algorithm", "adt" }, { "delayTime", 1.5 }, { "modDepth", 0.9 }, { "modRate", 5 } }, 48000.0, 64);
    // At 48000 Hz the delay of 1.5 s is 72000 samples, while the history holds 48064, so the sweep
    // has to be limited throughout the second played here.
    auto buffer = makeNoise (2, 48000, 4);

    for (int done = 0; done < 48000; done += 64)
        simulator.process (buffer, done, 64);

    // The gains of adt add up to (1 + width) / 2, at most 1, so input within 1 cannot leave that
    // range; a larger value would have come from somewhere other than the input.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)) && std::abs (buffer.getSample (ch, i)) <= 1.0f) << i;
}

TEST_F (QVStereoSimulatorProcessorTest, BuffersItCannotWorkOnAreLeftAlone)
{
    // Two reasons to do nothing: a method number that stands for none of the methods, with a
    // stereo buffer, and a mono buffer with the default method.
    for (auto attributes : { Attributes { { "algorithm", 5 } }, Attributes {} })
    {
        attach (attributes);
        const bool mono = attributes.size() == 0;
        auto buffer = makeNoise (mono ? 1 : 2, 300);
        const auto original = buffer;
        simulator.process (buffer, 0, 300);
        EXPECT_TRUE (bitIdentical (buffer, original));
    }
}

TEST_F (QVStereoSimulatorProcessorTest, ModulationStartsFromTheSettingsInEveryFrame)
{
    attach ({ { "width", 0.5 } });
    auto buffer = makeNoise (2, 256);

    // 0.5 from the setting plus 0.2 gives 0.7. The next call adds 0.9, which would make 1.4 and is
    // held at 1.
    auto data = dataWithFrames (4, effectOutput (QVStereoSimulatorProcessor::widthParameter, 0, QVModulationOutput::add, 0.2));
    simulator.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (simulator.getWidth(), 0.7f);

    data = dataWithFrames (4, effectOutput (QVStereoSimulatorProcessor::widthParameter, 0, QVModulationOutput::add, 0.9));
    simulator.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (simulator.getWidth(), 1.0f);

    // The delay is modulated in milliseconds, unlike the setting's seconds: the default 5 plus 10
    // gives 15. The width, no longer modulated, must be back at 0.5 and not stay at the 1 of the
    // call before.
    data = dataWithFrames (4, effectOutput (QVStereoSimulatorProcessor::delayParameter, 0, QVModulationOutput::add, 10.0));
    simulator.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (simulator.getDelayTarget(), 15.0f);
    EXPECT_FLOAT_EQ (simulator.getWidth(), 0.5f);
}

TEST_F (QVStereoSimulatorProcessorTest, HostileDelaysRatesAndDepthsKeepEveryReadInsideTheHistory)
{
    // Each method with every value of its delay, rate and depth far past any range (a value
    // that is no number reaches the processor only through modulation; the settings read it
    // as absent): the output stays finite and within what the input allows, and the
    // sanitizer sees no read outside the history.
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    for (const auto* method : { "lauridsen", "schroeder", "adt" })
    {
        // The setting is in seconds, so turning 1.0e38 or 3.0e38 into milliseconds goes past the
        // largest float, about 3.4e38; the limit has to cope with an infinite value too.
        for (const double value : { 1.0e38, -1.0e38, 3.0e38 })
        {
            SCOPED_TRACE (juce::String (method) + " " + juce::String (value));
            attach ({ { "algorithm", method }, { "delayTime", value }, { "modRate", value }, { "modDepth", value } }, 48000.0, 64);
            // Together the two comparisons also reject nan, for which both are false.
            EXPECT_LE (simulator.getDelayTarget(), QVStereoSimulatorProcessor::maximumDelay);
            EXPECT_GE (simulator.getDelayTarget(), 0.0f);

            for (const double pushed : { nan, inf, -inf, 1.0e38, -1.0e38 })
            {
                auto buffer = makeNoise (2, 4096, 3);

                // One parameter is pushed per call, so each extreme value meets the other
                // parameters at their settings. The processor is not attached again in between,
                // and whatever state a value spoils carries over.
                for (const auto parameter : { QVStereoSimulatorProcessor::delayParameter, QVStereoSimulatorProcessor::rateParameter,
                                              QVStereoSimulatorProcessor::depthParameter, QVStereoSimulatorProcessor::widthParameter })
                {
                    auto data = dataWithFrames (4, effectOutput (parameter, 0, QVModulationOutput::add, pushed));
                    simulator.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
                }

                // Plain processing follows the modulated calls, so that a nan left in state kept
                // between calls would still reach the output and be caught below.
                for (int done = 0; done < 4096; done += 64)
                    simulator.process (buffer, done, 64);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 4096; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)) && std::abs (buffer.getSample (ch, i)) <= 1.0f)
                            << pushed << " at " << i;

                EXPECT_TRUE (std::isfinite (simulator.getWidth()) && std::isfinite (simulator.getDelayTarget())) << pushed;
            }
        }
    }
}
