/*
 * Drives a QVTempoManager with scripted play heads and checks the tempo, beat lengths, playing
 * flag and listener calls that result. The single-threaded tests share a fixture whose recording
 * listener stays attached for the whole test, so they clear its list just before the step they
 * measure and then count entries. Two further tests run real threads: one adds and removes
 * listeners while another thread announces tempos, the other holds a caller inside a callback to
 * see who has to wait for it. The threads coordinate through atomics and yield loops, and each is
 * joined before the objects it uses go out of scope.
 */
#include "engine/processor/QVTempoManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    // Play head whose answer the test sets by hand. An empty position stands for a host that
    // reports nothing at all.
    struct FakePlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }

        // Starts from a fresh PositionInfo, so nothing of an earlier call lingers. An empty bpm
        // still yields a position, just one without a tempo, which is a different case from an
        // empty position.
        void setTempo (juce::Optional<double> bpm, bool playing = false)
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (playing);
            position = info;
        }

        juce::Optional<PositionInfo> position;
    };

    // Appends in arrival order without a lock, so overlapping callbacks would race on the vectors.
    struct RecordingListener : QVTempoManager::Listener
    {
        void tempoChanged (float bpm, float samplesPerBeat) override  { tempos.push_back ({ bpm, samplesPerBeat }); }
        void playingStateChanged (bool isPlaying) override            { playingStates.push_back (isPlaying); }

        std::vector<std::pair<float, float>> tempos;
        std::vector<bool> playingStates;
    };

    class QVTempoManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override     { tempo.addListener (&listener); }
        // The listener is declared after the manager and so is destroyed first; detaching it here
        // keeps the manager from holding a pointer to a dead object.
        void TearDown() override  { tempo.removeListener (&listener); }

        QVTempoManager tempo;
        RecordingListener listener;
        FakePlayHead head;
    };
}

TEST_F (QVTempoManagerTest, StartsAt120BpmAt44100Hz)
{
    EXPECT_EQ (tempo.getBpm(), 120.0f);
    EXPECT_FALSE (tempo.isPlaying());
    EXPECT_EQ (tempo.getSecondsPerBeat(), 0.5f);
    EXPECT_EQ (tempo.getSampleRate(), 44100.0f);
    EXPECT_EQ (tempo.getSamplesPerBeat(), 22050.0f);
    EXPECT_EQ (tempo.getDefaultSamplesPerBeat(), 22050.0f);
    EXPECT_FALSE (tempo.isLastPositionValid());
}

TEST_F (QVTempoManagerTest, FollowsAPlausibleHostTempoAndTellsTheListenersOnce)
{
    tempo.setSampleRate (48000.0);
    // The rate change announces a tempo of its own, which must not be counted below.
    listener.tempos.clear();

    head.setTempo (140.0);

    // Only the first of the three blocks brings a change, hence a single callback.
    for (int block = 0; block < 3; ++block)
        tempo.updateFromPlayHead (&head);

    EXPECT_EQ (tempo.getBpm(), 140.0f);
    EXPECT_EQ (tempo.getSecondsPerBeat(), 60.0f / 140.0f);
    // 60 / 140 s at 48000 Hz is about 20571.4 samples, while the default length stays at 120 BPM:
    // 0.5 s, or 24000 samples.
    EXPECT_EQ (tempo.getSamplesPerBeat(), (60.0f / 140.0f) * 48000.0f);
    EXPECT_EQ (tempo.getDefaultSamplesPerBeat(), 24000.0f);
    EXPECT_TRUE (tempo.isLastPositionValid());

    ASSERT_EQ (listener.tempos.size(), 1u);
    EXPECT_EQ (listener.tempos[0].first, 140.0f);
    EXPECT_EQ (listener.tempos[0].second, (60.0f / 140.0f) * 48000.0f);
}

