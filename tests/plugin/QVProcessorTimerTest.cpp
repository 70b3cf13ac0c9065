/*
 * Runs a live processor through its timer and checks what the ticks bring about: the start-up work
 * after a delay, the random-notes test, and the online refresh that follows later. The tests pump
 * the message loop until getScheduledRefreshDelay() leaves -1, which marks the start-up work as
 * done, and make further ticks by calling timerCallback() themselves. One timer serves these jobs,
 * so its interval and running state are checked whenever one of them begins or ends. The last test
 * sends a memory warning and looks at the preset tree and a listener.
 */
#include "plugin/QVAudioProcessor.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    // Every note-on and note-off of the keyboard state, as the audio thread would get them.
    struct KeyboardJournal : juce::MidiKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override
        {
            ons.push_back ({ channel, note, velocity });
        }

        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override  { ++offs; }

        struct On { int channel, note; float velocity; };
        std::vector<On> ons;
        int offs = 0;
    };

    // Asks the keyboard state itself for MIDI notes 0 to 127, so a note struck twice and still
    // held appears once in the set.
    std::set<int> soundingNotes (juce::MidiKeyboardState& state, int channel)
    {
        std::set<int> notes;

        for (int n = 0; n < 128; ++n)
            if (state.isNoteOn (channel, n))
                notes.insert (n);

        return notes;
    }
}

TEST (QVProcessorTimerTest, TheStartUpWorkRunsOnceAfterTheDelayAndSchedulesTheOnlineRefresh)
{
    QVAudioProcessor processor;
    EXPECT_TRUE (processor.isTimerRunning());
    // -1 stands for no refresh scheduled yet; the waits in these tests depend on it turning to 0
    // or more.
    EXPECT_EQ (processor.getScheduledRefreshDelay(), -1);

    qvtest::pumpUntil ([&] { return processor.getScheduledRefreshDelay() >= 0; });

    EXPECT_TRUE (processor.isOutOfStartupEmbargo());
    // The check is a range in milliseconds: 5000 and 9999 both pass, 10000 does not.
    EXPECT_GE (processor.getScheduledRefreshDelay(), 5000);
    EXPECT_LE (processor.getScheduledRefreshDelay(), 9999);

    // The same timer now waits for the refresh, so nothing of it outlives the processor.
    const auto delay = processor.getScheduledRefreshDelay();
    EXPECT_TRUE (processor.isTimerRunning());
    EXPECT_NEAR (processor.getTimerInterval(), delay, 100);

    // Later ticks do not schedule it again.
    processor.timerCallback();
    EXPECT_EQ (processor.getScheduledRefreshDelay(), delay);
}

TEST (QVProcessorTimerTest, TheRandomNotesTestKeepsFifteenScaleNotesOnChannelOneAndReleasesOnlyThem)
{
    QVAudioProcessor processor;
    auto& keyboard = processor.getKeyboardState();
    KeyboardJournal journal;
    keyboard.addListener (&journal);
    // A held note that the random test did not start. It also lands in the journal, because the
    // listener was added first, and it must still sound at the end.
    keyboard.noteOn (2, 60, 0.5f);

    // Started before the start-up delay: the start-up tick no longer stops the test.
    processor.toggleRandomNotesTest();
    EXPECT_TRUE (processor.isRandomNotesTestRunning());
    EXPECT_EQ (processor.getTimerInterval(), 250);

    qvtest::pumpUntil ([&] { return processor.getScheduledRefreshDelay() >= 0; });
    EXPECT_TRUE (processor.isTimerRunning());

    // Ticks made by hand: waiting for 40 of them at 250 ms would take ten seconds.
    for (int tick = 0; tick < 40; ++tick)
        processor.timerCallback();

    std::set<int> allowed;

    // Major-scale steps over four octaves from note 36: the lowest is 36 and the highest 36 + 12 *
    // 3 + 11 = 83, 28 notes in total.
    for (int octave = 0; octave < 4; ++octave)
        for (int step : { 0, 2, 4, 5, 7, 9, 11 })
            allowed.insert (36 + 12 * octave + step);

    const auto sounding = soundingNotes (keyboard, 1);
    // The set holds distinct notes, so a note picked repeatedly counts once; hence a range instead
    // of exactly 15.
    EXPECT_LE (sounding.size(), 15u);
    EXPECT_GE (sounding.size(), 5u);

    for (const auto& on : journal.ons)
    {
        if (on.channel == 2)
            continue;

        EXPECT_EQ (on.channel, 1);
        EXPECT_EQ (allowed.count (on.note), 1u) << on.note;
        // This is 100 / 127, MIDI velocity 100 as a float.
        EXPECT_FLOAT_EQ (on.velocity, 0.78740156f);
    }

    processor.toggleRandomNotesTest();
    EXPECT_FALSE (processor.isRandomNotesTestRunning());
    EXPECT_TRUE (soundingNotes (keyboard, 1).empty());
    EXPECT_EQ (soundingNotes (keyboard, 2), std::set<int> { 60 });

    // Only the online refresh still to come keeps the timer running, no longer at the notes' pace.
    EXPECT_TRUE (processor.isTimerRunning());
    EXPECT_GT (processor.getTimerInterval(), 250);

    // The journal is declared after the processor and so destroyed before it; the keyboard state
    // must not be left with a pointer to it.
    keyboard.removeListener (&journal);
}

TEST (QVProcessorTimerTest, ATestStoppedBeforeTheDelayStillLetsTheStartUpWorkHappen)
{
    QVAudioProcessor processor;
    processor.toggleRandomNotesTest();
    // On and off again before the message loop runs, so no timer tick falls between the two calls.
    processor.toggleRandomNotesTest();

    EXPECT_TRUE (processor.isTimerRunning());
    qvtest::pumpUntil ([&] { return processor.getScheduledRefreshDelay() >= 0; });
    EXPECT_GE (processor.getScheduledRefreshDelay(), 5000);
}

TEST (QVProcessorTimerTest, AMemoryWarningUnloadsThePresetAndTellsTheListeners)
{
    // Declared ahead of the processor, so it outlives it.
    struct Listener : QVAudioProcessor::Listener
    {
        void memoryWarning() override  { ++warnings; }
        int warnings = 0;
    } listener;

    QVAudioProcessor processor;
    processor.addListener (&listener);
    // Puts in place the URL and one tree property of a loaded preset without loading anything; the
    // property later tells an emptied tree from a filled one.
    processor.getFileManager().presetUrl = juce::URL ("file:///tmp/Loaded.qvpreset");
    processor.getPresetTree().setProperty ("minVersion", "1.0.0", nullptr);

    processor.memoryWarningReceived();

    EXPECT_EQ (listener.warnings, 1);
    EXPECT_FALSE (processor.getPresetTree().hasProperty ("minVersion"));
    processor.removeListener (&listener);
}
