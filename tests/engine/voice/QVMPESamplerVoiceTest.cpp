/*
 * Drives the sampler's note handling with small presets and checks which players start, stop, fade
 * or are reused. A test builds zones from XML with loadZones, sends notes through the sampler's
 * MPE instrument, which reaches the voices, and then reads the state of the voices and of the
 * shared player pools. Zones must be loaded and the snapshot compiled before a note can find them.
 * Apart from the retriggering test, which renders its own blocks, events follow each other without
 * rendering, so a released player stays in its release until something stops it or takes it.
 */
#include "plugin/QVAudioProcessor.h"
#include "engine/voice/QVMPESamplerVoice.h"
#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "model/QVGroup.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    namespace id = QVIdentifiers;

    // Notes reach the voices the way JUCE's MPE handling delivers them; zones are handed to
    // the sampler as the loader does, and the engine plays from memory so that every zone
    // is ready without audio.
    class QVMPESamplerVoiceTest : public qvtest::InstrumentFixture
    {
    protected:
        void SetUp() override
        {
            // The zones name their audio by the bare path "tone.wav", so the preset folder has to
            // be the folder the WAV is written to.
            processor->getFileManager().presetFolder = temp.get();
            qvtest::writeIndexWav (temp / "tone.wav", 2000, 2, 1000.0);
            // The range excludes its end, so this covers channels 1 to 16. Each channel holds its
            // own notes, which lets tests press the same key twice at once by using another
            // channel. The 2 is the pitch bend range in semitones, which the expression test
            // relies on.
            sampler.enableLegacyMode (2, juce::Range<int> (1, 17));
            sampler.setSampleEngineMode (ramMode);
        }

        void TearDown() override
        {
            // Stops without tail-off while the fixture's members still exist, so no voice is left
            // sounding when they are destroyed.
            sampler.turnOffAllVoices (false);
        }

        // One group of zones (and optionally a tags element), every zone playing a short
        // stereo WAV loaded as the loader would, and given to the sampler.
        void loadZones (const juce::String& zones, const juce::String& tags = {})
        {
            // A test may load several presets in turn. Voices are stopped first, so that no player
            // still sounds a zone of the instrument about to be replaced.
            sampler.turnOffAllVoices (false);
            // The path is put in by text replacement, so each zone has to be written as "<sample":
            // "<sample loNote=..." becomes "<sample path=\"tone.wav\" loNote=...". Zones must not
            // give a path of their own.
            load ("<Quorvantelisk><tags>" + tags + "</tags><groups><group>"
                  + zones.replace ("<sample", "<sample path=\"tone.wav\"") + "</group></groups></Quorvantelisk>");

            for (auto* sound : instrument.groups[0]->sampleZones)
            {
                sound->applyProperty (id::path, true);
                // Runs a pending asynchronous update here and now, because no message loop runs
                // between the steps of a test. The check on the next line depends on it.
                sound->handleUpdateNowIfNeeded();
                EXPECT_TRUE (sound->audioLoaded);
                sounds.addSound (sound);
            }

            // Compiled once all zones are added: the note tests work on the compiled snapshot
            // rather than on the list being built.
            sounds.compileSnapshot();
        }

        // The index follows the order of the zones in the XML and is not checked here. The
        // reference holds until the next load replaces the instrument.
        QVSamplerSound& zone (int index) const  { return *instrument.groups[0]->sampleZones[index]; }

        // Velocity is 0 to 127. To press a key that is already down without ending its first note,
        // pass another channel: JUCE's MPE instrument ends the earlier note when the same key
        // comes again on the same channel.
        void noteOn (int note, int velocity = 100, int channel = 1)
        {
            sampler.getMPEInstrument().noteOn (channel, note, juce::MPEValue::from7BitInt (velocity));
        }

        void noteOff (int note, int channel = 1)
        {
            sampler.getMPEInstrument().noteOff (channel, note, juce::MPEValue::from7BitInt (64));
        }

        // The sounding players as "note:zone", oldest first; zone is the index in group 0.
        juce::StringArray sounding() const
        {
            juce::Array<QVWavePlayer*> players;

            // A note of -1 marks a free player. Released players still carry their note but are
            // left out here, so an empty result does not mean that the pool is idle.
            for (auto* player : sampler.getWavePlayers())
                if (player->note >= 0 && player->envelope.state != QVADSREnvelope::stateRelease)
                    players.add (player);

            // A player taken over for a new note keeps its place in the pool, so pool order is not
            // start order. The start counter gives the real order.
            std::sort (players.begin(), players.end(), [] (auto* a, auto* b) { return a->startCounter < b->startCounter; });

            juce::StringArray result;

            for (auto* player : players)
                result.add (juce::String (player->note) + ":" + juce::String (zoneIndexOf (player)));

            return result;
        }

        // The index in group 0 of the zone a player plays; -1 for none.
        int zoneIndexOf (const QVWavePlayer* player) const
        {
            const auto& zones = instrument.groups[0]->sampleZones;

            // Zones are matched by their id, not by address, so it does not matter which object of
            // the zone the player refers to.
            for (int i = 0; i < zones.size(); ++i)
                if (player->getZone() != nullptr && player->getZone()->zoneId == zones[i]->zoneId)
                    return i;

            return -1;
        }

        // Unlike sounding(), this also finds players in their release. When a replayed note has
        // two players on the same zone, the one started last is returned; with none it is nullptr,
        // which callers must check.
        QVWavePlayer* playerOf (int note, int zoneIndex) const
        {
            QVWavePlayer* found = nullptr;

            for (auto* player : sampler.getWavePlayers())
                if (player->note == note && zoneIndexOf (player) == zoneIndex
                    && (found == nullptr || player->startCounter > found->startCounter))
                    found = player;

            return found;
        }

        // The first active voice in voice order whose key is the note, whatever its channel. A
        // note can have a voice without any player, as with a zone that sounds only on release.
        // The cast is not checked at run time.
        QVMPESamplerVoice* voiceOf (int note)
        {
            for (int i = 0; i < sampler.getNumVoices(); ++i)
                if (auto* voice = static_cast<QVMPESamplerVoice*> (sampler.getVoice (i)))
                    if (voice->getCurrentlyPlayingNote().initialNote == note && voice->isActive())
                        return voice;

            return nullptr;
        }

        qvtest::TempFolder temp;
    };
}