TEST_F (QVTempoManagerTest, FallsBackTo120BpmWithoutAPlausibleTempo)
{
    struct Case { const char* name; juce::Optional<double> bpm; bool withPosition; bool withPlayHead; };

    const Case cases[] = {
        { "0 BPM",         0.0,    true,  true  },
        { "1000 BPM",      1000.0, true,  true  },
        { "negative",      -5.0,   true,  true  },
        { "no tempo",      {},     true,  true  },
        { "no position",   {},     false, true  },
        { "no play head",  {},     false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Going back to 140 makes the fall to 120 a real change in each case; otherwise the second
        // case would already sit at 120 and announce nothing.
        head.setTempo (140.0);
        tempo.updateFromPlayHead (&head);
        ASSERT_EQ (tempo.getBpm(), 140.0f);
        listener.tempos.clear();

        if (c.withPosition)
            head.setTempo (c.bpm);
        else
            head.position = {};

        // The second call repeats the same input and must not announce 120 again.
        tempo.updateFromPlayHead (c.withPlayHead ? &head : nullptr);
        tempo.updateFromPlayHead (c.withPlayHead ? &head : nullptr);

        EXPECT_EQ (tempo.getBpm(), 120.0f);
        EXPECT_EQ (tempo.getSecondsPerBeat(), 0.5f);
        EXPECT_EQ (tempo.getSamplesPerBeat(), 22050.0f);
        EXPECT_EQ (listener.tempos.size(), 1u);
        // Validity follows the presence of a position, not the quality of its tempo: 0 BPM still
        // counts as valid.
        EXPECT_EQ (tempo.isLastPositionValid(), c.withPosition);
    }
}

TEST_F (QVTempoManagerTest, ReportsChangesOfThePlayingFlagButKeepsItWithoutAPosition)
{
    // 120 BPM equals the starting tempo, so only the playing flag moves and the tempo list stays
    // empty.
    head.setTempo (120.0, true);
    tempo.updateFromPlayHead (&head);
    tempo.updateFromPlayHead (&head);
    EXPECT_TRUE (tempo.isPlaying());

    // Losing the play head is not taken as a stop, so no report is made.
    tempo.updateFromPlayHead (nullptr);
    EXPECT_TRUE (tempo.isPlaying());

    head.setTempo (120.0, false);
    tempo.updateFromPlayHead (&head);

    EXPECT_FALSE (tempo.isPlaying());
    EXPECT_EQ (listener.playingStates, (std::vector<bool> { true, false }));
    EXPECT_TRUE (listener.tempos.empty());
}

TEST_F (QVTempoManagerTest, ANewSampleRateRecomputesTheBeatLengths)
{
    // A beat at 150 BPM lasts 60 / 150 = 0.4 s, which makes 38400 samples at 96000 Hz.
    head.setTempo (150.0);
    tempo.updateFromPlayHead (&head);
    listener.tempos.clear();

    tempo.setSampleRate (96000.0);
    // Setting the same rate again must stay silent.
    tempo.setSampleRate (96000.0);

    EXPECT_EQ (tempo.getSampleRate(), 96000.0f);
    EXPECT_EQ (tempo.getSamplesPerBeat(), 0.4f * 96000.0f);
    EXPECT_EQ (tempo.getDefaultSamplesPerBeat(), 48000.0f);
    ASSERT_EQ (listener.tempos.size(), 1u);
    EXPECT_EQ (listener.tempos[0].first, 150.0f);
}

TEST (QVTempoManagerThreadsTest, ListenersComeAndGoWhileTheAudioThreadCallsThem)
{
    // The audio thread announces a new tempo every round while another thread keeps adding
    // and removing listeners (as effects built for a preset do). A listener is never called
    // after its removal has returned, and a destroyed one never at all (AddressSanitizer
    // would see that).
    std::atomic<int> callsAfterRemoval { 0 };

    struct CheckingListener : QVTempoManager::Listener
    {
        explicit CheckingListener (std::atomic<int>& lateCalls) : callsAfterRemoval (lateCalls) {}

        void tempoChanged (float, float) override
        {
            // The flag is raised after removeListener has returned, so a call that sees it came
            // too late.
            if (removed.load())
                ++callsAfterRemoval;

            ++calls;
        }

        void playingStateChanged (bool) override {}

        std::atomic<bool> removed { false };
        std::atomic<int> calls { 0 };
        // Refers to a counter outside the listener, so late calls are still known after the
        // listener is gone.
        std::atomic<int>& callsAfterRemoval;
    };

    QVTempoManager tempo;
    FakePlayHead heads[2];
    heads[0].setTempo (90.0);
    heads[1].setTempo (140.0);

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };

    std::thread audio ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            // Alternates between 90 and 140 BPM, so each round is a change that gets announced.
            tempo.updateFromPlayHead (&heads[i & 1]);
            ++rounds;
        }
    });

    int totalCalls = 0;

    for (int i = 0; i < 300; ++i)
    {
        // Lives for one pass only: the listeners are destroyed right after their removal, while
        // the audio thread keeps running.
        std::vector<std::unique_ptr<CheckingListener>> listeners;

        for (int k = 0; k < 8; ++k)
        {
            listeners.push_back (std::make_unique<CheckingListener> (callsAfterRemoval));
            tempo.addListener (listeners.back().get());
            tempo.addListener (listeners.back().get());     // a second time changes nothing
        }

        // The round under way now may have begun before the listeners were added; the one after it
        // begins later and sees them, so two are awaited.
        const int start = rounds.load();

        while (rounds.load() < start + 2)
            std::this_thread::yield();

        for (auto& listener : listeners)
        {
            tempo.removeListener (listener.get());
            // Raising the flag before the removal would count legitimate calls as late ones.
            listener->removed = true;
            totalCalls += listener->calls.load();
        }
    }

    stop = true;
    audio.join();

    EXPECT_EQ (callsAfterRemoval.load(), 0);
    // Without this the test would also pass if no listener had ever been called.
    EXPECT_GT (totalCalls, 0);
}

