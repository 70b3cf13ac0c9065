#include "engine/processor/QVSequenceManager.h"
#include "engine/processor/QVSequencePlayer.h"
#include "plugin/QVApplicationProperties.h"
#include "shared/QVHelpers.h"
#include "model/QVInstrumentTestHelpers.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    struct Event
    {
        juce::int64 sample;
        bool on;
        int note;
        int velocity;
        int channel;

        bool operator== (const Event& other) const
        {
            return sample == other.sample && on == other.on && note == other.note && velocity == other.velocity
                   && channel == other.channel;
        }
    };

    std::ostream& operator<< (std::ostream& os, const Event& e)
    {
        return os << (e.on ? "on " : "off ") << e.note << " v" << e.velocity << " ch" << e.channel << " @" << e.sample;
    }

    juce::ValueTree sequenceFromXml (const juce::String& xml)
    {
        auto tree = juce::ValueTree::fromXml (xml);
        EXPECT_TRUE (tree.isValid()) << xml;
        return tree;
    }

    class QVSequencePlayerTest : public ::testing::Test
    {
    protected:
        void SetUp() override  { tempo.setSampleRate (48000.0); }  // 24000 samples per beat at 120 BPM

        // Runs blocks through the player and collects its events with absolute positions.
        std::vector<Event> run (int numBlocks, int samplesPerBlock)
        {
            std::vector<Event> events;

            for (int b = 0; b < numBlocks; ++b)
            {
                juce::MidiBuffer midi;
                player.writeBlockEvents (midi, samplesPerBlock);

                for (const auto metadata : midi)
                {
                    const auto message = metadata.getMessage();
                    events.push_back ({ elapsed + metadata.samplePosition, message.isNoteOn(), message.getNoteNumber(),
                                        message.isNoteOn() ? (int) message.getVelocity() : 0, message.getChannel() });
                }

                elapsed += samplesPerBlock;
            }

            return events;
        }

        // The positions played, read from note-ons whose note numbers are 60 + position.
        std::vector<int> playedSteps (int numSteps, int samplesPerStep)
        {
            std::vector<int> steps;

            for (const auto& e : run (numSteps, samplesPerStep))
                if (e.on)
                    steps.push_back (e.note - 60);

            return steps;
        }

        QVTempoManager tempo;
        QVSequencePlayer player { tempo };
        juce::int64 elapsed = 0;
    };

    // n steps, each playing note 60 + its position for one step, 240 samples per step.
    juce::ValueTree stepsSequence (int n)
    {
        juce::String xml = "<sequence rate=\"100\" length=\"" + juce::String (n) + "\">";

        for (int i = 0; i < n; ++i)
            xml << "<note note=\"" << (60 + i) << "\" position=\"" << i << "\"/>";

        return sequenceFromXml (xml + "</sequence>");
    }
}

