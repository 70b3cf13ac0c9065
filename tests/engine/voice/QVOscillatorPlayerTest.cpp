/*
 * Starts oscillator zones through the sampler with real note events, then calls the players by
 * hand to check pitch, level, routing, polyphony, velocity ranges and release. A test loads its
 * zones as XML, sends a note, looks up the player that took it and, where sound matters, renders
 * blocks and measures them. The sampler and its pool of players are the state shared within a
 * test, so loading has to come before the note, and the note before the lookup. The pitch is asked
 * for directly, without rendering.
 */
#include "engine/voice/QVOscillatorPlayer.h"

#include "plugin/QVAudioProcessor.h"
#include "model/QVGroup.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    // Also the block length the processor is prepared with, so render() never asks a player for
    // more than this.
    constexpr int blockSize = 256;

    // Oscillator zones whose players are started by real notes and rendered by hand into an
    // output buffer of two stereo pairs: the zones send their sound to the first auxiliary
    // pair, so nothing but the player touches it.
    class QVOscillatorPlayerTest : public qvtest::InstrumentFixture
    {
    protected:
        void SetUp() override
        {
            processor->prepareToPlay (rate, blockSize);
            // The range's end is exclusive, so notes are taken on channels 1 to 16 with a bend
            // range of 2 semitones.
            sampler.enableLegacyMode (2, juce::Range<int> (1, 17));
        }

        // False means no tail-off: notes still held or releasing are cut before the fixture goes
        // away.
        void TearDown() override  { sampler.turnOffAllVoices (false); }

        void loadZones (const juce::String& zones, const juce::String& groupAttributes = {})
        {
            load ("<Quorvantelisk><groups><group " + groupAttributes + ">" + zones + "</group></groups></Quorvantelisk>");
        }

        void noteOn (int note, int channel = 1)
        {
            // Going through the MPE instrument lets the sampler pick zones and players as for a
            // played note. 127 is full velocity, which the velocity range test depends on.
            sampler.getMPEInstrument().noteOn (channel, note, juce::MPEValue::from7BitInt (127));
        }

        // Two players can hold the same note, for instance an old one still releasing, so the
        // highest startCounter, the latest start, wins. Gives null when no player has the note, so
        // callers assert before using it.
        QVOscillatorPlayer* playerOf (int note) const
        {
            QVOscillatorPlayer* found = nullptr;

            for (auto* player : sampler.getOscillatorPlayers())
                if (player->note == note && (found == nullptr || player->startCounter > found->startCounter))
                    found = player;

            return found;
        }

        // Renders the player for that many samples, block by block, into channels 2 and 3.
        juce::AudioBuffer<float> render (QVOscillatorPlayer& player, int numSamples)
        {
            juce::AudioBuffer<float> all (4, numSamples);
            all.clear();
            // One scratch block is reused and cleared each time round, so what is copied out was
            // written in that pass. The last pass may be short: 48000 samples are 187 blocks of
            // 256 and one of 128.
            juce::AudioBuffer<float> block (4, blockSize);
            std::shared_ptr<QVModulationData> modulation;

            for (int start = 0; start < numSamples; start += blockSize)
            {
                const auto length = juce::jmin (blockSize, numSamples - start);
                block.clear();
                player.render (block, 0, length, modulation);

                for (int c = 0; c < 4; ++c)
                    all.copyFrom (c, start, block, c, 0, length);
            }

            return all;
        }

        // Zero counts as the upper side, so -0.1, 0, 0.1 is one crossing, not two. A signal that
        // starts at zero and rises has no crossing counted there, which is one reason the caller
        // allows a difference of one.
        static int risingZeroCrossings (const float* samples, int count)
        {
            int crossings = 0;

            for (int i = 1; i < count; ++i)
                crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f ? 1 : 0;

            return crossings;
        }

        static constexpr const char* toAux = R"(output1Target="AUX_STEREO_OUTPUT_1" ampVelTrack="0")";
    };
}

