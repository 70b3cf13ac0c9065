#include "plugin/QVAudioProcessor.h"
#include "engine/processor/QVSequenceManager.h"
#include "engine/processor/QVSequencePlayer.h"
#include "model/QVInstrument.h"

#include "QVTestEnvironment.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{
    struct Event
    {
        juce::int64 sample;
        bool on;
        int note;

        bool operator== (const Event&) const = default;

        friend std::ostream& operator<< (std::ostream& os, const Event& e)
        {
            return os << (e.on ? "on " : "off ") << e.note << " @" << e.sample;
        }
    };

    // Sequence 0 steps through 60, 62, 64, 65 (240 samples a step at 48 kHz); notes 60..72
    // start it transposed by note - 60 and stop it on note off; note 10 stops everything.
    constexpr auto preset = R"(
        <Quorvantelisk>
          <noteSequences>
            <sequence rate="100" length="4">
              <note note="60" position="0"/><note note="62" position="1"/><note note="64" position="2"/><note note="65" position="3"/>
            </sequence>
          </noteSequences>
          <midi>
            <note note="60-72" eventType="any">
              <binding level="instrument" type="note_sequence" seqIndex="0" seqTransposeWithRootNote="60" seqLoopMode="forward" seqTrackMidiInputVelocity="0.5"/>
            </note>
            <note note="10" eventType="note_on"><binding level="instrument" type="general" parameter="ALL_NOTES_OFF"/></note>
          </midi>
        </Quorvantelisk>)";

    constexpr int blockSize = 512;

    // One processor with the preset loaded the way the file manager loads it.
    struct Rig
    {
        Rig()
        {
            processor->getTempoManager().setSampleRate (48000.0);
            processor->getPresetTree() = juce::ValueTree::fromXml (preset);
            instrument.loadFromValueTree (processor->getPresetTree());
            sequence = instrument.noteSequencesTree.getChild (0);
            midi.ensureSize (4096);
        }

        // Writes the sequence players' part of the next block, as the processor does after
        // the block's note bindings.
        std::vector<Event> renderBlock()
        {
            std::vector<Event> events;
            midi.clear();
            sequences.processBlock (midi, blockSize);

            for (const auto metadata : midi)
                events.push_back ({ elapsed + metadata.samplePosition, metadata.getMessage().isNoteOn(),
                                    metadata.getMessage().getNoteNumber() });

            elapsed += blockSize;
            return events;
        }

        std::vector<Event> render (int numBlocks)
        {
            std::vector<Event> events;

            for (int b = 0; b < numBlocks; ++b)
                for (const auto& e : renderBlock())
                    events.push_back (e);

            return events;
        }

        // A snapshot of the element, applied as the message thread applies a control binding;
        // unless blocks run on a thread of their own, the next block's start then takes up
        // the starts and stops it asked for.
        void applyControlBinding (const juce::String& attributes, bool blocksRunElsewhere = false)
        {
            auto element = juce::ValueTree::fromXml ("<binding level=\"instrument\" " + attributes + "/>");
            QVBinding binding (instrument);
            binding.setValueTree (element);
            instrument.applyBinding (binding, 1.0, QVInstrument::eventControlValue, 0, 0, 0.0f, 1.0f, -1);

            if (! blocksRunElsewhere)
                sequences.takePendingRequests();
        }

        int state (int slot) const  { return sequences.getPlayer (slot)->getState(); }

        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVInstrument& instrument = processor->getInstrument();
        QVSequenceManager& sequences = processor->getSequenceManager();
        juce::ValueTree sequence;
        juce::MidiBuffer midi;
        juce::int64 elapsed = 0;
    };

    const juce::String keyOf64 ("MIDI_NOTE_64_SEQUENCE_0");
}