// Asks the sampler's note test directly, so no voice or player takes part and each condition can
// be varied alone.
TEST_F (QVMPESamplerVoiceTest, TheNoteTestChecksEveryCondition)
{
    // Each zone carries a single kind of condition, and its place here, 0 to 7, is the zone number
    // used in the cases.
    loadZones (R"(<sample loNote="60" hiNote="64" loVel="64" hiVel="89"/>
                  <sample trigger="release"/>
                  <sample loCC64="64" hiCC64="127"/>
                  <sample previousNotes="40,41"/>
                  <sample legatoInterval="2"/>
                  <sample tags="muted"/>
                  <sample tags="open"/>
                  <sample enabled="0"/>)",
               R"(<tag name="muted" enabled="0"/><tag name="open"/>)");

    struct Case { int zone, note, trigger; float velocity; int cc64; std::initializer_list<int> held; bool expected; };

    // Velocity runs from 0 to 1. Zone 0 accepts 64/127 = 0.504 up to, but not including, 90/127 =
    // 0.709, so the 0.6 used elsewhere passes and only the other condition decides. Both ends of
    // the key range are included: 64 plays, 65 does not.
    const Case cases[] {
        { 0, 60, 1, 0.6f, 0, {}, true },
        { 0, 59, 1, 0.6f, 0, {}, false },             // below the key range
        { 0, 64, 1, 0.6f, 0, {}, true },
        { 0, 65, 1, 0.6f, 0, {}, false },
        { 0, 60, 1, 64.0f / 127.0f, 0, {}, true },
        { 0, 60, 1, 63.9f / 127.0f, 0, {}, false },   // below loVel
        { 0, 60, 1, 89.9f / 127.0f, 0, {}, true },    // hiVel + 1/127 is exclusive
        { 0, 60, 1, 90.1f / 127.0f, 0, {}, false },
        { 0, 60, 4, 0.6f, 0, {}, false },             // an attack zone is not a first zone
        { 1, 60, 2, 0.6f, 0, {}, true },
        { 1, 60, 1, 0.6f, 0, {}, false },
        { 2, 60, 1, 0.6f, 63, {}, false },            // CC 64 below its range
        { 2, 60, 1, 0.6f, 64, {}, true },
        { 3, 60, 1, 0.6f, 0, {}, false },             // no previous note held
        { 3, 60, 1, 0.6f, 0, { 41 }, true },
        { 3, 60, 1, 0.6f, 0, { 42 }, false },
        { 4, 62, 1, 0.6f, 0, { 60 }, true },          // two semitones above a held note
        { 4, 62, 1, 0.6f, 0, { 61 }, false },
        { 5, 60, 1, 0.6f, 0, {}, false },             // its tag is disabled
        { 6, 60, 1, 0.6f, 0, {}, true },
        { 7, 60, 1, 0.6f, 0, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("zone " + juce::String (c.zone) + " note " + juce::String (c.note) + " trigger " + juce::String (c.trigger)
                      + " velocity " + juce::String (c.velocity) + " cc64 " + juce::String (c.cc64));

        // Cleared for each case, so that keys held in one do not count in the next. Notes index it
        // directly and must lie in 0 to 127.
        bool held[128] {};

        for (auto n : c.held)
            held[n] = true;

        // The controller value stays in the sampler between cases, so it is set every time, also
        // for zones without a controller range.
        sampler.ccValues[64] = c.cc64;
        EXPECT_EQ (sampler.shouldSoundPlay (zoneSnapshot (zone (c.zone)), *snapshot(), 1, c.note, c.trigger, held, c.velocity),
                   c.expected);
    }
}

