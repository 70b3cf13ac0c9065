/*
 * Checks how parameter values end up as attributes of effect, oscillator, binding and button state
 * elements, and that such writes can be undone. Three table tests build an element by hand, keep a
 * deep copy, start a fresh undo transaction, call one writer and pass element and copy to
 * checkWriteAndUndo. Two others load a document and check that a write to the tree comes back in
 * the fields of the object that reads it, an effect setting or a binding. The last one checks how
 * a button's state binding is addressed by two indices. The undo manager is shared by all rows of
 * a test, so its history must be cleared before a row that looks at it.
 */
#include "model/QVBinding.h"
#include "model/QVEffectSetting.h"
#include "model/QVInstrument.h"

#include "QVTestEnvironment.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace
{
    // Compared by text in checkWriteAndUndo. It must stay a string that no attribute is called, or
    // a real write would be taken for a refused one.
    constexpr auto notWritten = "(nothing)";

    // What a write should leave in an attribute: a value with its type, or nothing.
    struct Expected
    {
        const char* attribute;   // notWritten when nothing may change
        // The var's type counts as well as its value: 4, 4.0 and false are three different
        // expectations. Rows with notWritten leave it void, and it is not looked at.
        juce::var value;
    };

    class QVParameterWritersTest : public qvtest::InstrumentFixture
    {
    protected:
        // An empty root is enough for the writers that get an element built by hand. Tests that
        // need effects, bindings or controls call load again with a document of their own.
        void SetUp() override  { load ("<Quorvantelisk/>"); }

        // A binding whose parameter is the named one (the writers read only the code).
        std::unique_ptr<QVBinding> bindingFor (const char* parameter)
        {
            // Names without a matching parameter, such as NO_SUCH_NAME in the tables, also pass
            // through here; the writers are then expected to change nothing.
            auto binding = std::make_unique<QVBinding> (instrument);
            binding->parameter = QVBinding::getParameterCode (parameter);
            return binding;
        }

        // Checks the element after a write against its copy from before: exactly the
        // expected attribute changed, to the expected value and type; then undoes the
        // write and checks that the element is as before.
        void checkWriteAndUndo (juce::ValueTree& element, const juce::ValueTree& before, const Expected& expected)
        {
            // Wrapping one side in juce::String makes this a comparison of characters; two const
            // char* would be compared by address.
            if (juce::String (expected.attribute) == notWritten)
            {
                EXPECT_TRUE (element.isEquivalentTo (before)) << element.toXmlString();
                // Catches a write that the comparison above cannot see, such as one that was put
                // back again. It relies on startTransaction having emptied the history before the
                // write.
                EXPECT_FALSE (undoManager.canUndo());
                return;
            }

            const juce::Identifier attribute (expected.attribute);
            // A failed ASSERT leaves this helper but not the calling test, so the loop there goes
            // on with its next row.
            ASSERT_TRUE (element.hasProperty (attribute)) << element.toXmlString();

            const auto written = element.getProperty (attribute);
            // Needed beside the value check because juce::var compares across types: an int 4
            // equals a double 4.0, so a missing conversion to int would pass unnoticed.
            EXPECT_TRUE (written.hasSameTypeAs (expected.value)) << written.toString();
            EXPECT_EQ (written, expected.value);

            // Puts the old value back in a copy, so that whatever still differs from the earlier
            // state is a change nobody asked for. The null undo manager keeps this repair out of
            // the history, which the undo below depends on.
            auto withoutIt = element.createCopy();
            withoutIt.setProperty (attribute, before.getProperty (attribute), nullptr);

            // For an attribute that was absent before, getProperty gave a void var and the line
            // above stored it. The property must go altogether, since isEquivalentTo also compares
            // the number of properties.
            if (! before.hasProperty (attribute))
                withoutIt.removeProperty (attribute, nullptr);

            EXPECT_TRUE (withoutIt.isEquivalentTo (before)) << "something else changed: " << element.toXmlString();

            // One undo takes back the whole transaction, so the element must return to its earlier
            // state in this single step.
            ASSERT_TRUE (undoManager.undo());
            EXPECT_TRUE (element.isEquivalentTo (before)) << "after undo: " << element.toXmlString();
        }

        void startTransaction()
        {
            // Clearing makes canUndo tell about the coming write alone, and the new transaction
            // makes one undo revert just that write. Call it after the element has been set up and
            // before the writer.
            undoManager.clearUndoHistory();
            undoManager.beginNewTransaction();
        }
    };

    // Used for values that must be refused rather than stored: OSCILLATOR_DAMPING is written for
    // 0.3, but for NaN the element stays as it was and the writer returns false.
    const auto notANumber = std::numeric_limits<double>::quiet_NaN();
}

