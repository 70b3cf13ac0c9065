/*
 * Checks how a QVBinding turns the attributes of a ValueTree element into typed fields, and how it
 * then translates control values with them. The tests build an element from name/value pairs,
 * attach a binding to it with setValueTree, and compare the resulting fields, mostly through
 * tables of cases run in a loop. Later tests change the element afterwards to see the binding read
 * it again, and copy bindings to see that the copies stay as they were. Tag names resolve through
 * the fixture's instrument, which is loaded afresh for each test, so what one test adds to its tag
 * list does not reach the next.
 */
#include "model/QVBinding.h"
#include "model/QVBindingParameterTable.h"
#include "model/QVInstrument.h"

#include "QVTestEnvironment.h"
#include "model/QVInstrumentTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using Attributes = std::vector<std::pair<const char*, juce::var>>;
    using Point = QVBinding::TranslationPoints::Point;

    // Builds a detached element from the pairs, in order, so a name given twice ends up with its
    // later value. The juce::var type is kept: 2 is stored as an int and "2" as a string, which
    // lets the case tables cover both ways an attribute can arrive.
    juce::ValueTree bindingElement (const Attributes& attributes)
    {
        juce::ValueTree element (QVIdentifiers::binding);

        // The null argument is the undo manager, so these property changes are not recorded for
        // undo.
        for (const auto& [name, value] : attributes)
            element.setProperty (juce::Identifier (name), value, nullptr);

        return element;
    }

    // Copies the points into a std::vector, so that EXPECT_EQ can compare a whole table, its order
    // and its length in one step.
    std::vector<Point> pointsOf (const QVBinding& binding)
    {
        return { binding.translationPoints.begin(), binding.translationPoints.end() };
    }

    // The helpers are protected rather than private because TEST_F derives a class from this
    // fixture for each test, and the test bodies call them as inherited members.
    class QVBindingTest : public qvtest::InstrumentFixture
    {
    protected:
        // An instrument with an empty root element gives every test the same start. The test of
        // the 128-entry limit depends on it, since it counts the tags in the instrument and
        // expects only those its own binding created.
        void SetUp() override  { load ("<Quorvantelisk/>"); }

        // Attaches a new binding to a new element and hands over ownership. In calls such as
        // `c.field (*read (...))` the binding is a temporary that lives until the end of the full
        // expression, long enough to read one field; a reference kept from it would dangle.
        std::unique_ptr<QVBinding> read (const Attributes& attributes)
        {
            auto binding = std::make_unique<QVBinding> (instrument);
            // The element is a temporary here. ValueTree is a reference-counted handle, so the
            // binding's own `tree` keeps the node alive after this statement.
            binding->setValueTree (bindingElement (attributes));
            return binding;
        }

        // The names of the tags in a list, in list order.
        juce::StringArray namesOf (const QVBinding::TagList& list) const
        {
            juce::StringArray names;

            // Only the first `count` entries of `indices` belong to the list. They are positions
            // in the instrument's tag list, not names, hence the lookup below.
            for (int i = 0; i < list.count; ++i)
                names.add (instrument.tags[list.indices[i]]->name);

            return names;
        }
    };
}

//==============================================================================
TEST_F (QVBindingTest, AnUnattachedOrEmptyBindingHoldsTheDefaults)
{
    // Constructed but never given an element, so these values come from the constructor alone. The
    // second half of the test attaches an empty element and expects the reading code to arrive at
    // the same defaults.
    QVBinding unattached (instrument);
    EXPECT_EQ (unattached.translationKind, QVBinding::translationNone);
    EXPECT_TRUE (unattached.translationValue.isVoid());
    EXPECT_TRUE (unattached.translationPoints.isEmpty());
    EXPECT_TRUE (unattached.triggerOnLoad);
    EXPECT_EQ (unattached.inputMin, 0.0);
    EXPECT_EQ (unattached.inputMax, 1.0);

    const auto binding = read ({});
    const auto& b = *binding;

    // -1 is the value for an index that was not given. Zero cannot serve for that, because 0 is a
    // valid position, as the `busIndex` 0 and `groupIndex` 0 cases of the position test show.
    for (const auto index : { b.busIndex, b.bindingIndex, b.colorIndex, b.controlIndex, b.effectIndex, b.groupIndex,
                              b.midiElementIndex, b.stateIndex, b.modulatorIndex, b.seqIndex, b.seqTransposeWithRootNote })
        EXPECT_EQ (index, -1);

    EXPECT_TRUE (b.enabled);
    EXPECT_EQ (b.level, 0);
    EXPECT_EQ (b.type, 0);
    EXPECT_EQ (b.parameter, 0);
    EXPECT_EQ (b.modAmount, 0.0f);
    EXPECT_EQ (b.factor, 1.0f);
    EXPECT_TRUE (b.identifier.isEmpty());
    EXPECT_TRUE (b.seqFollowGlobalTempo);
    EXPECT_EQ (b.seqPlaybackRate, 1.0f);
    EXPECT_EQ (b.seqLoopMode, 0);
    EXPECT_EQ (b.seqTranspose, 0);
    EXPECT_EQ (b.seqTrackMidiInputVelocity, 1.0f);
    EXPECT_EQ (b.seqTriggerBehavior, QVBinding::seqTriggerMidiKey);
    EXPECT_EQ (b.modBehavior, 0);
    EXPECT_EQ (b.translationKind, QVBinding::translationNone);
    EXPECT_EQ (b.translationOutputMin, 0.0);
    EXPECT_EQ (b.translationOutputMax, 1.0);
    EXPECT_FALSE (b.translationReversed);
    EXPECT_TRUE (b.triggerOnLoad);

    // The loop goes over pointers so that the lists are looked at in place instead of being copied
    // into the initializer list.
    for (const auto* list : { &b.tags, &b.groupTags, &b.sampleTags, &b.oscillatorTags, &b.effectTags, &b.modulatorTags, &b.controlTags })
        EXPECT_EQ (list->count, 0);

    // A missing player key is made up (11 characters), and not written back.
    EXPECT_EQ (b.seqPlayerIdentifier.length(), 11);
    EXPECT_FALSE (b.tree.hasProperty (QVIdentifiers::seqPlayerIdentifier));
}