TEST_F (QVMPESamplerVoiceTest, ControllersTriggerOnlyInsideTheirRangeAndSequence)
{
    // Zone 0 tests the range alone, with both ends included. Zone 1 accepts every value, so only
    // its sequence position can hold it back.
    loadZones (R"(<sample onLoCC20="10" onHiCC20="20"/>
                  <sample onLoCC20="0" onHiCC20="127" seqMode="round_robin" seqLength="2" seqPosition="2"/>)");

    struct Case { int zone, controller, value; bool expected; };

    const Case cases[] {
        { 0, 20, 9, false }, { 0, 20, 10, true }, { 0, 20, 20, true }, { 0, 20, 21, false },
        { 0, 21, 15, false },       // no trigger range for that controller
        { 1, 20, 64, false },       // its position is not reached yet
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.zone) + " cc" + juce::String (c.controller) + "=" + juce::String (c.value));
        EXPECT_EQ (sampler.shouldSoundTriggerOnController (zoneSnapshot (zone (c.zone)), 1, c.controller, c.value), c.expected);
    }

    // Asking whether a zone triggers does not move the counter. It still stands at 0, and two
    // steps take it to 1 and then 2, the position zone 1 waits for.
    sampler.advanceSequenceCounters (QVSamplerSound::ccTrigger);
    sampler.advanceSequenceCounters (QVSamplerSound::ccTrigger);
    EXPECT_TRUE (sampler.shouldSoundTriggerOnController (zoneSnapshot (zone (1)), 1, 20, 64));
}

TEST_F (QVMPESamplerVoiceTest, CountersStepByTheirMode)
{
    // The counter for sequences of length 3, in the attack column of the given mode. It returns a
    // reference, so each call reads the counter as it stands after the latest step.
    const auto cell = [this] (int mode) -> QVMPESampler::SequenceCounter&
    {
        return sampler.getSequenceCounter (3, QVMPESampler::sequenceCell (QVSamplerSound::attackTrigger, mode));
    };

    juce::Array<int> roundRobin;

    // Counters start at 0, which is no valid position, and step before they are read, so the first
    // note of a sequence finds position 1. After 3 comes 1 again.
    for (int i = 0; i < 5; ++i)
    {
        sampler.advanceSequenceCounters (QVSamplerSound::attackTrigger);
        roundRobin.add (cell (QVMPESampler::sequenceRoundRobin).position);
    }

    EXPECT_EQ (roundRobin, juce::Array<int> ({ 1, 2, 3, 1, 2 }));

    // Other trigger columns and the "always" mode stay where they were.
    EXPECT_EQ (sampler.getSequenceCounter (3, QVMPESampler::sequenceCell (QVSamplerSound::releaseTrigger, 1)).position, 0);
    EXPECT_EQ (cell (QVMPESampler::sequenceAlways).position, 0);

    auto randomRepeated = false, trueRandomRepeated = false;

    // Random must not give the same position twice running, while true random may. If its three
    // positions are equally likely, 300 draws without one repeat have a chance of about (2/3)^300,
    // near 10^-53, so the last check does not fail by luck.
    for (int i = 0; i < 300; ++i)
    {
        // Read before the step, since both counters are changed by the same call.
        const auto lastRandom = cell (QVMPESampler::sequenceRandom).position;
        const auto lastTrueRandom = cell (QVMPESampler::sequenceTrueRandom).position;
        sampler.advanceSequenceCounters (QVSamplerSound::attackTrigger);

        for (int mode : { 2, 3 })
        {
            ASSERT_GE (cell (mode).position, 1);
            ASSERT_LE (cell (mode).position, 3);
        }

        randomRepeated = randomRepeated || cell (QVMPESampler::sequenceRandom).position == lastRandom;
        trueRandomRepeated = trueRandomRepeated || cell (QVMPESampler::sequenceTrueRandom).position == lastTrueRandom;
    }

    EXPECT_FALSE (randomRepeated);
    EXPECT_TRUE (trueRandomRepeated);

    // A length of 1 always sits at 1; an empty row never moves.
    sampler.advanceSequenceCounters (QVSamplerSound::attackTrigger);
    EXPECT_EQ (sampler.getSequenceCounter (1, QVMPESampler::sequenceCell (1, 1)).position, 1);
    EXPECT_EQ (sampler.getSequenceCounter (0, QVMPESampler::sequenceCell (1, 1)).position, 0);
}

TEST_F (QVMPESamplerVoiceTest, RoundRobinZonesTakeTurnsFromTheFirstNote)
{
    loadZones (R"(<sample seqMode="round_robin" seqLength="3" seqPosition="1"/>
                  <sample seqMode="round_robin" seqLength="3" seqPosition="2"/>
                  <sample seqMode="round_robin" seqLength="3" seqPosition="3"/>)");

    juce::StringArray played;

    // Each note steps the counter before the zones are chosen, so the first one plays position 1.
    // Stopping the voices does not reset the counter, which is why the turns go on from note to
    // note and the fourth returns to zone 0.
    for (int i = 0; i < 4; ++i)
    {
        noteOn (60);
        played.add (sounding().joinIntoString (","));
        sampler.turnOffAllVoices (false);
    }

    EXPECT_EQ (played, juce::StringArray ({ "60:0", "60:1", "60:2", "60:0" }));
}