//==============================================================================
TEST_F (QVParameterWritersTest, EffectWritesTheAttributeItsTypeNames)
{
    struct Case
    {
        const char* type;
        const char* parameter;
        juce::var value;
        Expected expected;
    };

    // The element's type decides which parameters it takes: FX_WET_LEVEL sets wetLevel on a delay
    // but nothing on a reverb, which takes FX_REVERB_WET_LEVEL for the same attribute. Values are
    // stored as given, -20.0 as well as 0.4 for a threshold, and text stays text. ENABLED is the
    // exception, turning the number into a bool: 0.0 becomes false and 1.0 true. Types match by
    // exact spelling, so "Reverb" and "wave_folder " with its trailing space get nothing, and for
    // "Reverb" not even ENABLED is written.
    const Case cases[] =
    {
        { "wave_folder",  "FX_THRESHOLD",         0.4,            { "threshold", 0.4 } },
        { "limiter",      "FX_THRESHOLD",         -3.0,           { "threshold", -3.0 } },
        { "compressor",   "FX_THRESHOLD",         -20.0,          { "threshold", -20.0 } },
        { "compressor",   "FX_RATIO",             3.0,            { "ratio", 3.0 } },
        { "reverb",       "FX_REVERB_WET_LEVEL",  0.2,            { "wetLevel", 0.2 } },
        { "delay",        "FX_WET_LEVEL",         0.3,            { "wetLevel", 0.3 } },
        { "delay",        "FX_DELAY_TIME_FORMAT", "musical_time", { "delayTimeFormat", "musical_time" } },
        { "convolution",  "FX_IR_FILE",           "IR/hall.wav",  { "irFile", "IR/hall.wav" } },
        { "gain",         "LEVEL",                0.5,            { "level", 0.5 } },
        { "notch",        "FX_FILTER_GAIN",       2.0,            { "gain", 2.0 } },
        { "lowpass_4pl",  "FX_FILTER_RESONANCE",  1.5,            { "resonance", 1.5 } },
        { "stutter",      "FX_STUTTER_AMOUNT",    0.7,            { "amount", 0.7 } },
        { "stutter",      "FX_MIX",               0.6,            { "mix", 0.6 } },
        { "stereo_simulator", "FX_WIDTH",         0.9,            { "width", 0.9 } },
        { "reverb",       "ENABLED",              0.0,            { "enabled", false } },
        { "chorus",       "ENABLED",              1.0,            { "enabled", true } },

        // Not listed for the type, or a type not written exactly.
        { "reverb",       "FX_DRIVE",             1.0,            { notWritten, {} } },
        { "reverb",       "FX_WET_LEVEL",         1.0,            { notWritten, {} } },
        { "Reverb",       "FX_REVERB_WET_LEVEL",  1.0,            { notWritten, {} } },
        { "Reverb",       "ENABLED",              0.0,            { notWritten, {} } },
        { "wave_folder ", "FX_THRESHOLD",         0.4,            { notWritten, {} } },
        { "flanger",      "FX_MIX",               0.4,            { notWritten, {} } },
        { "gate",         "FX_STUTTER_AMOUNT",    0.4,            { notWritten, {} } },
        { "gain",         "AMP_VOLUME",           0.4,            { notWritten, {} } },
        { "gain",         "NO_SUCH_NAME",         0.4,            { notWritten, {} } },
        { "chorus",       "FX_MIX",               notANumber,            { notWritten, {} } },
    };

    for (const auto& c : cases)
    {
        // The checks sit in a shared helper, so without this trace a failure would not tell which
        // row it came from.
        SCOPED_TRACE (juce::String (c.type) + " " + c.parameter);

        // Built without an undo manager, so that the set-up cannot be undone along with the write.
        auto effect = juce::ValueTree (QVIdentifiers::effect).setProperty (QVIdentifiers::type, c.type, nullptr);
        // Must be a deep copy: a plain ValueTree copy refers to the same data and would change
        // together with the element.
        const auto before = effect.createCopy();

        startTransaction();
        // The temporary binding lives until the end of this statement, long enough for the call.
        instrument.setEffectParameter (*bindingFor (c.parameter), c.value, effect);
        checkWriteAndUndo (effect, before, c.expected);
    }

    // Only `effect` elements are written.
    auto notAnEffect = juce::ValueTree (QVIdentifiers::group).setProperty (QVIdentifiers::type, "reverb", nullptr);
    // Same type attribute and parameter as a reverb row that is written above, so the element's
    // name alone makes the difference.
    startTransaction();
    instrument.setEffectParameter (*bindingFor ("FX_REVERB_WET_LEVEL"), 0.5, notAnEffect);
    EXPECT_FALSE (notAnEffect.hasProperty (QVIdentifiers::wetLevel));
}

