/*
 * Checks when a random modulator draws a new value, how long it holds it and how a seed makes the
 * sequence repeat. Each test builds a one-element XML tree, has a modulator set create the
 * modulator from it, then drives it sample by sample, by skipping, or by note starts. In periodic
 * mode a counter decides the draws, while in note-on mode only a note start does. The fixture
 * keeps the tree and the set alive, because the tests work through a plain reference into that
 * set.
 */
#include "engine/modulation/QVRandomModulator.h"

#include "engine/modulation/QVModulatorTestHelpers.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qvtest;

class QVRandomModulatorTest : public ModulatorFixture
{
protected:
    // The returned modulator belongs to `set`, so a second call in the same test destroys the
    // first one and leaves its reference dangling. Attributes are pasted into the XML as they
    // stand, hence the escaped quotes in the callers.
    QVRandomModulator& make (const juce::String& attributes, double rate = 48000.0)
    {
        element = parse ("<modulators><random scope=\"voice\" " + attributes + "/></modulators>");
        set = makeSet (element, QVModulatorSet::voiceScope, rate);
        return *dynamic_cast<QVRandomModulator*> (set->getModulator (0));
    }

    // The sample indices at which the output changed over n samples.
    static std::vector<int> changes (QVRandomModulator& random, int n)
    {
        std::vector<int> result;
        // Starting from the current output rather than from zero lets a draw on the very first
        // sample show up as index 0.
        float previous = random.getOutput();

        for (int i = 0; i < n; ++i)
        {
            const float value = random.getNextValue();

            if (value != previous)
                result.push_back (i);

            previous = value;
        }

        return result;
    }

    juce::ValueTree element;
    std::unique_ptr<QVModulatorSet> set;
};