TEST_F (QVMPESamplerVoiceTest, FirstAndLegatoZonesDependOnOtherHeldKeys)
{
    // Zone 0 plays only when no other key is down, zone 1 only when one is, and zone 2 in both
    // cases. Each note therefore starts two players.
    loadZones (R"(<sample trigger="first"/><sample trigger="legato"/><sample/>)");

    noteOn (60);
    EXPECT_EQ (sounding(), juce::StringArray ({ "60:0", "60:2" }));

    noteOn (64);
    EXPECT_EQ (sounding(), juce::StringArray ({ "60:0", "60:2", "64:1", "64:2" }));

    EXPECT_EQ (sampler.lastNoteNumber, 64);
    // Counts players, not notes: two notes with two zones each make 4.
    EXPECT_EQ (sampler.playerStartCounter, 4);

    auto* voice = voiceOf (64);
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (voice->wavePlayers.size(), 2u);
    EXPECT_EQ (voice->channel, 1);
}

TEST_F (QVMPESamplerVoiceTest, PreviousNotesCountOnlyWhileTheirKeysAreDown)
{
    loadZones (R"(<sample loNote="60" hiNote="60" previousNote="40" release="2"/><sample loNote="40" hiNote="40" release="2"/>)");

    // Only zone 0 covers this key, and it needs key 40 held. The note is accepted and its key
    // stays down on channel 1, but no player starts, so the later presses use channels 2 and 3.
    noteOn (60);
    EXPECT_EQ (sounding(), juce::StringArray());

    noteOn (40);
    noteOn (60, 100, 2);
    EXPECT_EQ (sounding(), juce::StringArray ({ "40:1", "60:0" }));

    // A key let go no longer counts, even while its sample still rings out.
    noteOff (60, 2);
    noteOff (40);
    // The long release keeps the player of key 40 in use after the key is up. Without it, the next
    // check could not tell a held key from a sound still ringing.
    ASSERT_NE (playerOf (40, 1), nullptr);
    noteOn (60, 100, 3);
    EXPECT_EQ (sounding(), juce::StringArray());
}

TEST_F (QVMPESamplerVoiceTest, VelocityIsShapedThroughItsFourteenBitForm)
{
    // The 7-bit centre 64 maps to the 14-bit centre 8192, giving 8192/16383 = 0.50003, where
    // 64/127 would give 0.5039. The ends still map to exactly 0 and 1.
    EXPECT_DOUBLE_EQ (QVMPESamplerVoice::velocityFrom7Bit (64), (double) (8192.0f / 16383.0f));
    EXPECT_DOUBLE_EQ (QVMPESamplerVoice::velocityFrom7Bit (127), 1.0);
    EXPECT_DOUBLE_EQ (QVMPESamplerVoice::velocityFrom7Bit (0), 0.0);

    loadZones ("<sample/>");
    noteOn (60, 100);

    auto* voice = voiceOf (60);
    ASSERT_NE (voice, nullptr);
    EXPECT_NEAR (voice->velocity, juce::MPEValue::from7BitInt (100).asUnsignedFloat(), 1.0e-6);
    // The sampler keeps the velocity and the press time in milliseconds under the note number.
    // Release samples read this record later to work out how long the key was held.
    EXPECT_FLOAT_EQ (sampler.noteOnRecords[60].velocity, voice->velocityFloat);
    EXPECT_NEAR ((double) sampler.noteOnRecords[60].time, (double) juce::Time::currentTimeMillis(), 1000.0);
}

TEST_F (QVMPESamplerVoiceTest, ATagLimitStopsLaterPlayersInPoolOrder)
{
    loadZones (R"(<sample tags="hat" loNote="0" hiNote="127"/>)", R"(<tag name="hat" polyphony="2"/>)");

    noteOn (60);
    noteOn (62);
    EXPECT_EQ (sounding(), juce::StringArray ({ "60:0", "62:0" }));

    // The new zone counts first: the oldest keeps sounding, the next one is stopped.
    noteOn (64);
    // With a limit of 2 the new note takes one place and leaves one for the older players. The
    // walk meets the player of 60 first, so that one stays although it is the oldest.
    EXPECT_EQ (sounding(), juce::StringArray ({ "60:0", "64:0" }));

    // A player already fading out in "normal" silencing mode is neither counted nor stopped.
    loadZones (R"(<sample tags="hat" silencingMode="normal" release="5"/>)", R"(<tag name="hat" polyphony="1"/>)");
    noteOn (60);
    noteOff (60);
    auto* released = playerOf (60, 0);
    ASSERT_NE (released, nullptr);
    ASSERT_EQ (released->envelope.state, QVADSREnvelope::stateRelease);

    noteOn (62);
    // The note is checked as well as the state: it shows that the player was not handed to the new
    // note.
    EXPECT_EQ (released->note, 60);
    EXPECT_EQ (released->envelope.state, QVADSREnvelope::stateRelease);

    // Softly silenced ("normal"): the held one goes into its release rather than stopping.
    noteOn (64);
    auto* older = playerOf (62, 0);
    ASSERT_NE (older, nullptr);
    EXPECT_EQ (older->note, 62);
    EXPECT_EQ (older->envelope.state, QVADSREnvelope::stateRelease);
}