// Covers the attributes whose text is one of a fixed set of words and is stored as an int code.
// Wrong case, a plural, an empty string or a number written as text is not accepted as a near
// match; the field then gets its fallback code.
TEST_F (QVBindingTest, CodeWordsAreMatchedExactly)
{
    struct Case
    {
        const char* attribute;
        const char* text;
        // Picks the field to compare, so that one table can serve five different attributes. The
        // lambdas below are named to keep the rows short.
        std::function<int (const QVBinding&)> field;
        int expected;
    };

    const auto level = [] (const QVBinding& b) { return b.level; };
    const auto type = [] (const QVBinding& b) { return b.type; };
    const auto behavior = [] (const QVBinding& b) { return b.modBehavior; };
    const auto loop = [] (const QVBinding& b) { return b.seqLoopMode; };
    const auto trigger = [] (const QVBinding& b) { return b.seqTriggerBehavior; };

    // For four of the attributes an unknown word gives 0. `seqTriggerBehavior` differs: 0 is its
    // code for "on", so unknown text falls back to 2, the code of "midi_key". The text "0"
    // therefore also reads as 2, not as code 0. Among the types, "labeled_knob" and "control"
    // share code 8.
    const Case cases[] =
    {
        { "level", "bus", level, 1 }, { "level", "group", level, 2 }, { "level", "instrument", level, 3 },
        { "level", "midi", level, 4 }, { "level", "oscillator", level, 5 }, { "level", "sample", level, 6 },
        { "level", "tag", level, 7 }, { "level", "ui", level, 8 },
        { "level", "Group", level, 0 }, { "level", "groups", level, 0 }, { "level", "", level, 0 },

        { "type", "amp", type, 1 }, { "type", "button_state_binding", type, 3 }, { "type", "cc_binding", type, 4 },
        { "type", "effect", type, 5 }, { "type", "general", type, 6 }, { "type", "keyboard_color", type, 7 },
        { "type", "labeled_knob", type, 8 }, { "type", "control", type, 8 }, { "type", "modulator", type, 9 },
        { "type", "note", type, 10 }, { "type", "note_binding", type, 11 }, { "type", "note_sequence", type, 12 },
        { "type", "velocity_binding", type, 13 }, { "type", "arpeggiator", type, 14 },
        { "type", "Amp", type, 0 }, { "type", "labeled-knob", type, 0 }, { "type", "2", type, 0 },

        { "modBehavior", "add", behavior, 1 }, { "modBehavior", "multiply", behavior, 2 },
        { "modBehavior", "modulate", behavior, 3 }, { "modBehavior", "Add", behavior, 0 },

        { "seqLoopMode", "forward", loop, 1 }, { "seqLoopMode", "reverse", loop, 2 }, { "seqLoopMode", "random", loop, 3 },
        { "seqLoopMode", "random_no_repeat", loop, 4 }, { "seqLoopMode", "Forward", loop, 0 }, { "seqLoopMode", "2", loop, 0 },

        { "seqTriggerBehavior", "on", trigger, 0 }, { "seqTriggerBehavior", "off", trigger, 1 },
        { "seqTriggerBehavior", "midi_key", trigger, 2 }, { "seqTriggerBehavior", "On", trigger, 2 },
        { "seqTriggerBehavior", "0", trigger, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + "=\"" + c.text + "\"");
        EXPECT_EQ (c.field (*read ({ { c.attribute, c.text } })), c.expected);
    }

    // The level words in the order the preset checker offers them.
    juce::StringArray levelWords;
    // The list order is not the code order: "ui" has code 8 but comes second, and "instrument" (3)
    // stands before "group" (2). Sorting the names by code would change what is offered.
    for (const auto& name : QVBinding::getLevelNames())
        levelWords.add (name.text);

    EXPECT_EQ (levelWords.joinIntoString (","), "bus,ui,instrument,group,midi,sample,oscillator,tag");
    // Fourteen words for thirteen codes, because "control" is a second word for code 8.
    EXPECT_EQ (QVBinding::getTypeNames().size(), 14u);
}