TEST_F (QVSequencePlayerTest, StepsFallOnTheirSamplesAndNotesLastTheirLength)
{
    const auto sequence = sequenceFromXml (R"(<sequence rate="4" length="4"><note note="C3" position="0" length="2"/><note note="64" position="9"/><other note="70" position="1"/></sequence>)");

    player.start (sequence, 0, QVSequencePlayer::forward, 0, true, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ (player.getSamplesPerStep(), 6000.0f);

    // Four steps of 6000 samples: the position-9 note and the non-note child never play.
    const auto events = run (8, 5000);
    const std::vector<Event> expected { { 0, true, 60, 127, 1 }, { 12000, false, 60, 0, 1 },
                                        { 24000, true, 60, 127, 1 }, { 36000, false, 60, 0, 1 } };
    EXPECT_EQ (events, expected);

    // A start offset moves the first step into the next block; the playback rate and a
    // tempo change set the step length.
    player.start (sequence, 0, QVSequencePlayer::forward, 100, true, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ (player.getSamplesPerStep(), 3000.0f);
    elapsed = 0;
    const auto offsetEvents = run (1, 500);
    ASSERT_FALSE (offsetEvents.empty());
    EXPECT_EQ (offsetEvents.back(), (Event { 100, true, 60, 127, 1 }));

    tempo.setSampleRate (44100.0);
    EXPECT_FLOAT_EQ (player.getSamplesPerStep(), 22050.0f / 8.0f);

    player.start (sequence, 0, QVSequencePlayer::forward, 0, false, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ (player.getSamplesPerStep(), tempo.getDefaultSamplesPerBeat() / 4.0f);
}

TEST_F (QVSequencePlayerTest, TranspositionAndVelocityScaling)
{
    struct Case { const char* note; float velocity; int transpose; float scale; int expectedNote; int expectedVelocity; };

    const Case cases[] = {
        { "C3", 1.0f, 0, 1.0f, 60, 127 },
        { "C3", 1.0f, 5, 1.0f, 65, 127 },
        { "60", 1.0f, -12, 0.5f, 48, 64 },   // 63.5 rounds to even
        { "60", 0.5f, 0, 0.5f, 60, 32 },     // 31.75
        { "60", 3.0f, 0, 2.0f, 60, 127 },    // both limited to 1
        { "125", 1.0f, 5, 1.0f, -1, 0 },     // moved out of range: skipped
        { "60", 1.0f, -61, 1.0f, -1, 0 },
        { "200", 1.0f, 0, 1.0f, -1, 0 },     // out of range in the sequence
    };

    for (const auto& c : cases)
    {
        const auto sequence = sequenceFromXml ("<sequence rate=\"100\" length=\"4\"><note note=\"" + juce::String (c.note)
                                               + "\" position=\"0\" velocity=\"" + juce::String (c.velocity) + "\"/></sequence>");
        QVSequencePlayer p { tempo };
        p.start (sequence, c.transpose, QVSequencePlayer::forward, 0, true, 1.0f, c.scale);

        juce::MidiBuffer midi;
        p.writeBlockEvents (midi, 10);

        if (c.expectedNote < 0)
        {
            EXPECT_TRUE (midi.isEmpty()) << c.note << " " << c.transpose;
            continue;
        }

        ASSERT_EQ (midi.getNumEvents(), 1) << c.note;
        const auto message = (*midi.begin()).getMessage();
        EXPECT_TRUE (message.isNoteOn()) << c.note;
        EXPECT_EQ (message.getNoteNumber(), c.expectedNote) << c.note << " " << c.transpose;
        EXPECT_EQ ((int) message.getVelocity(), c.expectedVelocity) << c.note << " " << c.velocity << " " << c.scale;
        EXPECT_EQ (p.getNoteCounter (c.expectedNote), 1);
    }
}

TEST_F (QVSequencePlayerTest, LoopModesOrderTheSteps)
{
    struct Case { int mode; int length; std::vector<int> expected; };

    const Case cases[] = {
        { QVSequencePlayer::forward, 4, { 0, 1, 2, 3, 0, 1, 2, 3, 0, 1 } },
        { QVSequencePlayer::reverse, 4, { 0, 3, 2, 1, 0, 3, 2, 1, 0, 3 } },
        { QVSequencePlayer::playOnce, 4, { 0, 1, 2, 3 } },
        { QVSequencePlayer::playOnce, 2, { 0, 1, 0, 1, 0, 1, 0, 1, 0, 1 } },  // two steps always alternate
        { QVSequencePlayer::reverse, 2, { 0, 1, 0, 1, 0, 1, 0, 1, 0, 1 } },
        { QVSequencePlayer::randomNoRepeat, 1, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 17, 3, { 0, 1, 2 } },  // an unknown mode plays once
    };

    for (const auto& c : cases)
    {
        QVSequencePlayer p { tempo };
        p.start (stepsSequence (c.length), 0, c.mode, 0, true, 1.0f, 1.0f);
        ASSERT_FLOAT_EQ (p.getSamplesPerStep(), 240.0f);

        std::vector<int> steps;

        for (int b = 0; b < 10; ++b)
        {
            juce::MidiBuffer midi;
            p.writeBlockEvents (midi, 240);

            for (const auto metadata : midi)
                if (metadata.getMessage().isNoteOn())
                    steps.push_back (metadata.getMessage().getNoteNumber() - 60);
        }

        EXPECT_EQ (steps, c.expected) << "mode " << c.mode << " length " << c.length;
    }
}

TEST_F (QVSequencePlayerTest, RandomModesStayInRangeAndOnlyRandomRepeats)
{
    for (const auto mode : { (int) QVSequencePlayer::random, (int) QVSequencePlayer::randomNoRepeat })
    {
        player.setRandomSeed (1234);
        player.start (stepsSequence (3), 0, mode, 0, true, 1.0f, 1.0f);
        const auto steps = playedSteps (300, 240);
        ASSERT_EQ (steps.size(), 300u);

        int repeats = 0;
        int seen[3] {};

        for (size_t i = 0; i < steps.size(); ++i)
        {
            ASSERT_TRUE (juce::isPositiveAndBelow (steps[i], 3)) << steps[i];
            ++seen[steps[i]];

            if (i > 0 && steps[i] == steps[i - 1])
                ++repeats;
        }

        EXPECT_GT (seen[0] * seen[1] * seen[2], 0) << "mode " << mode;

        if (mode == QVSequencePlayer::randomNoRepeat)
            EXPECT_EQ (repeats, 0);
        else
            EXPECT_GT (repeats, 0);
    }
}

TEST_F (QVSequencePlayerTest, AStopBetweenBlocksEndsTheNotesAtTheStartOfTheNextBlock)
{
    player.start (sequenceFromXml (R"(<sequence rate="4"><note note="60" position="0" length="8"/><note note="62" position="0" length="8"/></sequence>)"),
                  0, QVSequencePlayer::forward, 0, true, 1.0f, 1.0f);
    ASSERT_EQ (run (1, 1000).size(), 2u);

    player.stop();
    EXPECT_EQ (player.getState(), QVSequencePlayer::stopping);

    const std::vector<Event> expected { { 1000, false, 60, 0, 1 }, { 1000, false, 62, 0, 1 } };
    EXPECT_EQ (run (1, 1000), expected);
    EXPECT_EQ (player.getState(), QVSequencePlayer::idle);
    EXPECT_EQ (player.getNoteCounter (60), 0);
    EXPECT_TRUE (run (20, 1000).empty());

    // Stopping an idle player changes nothing.
    player.stop();
    EXPECT_EQ (player.getState(), QVSequencePlayer::idle);
}

TEST_F (QVSequencePlayerTest, EditsReachThePlayerThroughANewSnapshot)
{
    auto sequence = stepsSequence (4);
    player.start (sequence, 0, QVSequencePlayer::forward, 0, true, 1.0f, 1.0f);
    EXPECT_EQ (playedSteps (2, 240), (std::vector<int> { 0, 1 }));

    // A new note and a new rate are picked up at the next block.
    sequence.getChild (2).setProperty ("note", 72, nullptr);
    sequence.setProperty ("rate", 50, nullptr);
    EXPECT_FLOAT_EQ (player.getSamplesPerStep(), 480.0f);

    std::vector<int> notes;
    for (const auto& e : run (2, 480))
        if (e.on)
            notes.push_back (e.note);

    EXPECT_EQ (notes, (std::vector<int> { 72, 63 }));

    // A removed note no longer plays.
    sequence.removeAllChildren (nullptr);
    for (const auto& e : run (8, 480))
        EXPECT_FALSE (e.on) << e;
}

TEST_F (QVSequencePlayerTest, TheManagerStopsOnTransportStopAndResetsAtTheNextBlock)
{
    QVAudioProcessor processor;
    auto& manager = processor.getSequenceManager();
    auto& first = *manager.getPlayer (0);
    auto& second = *manager.getPlayer (1);

    first.start (stepsSequence (4), 0, QVSequencePlayer::forward, 0, true, 1.0f, 1.0f);
    second.start (stepsSequence (4), 3, QVSequencePlayer::forward, 0, true, 1.0f, 1.0f);
    manager.triggerMap.set ("a", 0);

    juce::MidiBuffer midi;
    manager.processBlock (midi, 100);
    EXPECT_EQ (midi.getNumEvents(), 2);

    manager.playingStateChanged (false);
    EXPECT_EQ (first.getState(), QVSequencePlayer::stopping);
    EXPECT_EQ (manager.triggerMap.size(), 0);

    midi.clear();
    manager.processBlock (midi, 100);
    EXPECT_EQ (midi.getNumEvents(), 2);  // the two note-offs
    EXPECT_EQ (first.getState(), QVSequencePlayer::idle);

    // A reset asked for while blocks run is done by the next block, without note-offs.
    second.start (stepsSequence (4), 2, QVSequencePlayer::reverse, 0, true, 1.0f, 0.5f);
    midi.clear();
    manager.processBlock (midi, 100);
    EXPECT_EQ (second.getNoteCounter (62), 1);

    manager.resetPlayers();
    midi.clear();
    manager.processBlock (midi, 100);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (second.getState(), QVSequencePlayer::idle);
    EXPECT_EQ (second.getTranspose(), 0);
    EXPECT_EQ (second.getPlayMode(), QVSequencePlayer::forward);
    EXPECT_EQ (second.getVelocityScale(), 1.0f);
    EXPECT_EQ (second.getNoteCounter (62), 1);  // counters keep their values
}

// Idle players are passed over until they are given something; whatever they are given
// wakes them, and they fall asleep again once they are idle with nothing pending.
TEST_F (QVSequencePlayerTest, TheManagerVisitsOnlyPlayersThatHaveSomethingToDo)
{
    QVAudioProcessor processor;
    auto& manager = processor.getSequenceManager();
    auto& sixth = *manager.getPlayer (5);
    juce::MidiBuffer midi;

    const auto block = [&]
    {
        midi.clear();
        manager.processBlock (midi, 100);
        return midi.getNumEvents();
    };

    block();
    EXPECT_EQ (manager.getNumAwakePlayers(), 0);

    auto sequence = stepsSequence (4);
    sixth.start (sequence, 0, QVSequencePlayer::forward, 0, true, 1.0f, 1.0f);
    EXPECT_EQ (manager.getNumAwakePlayers(), 1);
    EXPECT_EQ (block(), 1);
    EXPECT_EQ (manager.getNumAwakePlayers(), 1);   // playing

    sixth.stop();
    EXPECT_EQ (block(), 1);                         // the note-off
    EXPECT_EQ (sixth.getState(), QVSequencePlayer::idle);
    EXPECT_EQ (manager.getNumAwakePlayers(), 0);

    // An edit of the sequence it last played, and a reset, each wake it for one block.
    sequence.getChild (0).setProperty (QVIdentifiers::note, 70, nullptr);
    EXPECT_EQ (manager.getNumAwakePlayers(), 1);
    EXPECT_EQ (block(), 0);
    EXPECT_EQ (manager.getNumAwakePlayers(), 0);

    sixth.requestReset();
    EXPECT_EQ (manager.getNumAwakePlayers(), 1);
    block();
    EXPECT_EQ (manager.getNumAwakePlayers(), 0);

    // A start it is given while asleep plays from the next block, as before.
    sixth.start (sequence, 0, QVSequencePlayer::forward, 0, true, 1.0f, 1.0f);
    EXPECT_EQ (block(), 1);
    EXPECT_EQ (sixth.getNoteCounter (70), 1);
}

// Hand-overs from another thread while blocks run are never missed: in each round the other
// thread asks players for resets while the blocks go on, and once it has stopped, two blocks
// leave every player with nothing pending. A fast machine plays all the rounds; a loaded one
// stops after the time given to them, once it has played at least a hundred.
TEST_F (QVSequencePlayerTest, NoHandOverIsMissedWhileBlocksRun)
{
    QVAudioProcessor processor;
    auto& manager = processor.getSequenceManager();
    constexpr int rounds = 2000, minimumRounds = 100;
    std::atomic<int> issued { 0 }, checked { 0 };
    std::atomic<bool> finished { false }, gaveUp { false };
    const auto start = std::chrono::steady_clock::now();
    const auto timeForRounds = start + std::chrono::seconds (10);
    const auto deadline = start + std::chrono::seconds (120);

    std::thread other ([&]
    {
        for (int round = 1; ! gaveUp; ++round)
        {
            // A few players, each asked again and again: a request that lands while the audio
            // thread is putting that player to sleep is the one that could be lost.
            for (int repeat = 0; repeat < 50; ++repeat)
                for (int i = 0; i < 8; ++i)
                    manager.getPlayer (i)->requestReset();

            issued = round;

            while (checked.load() != round && ! gaveUp)
                std::this_thread::yield();

            if (round >= rounds || (round >= minimumRounds && std::chrono::steady_clock::now() > timeForRounds))
                break;
        }

        finished = true;
    });

    juce::MidiBuffer midi;
    int missed = 0, blocksSinceIssue = 0, seen = 0;

    while (! finished.load())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            gaveUp = true;
            break;
        }

        midi.clear();
        manager.processBlock (midi, 64);

        const auto round = issued.load();

        if (round == seen)
            continue;

        if (++blocksSinceIssue < 2)
            continue;

        for (int i = 0; i < QVSequenceManager::numPlayers; ++i)
            missed += manager.getPlayer (i)->isAsleep() ? 0 : 1;

        blocksSinceIssue = 0;
        seen = round;
        checked = round;
    }

    other.join();
    EXPECT_FALSE (gaveUp.load());
    EXPECT_GE (checked.load(), minimumRounds);
    EXPECT_EQ (missed, 0);
    EXPECT_EQ (manager.getNumAwakePlayers(), 0);
}

namespace
{
    class QVSequencePlayerInProcessorTest : public qvtest::InstrumentFixture
    {
    };
}

TEST_F (QVSequencePlayerInProcessorTest, RunningPlayersWriteIntoTheBlocksMidiAfterTheNoteBindings)
{
    // With MIDI output on, the processor hands back the MIDI the engine played.
    const auto settings = getSettingsDirectory().getChildFile ("Quorvantelisk.xml");
    {
        juce::PropertiesFile file (settings, QVApplicationProperties ("Quorvantelisk.xml").getOptions());
        file.setValue ("midiOutputEnabled", true);
        file.save();
    }

    QVAudioProcessor withOutput;
    settings.deleteFile();
    withOutput.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (withOutput.isMidiOutputEnabled());

    withOutput.getSequenceManager().getPlayer (5)->start (sequenceFromXml (R"(<sequence rate="4"><note note="67" position="0" length="2"/></sequence>)"),
                                                          0, QVSequencePlayer::forward, 10, true, 1.0f, 1.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    withOutput.processBlock (buffer, midi);

    ASSERT_EQ (midi.getNumEvents(), 1);
    const auto event = *midi.begin();
    EXPECT_EQ (event.samplePosition, 10);
    EXPECT_TRUE (event.getMessage().isNoteOn());
    EXPECT_EQ (event.getMessage().getNoteNumber(), 67);
    EXPECT_EQ (event.getMessage().getChannel(), 1);
}

//==============================================================================
// A start from the audio thread, with a snapshot built beforehand, must play exactly what a
// start from the tree plays: the same steps on the same samples, the same notes.
TEST_F (QVSequencePlayerTest, AnAudioThreadStartPlaysLikeAStartFromTheTree)
{
    const auto sequence = sequenceFromXml (R"(<sequence rate="50" length="3"><note note="60" position="0" length="2" velocity="0.5"/><note note="64" position="1"/><note note="67" position="2"/></sequence>)");
    const auto snapshot = QVSequenceSnapshot::fromTree (sequence);

    struct Case { int offset; int transpose; int mode; bool follow; float rate; float velocity; };
    const Case cases[] = {
        { 0,   0,  QVSequencePlayer::forward,  true,  1.0f, 1.0f },
        { 1,   3,  QVSequencePlayer::reverse,  true,  2.0f, 0.5f },
        { 137, -2, QVSequencePlayer::playOnce, false, 0.5f, 0.8f },
        { 499, 0,  QVSequencePlayer::forward,  true,  3.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset);

        QVSequencePlayer::StartSettings settings;
        settings.transpose = c.transpose;
        settings.playMode = c.mode;
        settings.startOffset = c.offset;
        settings.followGlobalTempo = c.follow;
        settings.playbackRate = c.rate;
        settings.velocityScale = c.velocity;

        // Each start on a fresh player, so that nothing sounds from an earlier case.
        const auto runFresh = [this] (auto&& startPlayer)
        {
            QVSequencePlayer fresh { tempo };
            startPlayer (fresh);
            std::vector<Event> events;

            for (int b = 0; b < 6; ++b)
            {
                juce::MidiBuffer midi;
                fresh.writeBlockEvents (midi, 500);

                for (const auto metadata : midi)
                    events.push_back ({ b * 500 + metadata.samplePosition, metadata.getMessage().isNoteOn(),
                                        metadata.getMessage().getNoteNumber(), (int) metadata.getMessage().getVelocity(), 1 });
            }

            return events;
        };

        const auto fromTree = runFresh ([&] (QVSequencePlayer& p)
        {
            p.start (sequence, c.transpose, c.mode, c.offset, c.follow, c.rate, c.velocity);
        });

        const auto fromSnapshot = runFresh ([&] (QVSequencePlayer& p)
        {
            p.startOnAudioThread (snapshot.get(), {}, settings);
            EXPECT_EQ (p.getState(), QVSequencePlayer::playing);
        });

        ASSERT_FALSE (fromTree.empty());
        EXPECT_EQ (fromTree.front().sample, c.offset);
        EXPECT_EQ (fromSnapshot, fromTree);
    }
}

// A stop from the audio thread at a sample of the coming block lets the steps before it
// play and ends the sounding notes on that sample; nothing plays afterwards.
TEST_F (QVSequencePlayerTest, AnAudioThreadStopEndsTheNotesOnItsSample)
{
    player.start (stepsSequence (8), 0, QVSequencePlayer::forward, 0, true, 1.0f, 1.0f);
    ASSERT_FLOAT_EQ (player.getSamplesPerStep(), 240.0f);
    run (1, 500);   // steps at 0, 240 and 480

    // The next block holds steps at 720 and 960; the stop at 800 keeps the first.
    player.stopOnAudioThread (300);
    const auto events = run (2, 500);
    const std::vector<Event> expected { { 720, false, 62, 0, 1 }, { 720, true, 63, 127, 1 }, { 800, false, 63, 0, 1 } };
    EXPECT_EQ (events, expected);
    EXPECT_EQ (player.getState(), QVSequencePlayer::idle);

    // An idle player ignores it.
    player.stopOnAudioThread (10);
    EXPECT_TRUE (run (1, 500).empty());
}

// After an audio-thread start the player keeps its snapshot until the message thread has
// made it follow the sequence: edits of the sequence it played before are not heard, later
// edits of the new one are, and a follow-up for an older start does nothing.
TEST_F (QVSequencePlayerTest, AnAudioThreadStartIsFollowedOnlyFromTheMessageThread)
{
    auto before = stepsSequence (2);
    auto after = sequenceFromXml (R"(<sequence rate="100" length="2"><note note="80" position="0"/><note note="81" position="1"/></sequence>)");

    player.start (before, 0, QVSequencePlayer::forward, 0, true, 1.0f, 1.0f);
    const auto stale = player.getStartNumber();
    const auto afterSnapshot = QVSequenceSnapshot::fromTree (after);
    const auto number = player.startOnAudioThread (afterSnapshot.get(), {}, {});
    EXPECT_NE (number, stale);

    before.getChild (0).setProperty (QVIdentifiers::note, 40, nullptr);   // the player still listens to it
    EXPECT_EQ (playedSteps (2, 240), (std::vector<int> { 20, 21 }));

    player.followSequence (after, stale);
    after.getChild (0).setProperty (QVIdentifiers::note, 90, nullptr);
    EXPECT_EQ (playedSteps (2, 240), (std::vector<int> { 20, 21 }));

    player.followSequence (after, number);
    EXPECT_EQ (player.getSequence(), after);
    after.getChild (0).setProperty (QVIdentifiers::note, 70, nullptr);
    EXPECT_EQ (playedSteps (2, 240), (std::vector<int> { 10, 21 }));

    before.getChild (1).setProperty (QVIdentifiers::note, 41, nullptr);
    EXPECT_EQ (playedSteps (2, 240), (std::vector<int> { 10, 21 }));
}

// The trigger map keeps one key per player: starting a player under a new key drops the
// old key, so that key can no longer stop it.
TEST (QVSequenceTriggerMapTest, KeysAreHashedAndAPlayerBelongsToItsLastKey)
{
    using Map = QVSequenceManager::TriggerMap;
    EXPECT_EQ (Map::hashMidiNoteKey (60, 2), Map::hashKey (juce::String ("MIDI_NOTE_60_SEQUENCE_2")));
    EXPECT_EQ (Map::hashMidiNoteKey (127, 1000), Map::hashKey (juce::String ("MIDI_NOTE_127_SEQUENCE_1000")));
    EXPECT_NE (Map::hashMidiNoteKey (6, 2), Map::hashMidiNoteKey (60, 2));
    EXPECT_NE (Map::hashKey (juce::String()), 0u);

    Map map;
    map.set ("a", 3);
    map.set ("b", 4);
    map.set ("a", 5);    // a key names one player
    EXPECT_EQ (map["a"], 5);
    EXPECT_EQ (map.size(), 2);

    map.set ("c", 4);    // player 4 now belongs to c
    EXPECT_FALSE (map.contains ("b"));
    EXPECT_EQ (map["c"], 4);

    map.set ("d", 128);  // no such player
    EXPECT_FALSE (map.contains ("d"));
    map.clear();
    EXPECT_EQ (map.size(), 0);
}
