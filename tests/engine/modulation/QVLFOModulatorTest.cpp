/*
 * Checks the LFO modulator against numbers worked out by hand at 48 kHz. An XML element is parsed
 * into a modulator set, the set builds the LFO, and a test then sets the tempo or starts a note
 * and pulls values sample by sample or skips over many. The last test instead renders a whole
 * block through the set and reads the frames it wrote.
 */
#include "engine/modulation/QVLFOModulator.h"

#include "engine/modulation/QVModulatorTestHelpers.h"

#include <cmath>

namespace
{
    class QVLFOModulatorTest : public qvtest::ModulatorFixture
    {
    protected:
        // A voice set of one LFO with these attributes, at 48 kHz.
        QVLFOModulator& makeLfo (const juce::String& attributes)
        {
            // Assigning the new set destroys the previous one with its LFO, so a reference from an
            // earlier call must not be used after this.
            set = makeSet (parse ("<modulators><lfo scope=\"voice\" " + attributes + "/></modulators>"), QVModulatorSet::voiceScope);
            // A gtest ASSERT needs a function that returns void; this one returns a reference,
            // hence EXPECT.
            EXPECT_EQ (set->getNumModulators(), 1);
            return *dynamic_cast<QVLFOModulator*> (set->getModulator (0));
        }

        std::unique_ptr<QVModulatorSet> set;
    };
}

TEST_F (QVLFOModulatorTest, TheRateComesFromHertzOrATempoDivision)
{
    struct Case
    {
        const char* attributes;
        float bpm;
        float hz;
    };

    // Division 13 is one cycle per beat: 120 / 60 = 2 Hz, 90 / 60 = 1.5 Hz, and a tempo of 0 gives
    // the 120 bpm result. At 120 bpm, -4 gives 24 cycles per beat and 30 one cycle in 20 beats.
    const Case cases[] {
        { R"(frequency="3.5")",                                     120.0f, 3.5f },
        { R"(frequency="-2")",                                      120.0f, 0.0001f },
        { R"(frequencyFormat="musical_time" frequency="13")",      120.0f, 2.0f },
        { R"(frequencyFormat="musical_time" frequency="13")",        0.0f, 2.0f },
        { R"(frequencyFormat="musical_time" frequency="13")",       90.0f, 1.5f },
        { R"(frequencyFormat="musical_time" frequency="30")",      120.0f, 0.1f },
        { R"(frequencyFormat="musical_time" frequency="-4")",      120.0f, 48.0f },
        { R"(frequencyFormat="musical_time" frequency="15.9")",    120.0f, 4.0f / 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attributes) + " at " + juce::String (c.bpm));
        auto& lfo = makeLfo (c.attributes);
        lfo.setTempo (c.bpm);
        EXPECT_NEAR (lfo.getFrequencyHz(), c.hz, 1.0e-4f);
    }

    // In hertz a tempo change changes nothing.
    auto& lfo = makeLfo (R"(frequency="5")");
    lfo.setTempo (60.0f);
    EXPECT_FLOAT_EQ (lfo.getFrequencyHz(), 5.0f);
}