// A note on starts its sequence from the MIDI side before the block is written, so its
// first step lands on the note's own sample, exactly where a start from the message thread
// with the same offset would put it.
TEST (QVMidiSequenceTriggerTest, ANoteOnStartsItsSequenceOnTheNotesSample)
{
    for (const auto offset : { 0, 1, 130, blockSize - 1 })
    {
        SCOPED_TRACE (offset);

        Rig midiSide;
        midiSide.instrument.processMidiNoteOn (1, 64, offset, 0.5f);
        EXPECT_EQ (midiSide.state (0), QVSequencePlayer::playing);
        EXPECT_EQ (midiSide.sequences.triggerMap[keyOf64], 0);
        const auto fromMidi = midiSide.render (4);

        Rig messageSide;
        const auto& binding = *messageSide.instrument.noteMappings[0]->bindings[0];
        messageSide.instrument.applyBinding (binding, 0.5, QVInstrument::eventNoteOn, 64, offset, 0.0f, 1.0f, -1);
        const auto fromMessageThread = messageSide.render (4);

        ASSERT_FALSE (fromMidi.empty());
        EXPECT_EQ (fromMidi.front(), (Event { offset, true, 64 }));   // transposed by 4
        EXPECT_EQ (fromMidi, fromMessageThread);
        EXPECT_FLOAT_EQ (midiSide.sequences.getPlayer (0)->getVelocityScale(), 0.75f);

        // Nothing of the start waits in the queue but the player's following of its sequence.
        midiSide.instrument.drainBindingWrites();
        EXPECT_EQ (midiSide.sequences.getPlayer (0)->getSequence(), midiSide.sequence);
    }
}

// The note off stops the player inside its block: steps before it play, the sounding note
// ends on the note off's sample, and no later step plays.
TEST (QVMidiSequenceTriggerTest, ANoteOffEndsTheSequenceAtItsSample)
{
    Rig rig;
    rig.instrument.processMidiNoteOn (1, 60, 0, 1.0f);
    rig.render (2);   // steps at 0, 240, ..., 960

    // The third block holds steps at 1200 (in-block 176) and 1440 (416); the note off at 300.
    rig.instrument.processMidiNoteOff (1, 60, 300, 0.0f);
    EXPECT_FALSE (rig.sequences.triggerMap.contains ("MIDI_NOTE_60_SEQUENCE_0"));
    EXPECT_EQ (rig.state (1), QVSequencePlayer::idle);   // a note off starts nothing

    const std::vector<Event> expected { { 1200, false, 60 }, { 1200, true, 62 }, { 1324, false, 62 } };
    EXPECT_EQ (rig.renderBlock(), expected);
    EXPECT_EQ (rig.state (0), QVSequencePlayer::idle);
    EXPECT_TRUE (rig.render (2).empty());
}

// MIDI and the message thread share one key map: a control can stop what a note started
// and a note can stop what a control started, by key or with a stop of everything.
TEST (QVMidiSequenceTriggerTest, ControlsAndNotesStopEachOthersSequences)
{
    {
        SCOPED_TRACE ("started by a note, stopped by a control with the same key");
        Rig rig;
        rig.instrument.processMidiNoteOn (1, 64, 10, 1.0f);
        rig.applyControlBinding (R"(type="note_sequence" seqIndex="0" seqTriggerBehavior="off" seqPlayerIdentifier="MIDI_NOTE_64_SEQUENCE_0")");
        EXPECT_EQ (rig.state (0), QVSequencePlayer::stopping);
        EXPECT_EQ (rig.sequences.triggerMap.size(), 0);
    }
    {
        SCOPED_TRACE ("started by a note, stopped by a control's all notes off");
        Rig rig;
        rig.instrument.processMidiNoteOn (1, 64, 10, 1.0f);
        rig.instrument.processMidiNoteOn (1, 65, 10, 1.0f);
        rig.applyControlBinding (R"(type="general" parameter="ALL_NOTES_OFF")");
        EXPECT_EQ (rig.state (0), QVSequencePlayer::stopping);
        EXPECT_EQ (rig.state (1), QVSequencePlayer::stopping);
        EXPECT_EQ (rig.sequences.triggerMap.size(), 0);
    }
    {
        SCOPED_TRACE ("started by a control, stopped by a note off with the same key");
        Rig rig;
        rig.applyControlBinding (R"(type="note_sequence" seqIndex="0" seqTriggerBehavior="on" seqPlayerIdentifier="MIDI_NOTE_64_SEQUENCE_0")");
        ASSERT_EQ (rig.state (0), QVSequencePlayer::playing);
        rig.render (1);

        rig.instrument.processMidiNoteOff (1, 64, 100, 0.0f);
        EXPECT_EQ (rig.state (0), QVSequencePlayer::stopping);
        const auto events = rig.renderBlock();
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events, (std::vector<Event> { { blockSize + 100, false, 64 } }));   // the next step was due at 720
        EXPECT_EQ (rig.state (0), QVSequencePlayer::idle);
    }
    {
        SCOPED_TRACE ("started by a control, stopped by a note's all notes off");
        Rig rig;
        rig.applyControlBinding (R"(type="note_sequence" seqIndex="0" seqTriggerBehavior="on" seqPlayerIdentifier="pad")");
        rig.instrument.processMidiNoteOn (1, 10, 0, 1.0f);
        EXPECT_EQ (rig.state (0), QVSequencePlayer::stopping);
        EXPECT_EQ (rig.sequences.triggerMap.size(), 0);

        // A stop-everything fired after a start in the same event order stops that start
        // too: it is not overtaken by the queue.
        rig.instrument.processMidiNoteOn (1, 64, 20, 1.0f);
        rig.instrument.processMidiNoteOn (1, 10, 30, 1.0f);
        EXPECT_EQ (rig.state (1), QVSequencePlayer::stopping);
    }
}