TEST_F (QVParameterWritersTest, EffectWritesReachTheEffectSettingAndItsProcessors)
{
    load (R"(<Quorvantelisk><effects><effect type="wave_folder"/></effects></Quorvantelisk>)");
    // Stops the test before the first setting is dereferenced in case the document gave none.
    ASSERT_EQ (instrument.effectSettings.size(), 1);

    auto& setting = *instrument.effectSettings.getFirst();

    // What the processors of the effect take up at their next block.
    const auto published = [&setting] { return setting.getParameters()->getLatest(); };

    // The value is checked in two places throughout this test: the setting's own field and the
    // parameters it has published. The lambda asks for the latest ones at each call, so it never
    // compares with an older set.
    ASSERT_FLOAT_EQ (setting.threshold, 0.25f);   // the type's default
    ASSERT_FLOAT_EQ (published()->threshold, 0.25f);

    startTransaction();
    instrument.setEffectParameter (*bindingFor ("FX_THRESHOLD"), 0.6, setting.effectTree);
    EXPECT_FLOAT_EQ (setting.threshold, 0.6f);
    EXPECT_FLOAT_EQ (published()->threshold, 0.6f);

    // No new transaction is started here, so this write joins the threshold write and the single
    // undo below reverts both.
    instrument.setEffectParameter (*bindingFor ("ENABLED"), 0.0, setting.effectTree);
    EXPECT_FALSE (setting.enabled);
    EXPECT_FALSE (published()->enabled);

    // Undoing removes the attributes again; each change is read and published.
    ASSERT_TRUE (undoManager.undo());
    // With the attribute gone again, an effect counts as enabled.
    EXPECT_TRUE (setting.enabled);
    EXPECT_TRUE (published()->enabled);
    EXPECT_FALSE (setting.effectTree.hasProperty (QVIdentifiers::threshold));
    // Compares the published value with the setting's field, not with 0.25: what is required after
    // the undo is that the two agree.
    EXPECT_FLOAT_EQ (published()->threshold, setting.threshold);
}

