#include "engine/oscillators/FormantOscillator.h"
#include "engine/oscillators/QVOscillatorTestFrames.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (FormantOscillatorTest, TheHarmonicCountFitsBelowHalfTheRate)
{
    struct Case
    {
        float hz;
        int harmonics;
        float stored;
    };

    for (const auto& c : { Case { 220.0f, 100, 220.0f }, { 11025.0f, 2, 11025.0f }, { 15000.0f, 1, 15000.0f },
                           { 30000.0f, 1, 30000.0f }, { 0.0f, (int) (22050.0f / 0.001f), 0.001f } })
    {
        FormantOscillator formant;
        formant.setFrequency (c.hz, 44100.0f);
        EXPECT_EQ (formant.getHarmonicCount(), c.harmonics) << c.hz;
        EXPECT_FLOAT_EQ (formant.getFrequency(), c.stored) << c.hz;
    }
}

TEST (FormantOscillatorTest, TheSourceIsAPulseOfEqualCosines)
{
    constexpr int n = 7;

    for (const auto phase : { 0.3, 1.0, 2.5, 4.0, 6.0 })
    {
        double sum = 0.0;

        for (int k = 1; k <= n; ++k)
            sum += std::cos (k * phase);

        EXPECT_NEAR (FormantOscillator::pulse (std::sin (phase / 2.0), std::sin ((n + 0.5) * phase), 1.0 / n), sum / n, 1.0e-9)
            << phase;
    }

    EXPECT_EQ (FormantOscillator::pulse (0.0, 0.3, 0.1), 1.0);
    EXPECT_EQ (FormantOscillator::pulse (5.0e-11, 0.3, 0.1), 1.0);
}

TEST (FormantOscillatorTest, LoudnessIsHeldToThatOfTheFirstVowel)
{
    FormantOscillator formant;
    EXPECT_EQ (formant.getLoudnessGain(), 1.0);
    const auto reference = formant.getReferencePower();

    // Every vowel at any rate gets the gain that brings it to "ee" at 44.1 kHz, within
    // 0.05..6.
    for (int vowel = 0; vowel < FormantOscillator::numVowels; ++vowel)
    {
        for (const auto rate : { 44100.0f, 96000.0f })
        {
            QVOscillatorParameters zone;
            zone.vowel = vowel;
            formant.setUp (zone);
            formant.setFrequency (220.0f, rate);
            formant.updateFilterNow();
            EXPECT_EQ (formant.getReferencePower(), reference);
            EXPECT_NEAR (formant.getLoudnessGain(), juce::jlimit (0.05, 6.0, std::sqrt (reference / formant.getPower())), 1.0e-12)
                << vowel << " at " << rate;
        }
    }

    // Wide bands make a quiet filter: a power a hundred times lower gives the largest gain.
    QVOscillatorParameters wide;
    wide.formantBw[0] = wide.formantBw[1] = wide.formantBw[2] = 20000.0f;
    std::fill (std::begin (wide.formantOverrides), std::end (wide.formantOverrides), true);
    formant.setUp (wide);
    EXPECT_LT (formant.getPower(), reference / 100.0);
    EXPECT_EQ (formant.getLoudnessGain(), 6.0);
}

TEST (FormantOscillatorTest, ZoneValuesAndModulationSetTheFormants)
{
    // The zone's own values replace the vowel's, clamped.
    QVOscillatorParameters zone;
    zone.vowel = 3;    // "aa": 730, 1090, 2440 / 80, 90, 120
    zone.formantFreq[1] = 25000.0f;
    zone.formantOverrides[1] = true;
    zone.formantBw[2] = 0.5f;
    zone.formantOverrides[5] = true;

    FormantOscillator formant;
    formant.setUp (zone);
    EXPECT_EQ (formant.getVowel(), 3);
    EXPECT_EQ (formant.getFormantFrequency (0), 730.0);
    EXPECT_EQ (formant.getFormantFrequency (1), 20000.0);
    EXPECT_EQ (formant.getBandwidth (2), 1.0);

    // A frame that picks a vowel loads it first; its formant outputs then combine onto the
    // new vowel's values, clamped.
    constexpr auto add = QVModulationOutput::add;
    const auto frame = qvtest::oscillatorFrame ({ { FormantOscillator::firstFormantParameter, add, 100.0 },
                                                  { FormantOscillator::vowelParameter, add, -2.6 }, { 80, add, -500.0 } });
    ASSERT_TRUE (formant.isModulated (*frame, 2, 0, -1, nullptr, 0));
    EXPECT_FALSE (formant.isModulated (*frame, 2, 5, -1, nullptr, 0));
    formant.applyModulation (*frame->getFrame (0), 2, 0, -1, nullptr, 0);
    EXPECT_EQ (formant.getVowel(), 0);    // 3 − 2.6 = 0.4
    EXPECT_EQ (formant.getFormantFrequency (0), 370.0);
    EXPECT_EQ (formant.getBandwidth (1), 1.0);

    // The next frame starts again from the zone, and a frame that changes nothing computes
    // no filter.
    formant.updateFromZone (zone);
    formant.updateFilterNow();
    EXPECT_EQ (formant.getVowel(), 3);
    EXPECT_EQ (formant.getFormantFrequency (0), 730.0);
    EXPECT_EQ (formant.getBandwidth (1), 90.0);
    EXPECT_EQ (formant.getFormantFrequency (1), 20000.0);

    const auto computations = formant.getFilterComputations();
    formant.updateFromZone (zone);
    formant.getNextSample();
    EXPECT_EQ (formant.getFilterComputations(), computations);

    // A modulated value that comes back to the zone's in the same frame computes none either.
    const auto roundTrip = qvtest::oscillatorFrame ({ { 77, add, 100.0 }, { 77, add, -100.0 } });
    formant.applyModulation (*roundTrip->getFrame (0), 2, 0, -1, nullptr, 0);
    formant.getNextSample();
    EXPECT_EQ (formant.getFilterComputations(), computations);
}

TEST (FormantOscillatorTest, AVowelSoundsAtTheNotesPitch)
{
    FormantOscillator formant;
    formant.setUp (QVOscillatorParameters {});
    formant.setFrequency (220.5f, 44100.0f);
    formant.reset();

    std::vector<float> out (44100);
    double energy = 0.0;

    for (auto& s : out)
    {
        s = formant.getNextSample();
        ASSERT_TRUE (std::isfinite (s));
        energy += (double) s * s;
    }

    EXPECT_GT (energy, 0.0);

    // 200 samples per period: the output repeats after one.
    for (size_t i = 20000; i < 20200; i += 13)
        EXPECT_NEAR (out[i], out[i + 200], 1.0e-3f + 0.01f * std::abs (out[i])) << i;
}