TEST_F (QVMPESamplerVoiceTest, ZonesSilenceThePlayersThatListTheirTags)
{
    struct Case { const char* silencing; bool soft; };

    for (const auto& c : { Case { "", false }, Case { "silencingMode=\"normal\"", true }, Case { "silencingDecay=\"0.2\"", true } })
    {
        SCOPED_TRACE (c.silencing);

        // Zone 0 on key 46 is cut by any zone tagged "closed"; zone 1 on key 42 carries that tag.
        // The long release leaves time to see a soft cut as a release.
        loadZones (juce::String ("<sample loNote=\"46\" hiNote=\"46\" tags=\"open\" silencedByTags=\"closed\" release=\"2\" ")
                   + c.silencing + "/><sample loNote=\"42\" hiNote=\"42\" tags=\"closed\"/>");

        noteOn (46);
        auto* open = playerOf (46, 0);
        ASSERT_NE (open, nullptr);

        noteOn (42);

        // After a soft cut the player still belongs to key 46, so the pointer can be read. After a
        // hard stop the same player may already play key 42, so the other branch searches by note
        // instead of using the pointer.
        if (c.soft)
        {
            EXPECT_EQ (open->note, 46);
            EXPECT_EQ (open->envelope.state, QVADSREnvelope::stateRelease);
        }
        else
        {
            EXPECT_EQ (playerOf (46, 0), nullptr) << "stopped at once, its player free for the new note";
        }

        EXPECT_NE (playerOf (42, 1), nullptr);
        sampler.turnOffAllVoices (false);
    }
}

TEST_F (QVMPESamplerVoiceTest, AFullPoolGivesUpItsOldestPlayer)
{
    // The limit applies to the players, not to the voices: after the third note the voice of 60 is
    // still active, though its only player is gone.
    sampler.setMaxVoices (2);
    loadZones ("<sample/>");

    noteOn (60);
    noteOn (62);
    auto* first = playerOf (60, 0);
    ASSERT_NE (first, nullptr);

    noteOn (64);
    EXPECT_EQ (sounding(), juce::StringArray ({ "62:0", "64:0" }));
    EXPECT_EQ (first->note, 64) << "the player of the oldest start was taken";
    // The pointer is the same as before but the player was started anew, as the third start of the
    // test.
    EXPECT_EQ (first->startCounter, 3);

    // The voice that lost it lets it go at its next walk and stops nothing of the new note.
    auto* loser = voiceOf (60);
    ASSERT_NE (loser, nullptr);
    noteOff (60);
    // The list held only the player that was taken. If the voice still treated it as its own,
    // letting go of 60 would send note 64 into its release.
    EXPECT_TRUE (loser->wavePlayers.empty());
    EXPECT_EQ (first->note, 64);
    EXPECT_NE (first->envelope.state, QVADSREnvelope::stateRelease);
}

TEST_F (QVMPESamplerVoiceTest, ReplayingANoteReleasesItsSoundingPlayer)
{
    loadZones (R"(<sample release="3"/>)");

    noteOn (60);
    auto* old = playerOf (60, 0);
    ASSERT_NE (old, nullptr);

    // On another channel, so the first key stays down and gets no note-off from the MPE
    // instrument. The release seen below comes from the sampler's own handling of a repeated note.
    noteOn (60, 100, 2);
    EXPECT_EQ (old->envelope.state, QVADSREnvelope::stateRelease);
    EXPECT_NE (playerOf (60, 0), old);
}

TEST_F (QVMPESamplerVoiceTest, GlideFollowsItsModeAndTheLastNote)
{
    struct Case { const char* mode; bool otherKeyHeld; float expected; };

    // Legato glides only while another key is held; always glides from the last note even after
    // its key is up.
    const Case cases[] {
        { "off", true, 0.0f }, { "legato", false, 0.0f }, { "legato", true, 0.25f }, { "always", false, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + (c.otherKeyHeld ? " held" : " alone"));
        loadZones (juce::String ("<sample glideTime=\"0.25\" glideMode=\"") + c.mode + "\"/>");

        noteOn (50);

        if (! c.otherKeyHeld)
            noteOff (50);

        noteOn (57);
        auto* player = playerOf (57, 0);
        ASSERT_NE (player, nullptr);
        EXPECT_FLOAT_EQ (player->glideTime, c.expected);
        // The start note is recorded in each case, also where no glide takes place. The glide time
        // of 0 is what turns the glide off.
        EXPECT_EQ (player->glideStartNote, 50);
        sampler.turnOffAllVoices (false);
    }
}