// Covers the numeric, boolean and index attributes one at a time: the conversion from text, the
// limits, and the result when the text does not fit.
TEST_F (QVBindingTest, AttributesReadWithTheirDefaultsAndClamps)
{
    struct Case
    {
        Attributes attributes;
        // Returning double lets int, float and bool fields share one table; a bool arrives as 0 or
        // 1. The generic lambdas in the rows are instantiated with `const QVBinding`.
        std::function<double (const QVBinding&)> field;
        double expected;
        const char* what;
    };

    // Out-of-range numbers are handled in three ways. `modAmount` is held to -1..1 and
    // `seqPlaybackRate` to 0.001..8096, so 2 becomes 1 and 10000 becomes 8096. An index of 1.0e20
    // stops at the largest int. A `factor` too large for a float counts as absent and gives the
    // default 1, whereas "abc" gives 0. `noteIndex` and `midiElementIndex` fill the same field,
    // and the latter wins when both are present.
    const Case cases[] =
    {
        { { { "modAmount", 2 } },                      [] (auto& b) { return b.modAmount; }, 1.0, "modAmount high" },
        { { { "modAmount", "-0.25" } },                [] (auto& b) { return b.modAmount; }, -0.25, "modAmount" },
        { { { "modAmount", "-7" } },                   [] (auto& b) { return b.modAmount; }, -1.0, "modAmount low" },
        { { { "seqPlaybackRate", 0 } },                [] (auto& b) { return b.seqPlaybackRate; }, 0.001, "rate low" },
        { { { "seqPlaybackRate", 10000 } },            [] (auto& b) { return b.seqPlaybackRate; }, 8096.0, "rate high" },
        { { { "seqPlaybackRate", "2.5" } },            [] (auto& b) { return b.seqPlaybackRate; }, 2.5, "rate" },
        { { { "factor", "2" } },                       [] (auto& b) { return b.factor; }, 2.0, "factor" },
        { { { "factor", "abc" } },                     [] (auto& b) { return b.factor; }, 0.0, "factor not a number" },
        { { { "factor", "1e60" } },                    [] (auto& b) { return b.factor; }, 1, "factor beyond float reads as absent" },
        { { { "seqTrackMidiInputVelocity", 0.5 } },    [] (auto& b) { return b.seqTrackMidiInputVelocity; }, 0.5, "track velocity" },
        { { { "seqTranspose", "-3" } },                [] (auto& b) { return b.seqTranspose; }, -3, "transpose" },
        { { { "seqTransposeWithRootNote", "C3" } },    [] (auto& b) { return b.seqTransposeWithRootNote; }, 60, "root note name" },
        { { { "seqTransposeWithRootNote", "64" } },    [] (auto& b) { return b.seqTransposeWithRootNote; }, 64, "root note number" },
        { { { "seqIndex", 3 } },                       [] (auto& b) { return b.seqIndex; }, 3, "seqIndex" },
        { { { "seqFollowGlobalTempo", "false" } },     [] (auto& b) { return b.seqFollowGlobalTempo; }, 0, "follow tempo" },
        { { { "enabled", "false" } },                  [] (auto& b) { return b.enabled; }, 0, "enabled text" },
        { { { "enabled", false } },                    [] (auto& b) { return b.enabled; }, 0, "enabled bool" },
        { { { "noteIndex", 4 } },                      [] (auto& b) { return b.midiElementIndex; }, 4, "noteIndex" },
        { { { "noteIndex", 4 }, { "midiElementIndex", 2 } }, [] (auto& b) { return b.midiElementIndex; }, 2, "midiElementIndex wins" },
        { { { "busIndex", 1 } },                       [] (auto& b) { return b.busIndex; }, 1, "busIndex" },
        { { { "bindingIndex", "2" } },                 [] (auto& b) { return b.bindingIndex; }, 2, "bindingIndex" },
        { { { "colorIndex", 5 } },                     [] (auto& b) { return b.colorIndex; }, 5, "colorIndex" },
        { { { "stateIndex", 1 } },                     [] (auto& b) { return b.stateIndex; }, 1, "stateIndex" },
        { { { "controlIndex", 6 } },                   [] (auto& b) { return b.controlIndex; }, 6, "controlIndex" },
        { { { "effectIndex", 7 } },                    [] (auto& b) { return b.effectIndex; }, 7, "effectIndex" },
        { { { "groupIndex", 8 } },                     [] (auto& b) { return b.groupIndex; }, 8, "groupIndex" },
        { { { "modulatorIndex", 9 } },                 [] (auto& b) { return b.modulatorIndex; }, 9, "modulatorIndex" },
        { { { "groupIndex", 1.0e20 } },                [] (auto& b) { return b.groupIndex; }, std::numeric_limits<int>::max(), "huge index" },
        { { { "parameter", "amp_volume" } },           [] (auto& b) { return b.parameter; }, 4, "parameter lower case" },
        { { { "parameter", "FX_MIX " } },              [] (auto& b) { return b.parameter; }, 0, "parameter padded" },
        { { { "parameter", "OUTPUT_8_TARGET" } },      [] (auto& b) { return b.parameter; }, 292, "parameter" },
        { { { "translationReversed", "TRUE" } },       [] (auto& b) { return b.translationReversed; }, 1, "reversed" },
        { { { "translationReversed", "yes" } },        [] (auto& b) { return b.translationReversed; }, 0, "reversed other text" },
        { { { "translationReversed", true } },         [] (auto& b) { return b.translationReversed; }, 1, "reversed bool" },
        { { { "triggerOnLoad", "False" } },            [] (auto& b) { return b.triggerOnLoad; }, 0, "triggerOnLoad" },
        { { { "triggerOnLoad", "0" } },                [] (auto& b) { return b.triggerOnLoad; }, 0, "triggerOnLoad other text" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A tolerance is needed because float fields are widened to double: the lower rate limit
        // 0.001 held as a float differs from the double 0.001 by about 5e-11. The indices and the
        // largest int are exact in a double.
        EXPECT_NEAR (c.field (*read (c.attributes)), c.expected, 1.0e-6);
    }

    const auto named = read ({ { "identifier", "Pads" }, { "seqPlayerIdentifier", "player7" } });
    EXPECT_EQ (named->identifier, "Pads");
    EXPECT_EQ (named->seqPlayerIdentifier, "player7");
}

// `position` is a general index whose meaning depends on `level` and `type`. It fills one specific
// index, and only if that index was not given directly.
TEST_F (QVBindingTest, PositionFillsOnlyTheIndexTheLevelAndTypeUse)
{
    struct Case
    {
        Attributes attributes;
        std::function<int (const QVBinding&)> field;
        int expected;
        const char* what;
    };

    const auto bus = [] (const QVBinding& b) { return b.busIndex; };
    const auto effect = [] (const QVBinding& b) { return b.effectIndex; };
    const auto group = [] (const QVBinding& b) { return b.groupIndex; };
    const auto modulator = [] (const QVBinding& b) { return b.modulatorIndex; };
    const auto control = [] (const QVBinding& b) { return b.controlIndex; };

    // The bus level is decided before the type: a bus effect with position 2 sets `busIndex` to 2
    // and leaves `effectIndex` at -1, while the same type at group or instrument level sets
    // `effectIndex`. A control takes the position as `controlIndex` at both levels tried. An index
    // given as 0 counts as given, so position 2 or 4 does not replace it.
    const Case cases[] =
    {
        { { { "level", "bus" }, { "type", "effect" }, { "position", 2 } },        bus, 2, "bus" },
        { { { "level", "bus" }, { "type", "effect" }, { "position", 2 } },        effect, -1, "bus leaves effect" },
        { { { "level", "bus" }, { "busIndex", 0 }, { "position", 2 } },          bus, 0, "bus index given" },
        { { { "level", "group" }, { "type", "effect" }, { "position", 3 } },      effect, 3, "group effect" },
        { { { "level", "instrument" }, { "type", "effect" }, { "position", 3 } }, effect, 3, "instrument effect" },
        { { { "level", "group" }, { "type", "amp" }, { "position", 4 } },         group, 4, "group amp" },
        { { { "level", "instrument" }, { "type", "general" }, { "position", 4 } }, group, 4, "instrument general" },
        { { { "level", "instrument" }, { "type", "modulator" }, { "position", 5 } }, modulator, 5, "modulator" },
        { { { "level", "ui" }, { "type", "control" }, { "position", 6 } },        control, 6, "control" },
        { { { "level", "tag" }, { "type", "control" }, { "position", 6 } },       control, 6, "control at any level" },
        { { { "level", "sample" }, { "type", "amp" }, { "position", 1 } },        group, -1, "no index for sample amp" },
        { { { "level", "group" }, { "type", "amp" }, { "groupIndex", 0 }, { "position", 4 } }, group, 0, "group index given" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.field (*read (c.attributes)), c.expected);
    }
}

TEST_F (QVBindingTest, TagListsSplitTrimAndStandIn)
{
    // `tags` keeps the pieces as written; the kind lists trim them and skip empty ones.
    const auto binding = read ({ { "tags", "a, b" }, { "groupTags", "a, b,, " }, { "sampleTags", "\"x,y\", z" } });
    // The blank in " b" matters: for `tags` it is part of the name, so "b" and " b" are two
    // different tags. The same text in `groupTags` would name "b".
    EXPECT_EQ (namesOf (binding->tags), juce::StringArray ({ "a", " b" }));
    EXPECT_EQ (namesOf (binding->groupTags), juce::StringArray ({ "a", "b" }));
    // Quotes do not protect a comma in some lists, but here they do: "x,y" stays one entry, and
    // the quote characters remain part of the name.
    EXPECT_EQ (namesOf (binding->sampleTags), juce::StringArray ({ "\"x,y\"", "z" }));

    // An empty piece of `tags` names the tag with the empty name.
    EXPECT_EQ (namesOf (read ({ { "tags", "a,," } })->tags), juce::StringArray ({ "a", "", "" }));

    // `tags` stands in for the list the level and type use, when that list is empty.
    struct Case
    {
        Attributes attributes;
        // A pointer to a data member, so that a row can say which list it checks. The pointee is
        // const because the test only reads it.
        const QVBinding::TagList QVBinding::* list;
        juce::StringArray expected;
        const char* what;
    };

    // The rules are tried in order, and the level rules for group come before the type rules: a
    // group-level control fills `groupTags` and leaves `controlTags` empty. A list that was given
    // itself is kept, so "g" is not joined by "t". A list filled from `tags` takes over its
    // untrimmed entries, as in " t".
    const Case cases[] =
    {
        { { { "level", "group" }, { "tags", "t" } },                            &QVBinding::groupTags, { "t" }, "group" },
        { { { "level", "group" }, { "tags", "t" }, { "groupTags", "g" } },      &QVBinding::groupTags, { "g" }, "group list given" },
        { { { "level", "sample" }, { "tags", "t" } },                           &QVBinding::sampleTags, { "t" }, "sample" },
        { { { "level", "oscillator" }, { "tags", "t" } },                       &QVBinding::oscillatorTags, { "t" }, "oscillator" },
        { { { "level", "instrument" }, { "type", "effect" }, { "tags", "t" } }, &QVBinding::effectTags, { "t" }, "effect" },
        { { { "level", "instrument" }, { "type", "modulator" }, { "tags", "t" } }, &QVBinding::modulatorTags, { "t" }, "modulator" },
        { { { "level", "ui" }, { "type", "control" }, { "tags", " t" } },       &QVBinding::controlTags, { " t" }, "control, as written" },
        { { { "level", "group" }, { "type", "control" }, { "tags", "t" } },     &QVBinding::controlTags, {}, "group rule comes first" },
        { { { "level", "bus" }, { "type", "effect" }, { "tags", "t" } },        &QVBinding::effectTags, {}, "bus effects are by index" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto b = read (c.attributes);
        // unique_ptr has no `->*`, hence the explicit dereference. `c.list` is evaluated before
        // `.*`, so no further parentheses are needed.
        EXPECT_EQ (namesOf ((*b).*c.list), c.expected);
    }
}

TEST_F (QVBindingTest, TagListsHoldAtMost128Entries)
{
    juce::StringArray names;
    // Two names more than fit, t0 to t129. The kept entries should be t0 to t127, which makes t127
    // the last one.
    for (int i = 0; i < 130; ++i)
        names.add ("t" + juce::String (i));

    const auto text = names.joinIntoString (",");
    // The same names go into both attributes, so the second list finds the tags the first one
    // created. That is why the instrument ends with 128 tags and not 256.
    const auto binding = read ({ { "level", "group" }, { "tags", text }, { "effectTags", text } });

    EXPECT_EQ (binding->tags.count, 128);
    EXPECT_EQ (binding->effectTags.count, 128);
    EXPECT_EQ (binding->groupTags.count, 128);   // filled from `tags`
    EXPECT_EQ (namesOf (binding->effectTags)[127], "t127");
    EXPECT_EQ (instrument.tags.size(), 128);     // the 129th name is not even created
}

// A translation kind takes effect only when the attributes it needs are there. Otherwise the
// binding falls back to code 1, `translationNone`, and the output range stays at its default 0..1.
TEST_F (QVBindingTest, TranslationKindsNeedTheirAttributes)
{
    struct Case
    {
        Attributes attributes;
        int kind;
        double outputMin, outputMax;
        const char* what;
    };

    // The codes seen here are 0 for a fixed value, 1 for none, 2 for linear and 4 for a table. A
    // linear translation needs both bounds: with only the minimum 20 given, that 20 is dropped too
    // and the range reads 0..1. A table needs no further attribute. `translationType` is read when
    // `translation` is absent, but even a `translation` of "none" takes precedence over it.
    const Case cases[] =
    {
        { { { "translation", "fixed_value" }, { "translationValue", "bg.png" } },               0, 0, 1, "fixed" },
        { { { "translation", "fixed_value" } },                                                1, 0, 1, "fixed without value" },
        { { { "translation", "linear" }, { "translationOutputMin", "20" }, { "translationOutputMax", "20000" } }, 2, 20, 20000, "linear" },
        { { { "translation", "linear" }, { "translationOutputMin", "20" } },                    1, 0, 1, "linear with one bound" },
        { { { "translation", "linear" }, { "translationOutputMin", 0.1 }, { "translationOutputMax", 1 } }, 2, (double) 0.1f, 1, "bounds as 32-bit reals" },
        { { { "translationType", "linear" }, { "translationOutputMin", -1 }, { "translationOutputMax", 1 } }, 2, -1, 1, "translationType" },
        { { { "translation", "none" }, { "translationType", "table" } },                       1, 0, 1, "translation wins" },
        { { { "translation", "table" } },                                                      4, 0, 1, "table" },
        { { { "translation", "Linear" }, { "translationOutputMin", 2 }, { "translationOutputMax", 3 } }, 1, 0, 1, "case-sensitive" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto b = read (c.attributes);
        EXPECT_EQ (b->translationKind, c.kind);
        // Compared exactly, with no tolerance. The bounds pass through a float, so 0.1 comes back
        // as about 0.1000000015, and the row expects `(double) 0.1f` for that reason.
        EXPECT_EQ (b->translationOutputMin, c.outputMin);
        EXPECT_EQ (b->translationOutputMax, c.outputMax);
        // Only a fixed-value binding (kind 0) holds a value; for the other kinds
        // `translationValue` must stay void.
        EXPECT_EQ (b->translationValue.isVoid(), c.kind != 0);
    }

    // The fixed value keeps the type it is stored with.
    EXPECT_TRUE (read ({ { "translation", "fixed_value" }, { "translationValue", 3 } })->translationValue.isInt());
    EXPECT_EQ (read ({ { "translation", "fixed_value" }, { "translationValue", "bg.png" } })->translationValue.toString(), "bg.png");
}

// The text is split into rows at semicolons and into x and y at the comma. Points may be added at
// either end so that the table covers 0 to 1.
TEST_F (QVBindingTest, TranslationTablesAreReadRowByRow)
{
    struct Case
    {
        const char* text;
        std::vector<Point> points;
        bool logsFirstIndex;
    };

    // If row 0 has an x other than 0, the point 0,0 is put in front and an error is logged, as for
    // "0.2,0;1,1". If the last row has an x below 1, the point 1,1 is appended: "0,0;0.5,1" gets a
    // third point, "0,0;2,3" does not. A trailing semicolon makes the last row an empty one, and
    // then nothing is appended. Skipping a malformed row does not move these checks to its
    // neighbour, so "bad;0.5,1" logs nothing. Text with a single row gives no points.
    const Case cases[] =
    {
        { "0,0;1,1",            { { 0, 0 }, { 1, 1 } },                       false },
        { "0.2,0;1,1",          { { 0, 0 }, { 0.2f, 0 }, { 1, 1 } },          true },
        { "0,0;0.5,1",          { { 0, 0 }, { 0.5f, 1 }, { 1, 1 } },          false },
        { "0,0;2,3",            { { 0, 0 }, { 2, 3 } },                       false },
        { "0,1;1,0;0.5,0.5",    { { 0, 1 }, { 1, 0 }, { 0.5f, 0.5f }, { 1, 1 } }, false },   // kept in text order
        { "0,0;bad;0.5,1,2;1,2", { { 0, 0 }, { 1, 2 } },                      false },   // malformed rows skipped
        { "0,0;0.5,1;",         { { 0, 0 }, { 0.5f, 1 } },                    false },   // an empty last row is a row
        { "bad;0.5,1",          { { 0.5f, 1 }, { 1, 1 } },                    false },   // only row 0 is checked
        { "0.5",                {},                                            false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Created inside the loop and before read(), because the error is logged while the element
        // is being read, and a message from one case must not count for the next.
        qvtest::FreshLogger logger (QVLogger::info);

        const auto binding = read ({ { "translation", "table" }, { "translationTable", c.text } });
        EXPECT_EQ (pointsOf (*binding), c.points);
        EXPECT_EQ (logger.messages().contains ("ERROR: The first index in a translation table must be at 0."), c.logsFirstIndex);
    }

    // Without a `translationTable` attribute the table is the straight line from 0,0 to 1,1.
    EXPECT_EQ (pointsOf (*read ({ { "translation", "table" } })), (std::vector<Point> { { 0, 0 }, { 1, 1 } }));
    EXPECT_TRUE (read ({ { "translationTable", "0,0;1,1" } })->translationPoints.isEmpty());   // only for kind table
}

//==============================================================================
TEST_F (QVBindingTest, TranslateValueByKind)
{
    struct Case
    {
        Attributes attributes;
        double value, min, max;
        double expected;
        const char* what;
    };

    // The shared linear attributes map the input range to 20..20000, a span of 19980. At 0.5 that
    // gives 20 + 0.5 * 19980 = 10010.
    const Attributes linear { { "translation", "linear" }, { "translationOutputMin", 20 }, { "translationOutputMax", 20000 } };
    // Takes the first list by value, so `linear` itself is unchanged and can be extended in
    // several rows.
    const auto with = [] (Attributes attributes, const Attributes& more)
    {
        attributes.insert (attributes.end(), more.begin(), more.end());
        return attributes;
    };

    // The order of steps shows in the numbers: factor and reversal act on the input, then the
    // linear range or the table is applied. Factor 2 at 0.25 gives 0.5 and so 10010; reversal at
    // 0.25 gives 0.75 and so 15005. Linear extrapolates, but a table holds its end values. With
    // factor 1, a value outside the table's x range is first rescaled by the input range: 64 in
    // 0..127 becomes 64/127, while 0.5 already lies inside and is used directly. With factor 2, 3
    // becomes 6 and takes the last y, 10, without rescaling.
    const Case cases[] =
    {
        { {},                                                     0.3, 0, 1, 0.3, "none" },
        { { { "factor", 2 } },                                    0.3, 0, 1, 0.6, "none with factor" },
        { { { "translationReversed", "true" } },                  0.25, 0, 1, 0.75, "none reversed" },
        { { { "translationReversed", "true" } },                  30, 0, 127, 97, "none reversed in range" },
        { linear,                                                 0.5, 0, 1, 10010, "linear" },
        { with (linear, { { "translationReversed", "true" } }),   0.25, 0, 1, 15005, "linear reversed gives the mirrored value" },
        { linear,                                                 2, 0, 1, 39980, "linear is not clamped" },
        { linear,                                                 64, 0, 127, 20 + 64.0 / 127.0 * 19980, "linear over a MIDI range" },
        { linear,                                                 5, 3, 3, 20, "linear over an empty range" },
        { with (linear, { { "factor", 2 } }),                    0.25, 0, 1, 10010, "factor before linear" },
        { { { "translation", "linear" }, { "translationOutputMin", 0 } }, 0.4, 0, 1, 0.4, "incomplete linear is none" },

        { { { "translation", "table" } },                         0.25, 0, 1, 0.25, "default table" },
        { { { "translation", "table" }, { "translationTable", "0,0;0.5,1" } }, 0.75, 0, 1, 1, "beyond the given points" },
        { { { "translation", "table" }, { "translationTable", "0,0;0.5,1" } }, 0.25, 0, 1, 0.5, "inside a segment" },
        { { { "translation", "table" }, { "translationTable", "0,0;1,1" } }, 64, 0, 127, 64.0 / 127.0, "outside the table: rescaled" },
        { { { "translation", "table" }, { "translationTable", "0,0;1,1" } }, 0.5, 0, 127, 0.5, "inside the table: as it stands" },
        { { { "translation", "table" }, { "translationTable", "0,0;1,10" }, { "factor", 2 } }, 3, 0, 127, 10, "scaled: never rescaled" },
        { { { "translation", "table" }, { "translationTable", "0,5;1,10" }, { "factor", 2 } }, -1, 0, 1, 5, "below the first point" },
        { { { "translation", "table" }, { "translationTable", "0,0;1,1" } }, 1, 0, 1, 1, "last point included" },
        { { { "translation", "table" }, { "translationTable", "0,0;0.5,4;1,2" } }, 0.5, 0, 1, 4, "a point starts its segment" },
        { { { "translation", "table" }, { "translationTable", "0,0;1,3;1,7" } }, 1, 0, 1, 3, "zero-width last segment: earliest largest x" },
        { { { "translation", "table" }, { "translationTable", "0,0;1,1" }, { "translationReversed", "true" } }, 0.2, 0, 1, 0.8, "reversed before the table" },
        { { { "translation", "table" }, { "translationTable", "0,0;1,1" } }, 64, 0, 0, 1, "no rescaling over an empty range" },
        { { { "translation", "table" }, { "translationTable", "0,0,0" } }, 0.3, 0, 1, 0.3, "too few points: as none" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = read (c.attributes)->translateValue (c.value, c.min, c.max);
        // The result is a juce::var, so its type is checked before the number is taken from it. An
        // ASSERT leaves the test body, which means a failure here also skips the remaining rows.
        ASSERT_TRUE (result.isDouble());
        EXPECT_NEAR (static_cast<double> (result), c.expected, 1.0e-4);
    }
}

// Two properties of the output: a fixed value passes through with its stored type whatever the
// input, and the other kinds give a finite number even for an input that is NaN or infinite.
TEST_F (QVBindingTest, FixedValuesComeBackAsStoredAndNothingNonFiniteComesOut)
{
    const auto fixed = read ({ { "translation", "fixed_value" }, { "translationValue", "bg.png" } });
    EXPECT_EQ (fixed->translateValue (0.7, 0, 1).toString(), "bg.png");
    EXPECT_TRUE (fixed->translateValue (0.7, 0, 1).isString());

    const auto number = read ({ { "translation", "fixed_value" }, { "translationValue", 5 } });
    EXPECT_TRUE (number->translateValue (0.7, 0, 1).isInt());
    // A fixed value does not move with the input, so its distance from the neutral position is 0.
    // translateValue returns the stored 5 for the same input.
    EXPECT_EQ (static_cast<double> (number->translateRelativeToNeutral (0.7)), 0.0);

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // `Attributes` is written out for the elements because `auto` cannot deduce a list type from
    // bare nested braces.
    for (const auto& attributes : { Attributes {},
                                    Attributes { { "translation", "linear" }, { "translationOutputMin", 3 }, { "translationOutputMax", 4 } },
                                    Attributes { { "translation", "table" } } })
    {
        const auto binding = read (attributes);

        for (const auto value : { nan, inf, -inf })
        {
            SCOPED_TRACE (juce::String (value) + " kind " + juce::String (binding->translationKind));
            EXPECT_TRUE (std::isfinite (static_cast<double> (binding->translateValue (value, 0, 1))));
            EXPECT_TRUE (std::isfinite (static_cast<double> (binding->translateRelativeToNeutral (value))));
        }

        // The input range is tiny but not empty, so a check for equal limits would not catch it.
        // Dividing 1 by 1.0e-320 overflows a double to infinity, and that must not reach the
        // result.
        EXPECT_TRUE (std::isfinite (static_cast<double> (binding->translateValue (1, 0, 1.0e-320))));
    }
}

// The relative result is how far the translated value lies from the translated neutral value.
// Neutral is 0 when the input range contains it, and otherwise the range's minimum.
TEST_F (QVBindingTest, TranslateRelativeToNeutral)
{
    struct Case
    {
        Attributes attributes;
        double inputMin, inputMax, value, expected;
        const char* what;
    };

    const Attributes percent { { "translation", "linear" }, { "translationOutputMin", 0 }, { "translationOutputMax", 100 } };

    // In the range -1..1 the neutral 0 translates to 50 percent, so the top gives 100 - 50 = 50
    // and the bottom 0 - 50 = -50. In 20..100 the neutral is 20, which translates to 0, so 60
    // gives 50. With factor 3 over 2..4, the value 3 gives 9 - 6 = 3.
    const Case cases[] =
    {
        { percent, -1, 1, 1, 50, "bipolar top" },
        { percent, -1, 1, 0, 0, "bipolar neutral" },
        { percent, -1, 1, -1, -50, "bipolar bottom" },
        { percent, 20, 100, 20, 0, "neutral is the minimum when 0 is outside" },
        { percent, 20, 100, 60, 50, "above the minimum" },
        { percent, -10, -5, -10, 0, "negative range: neutral is its minimum" },
        { percent, -10, -5, -5, 100, "negative range top" },
        { {}, 0, 1, 0.4, 0.4, "none" },
        { { { "factor", 3 } }, 2, 4, 3, 3, "none, neutral at min" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto binding = read (c.attributes);
        // The input range is not read from the element; the code that owns the binding sets it on
        // the object. Here it has to be set before translating, as it decides the neutral value as
        // well as the scaling.
        binding->inputMin = c.inputMin;
        binding->inputMax = c.inputMax;

        const auto result = binding->translateRelativeToNeutral (c.value);
        ASSERT_TRUE (result.isDouble());
        EXPECT_NEAR (static_cast<double> (result), c.expected, 1.0e-9);
    }
}

//==============================================================================
TEST_F (QVBindingTest, ChangesReReadTheWholeElement)
{
    // `element` and the tree inside the binding are handles to the same node, so a property set
    // through `element` below reaches the binding as a change of its own element.
    auto element = bindingElement ({ { "level", "group" }, { "tags", "a,b" }, { "translation", "table" },
                                     { "translationTable", "0,0;0.5,1;1,0" } });
    QVBinding binding (instrument);
    binding.setValueTree (element);
    binding.inputMin = -1.0;   // the owner's range survives re-reading

    ASSERT_EQ (binding.groupTags.count, 2);
    ASSERT_EQ (binding.translationPoints.size(), 3);

    // `groupTags` was filled from `tags` and has no attribute of its own. It can follow this
    // change only if the whole element is read again and the derived lists are emptied first;
    // otherwise the old a and b would remain.
    element.setProperty (QVIdentifiers::tags, "c", nullptr);
    EXPECT_EQ (namesOf (binding.tags), juce::StringArray ({ "c" }));
    EXPECT_EQ (namesOf (binding.groupTags), juce::StringArray ({ "c" }));

    element.setProperty (QVIdentifiers::translationTable, "0,1;1,0", nullptr);
    EXPECT_EQ (pointsOf (binding), (std::vector<Point> { { 0, 1 }, { 1, 0 } }));

    // The `translationTable` text is still in the element, but the points must go, because they
    // belong to the table kind only.
    element.setProperty (QVIdentifiers::translation, "none", nullptr);
    EXPECT_EQ (binding.translationKind, QVBinding::translationNone);
    EXPECT_TRUE (binding.translationPoints.isEmpty());
    EXPECT_EQ (binding.inputMin, -1.0);

    // A change of another element, even an equal copy, is not this binding's.
    auto copy = element.createCopy();
    // createCopy makes a separate node with the same properties. The change lands on that node, so
    // the binding must keep `enabled` as it was.
    copy.setProperty (QVIdentifiers::enabled, false, nullptr);
    EXPECT_TRUE (binding.enabled);

    // A new element replaces the old one, which is no longer heard.
    auto other = bindingElement ({ { "parameter", "FX_MIX" } });
    binding.setValueTree (other);
    EXPECT_EQ (binding.parameter, 33);
    // The old element changes after the switch. If the binding were still listening to it, or read
    // from it, the parameter would not stay at 33.
    element.setProperty (QVIdentifiers::parameter, "AMP_VOLUME", nullptr);
    EXPECT_EQ (binding.parameter, 33);
    other.setProperty (QVIdentifiers::parameter, "LEVEL", nullptr);
    EXPECT_EQ (binding.parameter, 59);
}

// Copying a binding gives a frozen snapshot: it has the fields of that moment and its own table,
// and later changes of the element do not alter it.
TEST_F (QVBindingTest, SnapshotsCopyEverythingAndDoNotListen)
{
    auto element = bindingElement ({ { "level", "instrument" }, { "type", "effect" }, { "effectIndex", 2 },
                                     { "parameter", "FX_MIX" }, { "effectTags", "fx" }, { "factor", 0.5 },
                                     { "translation", "table" }, { "translationTable", "0,0;0.5,1" },
                                     { "seqLoopMode", "reverse" }, { "identifier", "Pads" } });
    QVBinding original (instrument);
    original.setValueTree (element);
    // Set to values other than the default 0 and 1 where possible, so that a copy which fell back
    // to the default minimum would show.
    original.inputMin = -1.0;
    original.inputMax = 1.0;

    const QVBinding snapshot (original);
    EXPECT_EQ (snapshot.instrument, &instrument);
    // ValueTree equality means the same node, not equal contents. The snapshot shares the live
    // element, so after a change its `tree` shows the new attributes while its fields keep the old
    // ones.
    EXPECT_EQ (snapshot.tree, element);
    EXPECT_EQ (snapshot.level, 3);
    EXPECT_EQ (snapshot.type, 5);
    EXPECT_EQ (snapshot.effectIndex, 2);
    EXPECT_EQ (snapshot.parameter, 33);
    EXPECT_EQ (snapshot.factor, 0.5f);
    EXPECT_EQ (snapshot.seqLoopMode, 2);
    EXPECT_EQ (snapshot.identifier, "Pads");
    // The element has no player key, so this one was made up when the original read it. The
    // snapshot has to take over that very key; making up its own would give the two different
    // identifiers.
    EXPECT_EQ (snapshot.seqPlayerIdentifier, original.seqPlayerIdentifier);
    EXPECT_EQ (namesOf (snapshot.effectTags), juce::StringArray ({ "fx" }));
    EXPECT_EQ (snapshot.inputMin, -1.0);
    EXPECT_EQ (snapshot.inputMax, 1.0);
    // The table text has two rows, and both bindings hold three points, including the appended
    // 1,1.
    EXPECT_EQ (pointsOf (snapshot), pointsOf (original));

    // The element changes; only the original follows.
    element.setProperty (QVIdentifiers::parameter, "FX_MOD_RATE", nullptr);
    element.setProperty (QVIdentifiers::translationTable, "0,1;1,0", nullptr);
    EXPECT_EQ (original.parameter, 35);
    EXPECT_EQ (snapshot.parameter, 33);
    EXPECT_EQ (pointsOf (snapshot), (std::vector<Point> { { 0, 0 }, { 0.5f, 1 }, { 1, 1 } }));
    EXPECT_NEAR (static_cast<double> (snapshot.translateValue (0.5, 0, 1)), 0.5, 1.0e-9);   // factor 0.5, then the old table

    // A snapshot outliving its original is still whole.
    auto copy = std::make_unique<QVBinding> (original);
    {
        // Goes out of scope at the end of the block, so `copy` must own its points and not refer
        // to those of `temporary`. The expected values come from the changed element: parameter
        // code 35 and a table of two points.
        QVBinding temporary (instrument);
        temporary.setValueTree (element);
        copy = std::make_unique<QVBinding> (temporary);
    }
    EXPECT_EQ (copy->parameter, 35);
    EXPECT_EQ (copy->translationPoints.size(), 2);
}

TEST_F (QVBindingTest, ParameterCodesComeFromTheSharedTable)
{
    // Unlike the code words, parameter names match in either case. Blanks are not trimmed, so a
    // trailing space makes the name unknown, and unknown or empty names give 0.
    EXPECT_EQ (QVBinding::getParameterCode ("fx_mix"), 33);
    EXPECT_EQ (QVBinding::getParameterCode ("Fx_Mix"), 33);
    EXPECT_EQ (QVBinding::getParameterCode ("FX_MIX "), 0);
    EXPECT_EQ (QVBinding::getParameterCode (""), 0);
    EXPECT_EQ (QVBinding::getParameterTable().size(), 353u);
    // The addresses are compared, not the contents: both functions must return the same table
    // object, so that names and codes cannot drift apart between two copies.
    EXPECT_EQ (&QVBinding::getParameterTable(), &QVBindingParameterTable::getParameterTable());
}

TEST_F (QVBindingTest, SnapshotsTakenDuringReReadsAreWhole)
{
    // One thread keeps switching the translation; snapshots taken meanwhile on another
    // must show a table binding with its points, or a plain one without.
    auto element = bindingElement ({ { "translation", "table" }, { "translationTable", "0,0;0.5,1" } });
    // Declared before the thread, which captures it by reference. It has to outlive the reader,
    // and the join at the end makes sure of that.
    QVBinding binding (instrument);
    binding.setValueTree (element);

    std::atomic<bool> done { false };
    // Mismatches are counted in the reader and checked once on the main thread, after the loop.
    std::atomic<int> torn { 0 };

    std::thread reader ([&]
    {
        while (! done)
        {
            // The copy constructor runs here while the main thread may be re-reading the same
            // binding. It has to take the kind and the points from the same reading.
            const QVBinding snapshot (binding);
            // The two rows become three points through the appended 1,1, and a plain binding has
            // none. Three points together with kind none, or kind table with another number of
            // points, therefore means the copy mixed two readings.
            const auto isTable = snapshot.translationKind == QVBinding::translationTable;

            if (isTable != (snapshot.translationPoints.size() == 3))
                ++torn;
        }
    });

    // The value alternates, beginning with "none" against the initial "table", because ValueTree
    // reports a property change only when the value really differs. Each of the 2000 steps thus
    // causes a re-read.
    for (int i = 0; i < 2000; ++i)
        element.setProperty (QVIdentifiers::translation, i % 2 == 0 ? "none" : "table", nullptr);

    // The flag must be set before join(), or the reader would loop forever. The join must come
    // before the count is checked and before the locals go away, since destroying a thread that is
    // still joinable ends the program.
    done = true;
    reader.join();

    EXPECT_EQ (torn.load(), 0);
}
