/*
 * Checks a six-operator FM oscillator against sines and gains worked out independently, then the
 * envelope that shapes each operator. A zone's parameters go in through setUp() or
 * updateFromZone(), modulation frames change them on top, and setFrequency() turns ratios into
 * phase increments when something has changed. The algorithm number decides which operators are
 * heard directly, which ones modulate others and whose feedback counts. Operator indices in the
 * code start at 0, so operator 6 of the comments is index 5. The envelope tests run on their own,
 * stepping evaluate() through stages 0 to 4.
 */
#include "engine/oscillators/FM6OperatorOscillator.h"
#include "engine/oscillators/QVOscillatorTestFrames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr float fmRate = 48000.0f;

    // Six operators at level 1 with ratios 1..6, held at full level by their envelopes.
    QVOscillatorParameters allCarriers()
    {
        QVOscillatorParameters zone;
        zone.waveformType = QVOscillatorParameters::fm;
        // In algorithm 32 the operators are all carriers and none modulates another, so the output
        // is a plain sum that the tests can predict. Tests that need a chain change the algorithm
        // afterwards.
        zone.fmAlgorithm = 32;

        for (auto& op : zone.fmOperators)
            op.level = 1.0f;

        return zone;
    }

    // Brings the caller's oscillator to a sounding note: parameters first, then the frequency that
    // needs their ratios, then a cleared state, then the note with its velocity. It returns the
    // same object it was given, so the caller keeps ownership.
    FM6OperatorOscillator& started (FM6OperatorOscillator& fm, const QVOscillatorParameters& zone, float hz,
                                    float velocity = 1.0f)
    {
        fm.setUp (zone);
        fm.setFrequency (hz, fmRate);
        fm.reset();
        fm.noteStarted (velocity);
        return fm;
    }
}

TEST (FM6OperatorOscillatorTest, SixCarriersSumTheirSinesScaled)
{
    FM6OperatorOscillator fm;
    started (fm, allCarriers(), 100.0f);

    double worst = 0.0;

    for (int n = 0; n < 4800; ++n)
    {
        double expected = 0.0;

        for (int k = 1; k <= 6; ++k)
            expected += std::sin (2.0 * M_PI * k * 100.0 * n / fmRate);

        // The sines are expected to start at phase 0 on sample 0. Linear interpolation in a
        // 1024-step table is off by at most (2π/1024)²/8 ≈ 4.7e-6 per sine, so the 1e-4 limit
        // leaves most of its room for rounding in the running phases.
        worst = std::max (worst, std::abs (fm.getNextSample() - 0.565 * expected));
    }

    EXPECT_LT (worst, 1.0e-4);
}