TEST_F (QVOscillatorPlayerTest, ANoteSoundsAtItsPitchAndLevel)
{
    loadZones (juce::String ("<oscillator rootNote=\"60\" ") + toAux + "/>");
    noteOn (72);

    auto* player = playerOf (72);
    ASSERT_NE (player, nullptr);
    // Twelve semitones above root 60 doubles 261.6256 Hz. The arguments are the time in seconds
    // and the tuning in semitones.
    EXPECT_NEAR (player->frequencyAt (0.0, 0.0f), 523.2511, 1.0e-3);

    const auto out = render (*player, (int) rate);

    // One second: 523 cycles, at 0.5 × 1/√2 on each side once the first frame's ramp is over.
    EXPECT_NEAR (risingZeroCrossings (out.getReadPointer (2), out.getNumSamples()), 523, 1);
    EXPECT_NEAR (out.getMagnitude (2, 64, out.getNumSamples() - 64), 0.35355f, 1.0e-3f);
    EXPECT_NEAR (out.getMagnitude (3, 64, out.getNumSamples() - 64), 0.35355f, 1.0e-3f);
    // The main pair must stay untouched, as the zone is routed to the auxiliary pair.
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
}

TEST_F (QVOscillatorPlayerTest, PitchFollowsKeyTrackTuningAndGlide)
{
    struct Case
    {
        const char* attributes;
        int note;
        // Time into the note at which its frequency is asked for.
        double seconds;
        double hz;
    };

    // Key tracking scales the distance from note 60: in the third case 12 semitones × 0.5 is 6, a
    // factor of √2, and the untracked 12 semitones of tuning double that. A one second glide from
    // 60 to 72 is at 66 after half a second and stays at 72 once its time is over.
    const Case cases[] {
        { R"(pitchKeyTrack="0")",                                           72, 0.0, 261.6256 },
        { R"(tuning="12")",                                                 60, 0.0, 523.2511 },
        { R"(tuningIgnoresKeyTrack="1" pitchKeyTrack="0.5" tuning="12")",  72, 0.0, 261.6256 * std::sqrt (2.0) * 2.0 },
        { R"(glideMode="always" glideTime="1")",                            72, 0.5, 440.0 * std::exp2 ((66.0 - 69.0) / 12.0) },
        { R"(glideMode="always" glideTime="1")",                            72, 1.5, 523.2511 },
        { R"(glideMode="off" glideTime="1")",                               72, 0.5, 523.2511 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        loadZones (juce::String ("<oscillator ") + c.attributes + "/>");
        // Sets where the glide starts. It has to be set again before every note, as the cases
        // before it play notes of their own.
        sampler.lastNoteNumber = 60;
        noteOn (c.note);

        auto* player = playerOf (c.note);
        ASSERT_NE (player, nullptr);
        const auto& zone = *player->getZone();
        EXPECT_NEAR (player->frequencyAt (c.seconds, (float) zone.parameters.tuning), c.hz, 1.0e-2);
        sampler.turnOffAllVoices (false);
    }
}

TEST_F (QVOscillatorPlayerTest, OutputsPanAndTheGroupChainShapeWhatReachesTheBuses)
{
    loadZones (R"(<oscillator output1Target="AUX_STEREO_OUTPUT_1" ampVelTrack="0" pan="-100"
                              output2Target="BUS_3" output2Volume="0.5"/>)",
               R"(groupVolume="0.5")");
    noteOn (69);
    auto* player = playerOf (69);
    ASSERT_NE (player, nullptr);

    auto* bus = sampler.getBuses()[3];
    ASSERT_NE (bus, nullptr);
    // Emptied first, so that the comparison below sees just this one block.
    bus->buffer.clear();

    juce::AudioBuffer<float> out (4, blockSize);
    out.clear();
    std::shared_ptr<QVModulationData> modulation;
    player->render (out, 0, blockSize, modulation);

    // Hard left at the group's half volume: 0.5 × 1 × 0.5 on the left, nothing on the right;
    // the bus gets half of it.
    EXPECT_NEAR (out.getMagnitude (2, 64, blockSize - 64), 0.25f, 2.0e-3f);
    EXPECT_NEAR (out.getMagnitude (3, 0, blockSize), 0.0f, 1.0e-6f);

    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (bus->buffer.getSample (0, i), 0.5f * out.getSample (2, i), 1.0e-6f) << i;

    EXPECT_EQ (bus->buffer.getMagnitude (1, 0, blockSize), 0.0f);
}

