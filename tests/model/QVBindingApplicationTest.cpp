/*
 * Applies bindings to an instrument loaded from a small preset and checks what they change:
 * elements of the preset tree, the live groups, or the players that run note sequences. Most tests
 * take the same path: loadPreset loads the XML and empties the undo history, bindingFrom reads a
 * binding, and apply passes a value to the instrument and lets the sequence manager take up the
 * requests. The order matters, because comparing the tree after an undo only works if the history
 * holds nothing but the binding's write.
 */
#include "engine/processor/QVSequenceManager.h"
#include "engine/processor/QVSequencePlayer.h"
#include "model/QVBinding.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"

#include "QVTestEnvironment.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    // The fixture's instrument, undo manager and processor are shared by the helpers below; a test
    // that loads several presets loads them all into the same instrument.
    class QVBindingApplicationTest : public qvtest::InstrumentFixture
    {
    protected:
        // Loads the preset and forgets the elements the load added, so that undo takes
        // back exactly what an application wrote.
        void loadPreset (const juce::String& xml)
        {
            load (xml);
            undoManager.clearUndoHistory();
            // Puts what follows into a transaction of its own, so that a single undo() takes back
            // all that one application wrote.
            undoManager.beginNewTransaction();
        }

        // A binding read from a stand-alone `binding` element with these attributes.
        std::unique_ptr<QVBinding> bindingFrom (const juce::String& attributes)
        {
            // parseXML gives null for malformed text and the result is used unchecked, so the
            // attributes must be well-formed XML. An empty string is fine and gives a bare
            // element.
            auto xml = juce::parseXML ("<binding " + attributes + "/>");
            auto binding = std::make_unique<QVBinding> (instrument);
            binding->setValueTree (juce::ValueTree::fromXml (*xml));
            return binding;
        }

        // The application, and then the start of the next block, which takes up the sequence
        // starts and stops it asked for.
        void apply (const QVBinding& binding, double value, int event = QVInstrument::eventControlValue, int note = 0)
        {
            instrument.applyBinding (binding, value, event, note, 0, 0.0f, 1.0f, -1);
            // The tests read player states straight after apply; without this call the starts and
            // stops would still be waiting.
            sequences().takePendingRequests();
        }

        QVSequenceManager& sequences() { return processor->getSequenceManager(); }
        // As the tests use it, 0 is a player that was not started, 2 one that was started and 1
        // one that was asked to stop. Slots count from 0.
        int playerState (int slot)     { return sequences().players[slot]->getState(); }
    };

    //==============================================================================
    TEST_F (QVBindingApplicationTest, GroupLevelTargetsTheIndexedGroupAndEveryGroupWithOneOfItsTags)
    {
        loadPreset (R"(<Quorvantelisk><groups>
                         <group/><group/><group tags="lead"/><group tags="bass,pads"/>
                       </groups></Quorvantelisk>)");

        // Index and tag add up rather than narrow each other: groupIndex="1" picks the second
        // group and "pads" the fourth, whose tags are a list separated by commas.
        const auto binding = bindingFrom (R"(level="group" type="amp" parameter="AMP_VOLUME" groupIndex="1" groupTags="pads")");
        // A deep copy; a plain ValueTree would share its data with the live tree and change along
        // with it.
        const auto before = instrument.groupsTree.createCopy();
        apply (*binding, 0.5);

        for (int i = 0; i < 4; ++i)
        {
            const bool targeted = i == 1 || i == 3;
            // The other groups must not get the property at all, not even with its default value.
            EXPECT_EQ (groupElement (i).hasProperty (QVIdentifiers::modVolume), targeted) << "group " << i;

            if (targeted)
            {
                EXPECT_DOUBLE_EQ ((double) groupElement (i).getProperty (QVIdentifiers::modVolume), 0.5);
                // The value has to reach the live group as well as its element in the tree.
                EXPECT_FLOAT_EQ (instrument.groups[i]->modVolume, 0.5f);
            }
        }

        // One undo covers both groups, and the live group goes back to its default of 1 along with
        // the tree.
        undoManager.undo();
        EXPECT_TRUE (instrument.groupsTree.isEquivalentTo (before)) << instrument.groupsTree.toXmlString();
        EXPECT_FLOAT_EQ (instrument.groups[3]->modVolume, 1.0f);
    }

    TEST_F (QVBindingApplicationTest, DisabledOrUntargetedBindingsChangeNothing)
    {
        const char* preset = R"(<Quorvantelisk><groups><group><sample tags="x"/></group></groups>
                                <tags><tag name="Pads" volume="1"/></tags></Quorvantelisk>)";

        // Each row fails for a single reason: the binding is off, it names no target, its target
        // does not exist, or its parameter is unknown. The tag is "Pads" in the preset, so "pads"
        // must not match.
        const char* attributes[] =
        {
            R"(enabled="false" level="group" type="amp" parameter="AMP_VOLUME" groupIndex="0")",
            R"(level="sample" type="amp" parameter="AMP_VOLUME" groupIndex="0")",   // no sampleTags
            R"(level="tag" type="amp" parameter="TAG_VOLUME" identifier="pads")",     // case differs
            R"(level="group" type="amp" parameter="AMP_VOLUME" groupIndex="7")",
            R"(level="ui" type="control" parameter="VALUE" controlIndex="0")",        // no ui tab
            R"(level="group" type="amp" parameter="NO_SUCH_NAME" groupIndex="0")",
        };

        for (const auto* text : attributes)
        {
            loadPreset (preset);
            const auto binding = bindingFrom (text);
            // Copied after the binding is read, so that the comparison covers only the
            // application.
            const auto before = instrument.presetTree.createCopy();
            apply (*binding, 0.25);

            EXPECT_TRUE (instrument.presetTree.isEquivalentTo (before)) << text;
            // An undo step that left the tree as it was would pass the comparison above, but not
            // this.
            EXPECT_FALSE (undoManager.canUndo()) << text;
        }
    }

    //==============================================================================
    // Each case: the preset, the binding, and where the value must land.
    struct TargetCase
    {
        const char* name;
        const char* preset;
        const char* binding;
        // Takes the root and not a ready element, because the tree exists only once the row's
        // preset is loaded. Lambdas without captures convert to this plain function pointer.
        juce::ValueTree (*find) (const juce::ValueTree& root);
        double value;
        const char* attribute;
        // A var, since some rows expect a number and others a bool: ENABLED turns the value 0.0
        // into false.
        juce::var expected;
        juce::ValueTree (*untouched) (const juce::ValueTree& root);   // may be null
    };

    juce::ValueTree child (const juce::ValueTree& tree, const char* type, int index = 0)
    {
        int count = 0;

        // The count goes up only on children of the wanted type, so the index skips others: among
        // a cc, a note and a second cc, child (tree, "cc", 1) is the third. The returned tree
        // refers to the same element, not to a copy.
        for (const auto& c : tree)
            if (c.hasType (type) && count++ == index)
                return c;

        // An invalid tree has no children, so in nested calls one missing level makes the whole
        // lookup invalid instead of failing midway.
        return {};
    }

    // Where a row has two candidates, the binding means the second, so code that took the first
    // one would be caught. The attribute depends on the target: AMP_VOLUME lands in "volume" on a
    // sample, BUS_VOLUME in "busVolume" on a bus. In "dry, wet" the space after the comma is not
    // part of the tag. The index of a midi element counts children of all types: the cc is 0 and
    // the note 1.
    const TargetCase targetCases[] =
    {
        { "zone by sample tag",
          R"(<Quorvantelisk><groups><group><sample/><sample tags="x"/></group></groups></Quorvantelisk>)",
          R"(level="sample" type="amp" parameter="AMP_VOLUME" sampleTags="x")",
          [] (const juce::ValueTree& r) { return child (child (child (r, "groups"), "group"), "sample", 1); },
          0.25, "volume", 0.25,
          [] (const juce::ValueTree& r) { return child (child (child (r, "groups"), "group"), "sample", 0); } },

        { "oscillator by oscillator tag",
          R"(<Quorvantelisk><groups><group><oscillator/><oscillator tags="o"/></group></groups></Quorvantelisk>)",
          R"(level="oscillator" type="amp" parameter="AMP_VOLUME" oscillatorTags="o")",
          [] (const juce::ValueTree& r) { return child (child (child (r, "groups"), "group"), "oscillator", 1); },
          0.25, "volume", 0.25,
          [] (const juce::ValueTree& r) { return child (child (child (r, "groups"), "group"), "oscillator", 0); } },

        { "tag by name",
          R"(<Quorvantelisk><tags><tag name="Keys" volume="1"/><tag name="Pads" volume="1"/></tags></Quorvantelisk>)",
          R"(level="tag" type="amp" parameter="TAG_VOLUME" identifier="Pads")",
          [] (const juce::ValueTree& r) { return child (child (r, "tags"), "tag", 1); },
          0.25, "volume", 0.25,
          nullptr },

        { "bus volume",
          R"(<Quorvantelisk><buses><bus/><bus/></buses></Quorvantelisk>)",
          R"(level="bus" type="amp" parameter="BUS_VOLUME" busIndex="1")",
          [] (const juce::ValueTree& r) { return child (child (r, "buses"), "bus", 1); },
          0.25, "busVolume", 0.25,
          [] (const juce::ValueTree& r) { return child (child (r, "buses"), "bus", 0); } },

        { "bus effect by index",
          R"(<Quorvantelisk><buses><bus><effects><effect type="delay"/><effect type="delay"/></effects></bus></buses></Quorvantelisk>)",
          R"(level="bus" type="effect" parameter="FX_WET_LEVEL" busIndex="0" effectIndex="1")",
          [] (const juce::ValueTree& r) { return child (child (child (r, "buses"), "bus"), "effects").getChild (1); },
          0.25, "wetLevel", 0.25,
          [] (const juce::ValueTree& r) { return child (child (child (r, "buses"), "bus"), "effects").getChild (0); } },

        { "instrument effect by tag",
          R"(<Quorvantelisk><effects><effect type="delay"/><effect type="delay" tags="dry, wet"/></effects></Quorvantelisk>)",
          R"(level="instrument" type="effect" parameter="FX_WET_LEVEL" effectTags="wet")",
          [] (const juce::ValueTree& r) { return child (r, "effects").getChild (1); },
          0.25, "wetLevel", 0.25,
          [] (const juce::ValueTree& r) { return child (r, "effects").getChild (0); } },

        { "group effect by index",
          R"(<Quorvantelisk><groups><group><effects><effect type="delay"/></effects></group></groups></Quorvantelisk>)",
          R"(level="group" type="effect" parameter="FX_WET_LEVEL" groupIndex="0" effectIndex="0")",
          [] (const juce::ValueTree& r) { return child (child (child (child (r, "groups"), "group"), "effects"), "effect"); },
          0.25, "wetLevel", 0.25,
          nullptr },

        { "modulator by index",
          R"(<Quorvantelisk><modulators><lfo/><lfo/></modulators></Quorvantelisk>)",
          R"(level="instrument" type="modulator" parameter="FREQUENCY" modulatorIndex="1")",
          [] (const juce::ValueTree& r) { return child (r, "modulators").getChild (1); },
          0.25, "frequency", 0.25,
          [] (const juce::ValueTree& r) { return child (r, "modulators").getChild (0); } },

        { "arpeggiator",
          R"(<Quorvantelisk><arpeggiator/></Quorvantelisk>)",
          R"(level="instrument" type="arpeggiator" parameter="ARP_GATE_LENGTH")",
          [] (const juce::ValueTree& r) { return child (r, "arpeggiator"); },
          0.25, "arpGateLength", 0.25,
          nullptr },

        { "control by control tag",
          R"(<Quorvantelisk><ui><tab><labeled-knob/><labeled-knob tags="a,k"/></tab></ui></Quorvantelisk>)",
          R"(level="ui" type="control" parameter="VALUE" controlTags="k")",
          [] (const juce::ValueTree& r) { return child (r, "ui").getChild (0).getChild (1); },
          0.25, "value", 0.25,
          [] (const juce::ValueTree& r) { return child (r, "ui").getChild (0).getChild (0); } },

        { "button state binding element",
          R"(<Quorvantelisk><ui><tab><button><state/><state><binding/></state></button></tab></ui></Quorvantelisk>)",
          R"(level="ui" type="button_state_binding" parameter="ENABLED" controlIndex="0" stateIndex="1" bindingIndex="0")",
          [] (const juce::ValueTree& r) { return child (r, "ui").getChild (0).getChild (0).getChild (1).getChild (0); },
          0.0, "enabled", false,
          nullptr },

        { "keyboard colour",
          R"(<Quorvantelisk><ui><keyboard><color/><color/></keyboard></ui></Quorvantelisk>)",
          R"(level="ui" type="keyboard_color" parameter="HI_NOTE" colorIndex="1")",
          [] (const juce::ValueTree& r) { return child (child (r, "ui"), "keyboard").getChild (1); },
          0.25, "hiNote", 0.25,
          [] (const juce::ValueTree& r) { return child (child (r, "ui"), "keyboard").getChild (0); } },

        { "velocity binding element",
          R"(<Quorvantelisk><midi><velocity><binding/><binding/></velocity></midi></Quorvantelisk>)",
          R"(level="midi" type="velocity_binding" parameter="SEQ_PLAYBACK_RATE" bindingIndex="1")",
          [] (const juce::ValueTree& r) { return child (child (r, "midi"), "velocity").getChild (1); },
          0.25, "seqPlaybackRate", 0.25,
          [] (const juce::ValueTree& r) { return child (child (r, "midi"), "velocity").getChild (0); } },

        { "midi note enabled",
          R"(<Quorvantelisk><midi><cc number="1"/><note/></midi></Quorvantelisk>)",
          R"(level="midi" type="note" parameter="ENABLED" midiElementIndex="1")",
          [] (const juce::ValueTree& r) { return child (r, "midi").getChild (1); },
          0.0, "enabled", false,
          nullptr },
    };

    TEST_F (QVBindingApplicationTest, ValuesLandOnTheirTargetsAndUndoTakesThemBack)
    {
        for (const auto& c : targetCases)
        {
            SCOPED_TRACE (c.name);
            loadPreset (c.preset);

            // Reading the binding may add its tags to the preset; that is not part of the write.
            const auto binding = bindingFrom (c.binding);
            const auto before = instrument.presetTree.createCopy();
            apply (*binding, c.value);

            // Looked up after the application, from the root, so it shows what the preset now
            // holds.
            const auto target = c.find (instrument.presetTree);
            ASSERT_TRUE (target.isValid());
            EXPECT_EQ (target.getProperty (c.attribute), c.expected) << target.toXmlString();

            // This works only where the sibling starts without the attribute. Both tags in the row
            // "tag by name" have a volume from the start, so that row has no sibling to check.
            if (c.untouched != nullptr)
            {
                EXPECT_FALSE (c.untouched (instrument.presetTree).hasProperty (c.attribute));
            }

            // Ends the test if nothing was recorded, since the undo below would then have nothing
            // to take back.
            ASSERT_TRUE (undoManager.canUndo());
            undoManager.undo();
            EXPECT_TRUE (instrument.presetTree.isEquivalentTo (before)) << instrument.presetTree.toXmlString();
        }
    }

    TEST_F (QVBindingApplicationTest, GroupEffectBindingCreatesTheMissingEffectsElementUndoably)
    {
        loadPreset (R"(<Quorvantelisk><groups><group/></groups></Quorvantelisk>)");

        // The loaded group gives itself an empty `effects`; take it away again.
        auto group = groupElement (0);
        // Removed without the undo manager, so that the undo further down takes back the binding's
        // write and not this removal.
        group.removeChild (group.getChildWithName (QVIdentifiers::effects), nullptr);
        ASSERT_FALSE (group.getChildWithName (QVIdentifiers::effects).isValid());

        const auto binding = bindingFrom (R"(level="group" type="effect" parameter="FX_WET_LEVEL" groupIndex="0" effectIndex="0")");

        apply (*binding, 0.25);
        const auto effects = groupElement (0).getChildWithName (QVIdentifiers::effects);
        ASSERT_TRUE (effects.isValid());
        // Only the container is created: effect 0 does not exist, and the binding does not make
        // one up.
        EXPECT_EQ (effects.getNumChildren(), 0);

        // Creating the element belongs to the same undo step as the application, so one undo
        // removes it again.
        undoManager.undo();
        EXPECT_FALSE (groupElement (0).getChildWithName (QVIdentifiers::effects).isValid());
    }

    //==============================================================================
    // Counts the value changes of the controls; the instrument itself applies a control's
    // bindings when its value changes, so two controls driving each other form a cycle.
    struct ValueChangeCounter : juce::ValueTree::Listener
    {
        // A listener on the tab also hears changes to the controls inside it, so one counter
        // serves both knobs. Setting a property to the value it already has sends no call.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            if (property == QVIdentifiers::value)
                ++applications;
        }

        int applications = 0;
    };

    TEST_F (QVBindingApplicationTest, ACycleOfControlBindingsStops)
    {
        // Each binding doubles the value, so without a guard the values never settle.
        loadPreset (R"(<Quorvantelisk><ui><tab>
                         <labeled-knob><binding level="ui" type="control" parameter="VALUE" controlIndex="1" factor="2"/></labeled-knob>
                         <labeled-knob><binding level="ui" type="control" parameter="VALUE" controlIndex="0" factor="2"/></labeled-knob>
                       </tab></ui></Quorvantelisk>)");

        auto tab = instrument.uiTree.getChildWithName (QVIdentifiers::tab);
        ValueChangeCounter changes;
        // Listeners belong to this ValueTree object and not to the element it refers to, so the
        // same variable must be used to remove it, and that before the counter goes out of scope.
        tab.addListener (&changes);

        // Starts the chain: A becomes 0.25, B 2 * 0.25 = 0.5, then A 2 * 0.5 = 1.0, where it
        // stops.
        tab.getChild (0).setProperty (QVIdentifiers::value, 0.25, nullptr);

        tab.removeListener (&changes);

        // A's binding wrote B, B's wrote A, and A's binding was not applied a second time.
        EXPECT_DOUBLE_EQ ((double) tab.getChild (1).getProperty (QVIdentifiers::value), 0.5);
        EXPECT_DOUBLE_EQ ((double) tab.getChild (0).getProperty (QVIdentifiers::value), 1.0);
        // One change made by the test and two made by bindings.
        EXPECT_EQ (changes.applications, 3);

        // The guard is released afterwards: the next change is applied again.
        tab.addListener (&changes);
        // B must follow to 2 * 0.125 = 0.25; if the guard were still held, it would stay at 0.5.
        tab.getChild (0).setProperty (QVIdentifiers::value, 0.125, nullptr);
        tab.removeListener (&changes);
        EXPECT_DOUBLE_EQ ((double) tab.getChild (1).getProperty (QVIdentifiers::value), 0.25);
    }

    //==============================================================================
    constexpr auto sequencePreset = R"(<Quorvantelisk><noteSequences><sequence/><sequence/><sequence rate="2"/></noteSequences></Quorvantelisk>)";

    TEST_F (QVBindingApplicationTest, NoteOnStartsASequenceUnderItsKeyAndNoteOffStopsIt)
    {
        loadPreset (sequencePreset);
        const auto binding = bindingFrom (R"(level="instrument" type="note_sequence" seqIndex="2")");
        // The key is made of the note number and the sequence index, so the same sequence started
        // by another note has a key of its own.
        const juce::String key ("MIDI_NOTE_60_SEQUENCE_2");

        apply (*binding, 1.0, QVInstrument::eventNoteOn, 60);
        ASSERT_TRUE (sequences().triggerMap.contains (key));
        // The map holds the slot of the player that runs under the key. Slot 0 is a valid value,
        // which is why the key's presence is checked first.
        EXPECT_EQ (sequences().triggerMap[key], 0);
        EXPECT_EQ (playerState (0), 2);

        // A second note-on at the same key stops the first player and starts another.
        apply (*binding, 1.0, QVInstrument::eventNoteOn, 60);
        EXPECT_EQ (playerState (0), 1);
        EXPECT_EQ (playerState (1), 2);
        // The key now leads to the new player, so the note-off below stops slot 1 and not the one
        // already stopped.
        EXPECT_EQ (sequences().triggerMap[key], 1);

        apply (*binding, 0.0, QVInstrument::eventNoteOff, 60);
        EXPECT_EQ (playerState (1), 1);
        // The note-off must not start anything: the third slot is still unused.
        EXPECT_EQ (playerState (2), 0);
        EXPECT_FALSE (sequences().triggerMap.contains (key));
    }

    TEST_F (QVBindingApplicationTest, ControlStartedSequenceKeepsOneKeyPerBindingElement)
    {
        loadPreset (sequencePreset);
        const auto binding = bindingFrom (R"(level="instrument" type="note_sequence" seqIndex="0" seqTriggerBehavior="on")");

        // Cleared first because loading may have set it. The application gives the element a _uid,
        // and that alone must not mark the preset as changed.
        instrument.hasUnsavedChanges = false;
        apply (*binding, 1.0);
        EXPECT_FALSE (instrument.hasUnsavedChanges);
        const auto uid = binding->tree.getProperty (QVIdentifiers::_uid).toString();
        ASSERT_TRUE (uid.isNotEmpty());
        // Writing the _uid must not become an undo step either.
        EXPECT_FALSE (undoManager.canUndo());

        // A fresh snapshot of the same element finds the player the first one started.
        const auto again = bindingFrom ("");
        // Both bindings now refer to one element and so to one _uid. The element that bindingFrom
        // read from the empty string is dropped.
        again->setValueTree (binding->tree);
        apply (*again, 1.0);

        EXPECT_EQ (binding->tree.getProperty (QVIdentifiers::_uid).toString(), uid);
        // As with a repeated note-on, the first player is stopped and a second one started, and
        // the key moves on to slot 1.
        EXPECT_EQ (playerState (0), 1);
        EXPECT_EQ (playerState (1), 2);
        EXPECT_EQ (sequences().triggerMap[uid], 1);
    }

    TEST_F (QVBindingApplicationTest, SequenceTranspositionAndVelocityFollowTheBinding)
    {
        struct Case { const char* attributes; int note; double velocity; int transpose; float scale; };
        // With a root note, the transposition is note minus root, 64 - 60 = 4, and
        // seqTranspose="7" has no say; without one, seqTranspose counts. The scales fit 1 -
        // tracking * (1 - velocity), with tracking 1 where none is given: 0.5 for the first row, 1
        // for tracking 0, and 1 - 0.5 * 1 = 0.5 for the last.
        const Case cases[] =
        {
            { R"(seqTransposeWithRootNote="60" seqTranspose="7")", 64, 0.5, 4, 0.5f },
            { R"(seqTranspose="-3" seqTrackMidiInputVelocity="0")", 64, 0.25, -3, 1.0f },
            { R"(seqTrackMidiInputVelocity="0.5")",                 64, 0.0, 0, 0.5f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.attributes);
            loadPreset (sequencePreset);

            // All rows use note 64 and sequence 1, and so the same key. Without resetting the
            // players and clearing the map, a row would stop the player of the row before and
            // start in another slot, while the checks below read slot 0.
            for (auto* player : sequences().players)
                player->reset();

            sequences().triggerMap.clear();

            const auto binding = bindingFrom (juce::String (R"(level="instrument" type="note_sequence" seqIndex="1" )") + c.attributes);
            apply (*binding, c.velocity, QVInstrument::eventNoteOn, c.note);

            EXPECT_EQ (sequences().players[0]->getTranspose(), c.transpose);
            EXPECT_FLOAT_EQ (sequences().players[0]->getVelocityScale(), c.scale);
        }
    }

    TEST_F (QVBindingApplicationTest, AllNotesOffStopsPlayingPlayersAndEmptiesTheKeyMap)
    {
        loadPreset (sequencePreset);
        const auto start = bindingFrom (R"(level="instrument" type="note_sequence" seqIndex="0")");
        apply (*start, 1.0, QVInstrument::eventNoteOn, 60);
        // Another note has another key, so this starts a second player and leaves the first
        // running.
        apply (*start, 1.0, QVInstrument::eventNoteOn, 62);

        const auto allOff = bindingFrom (R"(level="instrument" type="general" parameter="ALL_NOTES_OFF")");
        // Taken after both bindings are read and the players started, so only the effect of
        // ALL_NOTES_OFF is compared.
        const auto before = instrument.presetTree.createCopy();
        apply (*allOff, 1.0);

        EXPECT_EQ (playerState (0), 1);
        EXPECT_EQ (playerState (1), 1);
        EXPECT_EQ (playerState (2), 0);
        // With the keys gone, a later note-on cannot find a player that was already stopped.
        EXPECT_EQ (sequences().triggerMap.size(), 0);
        EXPECT_TRUE (instrument.presetTree.isEquivalentTo (before));
    }

    TEST_F (QVBindingApplicationTest, RateBindingWritesTheSequenceAndStartsNothing)
    {
        loadPreset (sequencePreset);
        // With seqTriggerBehavior="on" alone this binding would start a sequence, as an earlier
        // test shows; naming the parameter RATE turns it into a plain write.
        const auto binding = bindingFrom (R"(level="instrument" type="note_sequence" parameter="RATE" seqIndex="1" seqTriggerBehavior="on")");
        apply (*binding, 0.5);

        // The second sequence has no rate in the preset, so the 0.5 can only come from the
        // binding.
        EXPECT_DOUBLE_EQ ((double) child (instrument.noteSequencesTree, "sequence", 1).getProperty (QVIdentifiers::rate), 0.5);
        EXPECT_EQ (playerState (0), 0);
    }
}