//==============================================================================
TEST_F (QVParameterWritersTest, OscillatorWritesItsParametersOnly)
{
    struct Case
    {
        const char* parameter;
        juce::var value;
        // Counts partials from zero and matters for OSCILLATOR_HARMONIC_PARTIAL_LEVEL, whose name
        // carries no number; the other rows pass -1.
        int partialIndex;
        // The writer's return value. In this table it is true exactly where an attribute is
        // expected to be written.
        bool handled;
        Expected expected;
    };

    // Attribute names count partials from one, so index 3 gives harmonicPartial4Level, and 0 to 63
    // is the valid range: 64 and -1 are refused. The algorithm and the polyphony are cut to an
    // int, 4.9 to 4 and 3.7 to 3, whereas the number of partials stays the double 12.0. Some
    // parameters with an OSCILLATOR_ name, such as the detune of an FM operator, are not handled
    // by this writer at all.
    const Case cases[] =
    {
        { "OSCILLATOR_WAVEFORM",                  "saw", -1, true,  { "waveform", "saw" } },
        { "OSCILLATOR_DAMPING",                   0.3,   -1, true,  { "damping", 0.3 } },
        { "OSCILLATOR_HARMONIC_NUM_PARTIALS",     12.0,  -1, true,  { "numPartials", 12.0 } },
        { "OSCILLATOR_FORMANT_3_BW",              80.0,  -1, true,  { "formant3Bw", 80.0 } },
        { "OSCILLATOR_HARMONIC_PARTIAL_1_LEVEL",  0.5,   -1, true,  { "harmonicPartial1Level", 0.5 } },
        { "OSCILLATOR_HARMONIC_PARTIAL_64_LEVEL", 0.25,  -1, true,  { "harmonicPartial64Level", 0.25 } },
        { "OSCILLATOR_FM_OP6_FEEDBACK",           0.1,   -1, true,  { "fmOp6Feedback", 0.1 } },
        { "OSCILLATOR_FM_CARRIER_DECAY",          2.0,   -1, true,  { "fmCarrierDecay", 2.0 } },
        { "OSCILLATOR_FM_ALGORITHM",              4.9,   -1, true,  { "fmAlgorithm", 4 } },
        { "OSCILLATOR_POLYPHONY",                 3.7,   -1, true,  { "polyphony", 3 } },
        { "OSCILLATOR_HARMONIC_PARTIAL_LEVEL",    0.8,   3,  true,  { "harmonicPartial4Level", 0.8 } },
        { "OSCILLATOR_HARMONIC_PARTIAL_LEVEL",    0.8,   0,  true,  { "harmonicPartial1Level", 0.8 } },
        { "OSCILLATOR_HARMONIC_PARTIAL_LEVEL",    0.8,   63, true,  { "harmonicPartial64Level", 0.8 } },
        { "OSCILLATOR_HARMONIC_PARTIAL_LEVEL",    0.8,   64, false, { notWritten, {} } },
        { "OSCILLATOR_HARMONIC_PARTIAL_LEVEL",    0.8,   -1, false, { notWritten, {} } },
        { "OSCILLATOR_WAVETABLE_FRAME_INTERPOLATION", 1.0, -1, false, { notWritten, {} } },
        { "OSCILLATOR_FM_OP1_DETUNE",             1.0,   -1, false, { notWritten, {} } },
        { "OSCILLATOR_FM_OP6_EG_LEVEL4",          1.0,   -1, false, { notWritten, {} } },
        { "AMP_VOLUME",                           1.0,   -1, false, { notWritten, {} } },
        { "NO_SUCH_NAME",                         1.0,   -1, false, { notWritten, {} } },
        { "OSCILLATOR_DAMPING",                   notANumber,   -1, false, { notWritten, {} } },
        { "OSCILLATOR_POLYPHONY",                 notANumber,   -1, false, { notWritten, {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " partial " + juce::String (c.partialIndex));

        // The element's type is not tested: oscillators and groups alike.
        for (const auto& type : { QVIdentifiers::oscillator, QVIdentifiers::group })
        {
            juce::ValueTree element (type);
            // Gives the waveform row an old value to replace, so there the undo has to bring back
            // "sine" instead of removing the attribute. In the other rows it is the bystander that
            // must not change.
            element.setProperty (QVIdentifiers::waveform, "sine", nullptr);
            const auto before = element.createCopy();

            startTransaction();
            EXPECT_EQ (instrument.setOscillatorParameter (*bindingFor (c.parameter), c.value, element, c.partialIndex), c.handled);
            checkWriteAndUndo (element, before, c.expected);
        }
    }
}

//==============================================================================
TEST_F (QVParameterWritersTest, BindingElementsGetTheirSettingsInTheFormTheyAreRead)
{
    struct Case
    {
        const char* parameter;
        juce::var value;
        Expected expected;
    };

    // Each parameter has its own stored form. Transposition is cut towards zero, 2.9 to 2 and -2.9
    // to -2. Rate and velocity pass through float, so 0.1 is stored as the double nearest to 0.1f,
    // which is not equal to 0.1. Loop modes 1 to 4 become words after the fraction is dropped, so
    // 4.5 gives "random_no_repeat"; 0 has no word and stays the int 0, and text passes unchanged.
    // Trigger behaviour has words for 0 to 2. Numbers outside these ranges write nothing.
    const Case cases[] =
    {
        { "ENABLED",                       0.0,        { "enabled", false } },
        { "ENABLED",                       0.7,        { "enabled", true } },
        { "SEQ_INDEX",                     1,          { "seqIndex", 1.0 } },
        { "SEQ_PLAYBACK_RATE",             0.1,        { "seqPlaybackRate", (double) 0.1f } },
        { "SEQ_TRACK_MIDI_INPUT_VELOCITY", 0.3,        { "seqTrackMidiInputVelocity", (double) 0.3f } },
        { "SEQ_TRANSPOSE",                 2.9,        { "seqTranspose", 2 } },
        { "SEQ_TRANSPOSE",                 -2.9,       { "seqTranspose", -2 } },
        { "SEQ_TRANSPOSE_WITH_ROOT_NOTE",  60.0,       { "seqTransposeWithRootNote", 60.0 } },
        { "SEQ_TRANSPOSE_WITH_ROOT_NOTE",  "C3",       { "seqTransposeWithRootNote", "C3" } },
        { "SEQ_LOOP_MODE",                 1.0,        { "seqLoopMode", "forward" } },
        { "SEQ_LOOP_MODE",                 2.0,        { "seqLoopMode", "reverse" } },
        { "SEQ_LOOP_MODE",                 3.0,        { "seqLoopMode", "random" } },
        { "SEQ_LOOP_MODE",                 4.5,        { "seqLoopMode", "random_no_repeat" } },
        { "SEQ_LOOP_MODE",                 0.0,        { "seqLoopMode", 0 } },
        { "SEQ_LOOP_MODE",                 "reverse",  { "seqLoopMode", "reverse" } },
        { "SEQ_LOOP_MODE",                 5.0,        { notWritten, {} } },
        { "SEQ_LOOP_MODE",                 -1.0,       { notWritten, {} } },
        { "SEQ_TRIGGER_BEHAVIOR",          0.0,        { "seqTriggerBehavior", "on" } },
        { "SEQ_TRIGGER_BEHAVIOR",          1.0,        { "seqTriggerBehavior", "off" } },
        { "SEQ_TRIGGER_BEHAVIOR",          2.0,        { "seqTriggerBehavior", "midi_key" } },
        { "SEQ_TRIGGER_BEHAVIOR",          3.0,        { notWritten, {} } },
        { "SEQ_TRIGGER_BEHAVIOR",          -2.0,       { notWritten, {} } },
        { "SEQ_FOLLOW_GLOBAL_TEMPO",       0.0,        { notWritten, {} } },
        { "FX_MIX",                        0.5,        { notWritten, {} } },
        { "SEQ_INDEX",                     notANumber,        { notWritten, {} } },
        { "SEQ_TRIGGER_BEHAVIOR",          notANumber,        { notWritten, {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " " + c.value.toString());

        // Enabled starts as the text "true", the form attributes have when read from XML. The row
        // with 0.7 must therefore replace the text by a bool, which the type check in
        // checkWriteAndUndo can tell apart.
        auto target = juce::ValueTree (QVIdentifiers::binding).setProperty (QVIdentifiers::enabled, "true", nullptr);
        const auto before = target.createCopy();

        startTransaction();
        instrument.setBindingElementParameter (*bindingFor (c.parameter), c.value, target);
        checkWriteAndUndo (target, before, c.expected);
    }

    // Only valid `binding` elements are written.
    juce::ValueTree notABinding (QVIdentifiers::state);
    startTransaction();
    instrument.setBindingElementParameter (*bindingFor ("ENABLED"), 0.0, notABinding);
    // An invalid tree has no data to hold a property, so the writer has to return without setting
    // one.
    instrument.setBindingElementParameter (*bindingFor ("ENABLED"), 0.0, {});
    EXPECT_EQ (notABinding.getNumProperties(), 0);
    // Covers both calls above, as the history was cleared once before them.
    EXPECT_FALSE (undoManager.canUndo());
}

TEST_F (QVParameterWritersTest, AWrittenBindingReadsBackWhatWasWritten)
{
    load (R"(<Quorvantelisk><midi><cc number="1"><binding level="instrument" type="note_sequence" seqIndex="0"/></cc></midi></Quorvantelisk>)");
    ASSERT_EQ (instrument.getBindingsForCc (1, false)->size(), 1);
    // The binding object the instrument itself holds, not a copy. Its fields must follow the
    // changes made to its tree, even though this reference is const.
    const auto& target = *instrument.getBindingsForCc (1, false)->getFirst();

    const struct
    {
        const char* parameter;
        double value;
        // Returns the field as a double whatever its own type, so numbers and the bool of ENABLED
        // fit one table and one comparison.
        std::function<double (const QVBinding&)> field;
        // Differs from the value where writing loses something: a transposition of -5.5 is stored
        // and read back as -5. Modes make a detour through words, 4 being written as
        // "random_no_repeat" and read as 4 again.
        double expected;
    } cases[] =
    {
        { "SEQ_LOOP_MODE",                 4, [] (auto& b) { return b.seqLoopMode; }, 4 },
        { "SEQ_LOOP_MODE",                 0, [] (auto& b) { return b.seqLoopMode; }, 0 },
        { "SEQ_TRIGGER_BEHAVIOR",          0, [] (auto& b) { return b.seqTriggerBehavior; }, 0 },
        { "SEQ_TRIGGER_BEHAVIOR",          1, [] (auto& b) { return b.seqTriggerBehavior; }, 1 },
        { "SEQ_TRIGGER_BEHAVIOR",          2, [] (auto& b) { return b.seqTriggerBehavior; }, 2 },
        { "SEQ_INDEX",                     3, [] (auto& b) { return b.seqIndex; }, 3 },
        { "SEQ_TRANSPOSE",                 -5.5, [] (auto& b) { return b.seqTranspose; }, -5 },
        { "SEQ_TRANSPOSE_WITH_ROOT_NOTE",  62, [] (auto& b) { return b.seqTransposeWithRootNote; }, 62 },
        { "SEQ_PLAYBACK_RATE",             2, [] (auto& b) { return b.seqPlaybackRate; }, 2 },
        { "SEQ_TRACK_MIDI_INPUT_VELOCITY", 0.5, [] (auto& b) { return b.seqTrackMidiInputVelocity; }, 0.5 },
        { "ENABLED",                       0, [] (auto& b) { return b.enabled; }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        // Rows are not undone, so they build on one another in the same element. Loop mode 0 comes
        // after 4 and so cannot pass by merely finding the value it started with.
        instrument.setBindingElementParameter (*bindingFor (c.parameter), c.value, target.tree);
        EXPECT_EQ (c.field (target), c.expected);
    }
}

TEST_F (QVParameterWritersTest, ButtonStateBindingsAreFoundByStateAndBindingIndex)
{
    load (R"(<Quorvantelisk><ui><tab>
               <button>
                 <state><binding/></state>
                 <state><binding/><binding/></state>
                 <label/>
               </button>
               <menu><state><binding/></state></menu>
             </tab></ui></Quorvantelisk>)");

    const auto tab = instrument.uiTree.getChildWithName (QVIdentifiers::tab);
    auto button = tab.getChild (0);
    auto menu = tab.getChild (1);
    // Covers the whole tab, so a refused write that lands in another state or in the menu is
    // noticed too.
    const auto before = tab.createCopy();

    struct Case
    {
        // A ValueTree is a handle to shared data, so writing through this member changes the tab
        // that is compared below.
        juce::ValueTree control;
        int stateIndex, bindingIndex;
        bool writes;
    };

    // Both indices count from zero: state 1 holds two bindings, so 0 and 1 are found there and 2
    // is not. Child 2 of the button is the label. The menu has a state with a binding at 0/0 just
    // like the button, so it is refused for its element name alone.
    const Case cases[] =
    {
        { button, 1, 0, true },
        { button, 1, 1, true },
        { button, 0, 0, true },
        { button, 5, 0, false },   // no such state
        { button, -1, 0, false },
        { button, 1, 2, false },   // no such binding
        { button, 2, 0, false },   // not a state
        { menu, 0, 0, false },     // not a button
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.stateIndex) + "/" + juce::String (c.bindingIndex));
        startTransaction();
        instrument.setButtonStateBindingParameter (c.control, *bindingFor ("ENABLED"), 0.0, c.stateIndex, c.bindingIndex);

        if (c.writes)
        {
            const auto written = c.control.getChild (c.stateIndex).getChild (c.bindingIndex);
            // The default of true makes a missing attribute fail here, so the check passes only if
            // false was really written.
            EXPECT_FALSE (static_cast<bool> (written.getProperty (QVIdentifiers::enabled, true)));
            // Restores the tab for the next row, which is compared with the same copy.
            ASSERT_TRUE (undoManager.undo());
        }

        // Runs for both kinds of row: after the undo for a write, and directly after the call for
        // a refused one.
        EXPECT_TRUE (tab.isEquivalentTo (before)) << tab.toXmlString();
    }
}