TEST_F (QVOscillatorPlayerTest, APolyphonyLimitReleasesTheFirstInPoolOrder)
{
    // The one second release keeps released players in the pool, so their state can still be read.
    loadZones (R"(<oscillator polyphony="2" release="1"/>)");

    noteOn (60);
    noteOn (62);
    ASSERT_NE (playerOf (60), nullptr);
    EXPECT_FALSE (playerOf (60)->isReleasing());

    // Two players plus the new one are one over the limit of 2, so one is released. At the next
    // note three plus one are two over, so 60 and 62 both go.
    noteOn (64);
    EXPECT_TRUE (playerOf (60)->isReleasing());
    EXPECT_FALSE (playerOf (62)->isReleasing());
    ASSERT_NE (playerOf (64), nullptr);
    EXPECT_FALSE (playerOf (64)->isReleasing());

    // The releasing player still counts: it is released again first, and the next one too.
    noteOn (65);
    EXPECT_TRUE (playerOf (62)->isReleasing());
    EXPECT_FALSE (playerOf (64)->isReleasing());
    EXPECT_FALSE (playerOf (65)->isReleasing());
}

TEST_F (QVOscillatorPlayerTest, ZonesStartOnlyInsideTheirVelocities)
{
    // Full velocity: above the sine's range, inside the noise's and the FM zone's.
    loadZones (R"(<oscillator loVel="0" hiVel="100"/><oscillator waveform="fm"/><oscillator waveform="noise" loVel="101"/>)");
    noteOn (60);

    // Sorted by waveform value, so the result doesn't depend on the order of players in the pool.
    juce::Array<int> kinds;

    for (auto* player : sampler.getOscillatorPlayers())
        if (player->note == 60)
            kinds.addUsingDefaultSort (player->getZone()->parameters.waveformType);

    EXPECT_EQ (kinds, juce::Array<int> ({ QVOscillatorParameters::whiteNoise, QVOscillatorParameters::fm }));
}

TEST_F (QVOscillatorPlayerTest, AReleaseWithoutReleaseTimeFreesThePlayerAtItsNextBlock)
{
    loadZones (juce::String ("<oscillator waveform=\"square\" ") + toAux + "/>");
    noteOn (60);
    auto* player = playerOf (60);
    ASSERT_NE (player, nullptr);

    render (*player, blockSize);
    // Marks the player as releasing but doesn't free it; that happens inside the next render call,
    // where note becomes -1.
    player->startRelease();
    EXPECT_TRUE (player->isReleasing());

    const auto out = render (*player, blockSize);
    EXPECT_EQ (player->note, -1);
    EXPECT_EQ (out.getMagnitude (2, 0, blockSize), 0.0f);
}

// Runs one FM patch with the amplitude envelope off and on, and compares the level while the note
// is held.
TEST_F (QVOscillatorPlayerTest, FmOperatorsEndTheNoteWhenTheZoneHasNoAmplitudeEnvelope)
{
    // Six rate/level operators falling to a silent fourth level within four evaluations.
    juce::String operators;

    for (int k = 1; k <= 6; ++k)
    {
        // For k = 1 this gives fmOp1EgType, fmOp1EgLevel4 and fmOp1Level.
        const auto op = "fmOp" + juce::String (k);
        operators << op << "EgType=\"dx7\" " << op << "EgLevel4=\"0\" " << op << "Level=\"1\" ";
    }

    struct Case
    {
        const char* envelope;
        bool operatorsDecide;
    };

    // A slow attack shows which envelope the held note follows; the operators end the note
    // after the release either way.
    for (const auto& c : { Case { "ampEnvEnabled=\"0\" attack=\"5\" attackCurve=\"0\"", true },
                           Case { "ampEnvEnabled=\"1\" attack=\"5\" attackCurve=\"0\"", false } })
    {
        SCOPED_TRACE (c.envelope);
        loadZones ("<oscillator waveform=\"fm\" fmAlgorithm=\"32\" " + operators + c.envelope + " " + toAux + "/>");
        noteOn (60);
        auto* player = playerOf (60);
        ASSERT_NE (player, nullptr);
        EXPECT_EQ (player->fmSelfEnvelope, c.operatorsDecide);

        const auto held = render (*player, 4 * blockSize);
        EXPECT_EQ (player->note, 60);
        // Measures the last of four blocks, about 16 to 21 ms in. A 5 second attack has barely
        // begun by then, so a level above 0.3 can't come from it.
        const auto level = held.getMagnitude (2, 3 * blockSize, blockSize);
        EXPECT_TRUE (c.operatorsDecide ? level > 0.3f : level < 0.05f) << level;

        player->startRelease();
        const auto released = render (*player, 2 * blockSize);
        EXPECT_LT (player->note, 0);
        // The second block has to be exactly silent, so the sound must be over within the first
        // 256 samples after the release.
        EXPECT_EQ (released.getMagnitude (2, blockSize, blockSize), 0.0f);
        sampler.turnOffAllVoices (false);
    }
}