// The MIDI side's prebuilt sequence follows edits made before the note, and the started
// player follows edits made while it plays once the message thread has caught up.
TEST (QVMidiSequenceTriggerTest, MidiStartedSequencesFollowEdits)
{
    Rig rig;
    rig.sequence.getChild (0).setProperty (QVIdentifiers::note, 50, nullptr);
    rig.instrument.processMidiNoteOn (1, 60, 0, 1.0f);
    EXPECT_EQ (rig.renderBlock().front(), (Event { 0, true, 50 }));

    rig.instrument.drainBindingWrites();
    rig.sequence.getChild (1).setProperty (QVIdentifiers::note, 51, nullptr);
    rig.renderBlock();   // picks up the new snapshot; steps at 720 and 960

    // Position 1 comes round again at 1200.
    const auto events = rig.renderBlock();
    ASSERT_GE (events.size(), 2u);
    EXPECT_EQ (events[1], (Event { 1200, true, 51 }));
}

// The MIDI side starts and stops sequences from its own thread while the message thread
// edits the sequences (rebuilding the tables), starts and stops players from controls and
// applies the queue. Under ASan a snapshot or table freed under the MIDI side shows up as
// a use after free; at the end the key map and the players agree.
TEST (QVMidiSequenceTriggerTest, MidiStartsWhileTheMessageThreadEditsAndTriggers)
{
    Rig rig;
    qvtest::FreshLogger logger (200);
    std::atomic<bool> finished { false };
    constexpr int numEvents = 4000;

    std::thread audioThread ([&]
    {
        juce::MidiBuffer midi;
        midi.ensureSize (65536);

        for (int i = 0; i < numEvents; ++i)
        {
            const auto note = 60 + i % 13;
            rig.instrument.processMidiNoteOn (1 + i % 2, note, i % 64, 0.5f);

            if (i % 3 == 0)
                rig.instrument.processMidiNoteOff (1 + i % 2, note, 100, 0.0f);

            if (i % 301 == 0)
                rig.instrument.processMidiNoteOn (1, 10, 5, 1.0f);

            midi.clear();
            rig.sequences.processBlock (midi, 128);

            if (i % 64 == 0)
                std::this_thread::yield();
        }

        finished = true;
    });

    int round = 0;

    while (! finished.load())
    {
        ++round;
        auto step = rig.sequence.getChild (round % 4);
        step.setProperty (QVIdentifiers::note, 40 + round % 50, nullptr);

        if (round % 3 == 0)
        {
            rig.sequence.appendChild (juce::ValueTree::fromXml (R"(<note note="70" position="3"/>)"), nullptr);
            rig.sequence.removeChild (rig.sequence.getNumChildren() - 1, nullptr);
        }

        rig.applyControlBinding ("type=\"note_sequence\" seqIndex=\"0\" seqTriggerBehavior=\"on\" seqPlayerIdentifier=\"pad"
                                 + juce::String (round % 3) + "\"", true);
        rig.instrument.drainBindingWrites();
    }

    audioThread.join();
    rig.sequences.takePendingRequests();
    rig.instrument.drainBindingWrites();

    // Every key names its own player, and that player still plays: whatever stopped a
    // player also forgot its key.
    juce::StringArray keys { "pad0", "pad1", "pad2" };

    for (int note = 60; note <= 72; ++note)
        keys.add ("MIDI_NOTE_" + juce::String (note) + "_SEQUENCE_0");

    std::set<int> slots;

    for (const auto& key : keys)
    {
        if (! rig.sequences.triggerMap.contains (key))
            continue;

        const auto slot = rig.sequences.triggerMap[key];
        EXPECT_TRUE (slots.insert (slot).second) << key;
        EXPECT_EQ (rig.state (slot), QVSequencePlayer::playing) << key;
    }

    EXPECT_EQ ((int) slots.size(), rig.sequences.triggerMap.size());

    EXPECT_GT (round, 0);
    EXPECT_FALSE (logger.messages().joinIntoString ("\n").contains ("lost"));
}