TEST (FM6OperatorOscillatorTest, TheSineReducesAnyArgumentLikeTheLibraryRemainder)
{
    for (const auto x : { 0.0f, 1.0f, -1.0f, 3.1415927f, -3.1415927f, 6.2831853f, 12.566371f, -40.0f, 1000.5f, 123456.7f, 5.0e7f })
    {
        // remainderf returns a value between -π and π, so negatives are moved up by one turn to
        // give a table position. For x = -1 that is 5.2831853, position about 861.02: entry 861
        // with a small share of entry 862.
        auto r = std::remainderf (x, 6.2831853f);

        if (r < 0.0f)
            r += 6.2831853f;

        const auto p = r / 6.2831853f * 1024.0f;
        const auto i = (int) p;
        const auto f = p - (float) i;
        // The mask wraps the neighbour of entry 1023 back to entry 0, so interpolation stays
        // continuous across the end of the turn.
        const auto expected = (float) std::sin (2.0 * M_PI * (i & 1023) / 1024.0) * (1.0f - f)
                              + (float) std::sin (2.0 * M_PI * ((i + 1) & 1023) / 1024.0) * f;
        EXPECT_NEAR (FM6OperatorOscillator::sine (x), expected, 1.0e-6f) << x;
    }

    // Infinity and NaN have no remainder to look up; the result must be exactly 0, so that such a
    // phase gives silence instead of a bad table index.
    EXPECT_EQ (FM6OperatorOscillator::sine (std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ (FM6OperatorOscillator::sine (std::nanf ("")), 0.0f);
}

TEST (FM6OperatorOscillatorTest, VelocitySensitivityFollowsTheTable)
{
    struct Case
    {
        int sensitivity;
        float velocity, gain;
    };

    const Case cases[] {
        { 7, 1.0f, std::exp2 (224.0f / 256.0f) },           // ≈ 1.834
        { 7, 0.0f, std::exp2 (-209.0f * 16.0f / 256.0f) },  // ≈ 0.000117
        { 0, 0.0f, 1.0f },
        { 0, 1.0f, 1.0f },
        { 3, 0.5f, std::exp2 (-192.0f / 256.0f) },         // 63.5 rounds to 64: entry 32, 206
    };

    for (const auto& c : cases)
        EXPECT_NEAR (FM6OperatorOscillator::velocityGain (c.sensitivity, c.velocity), c.gain, c.gain * 1.0e-5f)
            << c.sensitivity << " at " << c.velocity;

    // The operator's gain comes from its own sensitivity.
    auto zone = allCarriers();
    // Only operator index 2 gets a sensitivity. At velocity 0 it nearly vanishes, while index 0
    // stays at gain 1.
    zone.fmOperators[2].velocitySensitivity = 7;
    FM6OperatorOscillator fm;
    started (fm, zone, 440.0f, 0.0f);
    EXPECT_FLOAT_EQ (fm.getVelocityGain (0), 1.0f);
    EXPECT_NEAR (fm.getVelocityGain (2), 0.000117f, 1.0e-6f);
}

TEST (FM6OperatorOscillatorTest, DetuneFixedModeAndRatiosSetTheOperatorFrequencies)
{
    auto zone = allCarriers();
    zone.fmOperators[0].detune = 7;
    zone.fmOperators[1].ratio = 1.0f;
    zone.fmOperators[3].fixedFrequency = true;
    zone.fmOperators[3].fixedFrequencyHz = 1000.0f;
    // This ratio would give 1540 Hz at 440 Hz; the 1000 Hz expected below shows that fixed mode
    // leaves it out.
    zone.fmOperators[3].ratio = 3.5f;

    // Increments are radians per sample, so multiplying by the rate and dividing by 2π gives back
    // Hz.
    const auto hzOf = [] (const FM6OperatorOscillator& fm, int op) { return fm.getIncrement (op) * fmRate / (2.0 * M_PI); };

    FM6OperatorOscillator fm;
    started (fm, zone, 440.0f);

    // Detune +7 at 440 Hz raises the pitch by 440^(0.0209·e^(-0.396·log2 440)) ≈ 1.00394.
    EXPECT_NEAR (hzOf (fm, 0) / 440.0, 1.00394, 1.0e-5);
    EXPECT_NEAR (hzOf (fm, 1), 440.0, 1.0e-3);
    EXPECT_NEAR (hzOf (fm, 2), 1320.0, 1.0e-3);
    EXPECT_NEAR (hzOf (fm, 3), 1000.0, 1.0e-3);

    // A fixed operator ignores the note.
    fm.setFrequency (220.0f, fmRate);
    EXPECT_NEAR (hzOf (fm, 2), 660.0, 1.0e-3);
    EXPECT_NEAR (hzOf (fm, 3), 1000.0, 1.0e-3);
}

TEST (FM6OperatorOscillatorTest, IncrementsAreWorkedOutOnceAfterEachChange)
{
    auto zone = allCarriers();
    FM6OperatorOscillator fm;
    started (fm, zone, 440.0f);
    // The counter is compared with this starting value, since setting up the note has already
    // computed increments at least once.
    const auto before = fm.getFrequencyUpdates();

    fm.setFrequency (440.0f, fmRate);
    EXPECT_EQ (fm.getFrequencyUpdates(), before);

    // The zone's values arrive every frame; only a change of ratio, mode or fixed frequency
    // asks for new increments, and only once.
    fm.updateFromZone (zone);
    fm.setFrequency (440.0f, fmRate);
    EXPECT_EQ (fm.getFrequencyUpdates(), before);

    zone.fmOperators[4].ratio = 0.5f;
    fm.updateFromZone (zone);
    EXPECT_TRUE (fm.needsFrequencyUpdate());
    fm.setFrequency (440.0f, fmRate);
    // The first call clears the request and this repeat finds nothing to do, which is why the
    // count rises by one and not two.
    fm.setFrequency (440.0f, fmRate);
    EXPECT_EQ (fm.getFrequencyUpdates(), before + 1);
    EXPECT_NEAR (fm.getIncrement (4) * fmRate / (2.0 * M_PI), 220.0, 1.0e-3);

    fm.setFrequency (441.0f, fmRate);
    EXPECT_EQ (fm.getFrequencyUpdates(), before + 2);
}

TEST (FM6OperatorOscillatorTest, ModulationMovesTheAlgorithmAndTheOperators)
{
    struct Case
    {
        double value;
        int algorithm;
    };

    // Rounded to the nearest, ties to even, and held in 1..32.
    for (const auto& c : { Case { 40.0, 32 }, { 0.4, 1 }, { 0.0, 1 }, { 2.5, 2 }, { 3.5, 4 }, { -7.0, 1 } })
    {
        FM6OperatorOscillator fm;
        started (fm, allCarriers(), 440.0f);
        const auto data = qvtest::oscillatorFrame ({ { FM6OperatorOscillator::algorithmParameter, QVModulationOutput::replace, c.value } });
        ASSERT_TRUE (fm.isModulated (*data, 2, 0, -1, nullptr, 0));
        // The frame's value replaces the zone's algorithm 32. That makes 40 → 32 alone unable to
        // show a change, while 2.5 → 2 and 3.5 → 4 show both the change and the rounding.
        fm.applyModulation (*data->getFrame (0), 2, 0, -1, nullptr, 0);
        EXPECT_EQ (fm.getAlgorithm(), c.algorithm) << c.value;
    }

    FM6OperatorOscillator fm;
    started (fm, allCarriers(), 440.0f);

    // Another group's outputs and other parameters leave it alone.
    const auto elsewhere = qvtest::oscillatorFrame ({ { 70, QVModulationOutput::replace, 1.0 } });
    EXPECT_FALSE (fm.isModulated (*elsewhere, 2, 0, -1, nullptr, 0));
    const auto forOtherGroup = qvtest::oscillatorFrame ({ { 150, QVModulationOutput::replace, 1.0 } });
    // Parameter 150 lies among the operator parameters used below, so it is the group argument, 1
    // instead of 0, that makes the answer false.
    EXPECT_FALSE (fm.isModulated (*forOtherGroup, 2, 1, -1, nullptr, 0));

    // In frame order: the common feedback sets all six, a later operator feedback only its own;
    // levels stay at 0 or above, feedbacks in 0..1; a ratio change asks for new increments.
    const auto data = qvtest::oscillatorFrame ({ { FM6OperatorOscillator::feedbackParameter, QVModulationOutput::replace, 0.5 },
                                 { 162, QVModulationOutput::add, 0.75 },
                                 { 149, QVModulationOutput::add, -3.0 },
                                 { 148, QVModulationOutput::multiply, 0.25 },
                                 { 159, QVModulationOutput::replace, 2.0 } });
    // Settles the increments beforehand, so that the request seen at the end of the test comes
    // from the ratio output.
    fm.setFrequency (440.0f, fmRate);
    fm.applyModulation (*data->getFrame (0), 2, 0, -1, nullptr, 0);

    // Index 2 goes to 0.5 + 0.75 = 1.25 and is held at 1. The levels start at 1: index 0 becomes 1
    // * 0.25, and index 1 would be 1 - 3 = -2 but stops at 0.
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ (fm.getOperator (k).feedback, k == 2 ? 1.0f : 0.5f) << k;

    EXPECT_FLOAT_EQ (fm.getOperator (0).level, 0.25f);
    EXPECT_FLOAT_EQ (fm.getOperator (1).level, 0.0f);
    EXPECT_FLOAT_EQ (fm.getOperator (5).ratio, 2.0f);
    EXPECT_TRUE (fm.needsFrequencyUpdate());
}

TEST (FM6OperatorOscillatorTest, CarrierOffsetsShiftTheFirstTwoRates)
{
    auto zone = allCarriers();
    zone.fmAlgorithm = 1;
    zone.fmCarrierAttack = 10.5f;     // 88.5 → 88 (ties to even)
    zone.fmCarrierDecay = -20.0f;     // 119 → 99
    zone.fmModulatorAttack = 30.0f;
    zone.fmModulatorDecay = 0.0f;

    FM6OperatorOscillator fm;
    // The offsets are applied by setUp() itself; no frequency or note is needed to read the
    // resulting rates.
    fm.setUp (zone);

    for (int k = 0; k < 6; ++k)
    {
        const auto carrier = k == 0 || k == 2;
        EXPECT_EQ (FM6OperatorOscillator::isCarrier (1, k), carrier);
        // Offsets are subtracted from the rate of 99, so a positive one slows the stage.
        // Modulators get 99 - 30 = 69 for the attack, and the third rate is left untouched.
        EXPECT_EQ (fm.getOperator (k).rates[0], carrier ? 88 : 69) << k;
        EXPECT_EQ (fm.getOperator (k).rates[1], 99) << k;
        EXPECT_EQ (fm.getOperator (k).rates[2], 99) << k;
    }

    // Algorithm numbers start at 1, so 0 has no carriers to report.
    EXPECT_FALSE (FM6OperatorOscillator::isCarrier (0, 0));
    EXPECT_TRUE (FM6OperatorOscillator::isCarrier (32, 5));
}

TEST (FM6OperatorOscillatorTest, AlgorithmOneChainsFourOperatorsAndFeedsBackOnSix)
{
    // Only operator 6 sounds through the chain 6→5→4→3 when 3, 4 and 5 are at level 1:
    // silencing operator 6 leaves a plain sine on carrier 3; raising its feedback changes
    // the sound while it is the feedback operator of algorithm 1, not of algorithm 2.
    auto zone = allCarriers();
    zone.fmAlgorithm = 1;
    zone.fmOperators[0].level = 0.0f;
    zone.fmOperators[1].level = 0.0f;
    zone.fmOperators[5].level = 0.0f;

    // Each call uses a fresh oscillator, so no phase or feedback history carries over and two
    // renders can be compared for exact equality.
    const auto render = [] (const QVOscillatorParameters& z)
    {
        FM6OperatorOscillator fm;
        started (fm, z, 100.0f);
        std::vector<float> out (2000);

        for (auto& s : out)
            s = fm.getNextSample();

        return out;
    };

    const auto chain = render (zone);
    // Operators 4 and 5 are still at level 1 and bend the phase of carrier 3, so sample 100 must
    // miss the unmodulated 300 Hz value of 0.565 * sin(2π * 0.625) ≈ -0.40.
    EXPECT_GT (std::abs (chain[100] - 0.565f * (float) std::sin (2.0 * M_PI * 3.0 * 100.0 * 100 / fmRate)), 0.01f);

    auto noChain = zone;
    // Operator 4 is the last link before carrier 3, so silencing it also cuts off 5 and 6.
    noChain.fmOperators[3].level = 0.0f;
    const auto plain = render (noChain);

    // A 300 Hz period is 160 samples, and a step of 97 shares no factor with it, so the checks
    // land on different phases.
    for (int n = 0; n < 2000; n += 97)
        EXPECT_NEAR (plain[(size_t) n], 0.565f * (float) std::sin (2.0 * M_PI * 3.0 * 100.0 * n / fmRate), 1.0e-4f) << n;

    auto withSix = zone;
    withSix.fmOperators[5].level = 1.0f;
    const auto six = render (withSix);
    auto sixFeedback = withSix;

    for (auto& op : sixFeedback.fmOperators)
        op.feedback = 0.8f;

    EXPECT_NE (render (sixFeedback), six);

    auto algorithmTwo = withSix;
    algorithmTwo.fmAlgorithm = 2;
    auto algorithmTwoFeedback = sixFeedback;
    algorithmTwoFeedback.fmAlgorithm = 2;
    algorithmTwoFeedback.fmOperators[1].feedback = 0.0f;    // operator 2 feeds back in algorithm 2, and is silent
    EXPECT_EQ (render (algorithmTwoFeedback), render (algorithmTwo));
}

//==============================================================================
TEST (QVFMOperatorEnvelopeTest, FullRatesReachFullLevelAtOnceAndFallInFourEvaluations)
{
    const int rates[4] { 99, 99, 99, 99 };
    const int levels[4] { 99, 99, 99, 0 };
    QVFMOperatorEnvelope envelope;
    envelope.start (rates, levels, 44100.0);

    EXPECT_FLOAT_EQ (envelope.evaluate(), 1.0f);

    for (int i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ (envelope.evaluate(), 1.0f);

    EXPECT_EQ (envelope.getStage(), 3);
    EXPECT_FALSE (envelope.hasEnded());

    envelope.release();
    int evaluations = 0;

    // The cap of 10 ends the loop if the envelope never reaches stage 4, so a failure shows as a
    // wrong count rather than a hang.
    while (envelope.getStage() < 4 && evaluations < 10)
    {
        envelope.evaluate();
        ++evaluations;
    }

    EXPECT_EQ (evaluations, 4);
    EXPECT_EQ (envelope.getLevel(), 16 << 16);
    // An envelope that has ended rests at a small gain that is not zero; only reset() brings it to
    // exactly 0.
    EXPECT_NEAR (envelope.getGain(), 0.00036f, 0.000005f);
    EXPECT_TRUE (envelope.hasEnded());

    // A second release changes nothing.
    envelope.release();
    EXPECT_EQ (envelope.getStage(), 4);
}

TEST (QVFMOperatorEnvelopeTest, TheSampleRateScalesStepsAndHolds)
{
    struct Case
    {
        double sampleRate;
        std::int64_t multiplier;
    };

    // A silent first level delays the note by holdTable[rate 1] / 20 samples at 44.1 kHz
    // (rate 1: 1,764,000 / 20), scaled by the multiplier.
    for (const auto& c : { Case { 44100.0, 1 << 24 }, { 88200.0, 1 << 23 }, { 0.0, 1 << 24 } })
    {
        SCOPED_TRACE (c.sampleRate);
        const int rates[4] { 1, 50, 50, 50 };
        const int levels[4] { 0, 99, 99, 0 };
        QVFMOperatorEnvelope envelope;
        envelope.start (rates, levels, c.sampleRate);
        EXPECT_EQ (envelope.getRateMultiplier(), c.multiplier);
        EXPECT_EQ (envelope.getHold(), (std::int64_t) 88200 * c.multiplier >> 24);

        // Silent while it waits, then on its way up.
        const auto evaluations = (int) (envelope.getHold() / 64);

        for (int i = 0; i < evaluations - 1; ++i)
            envelope.evaluate();

        EXPECT_EQ (envelope.getStage(), 0);
        envelope.evaluate();
        envelope.evaluate();
        EXPECT_EQ (envelope.getStage(), 1);
        EXPECT_GT (envelope.getGain(), 0.01f);
    }

    // Twice the rate, half the rise per evaluation.
    const int rates[4] { 40, 40, 40, 40 };
    const int levels[4] { 99, 99, 99, 0 };
    QVFMOperatorEnvelope slow, fast;
    slow.start (rates, levels, 44100.0);
    fast.start (rates, levels, 88200.0);
    slow.evaluate();
    fast.evaluate();
    // The rise is measured from this base level, since the levels themselves are not proportional
    // to the step. The multipliers 2^24 and 2^23 make the ratio exactly 2 in integers.
    const auto floor = (std::int64_t) 1716 << 16;
    EXPECT_EQ ((slow.getLevel() - floor), 2 * (fast.getLevel() - floor));
}

TEST (QVFMOperatorEnvelopeTest, AReleaseDuringTheAttackFallsFromWhereItIs)
{
    const int rates[4] { 30, 99, 99, 60 };
    const int levels[4] { 99, 99, 99, 0 };
    QVFMOperatorEnvelope envelope;
    envelope.start (rates, levels, 44100.0);

    for (int i = 0; i < 5; ++i)
        envelope.evaluate();

    const auto reached = envelope.getLevel();
    // These two checks stop the test if the attack has already finished, because the release below
    // would then not start from a partial level.
    ASSERT_EQ (envelope.getStage(), 0);
    ASSERT_LT (reached, QVFMOperatorEnvelope::fullLevel);

    envelope.release();
    // Release goes straight from stage 0 to stage 3, passing over the stages between. Stage 3 thus
    // covers both the held note and the fall after it.
    EXPECT_EQ (envelope.getStage(), 3);
    envelope.evaluate();
    EXPECT_LT (envelope.getLevel(), reached);

    envelope.reset();
    EXPECT_EQ (envelope.getStage(), 4);
    EXPECT_EQ (envelope.getGain(), 0.0f);
}
