/*
 * Tests how writes made by MIDI bindings pass from the thread that receives the notes to the
 * thread that applies them. Note events put writes into a bounded queue, and drainBindingWrites
 * takes them out and sets the arpeggiator properties. A queued write carries a pin on a set of
 * binding tables, so replaced tables can go only after the last such entry lets go. One test works
 * on the queue alone, one overfills it through an instrument, and one runs both threads at once
 * and checks that nothing is lost or reordered.
 */
#include "model/QVBindingWriteQueue.h"
#include "model/QVInstrument.h"

#include "QVTestEnvironment.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrumentTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using Write = QVBindingWriteQueue::Write;

    Write writeWithNote (int note)
    {
        Write write;
        write.note = note;
        return write;
    }

    TEST (QVBindingWriteQueueTest, KeepsOrderAndCountsWhatDoesNotFit)
    {
        QVBindingWriteQueue queue (4);
        QVPublished<const QVMidiBindingTables> published (std::make_shared<const QVMidiBindingTables>());
        auto held = published.pin();

        for (int note = 0; note < 6; ++note)
        {
            auto write = writeWithNote (note);
            write.tables = held;
            // Notes 0 to 3 fill the four places. Notes 4 and 5 are refused and must not keep their
            // pins, or the last reclaim below could not reach 0.
            EXPECT_EQ (queue.push (std::move (write)), note < 4) << note;
        }

        EXPECT_EQ (queue.takeDroppedCount(), 2);
        // Reading the count also resets it, so a second read reports no old losses.
        EXPECT_EQ (queue.takeDroppedCount(), 0);

        // Replaced tables live while a queued entry holds them; popped entries let go.
        held.release();
        published.publish (std::make_shared<const QVMidiBindingTables>());
        Write popped;

        for (int note = 0; note < 4; ++note)
        {
            ASSERT_TRUE (queue.pop (popped));
            EXPECT_EQ (popped.note, note);
            // The popped entry still pins the tables after leaving the queue, so it must let go
            // before reclaim is asked.
            popped.tables.release();
            // The result is the number of replaced tables still alive: 1 after notes 0 to 2, and 0
            // once note 3 has let go.
            EXPECT_EQ (published.reclaim(), note < 3 ? 1 : 0) << note;
        }

        EXPECT_FALSE (queue.pop (popped));
    }

    //==============================================================================
    class QVBindingHandOverTest : public qvtest::InstrumentFixture
    {
    protected:
        // Note 10 matches the first mapping alone; notes 60 to 72 also have a binding for their
        // release.
        static constexpr auto preset = R"(
            <Quorvantelisk>
              <arpeggiator/>
              <midi>
                <note note="0-127" eventType="note_on"><binding level="instrument" type="arpeggiator" parameter="ARP_GATE_LENGTH"/></note>
                <note note="60-72" eventType="last_note_off"><binding level="instrument" type="arpeggiator" parameter="ARP_RATE_MULTIPLIER"/></note>
                <note note="40-50" eventType="first_note_on" swallowNotes="1"/>
                <velocity><binding/></velocity>
              </midi>
            </Quorvantelisk>)";
    };

    TEST_F (QVBindingHandOverTest, AFullQueueIsReportedInTheLog)
    {
        load (preset);
        qvtest::FreshLogger logger (200);

        const auto capacity = instrument.getBindingWriteQueue().getCapacity();

        // Nothing is drained meanwhile and a note-on here queues one write, so exactly ten find no
        // room.
        for (int i = 0; i < capacity + 10; ++i)
            instrument.processMidiNoteOn (1, 10, 0, 0.5f);

        EXPECT_EQ (instrument.drainBindingWrites(), capacity);
        EXPECT_TRUE (logger.messages().contains ("MIDI binding writes lost, the hand-over queue was full: 10"))
            << logger.messages().joinIntoString ("\n");
    }

    // The MIDI side fires bindings from its own thread with rising velocities while the
    // message thread edits the MIDI element (re-reading mappings and rebuilding the tables)
    // and applies what arrives. Under ASan a table freed or changed under the MIDI thread
    // shows up as a use after free; the applied values must arrive complete and in order.
    TEST_F (QVBindingHandOverTest, MidiFiresWhileTheMessageThreadEditsAndRebuilds)
    {
        load (preset);
        qvtest::FreshLogger logger (200);

        struct GateRecorder : juce::ValueTree::Listener
        {
            void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
            {
                // A ValueTree calls its listeners on the thread that sets the property, here the
                // draining one, so the vector needs no lock.
                if (property == QVIdentifiers::arpGateLength)
                    values.push_back ((double) tree.getProperty (property));
            }

            std::vector<double> values;
        } recorder;

        instrument.arpeggiatorTree.addListener (&recorder);

        constexpr int numEvents = 3000;
        std::atomic<bool> finished { false };
        std::atomic<int> round { 0 };
        auto& queue = instrument.getBindingWriteQueue();

        std::thread midiThread ([&]
        {
            for (int i = 1; i <= numEvents; ++i)
            {
                // Pushing never waits; the test only paces the events here, so that the
                // message thread's edits and rebuilds interleave with them.
                if (i % 50 == 0)
                {
                    const auto seen = round.load();

                    // Waiting for a new round makes sure the loop below has come round again, and
                    // the limit of 256 keeps the queue from filling up and dropping writes.
                    while (round.load() == seen || queue.getNumReady() > 256)
                        std::this_thread::yield();
                }

                const auto note = 40 + i % 40;
                const auto channel = 1 + i % 3;
                // The velocities all differ, which the final count needs: a ValueTree does not
                // call listeners when a property is set to the value it already has.
                instrument.processMidiNoteOn (channel, note, i % 64, (float) i / (float) numEvents);
                instrument.isNoteSwallowed (note);
                instrument.processMidiNoteOff (channel, note, 0, 0.0f);

                if (i % 97 == 0)
                    instrument.processAllNotesOff (channel, 0);
            }

            finished = true;
        });

        auto lastNote = instrument.midiTree.getChild (1);
        auto velocity = instrument.midiTree.getChildWithName (QVIdentifiers::velocity);
        auto gateBinding = instrument.midiTree.getChild (0).getChild (0);

        while (! finished.load())
        {
            const auto r = ++round;
            // The parity of r flips each round, so both properties really change.
            lastNote.setProperty (QVIdentifiers::enabled, r % 2 == 0, nullptr);      // re-reads one mapping
            gateBinding.setProperty (QVIdentifiers::triggerOnLoad, r % 2 == 0, nullptr); // re-reads a binding

            if (r % 5 == 0)
            {
                velocity.appendChild (juce::ValueTree (QVIdentifiers::binding), nullptr);
                velocity.removeChild (0, nullptr);                                       // rebuilds every table
            }

            instrument.drainBindingWrites();
        }

        midiThread.join();
        // Writes pushed after the loop's last drain are still queued at this point.
        instrument.drainBindingWrites();
        instrument.arpeggiatorTree.removeListener (&recorder);

        // The MIDI thread pauses at 3000 / 50 = 60 events, and each pause ends only after a new
        // round.
        EXPECT_GE (round.load(), numEvents / 50);
        ASSERT_EQ (recorder.values.size(), (size_t) numEvents);
        EXPECT_TRUE (std::is_sorted (recorder.values.begin(), recorder.values.end()));
        EXPECT_FLOAT_EQ ((float) recorder.values.back(), 1.0f);
        EXPECT_FALSE (logger.messages().joinIntoString ("\n").contains ("lost"));
    }
}
