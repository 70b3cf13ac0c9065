/*
 * Drives controls of a loaded preset by writing properties on their tree elements, then reads the
 * arpeggiator, group or sequence player those controls are bound to. Each test loads its own small
 * preset first, because the accessors look straight into the trees that the load fills. Property
 * writes reach the bindings through the instrument's tree listener, and the replay helper calls
 * that listener directly to imitate what follows a load. Later tests cover controls that join the
 * tree after the load, with undo, redo and a save and reopen round trip.
 */
#include "model/QVInstrument.h"

#include "QVTestEnvironment.h"
#include "engine/processor/QVSequenceManager.h"
#include "engine/processor/QVSequencePlayer.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrumentTestHelpers.h"
#include "model/QVStandardControls.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // Bindings in these presets write attributes of the `arpeggiator` element, which
    // takes any number as it comes.
    constexpr auto gate = R"(level="instrument" type="arpeggiator" parameter="ARP_GATE_LENGTH")";
    constexpr auto rate = R"(level="instrument" type="arpeggiator" parameter="ARP_RATE_MULTIPLIER")";

    // Shared state is the instrument, processor and undo manager of the base fixture. Results are
    // read back as attributes, so a test tells "not applied" from "applied" by a missing attribute
    // or by a marker value of -1 set beforehand.
    class QVPerformanceControlsTest : public qvtest::InstrumentFixture
    {
    protected:
        // Takes only the markup of the tabs and wraps it in a preset that has something to bind
        // to: one arpeggiator, one group for groupIndex="0" and one sequence for seqIndex="0".
        void loadControls (const juce::String& tabs)
        {
            load ("<Quorvantelisk><arpeggiator/><groups><group/></groups><noteSequences><sequence/></noteSequences><ui>"
                  + tabs + "</ui></Quorvantelisk>");
            // With an empty history, an undo() in a test can only take back the test's own edits.
            undoManager.clearUndoHistory();
        }

        // Both numbers are zero-based child positions. The returned ValueTree is a handle on the
        // shared node, so setting a property on this temporary changes the loaded preset itself.
        juce::ValueTree control (int tab, int index) const  { return instrument.uiTree.getChild (tab).getChild (index); }

        // A missing attribute comes back as a void var, which converts to 0.0. Tests that expect
        // nothing to be written therefore use hasProperty or a marker value instead of comparing
        // with zero.
        juce::var arp (const juce::Identifier& name) const  { return instrument.arpeggiatorTree.getProperty (name); }

        void setArp (const juce::Identifier& name, double value)  { instrument.arpeggiatorTree.setProperty (name, value, nullptr); }

        // What the performance view does after it has built a loaded preset's controls.
        void replayControlValues()
        {
            // The flag has to be up during the whole loop: it is what makes state bindings with
            // triggerOnLoad="false" stay silent.
            instrument.replayingControlValues = true;

            // Calls the listener directly, because setting a property to the value it already has
            // notifies nobody. Only direct children of a tab that hold `value` are visited, so
            // drawbar levels and pad axes are not replayed.
            for (auto tab : instrument.uiTree)
                for (auto child : tab)
                    if (child.hasProperty (QVIdentifiers::value))
                        instrument.valueTreePropertyChanged (child, QVIdentifiers::value);

            // Lowered again so that later property writes count as ordinary turns and presses.
            instrument.replayingControlValues = false;
        }

        static juce::String binding (const char* target, const juce::String& extra = {})
        {
            return "<binding " + juce::String (target) + " " + extra + "/>";
        }
    };

    //==============================================================================
    TEST_F (QVPerformanceControlsTest, KnobsApplyTheirBindingsOverTheirOwnRangeUndoably)
    {
        // The knob's range is 19980 wide and is mapped onto 0..1, so 440 should arrive as 420 /
        // 19980, about 0.021.
        loadControls ("<tab><labeled-knob minValue=\"20\" maxValue=\"20000\">"
                      + binding (gate, R"(translation="linear" translationOutputMin="0" translationOutputMax="1")")
                      + "</labeled-knob></tab>");

        control (0, 0).setProperty (QVIdentifiers::value, 440, &undoManager);

        EXPECT_NEAR ((double) arp (QVIdentifiers::arpGateLength), (440.0 - 20.0) / 19980.0, 1.0e-6);

        // A single undo has to remove both the knob's value and the attribute its binding wrote,
        // so both must sit in the same transaction. Neither existed before, hence missing
        // attributes and not zeros.
        undoManager.undo();
        EXPECT_FALSE (control (0, 0).hasProperty (QVIdentifiers::value));
        EXPECT_FALSE (instrument.arpeggiatorTree.hasProperty (QVIdentifiers::arpGateLength));
    }

    TEST_F (QVPerformanceControlsTest, MultiStateKnobsAndButtonsApplyTheSelectedState)
    {
        // Each state's binding maps its value over 0..(states - 1) onto 0..10.
        const juce::String linear (R"(translation="linear" translationOutputMin="0" translationOutputMax="10")");
        loadControls ("<tab>"
                      "<control valueType=\"multi_state\">" + binding (gate)
                      + "<state>" + binding (rate, linear) + "</state><state/><state>" + binding (rate, linear) + "</state></control>"
                      "<button><state/><state>" + binding (rate, linear) + "</state></button>"
                      "</tab>");

        // Value 2 picks the third state, and the empty second state still counts towards the
        // range. The knob's own binding has no translation, so it passes on the plain 2.
        control (0, 0).setProperty (QVIdentifiers::value, 2, nullptr);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpRateMultiplier), 10.0);   // 2 over [0, 2]
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpGateLength), 2.0);        // then the knob's own

        // A button value that selects no state applies nothing.
        setArp (QVIdentifiers::arpRateMultiplier, -1.0);
        control (0, 1).setProperty (QVIdentifiers::value, 5, nullptr);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpRateMultiplier), -1.0);

        // The marker -1 is still in place here, so the 10 can only come from the button. A range
        // taken from the three-state knob would give 5.
        control (0, 1).setProperty (QVIdentifiers::value, 1, nullptr);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpRateMultiplier), 10.0);   // 1 over [0, 1]
    }

    TEST_F (QVPerformanceControlsTest, MenusApplyTheOptionTheirValueSelects)
    {
        // Each option writes its own fixed number, so the result shows which option was chosen.
        const auto option = [] (double v) { return "<option>" + binding (gate, "translation=\"fixed_value\" translationValue=\"" + juce::String (v) + "\"") + "</option>"; };
        // A child of another type before the options takes no number.
        loadControls ("<tab><menu><label/>" + option (0.1) + option (0.2) + "<label/></menu></tab>");

        struct Case
        {
            int value;
            double expected;   // -1: nothing applied
        };

        // Options count from 1. Value 1 gives the first option although a label stands before it;
        // if the label counted, 1 would pick the label and 2 the first option.
        const Case cases[] { { 0, -1.0 }, { 1, 0.1 }, { 2, 0.2 }, { 3, -1.0 }, { 4, -1.0 }, { -1, -1.0 } };

        for (const auto& c : cases)
        {
            // Without this reset, the result of the previous case could pass for the result of
            // this one.
            setArp (QVIdentifiers::arpGateLength, -1.0);
            control (0, 0).setProperty (QVIdentifiers::value, c.value, nullptr);
            // The fixed value has been through text on its way, so float precision is enough.
            EXPECT_FLOAT_EQ ((float) arp (QVIdentifiers::arpGateLength), (float) c.expected) << c.value;
        }
    }

    TEST_F (QVPerformanceControlsTest, DrawbarLevelsDriveTheirPartialsFromLoadOnward)
    {
        loadControls (R"(<tab><drawbars level1="0.5" level9="0.25">
                           <binding level="group" type="general" groupIndex="0" parameter="OSCILLATOR_HARMONIC_PARTIAL_LEVEL"/>
                         </drawbars></tab>)");

        // Building the control applied its current levels.
        const auto group = groupElement (0);
        // The N in levelN carries over to harmonicPartialNLevel of the group the binding names,
        // here for the lowest and highest level in the markup.
        EXPECT_DOUBLE_EQ ((double) group["harmonicPartial1Level"], 0.5);
        EXPECT_DOUBLE_EQ ((double) group["harmonicPartial9Level"], 0.25);

        control (0, 0).setProperty ("level3", 0.75, nullptr);
        EXPECT_DOUBLE_EQ ((double) group["harmonicPartial3Level"], 0.75);

        // level0 and names without a number drive nothing.
        const auto before = group.createCopy();
        // Comparing the whole group with its copy also catches a stray attribute under an
        // unexpected name, which checking a single property would miss.
        control (0, 0).setProperty ("level0", 0.9, nullptr);
        control (0, 0).setProperty ("levelX", 0.9, nullptr);
        EXPECT_TRUE (group.isEquivalentTo (before));
    }

    TEST_F (QVPerformanceControlsTest, XyPadAxesApplyTheirOwnBindings)
    {
        loadControls ("<tab><xyPad><x>" + binding (gate) + "</x><y>" + binding (rate) + "</y></xyPad></tab>");

        // The axes get different values and different targets, so swapped bindings would show up
        // in the checks.
        control (0, 0).setProperty (QVIdentifiers::xValue, 0.25, nullptr);
        control (0, 0).setProperty (QVIdentifiers::yValue, 0.75, nullptr);

        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpGateLength), 0.25);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpRateMultiplier), 0.75);
    }

    TEST_F (QVPerformanceControlsTest, ControlsOnALaterTabApplyTheirOwnBindings)
    {
        loadControls ("<tab><control>" + binding (gate) + "</control></tab>"
                      "<tab><control>" + binding (rate) + "</control><control/></tab>");

        // Numbering starts again at 0 in each tab, so this control shares its _index with the
        // first control of the first tab. The number alone does not tell the two apart.
        EXPECT_EQ (control (1, 0)[QVIdentifiers::_index], juce::var (0));

        control (1, 0).setProperty (QVIdentifiers::value, 0.5, nullptr);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpRateMultiplier), 0.5);
        EXPECT_FALSE (instrument.arpeggiatorTree.hasProperty (QVIdentifiers::arpGateLength));

        // A later control without bindings does not borrow the first tab's either.
        control (1, 1).setProperty (QVIdentifiers::value, 0.5, nullptr);
        EXPECT_FALSE (instrument.arpeggiatorTree.hasProperty (QVIdentifiers::arpGateLength));

        control (0, 0).setProperty (QVIdentifiers::value, 0.125, nullptr);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpGateLength), 0.125);
    }

    TEST_F (QVPerformanceControlsTest, UnnumberedControlsAreNumberedOnTheirFirstUse)
    {
        loadControls ("<tab/>");

        auto tab = instrument.uiTree.getChild (0);
        for (int i = 0; i < 4; ++i)
            tab.appendChild (juce::ValueTree (QVIdentifiers::control), nullptr);

        // Only the last control is asked for, yet afterwards its earlier siblings carry their
        // numbers too, in child order.
        EXPECT_EQ (instrument.getControlIndex (tab.getChild (3)), 3);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (tab.getChild (i)[QVIdentifiers::_index], juce::var (i));

        // A control outside a tab has no position, which is reported as -1.
        EXPECT_EQ (instrument.getControlIndex (juce::ValueTree (QVIdentifiers::control)), -1);
        // An index without a control gives an empty list, not a null pointer, as the result is
        // dereferenced straight away.
        EXPECT_TRUE (instrument.getBindingsForControl (17)->isEmpty());
    }

    TEST_F (QVPerformanceControlsTest, ReplayAfterLoadSkipsStateBindingsNotTriggeredOnLoad)
    {
        loadControls ("<tab>"
                      "<control value=\"0.5\">" + binding (gate, R"(triggerOnLoad="false")") + "</control>"
                      "<button value=\"1\"><state/><state>" + binding (rate, R"(triggerOnLoad="false")")
                      + binding (R"(level="instrument" type="arpeggiator" parameter="ARP_OVERRIDE_BPM")") + "</state></button>"
                      "</tab>");

        replayControlValues();

        // Knob bindings are always applied again; state bindings only when triggered on load.
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpGateLength), 0.5);
        EXPECT_FALSE (instrument.arpeggiatorTree.hasProperty (QVIdentifiers::arpRateMultiplier));
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpOverrideBpm), 1.0);

        // Outside the replay the button applies both.
        control (0, 1).setProperty (QVIdentifiers::value, 0, nullptr);
        // The button already holds 1 from the preset, and writing 1 again would notify nobody.
        // Going through 0 makes it a real change.
        control (0, 1).setProperty (QVIdentifiers::value, 1, nullptr);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpRateMultiplier), 1.0);
    }

    TEST_F (QVPerformanceControlsTest, AButtonStartedSequenceCanBeStoppedAgain)
    {
        loadControls (R"(<tab><button><state/><state>
                           <binding level="instrument" type="note_sequence" seqIndex="0" seqTriggerBehavior="on"/>
                         </state></button></tab>)");

        // Counted at the start of the next block, which takes up what the presses asked for.
        auto& sequences = processor->getSequenceManager();
        // Presses only leave requests behind, so the requests are taken up before the players are
        // counted. Counting first would show the state before the press.
        const auto countPlaying = [&sequences]
        {
            sequences.takePendingRequests();
            int playing = 0;
            for (auto* player : sequences.players)
                playing += player->getState() == QVSequencePlayer::playing ? 1 : 0;
            return playing;
        };

        auto button = control (0, 0);
        auto startBinding = button.getChild (1).getChild (0);

        button.setProperty (QVIdentifiers::value, 1, nullptr);
        EXPECT_EQ (countPlaying(), 1);
        // The manager files the player under the _uid of the binding element. That id belongs to
        // the element, so it stays the same while binding objects come and go.
        const auto key = startBinding[QVIdentifiers::_uid].toString();
        ASSERT_TRUE (sequences.triggerMap.contains (key));

        // Each press builds its binding anew, yet finds the player the last press started.
        button.setProperty (QVIdentifiers::value, 0, nullptr);
        button.setProperty (QVIdentifiers::value, 1, nullptr);
        // A second "on" press must not start a second player beside the first.
        EXPECT_EQ (countPlaying(), 1);

        // Switched to stopping, the same element ends its player.
        startBinding.setProperty (QVIdentifiers::seqTriggerBehavior, "off", nullptr);
        button.setProperty (QVIdentifiers::value, 0, nullptr);
        button.setProperty (QVIdentifiers::value, 1, nullptr);
        EXPECT_EQ (countPlaying(), 0);
        // Stopping also drops the map entry, so no key is left behind for a player that has ended.
        EXPECT_FALSE (sequences.triggerMap.contains (key));
    }

    // The preset as a file holds it: the program's own underscore attributes left out.
    juce::String savedText (const juce::ValueTree& tree)
    {
        // Works on a copy, as the live preset still needs its underscore attributes.
        auto copy = tree.createCopy();

        std::function<void (juce::ValueTree)> strip = [&strip] (juce::ValueTree element)
        {
            // Counts down because removing a property moves the later ones forward.
            for (int i = element.getNumProperties(); --i >= 0;)
                if (element.getPropertyName (i).toString().startsWithChar ('_'))
                    element.removeProperty (element.getPropertyName (i), nullptr);

            for (auto child : element)
                strip (child);
        };

        strip (copy);
        return copy.toXmlString();
    }

    TEST_F (QVPerformanceControlsTest, ControlsAddedAfterTheLoadActAsTheyWouldAfterReopening)
    {
        loadControls ("<tab/>");

        // A template adds knobs whose stored values the engine must follow at once, as it
        // would after the preset is saved and opened again.
        auto presetTree = processor->getPresetTree();
        undoManager.beginNewTransaction();
        applyStandardControlsAndEffects (presetTree, &undoManager);

        const auto groups = instrument.groupsTree;
        EXPECT_DOUBLE_EQ ((double) groups[QVIdentifiers::attack], 0.2);
        EXPECT_DOUBLE_EQ ((double) groups[QVIdentifiers::release], 0.1);

        // Compares texts: saving, loading and replaying must reproduce exactly what the live
        // preset held. Any value the engine had missed when the controls were added would appear
        // as a difference.
        const auto live = savedText (presetTree);
        load (live);
        replayControlValues();
        EXPECT_EQ (savedText (processor->getPresetTree()), live);

        // A knob pasted into the first tab later drives its target when it is turned.
        loadControls ("<tab><control/></tab>");
        auto pasted = juce::ValueTree::fromXml ("<labeled-knob value=\"0.25\">" + binding (gate) + "</labeled-knob>");
        control (0, 0).getParent().appendChild (pasted, &undoManager);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpGateLength), 0.25);

        // `pasted` still refers to the node that was added to the tab, so this write turns the
        // attached knob.
        pasted.setProperty (QVIdentifiers::value, 0.75, nullptr);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpGateLength), 0.75);
    }

    TEST_F (QVPerformanceControlsTest, UndoAndRedoOfAddedControlsTakeTheirValuesAlong)
    {
        loadControls ("<tab/>");
        auto tab = instrument.uiTree.getChild (0);

        // Opens a transaction of its own, so one undo() removes the knob together with the
        // attribute its binding wrote on arrival, and one redo() brings both back.
        undoManager.beginNewTransaction();
        tab.appendChild (juce::ValueTree::fromXml ("<labeled-knob value=\"0.5\">" + binding (gate) + "</labeled-knob>"), &undoManager);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpGateLength), 0.5);

        undoManager.undo();
        EXPECT_EQ (tab.getNumChildren(), 0);
        EXPECT_FALSE (instrument.arpeggiatorTree.hasProperty (QVIdentifiers::arpGateLength));

        undoManager.redo();
        EXPECT_EQ (tab.getNumChildren(), 1);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpGateLength), 0.5);

        // The knob came back with its bindings: it drives its target again.
        tab.getChild (0).setProperty (QVIdentifiers::value, 0.125, nullptr);
        EXPECT_DOUBLE_EQ ((double) arp (QVIdentifiers::arpGateLength), 0.125);
    }
}