TEST_F (QVMPESamplerVoiceTest, ReleaseSamplesStartOnceAndLoseGainForTheTimeHeld)
{
    // The gain is the decay factor raised to the seconds held: 0.5^3 = 0.125. A factor of 0 means
    // no decay, so it gives 1 and not silence.
    EXPECT_FLOAT_EQ (QVMPESamplerVoice::releaseTriggerGain (0.5f, 3.0f), 0.125f);
    EXPECT_FLOAT_EQ (QVMPESamplerVoice::releaseTriggerGain (0.5f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (QVMPESamplerVoice::releaseTriggerGain (0.0f, 9.0f), 1.0f);

    // Velocity tracking is off, so that the left gain below holds nothing but the loss for the
    // time held.
    loadZones (R"(<sample trigger="release" releaseTriggerDecay="6dB" ampVelTrack="0"/>)");
    auto& sound = zone (0);

    noteOn (60);
    EXPECT_TRUE (sounding().isEmpty());

    // Held for two seconds: 6 dB per second makes 12 dB less. The held time is wall-clock
    // time, read when the key goes up: the gain lies between that of two seconds and that
    // of two seconds plus however long the machine took over the note-off.
    auto* voice = voiceOf (60);
    ASSERT_NE (voice, nullptr);
    const auto releasedFrom = juce::Time::currentTimeMillis();
    // The press is moved two seconds back in the record instead of waiting for them.
    sampler.noteOnRecords[60].time = releasedFrom - 2000;
    noteOff (60);
    const auto releasedBy = juce::Time::currentTimeMillis();

    auto* player = playerOf (60, 0);
    ASSERT_NE (player, nullptr);
    EXPECT_EQ (player->owner, voice);
    const auto decay = zoneSnapshot (sound).releaseTriggerDecay;
    // A longer hold gives a lower gain, so two seconds set the upper limit, 10^(-12/20) = 0.251,
    // and the latest possible moment of release sets the lower one.
    EXPECT_LE (player->releaseTriggerGain, std::pow (10.0f, -12.0f / 20.0f) + 0.002f);
    EXPECT_GE (player->releaseTriggerGain,
               QVMPESamplerVoice::releaseTriggerGain (decay, (float) (releasedBy - releasedFrom + 2000) / 1000.0f) - 0.002f);
    EXPECT_NEAR (player->leftGain, player->releaseTriggerGain, 1.0e-6f);
    EXPECT_TRUE (voice->isActive()) << "the release sample keeps the voice sounding";

    const auto started = sampler.playerStartCounter;
    // The voice is still active because of its release sample, so it can be told to stop again.
    // The start counter shows whether another player was taken.
    voice->noteStopped (true);
    EXPECT_EQ (sampler.playerStartCounter, started) << "a second release starts nothing";

    // A key let go at once plays the release sample at full gain.
    sampler.turnOffAllVoices (false);
    noteOn (61);
    const auto pressedAt = juce::Time::currentTimeMillis();
    // The record gets the test's own press time, so that heldFor bounds the time the voice
    // measures.
    sampler.noteOnRecords[61].time = pressedAt;
    noteOff (61);
    const auto heldFor = juce::Time::currentTimeMillis() - pressedAt;
    ASSERT_NE (playerOf (61, 0), nullptr);
    EXPECT_LE (playerOf (61, 0)->releaseTriggerGain, 1.0f);
    EXPECT_GE (playerOf (61, 0)->releaseTriggerGain, QVMPESamplerVoice::releaseTriggerGain (decay, (float) heldFor / 1000.0f) - 0.002f);
    EXPECT_EQ (playerOf (61, 0)->getZone()->zoneId, sound.zoneId);
}

TEST_F (QVMPESamplerVoiceTest, ALoadedZoneGetsItsDelayRetriggerAndEnvelope)
{
    // Unit 1 counts beats: 60/120 s at 44100 Hz is 22050 samples. Unit 0 counts seconds, and unit
    // 2 samples, whose fraction is cut off rather than rounded.
    EXPECT_EQ (QVMPESamplerVoice::samplesForUnit (1.0f, 1, 44100.0, 120.0), 22050);   // one beat at 120 BPM
    EXPECT_EQ (QVMPESamplerVoice::samplesForUnit (0.5f, 0, 48000.0, 120.0), 24000);
    EXPECT_EQ (QVMPESamplerVoice::samplesForUnit (123.7f, 2, 48000.0, 120.0), 123);

    // An attack of 0 makes the envelope begin in its decay, and full velocity at full tracking
    // gives a gain of exactly 1.
    loadZones (R"(<sample start="100" delay="2" delayUnit="samples" retriggerEnabled="1" retriggerInterval="0"
                          attack="0" decay="0.5" sustain="0.3" ampVelTrack="1"/>)");
    noteOn (60, 127);

    auto* player = playerOf (60, 0);
    ASSERT_NE (player, nullptr);
    EXPECT_EQ (player->source, (int) QVWavePlayer::inMemory);
    EXPECT_EQ (player->numChannels, 2);
    EXPECT_EQ (player->position, 100.0);
    EXPECT_EQ (player->startPosition, 100.0);
    EXPECT_EQ (player->startDelay, 2);
    EXPECT_TRUE (player->retriggerEnabled);
    // An interval of 0 is stored as -1, although retriggering itself stays enabled.
    EXPECT_EQ (player->retriggerInterval, -1);
    EXPECT_EQ (player->envelope.state, QVADSREnvelope::stateDecay);
    EXPECT_FLOAT_EQ (player->leftGain, 1.0f);
    EXPECT_EQ (player->groupIndex, 0);
    EXPECT_EQ (player->effectChain, nullptr) << "a group without effects runs no chain";
}

TEST_F (QVMPESamplerVoiceTest, ARetriggeringZoneStartsAgainWhenItsIntervalElapses)
{
    processor->prepareToPlay (48000.0, 256);
    sampler.setSampleEngineMode (ramMode);
    loadZones (R"(<sample start="100" delay="2" delayUnit="samples" retriggerEnabled="1" retriggerInterval="3000"
                          retriggerIntervalUnit="samples" attack="0.01" decay="0.5" sustain="0.3"/>)");

    // Its audio in memory: a player without it would end at its first render.
    sounds.prepareSoundForPlayback (zone (0));
    // The snapshot made by loadZones is older than this preparation, so it is compiled again
    // before the note starts.
    sounds.compileSnapshot();
    noteOn (60, 127);

    auto* voice = voiceOf (60);
    auto* player = playerOf (60, 0);
    ASSERT_NE (voice, nullptr);
    ASSERT_NE (player, nullptr);
    EXPECT_EQ (player->retriggerCountdown, 3000);

    juce::AudioBuffer<float> output (2, 256);
    std::shared_ptr<QVModulationData> noModulation;

    // Eleven blocks leave 184 samples of the interval; the envelope has left its attack.
    // (The sample is put at its end by hand.)
    for (int block = 0; block < 11; ++block)
        voice->renderToBuses (output, 0, 256, noModulation);

    // 11 blocks of 256 are 2816 samples, and 3000 - 2816 = 184. The attack of 0.01 s is 480
    // samples at 48 kHz and so ends within the second block, even after the delay of 2.
    EXPECT_EQ (player->retriggerCountdown, 184);
    EXPECT_NE (player->envelope.state, QVADSREnvelope::stateAttack);
    player->position = 1999.0;
    player->endReached = true;

    // The twelfth block ends the interval: the zone starts over, delay and interval anew.
    voice->renderToBuses (output, 0, 256, noModulation);
    // The interval runs out 184 samples into the block, yet position, delay and countdown stand at
    // their full starting values afterwards. The other 72 samples are not taken off the new round.
    EXPECT_EQ (player->position, 100.0);
    EXPECT_EQ (player->startDelay, 2);
    EXPECT_EQ (player->retriggerCountdown, 3000);
    EXPECT_FALSE (player->endReached);
    EXPECT_EQ (player->envelope.state, QVADSREnvelope::stateAttack);
    EXPECT_EQ (player->note, 60);
}

TEST_F (QVMPESamplerVoiceTest, FilterVelocityBindingsAreReadOnACopy)
{
    QVBinding frequency (instrument);
    frequency.parameter = 26;

    // By default the binding's value replaces the current one, so 500 gives way to 1100. When
    // adding, as below, the result is 500 + 1100 = 1600.
    EXPECT_NEAR (QVMPESamplerVoice::velocityBindingValue (frequency.compile(), false, 0.5, 500.0), 1100.0, 1.0e-6);
    EXPECT_NEAR (QVMPESamplerVoice::velocityBindingValue (frequency.compile(), true, 0.0, 500.0), 60.0, 1.0e-6);   // 33 Hz is raised to 60
    EXPECT_NEAR (QVMPESamplerVoice::velocityBindingValue (frequency.compile(), false, 0.0, 500.0), 140.0, 1.0e-6);
    EXPECT_EQ (frequency.translationKind, (int) QVBinding::translationNone) << "the shared binding is untouched";

    frequency.modBehavior = QVBinding::modBehaviorAdd;
    EXPECT_NEAR (QVMPESamplerVoice::velocityBindingValue (frequency.compile(), false, 0.5, 500.0), 1600.0, 1.0e-6);

    QVBinding resonance (instrument);
    resonance.parameter = 27;
    EXPECT_NEAR (QVMPESamplerVoice::velocityBindingValue (resonance.compile(), false, 1.0, 0.7), 5.0, 1.0e-6);
    EXPECT_NEAR (QVMPESamplerVoice::velocityBindingValue (resonance.compile(), false, 0.0, 0.7), 0.01, 1.0e-6);

    resonance.modBehavior = QVBinding::modBehaviorMultiply;
    // Multiplying scales the current value: 2.5 from the velocity times 0.5 gives 1.25.
    EXPECT_NEAR (QVMPESamplerVoice::velocityBindingValue (resonance.compile(), false, 0.5, 0.5), 1.25, 1.0e-4);
}

TEST_F (QVMPESamplerVoiceTest, ExpressionFollowsTheCurves)
{
    struct Case { float value, sensitivity, minimum, maximum; int expected; };

    // The shaped value is spread between minimum and maximum and rounded to 14 bits: 0.5 * 16383 =
    // 8191.5 becomes 8192, and 0.25 * 16383 = 4095.75 becomes 4096. With exponent 20, 0.5 shrinks
    // to about 0.000001 and rounds to 0.
    const Case cases[] {
        { 1.0f, 0.0f, 0.0f, 1.0f, 16383 }, { 0.0f, 0.0f, 0.0f, 1.0f, 0 },
        { 0.5f, 0.0f, 0.0f, 1.0f, 8192 },                                  // exponent 1
        { 0.5f, 100.0f, 0.0f, 1.0f, 0 },                                   // exponent 20
        { 0.0f, 0.0f, 0.25f, 0.75f, 4096 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVMPESamplerVoice::shapeExpression (c.value, c.sensitivity, c.minimum, c.maximum), c.expected)
            << c.value << " " << c.sensitivity;

    loadZones ("<sample/>");
    noteOn (60);
    auto* voice = voiceOf (60);
    ASSERT_NE (voice, nullptr);
    auto* player = playerOf (60, 0);
    ASSERT_NE (player, nullptr);

    // Changed after the note has started, yet it shapes the next pressure message. No pressure
    // then gives half of the range, 8192, while the raw value is kept without the curve.
    processor->getMpeCurveSettings().pressureMin = 0.5f;
    sampler.getMPEInstrument().pressure (1, juce::MPEValue::from14BitInt (16383));
    EXPECT_EQ (voice->curvedPressure, 16383);
    EXPECT_FLOAT_EQ (voice->rawPressure, 1.0f);

    sampler.getMPEInstrument().pressure (1, juce::MPEValue::from14BitInt (0));
    EXPECT_EQ (voice->curvedPressure, 8192);

    sampler.getMPEInstrument().timbre (1, juce::MPEValue::from14BitInt (16383));
    EXPECT_EQ (voice->curvedTimbre, 16383);
    EXPECT_TRUE (voice->mpeValuesValid);

    sampler.getMPEInstrument().pitchbend (1, juce::MPEValue::from14BitInt (16383));
    // A full bend reaches the player in semitones: the 2 set as the range in SetUp.
    EXPECT_NEAR (player->pitchBend, 2.0, 0.01);
}

TEST_F (QVMPESamplerVoiceTest, NoteOffReleasesAndStoppingAContinuousSoundStopsEveryPlayerOfIt)
{
    loadZones (R"(<sample release="1"/>)");

    noteOn (60);
    auto* voice = voiceOf (60);
    ASSERT_NE (voice, nullptr);
    auto* player = playerOf (60, 0);
    ASSERT_NE (player, nullptr);

    noteOff (60);
    EXPECT_EQ (player->envelope.state, QVADSREnvelope::stateRelease);
    EXPECT_TRUE (voice->isActive());

    // Without tail-off everything stops at once.
    voice->noteStopped (false);
    EXPECT_EQ (player->note, -1);

    noteOn (62);
    auto* other = playerOf (62, 0);
    ASSERT_NE (other, nullptr);
    auto& continuous = sampler.getContinuousVoice();
    // The id is entered by hand, as if the continuous voice had started the zone. The player
    // itself belongs to an ordinary note, and stopping the sound by its zone id must reach it all
    // the same.
    continuous.zoneIds.push_back (zone (0).zoneId);
    continuous.stopSound (zone (0).zoneId);
    EXPECT_EQ (other->note, -1);
    EXPECT_TRUE (continuous.zoneIds.empty());
}

TEST_F (QVMPESamplerVoiceTest, OscillatorZonesStartAndReleaseTheirPlayers)
{
    // Oscillator zones have no audio file, so the plain load is enough, without the steps
    // loadZones takes for samples.
    load (R"(<Quorvantelisk><groups><group><oscillator loNote="60" hiNote="72"/></group></groups></Quorvantelisk>)");
    auto* sound = instrument.groups[0]->oscillatorZones[0].get();

    // Key 59 lies just below the zone's range and must start nothing, so the player found in use
    // below can only be that of key 60.
    noteOn (59);
    noteOn (60);

    QVOscillatorPlayer* started = nullptr;

    for (auto* player : sampler.getOscillatorPlayers())
        if (player->note >= 0)
            started = player;

    ASSERT_NE (started, nullptr);
    EXPECT_EQ (started->note, 60);
    EXPECT_EQ (started->getZone()->zoneId, sound->zoneId);
    EXPECT_EQ (started->owner, voiceOf (60));
    EXPECT_EQ (started->groupIndex, 0);

    // The same note again releases the first player and starts another.
    noteOn (60, 100, 2);
    EXPECT_TRUE (started->isReleasing());

    int playing = 0;

    for (auto* player : sampler.getOscillatorPlayers())
        playing += player->note == 60 ? 1 : 0;

    // The releasing player keeps its note until it has ended, so both are counted.
    EXPECT_EQ (playing, 2);
}