TEST_F (QVRandomModulatorTest, PeriodicModeDrawsAtItsRate)
{
    struct Case
    {
        const char* frequency;
        double rate;
        float period;
    };

    // The period is rate / frequency, so 48000 / 10 gives 4800. A frequency of zero or below gives
    // 44100 samples whatever the rate is.
    const Case cases[] {
        { "10", 48000.0, 4800.0f },
        { "0", 48000.0, 44100.0f },
        { "-3", 48000.0, 44100.0f },
        { "100", 44100.0, 441.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        auto& random = make (juce::String ("mode=\"periodic\" seed=\"42\" frequency=\"") + c.frequency + "\"", c.rate);
        EXPECT_EQ (random.getPeriod(), c.period);

        random.reset();   // draws on the next sample when the period is at most a second
        // Three periods plus one sample, so that the draw at index 3 * period is still inside the
        // run.
        const auto drawn = changes (random, (int) c.period * 3 + 1);
        const int step = (int) c.period;

        if (c.period <= (float) c.rate)
            EXPECT_EQ (drawn, (std::vector<int> { 0, step, 2 * step, 3 * step }));
        else
            EXPECT_EQ (drawn, (std::vector<int> { (int) c.period - (int) c.rate - 1, 2 * step - (int) c.rate - 1, 3 * step - (int) c.rate - 1 }));
    }
}

TEST_F (QVRandomModulatorTest, ValuesSpreadOverMinusOneToOne)
{
    // At 48000 Hz and a 48000 Hz rate the period is one sample, so each call draws afresh. The
    // amount of 0.5 scales getCurrentOutput() but not the value getNextValue() returns.
    auto& random = make ("mode=\"periodic\" frequency=\"48000\" modAmount=\"0.5\"");
    float lowest = 1.0f, highest = -1.0f;

    for (int i = 0; i < 20000; ++i)
    {
        const float value = random.getNextValue();
        lowest = juce::jmin (lowest, value);
        highest = juce::jmax (highest, value);
        ASSERT_GE (value, -1.0f);
        ASSERT_LT (value, 1.0f);
        ASSERT_EQ (random.getCurrentOutput(), value * 0.5f);
    }

    EXPECT_LT (lowest, -0.99f);
    EXPECT_GT (highest, 0.99f);
}

TEST_F (QVRandomModulatorTest, ASeedWithAttackTriggerReplaysTheSequenceAtEveryNote)
{
    auto& random = make ("mode=\"periodic\" frequency=\"100\" seed=\"1234\" trigger=\"attack\"");
    EXPECT_EQ (random.trigger, 1);
    EXPECT_TRUE (random.isSeedGiven());

    std::vector<float> firstNote, secondNote;

    random.noteStarted();
    for (int i = 0; i < 2000; ++i)
        firstNote.push_back (random.getNextValue());

    random.noteStarted();
    for (int i = 0; i < 2000; ++i)
        secondNote.push_back (random.getNextValue());

    EXPECT_EQ (firstNote, secondNote);
    EXPECT_NE (firstNote[0], 0.0f);   // drawn on the first sample after the start

    // Skipping with a seed draws every value at its own sample, as stepping does.
    random.noteStarted();
    // With a period of 48000 / 100 = 480, this skip crosses the draws at 0, 480, 960 and 1440, so
    // the match needs exactly four values taken from the generator.
    random.skipSamples (1499);
    EXPECT_EQ (random.getNextValue(), firstNote[1499]);
}

TEST_F (QVRandomModulatorTest, ResetReseedsEvenWithoutASeed)
{
    auto& random = make ("mode=\"periodic\" frequency=\"1000\"");
    EXPECT_FALSE (random.isSeedGiven());
    EXPECT_EQ (random.getStoredSeed(), QVRandomModulator::defaultSeed);

    std::vector<float> first, second;

    random.reset();
    for (int i = 0; i < 500; ++i)
        first.push_back (random.getNextValue());

    random.reset();
    for (int i = 0; i < 500; ++i)
        second.push_back (random.getNextValue());

    EXPECT_EQ (first, second);

    // Without a seed, skipping only counts: the next sample draws one value.
    const int counter = random.getCounter();
    random.skipSamples (1000);
    EXPECT_EQ (random.getCounter(), counter + 1000);
    const float before = random.getOutput();
    // The 1000 skipped samples span about twenty periods of 48, yet the counter returns to 0 after
    // one draw, so the missed periods are not made up.
    EXPECT_NE (random.getNextValue(), before);
    EXPECT_EQ (random.getCounter(), 0);
}

TEST_F (QVRandomModulatorTest, RemovingTheSeedRestoresTheDefault)
{
    auto& random = make ("mode=\"periodic\" seed=\"99\"");
    EXPECT_EQ (random.getStoredSeed(), 99);

    element.getChild (0).removeProperty (QVIdentifiers::seed, nullptr);
    // Copies of a ValueTree share one node, so the edit made through `element` reaches the
    // modulator's settings, which this call reads again.
    random.takeSettings();
    EXPECT_FALSE (random.isSeedGiven());
    EXPECT_EQ (random.getStoredSeed(), QVRandomModulator::defaultSeed);

    element.getChild (0).setProperty (QVIdentifiers::seed, "123456789012", nullptr);
    random.takeSettings();
    // This seed is above 2^32, so it survives only if it is parsed and stored as 64 bits.
    EXPECT_EQ (random.getStoredSeed(), 123456789012LL);
}

TEST_F (QVRandomModulatorTest, NoteOnModeDrawsOnceAtEachNoteStart)
{
    auto& random = make ("seed=\"7\"");
    EXPECT_EQ (random.getMode(), QVRandomModulator::noteOnMode);
    EXPECT_EQ (random.getOutput(), 0.0f);

    random.skipSamples (100000);
    EXPECT_EQ (random.getNextValue(), 0.0f);

    random.noteStarted();
    const float first = random.getOutput();
    EXPECT_NE (first, 0.0f);
    EXPECT_EQ (random.getNextValue(), first);
    random.skipSamples (100000);
    EXPECT_EQ (random.getNextValue(), first);

    random.noteStarted();
    EXPECT_NE (random.getOutput(), first);

    // The same seed gives the same first value.
    auto& again = make ("seed=\"7\"");
    // `random` is gone since the make() above; `first` is still usable because it is a copied
    // float.
    again.noteStarted();
    EXPECT_EQ (again.getOutput(), first);
}