TEST_F (QVLFOModulatorTest, ShapesSwingOverTheirRangesAndAShapeChangeRestartsTheCycle)
{
    struct Case
    {
        const char* shape;
        float first, low, high;
    };

    // One cycle at 48 Hz is 1,000 samples.
    for (const auto& c : { Case { "sine", 0.0f, -1.0f, 1.0f }, { "square", 1.0f, -1.0f, 1.0f },
                           { "saw", 1.5708f, -1.5708f, 1.5708f }, { "triangle", -1.0f, -1.0f, 1.0f },
                           { "wobble", 0.0f, -1.0f, 1.0f } })
    {
        SCOPED_TRACE (c.shape);
        auto& lfo = makeLfo (juce::String ("frequency=\"48\" modAmount=\"0.5\" shape=\"") + c.shape + "\"");
        lfo.noteStarted();

        // Both start outside the range of every shape here, so the first value compared replaces
        // them.
        float low = 10.0f, high = -10.0f;
        const auto first = lfo.getNextValue();

        for (int i = 1; i < 1000; ++i)
        {
            const auto value = lfo.getNextValue();
            low = juce::jmin (low, value);
            high = juce::jmax (high, value);
        }

        EXPECT_NEAR (first, c.first, 1.0e-3f);
        EXPECT_NEAR (low, c.low, 0.02f);
        EXPECT_NEAR (high, c.high, 0.02f);
        // The pulled values stay unscaled; the amount of 0.5 shows in getCurrentOutput.
        EXPECT_FLOAT_EQ (lfo.getCurrentOutput(), lfo.getOutput() * 0.5f);
    }

    auto& lfo = makeLfo (R"(frequency="48" shape="triangle")");
    lfo.noteStarted();

    // The triangle climbs from -1 to 1 in 500 samples, 0.004 a step, so 250 steps bring it to 0. A
    // restart would give -1 below.
    for (int i = 0; i < 250; ++i)
        lfo.getNextValue();

    juce::ValueTree element = parse (R"(<lfo scope="voice" frequency="48" shape="triangle"/>)");
    lfo.setValueTree (element);
    EXPECT_NEAR (lfo.getNextValue(), 0.0f, 0.01f);    // the same shape went on from a quarter cycle

    element.setProperty (QVIdentifiers::shape, "square", nullptr);
    lfo.takeSettings();
    EXPECT_EQ (lfo.getShape(), QVLFOModulator::squareShape);
    EXPECT_FLOAT_EQ (lfo.getNextValue(), 1.0f);       // another shape starts its cycle
}

TEST_F (QVLFOModulatorTest, TheDelayHoldsEveryRestartAndSkipsAreArithmetic)
{
    auto& lfo = makeLfo (R"(frequency="1" shape="square" delayTime="0.5")");
    EXPECT_EQ (lfo.getDelayLength(), 24000);

    for (int restart = 0; restart < 2; ++restart)
    {
        lfo.noteStarted();
        auto zeros = 0;

        // The cap of 50,000 ends the loop if the output stays at zero. The value that normally
        // ends it is the waveform's first, which getOutput still reports afterwards.
        while (lfo.getNextValue() == 0.0f && zeros < 50000)
            ++zeros;

        EXPECT_EQ (zeros, 24000);
        EXPECT_FLOAT_EQ (lfo.getOutput(), 1.0f);
    }

    // A skip covers the rest of the delay and goes on into the waveform: 24,000 held, then
    // 36,000 of the 1 Hz square's 48,000-sample cycle (its second half).
    lfo.noteStarted();
    lfo.skipSamples (10000);
    EXPECT_EQ (lfo.getNextValue(), 0.0f);
    // 10,000 skipped and one pulled leave 13,999 of the delay.
    lfo.skipSamples (13999 + 36000);
    EXPECT_FLOAT_EQ (lfo.getNextValue(), -1.0f);

    // A fast LFO skipping a frame at a time stays inside its table.
    auto& fast = makeLfo (R"(frequency="5000" shape="saw")");

    for (int i = 0; i < 2000; ++i)
    {
        // 63 skipped and one pulled make 64 samples, about 6.7 cycles of 9.6 samples, so the phase
        // wraps several times per step. The limit lies just above pi / 2, the saw's peak.
        fast.skipSamples (63);
        ASSERT_LE (std::abs (fast.getNextValue()), 1.571f);
    }
}

TEST_F (QVLFOModulatorTest, TheSetRunsLfosIntoItsBindings)
{
    set = makeSet (parse (R"(<modulators>
        <lfo frequency="750" shape="square">
          <binding type="amp" level="instrument" parameter="AMP_VOLUME"/>
        </lfo>
    </modulators>)"), QVModulatorSet::globalScope);

    ASSERT_EQ (set->getNumModulators(), 1);
    ASSERT_EQ (set->getModulator (0)->getNumBindings(), 1);

    // 750 Hz at 48 kHz is one cycle per 64-sample frame: every frame starts high.
    auto data = std::make_shared<QVModulationData> (4, 1);
    set->renderBlock (data, 256);

    for (int frame = 0; frame < 4; ++frame)
    {
        ASSERT_EQ (data->getFrame (frame)->getNumOutputs(), 1);
        EXPECT_GT (data->getFrame (frame)->getOutput (0).value, 0.5) << frame;
    }
}