TEST (QVTempoManagerThreadsTest, TheAudioThreadNeverWaitsForAnotherCallerOrAWriter)
{
    // While one caller is held inside a listener and a writer waits to free the list it
    // replaced, the audio thread still announces a new tempo and goes on at once; the
    // writer returns only once the held caller is out.
    struct HoldingListener : QVTempoManager::Listener
    {
        void tempoChanged (float, float) override
        {
            // The exchange lets just the first caller be held; later ones pass straight through.
            if (held.exchange (false))
            {
                inside = true;

                while (! letGo.load())
                    std::this_thread::yield();
            }
        }

        void playingStateChanged (bool) override {}

        std::atomic<bool> held { true }, inside { false }, letGo { false };
    };

    QVTempoManager tempo;
    HoldingListener holding;
    RecordingListener removed;
    tempo.addListener (&holding);
    tempo.addListener (&removed);

    std::thread caller ([&] { tempo.setSampleRate (96000.0); });

    // The others start only once this caller is inside, or the audio thread might become the one
    // that is held.
    while (! holding.inside.load())
        std::this_thread::yield();

    std::atomic<bool> writerDone { false }, audioDone { false };
    std::thread writer ([&] { tempo.removeListener (&removed); writerDone = true; });
    std::thread audio ([&]
    {
        FakePlayHead head;
        head.setTempo (150.0);
        tempo.updateFromPlayHead (&head);
        audioDone = true;
    });

    // Bounds the wait, so a blocked audio thread shows as a failed expectation instead of a hang.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;

    while (! audioDone.load() && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();

    // EXPECT rather than ASSERT: returning early would destroy joinable threads, which terminates
    // the program.
    EXPECT_TRUE (audioDone.load());
    EXPECT_FLOAT_EQ (tempo.getBpm(), 150.0f);
    EXPECT_FALSE (writerDone.load());

    // Has to come before the joins, since the held caller cannot finish without it.
    holding.letGo = true;
    caller.join();
    writer.join();
    audio.join();
    EXPECT_TRUE (writerDone.load());
    tempo.removeListener (&holding);
}
