/*
 * Checks the inspector's building blocks on their own: the stacking of titled sections, the commit
 * rules of a text row, the mixed state of a numeric input, and the lookup of a value through zone,
 * group and all groups. The tests use plain components and value trees they build themselves,
 * without a processor or a whole panel.
 */
#include "editor/inspector/QVInspectorTextRow.h"
#include "editor/inspector/QVPanelSections.h"
#include "editor/inspector/QVValueInheritance.h"

#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVNumericInput.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

TEST (PanelSections, HeadersAndRowsStackWithTheirGaps)
{
    juce::Component a, b, c, d;
    std::vector<QVSectionHeader> headers { { { 1, 1, 1, 1 }, "stale" } };

    // The result is a bottom edge in the area's coordinates, not a height: top 40 plus a margin of
    // 8 gives 48. The list of headers is replaced, so the stale entry goes even with nothing to
    // lay out.
    EXPECT_EQ (layoutSections (headers, {}, { 0, 40, 300, 500 }), 48);
    EXPECT_TRUE (headers.empty());

    const std::vector<QVPanelSection> sections {
        { "Amp", { { &a, 28 }, { &b, 28 }, { &c, 28 } } },
        { "Empty", {} },
        { "Glide", { { nullptr, 40 }, { &d, 28 } } },
    };

    // A section with rows takes an 8 gap and a 26 header. Amp ends at 8 + 26 + 3 * 28 = 118, so
    // Glide starts at 126 and ends, with the closing margin, at 228. The section without rows gets
    // neither header nor gap.
    EXPECT_EQ (layoutSections (headers, sections, { 0, 0, 300, 500 }), 126 + 34 + 68);
    ASSERT_EQ (headers.size(), 2u);
    EXPECT_EQ (headers[0].bounds, juce::Rectangle<int> (12, 8, 276, 26));
    EXPECT_EQ (headers[0].title, "Amp");
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (12, 34, 276, 28));
    EXPECT_EQ (b.getY(), 62);
    EXPECT_EQ (c.getY(), 90);
    EXPECT_EQ (headers[1].bounds.getY(), 126);
    EXPECT_EQ (d.getY(), 126 + 26 + 40) << "a row without a component still takes its height";

    // A narrow area gives no negative width.
    layoutSections (headers, sections, { 0, 0, 10, 500 });
    EXPECT_EQ (a.getWidth(), 0);
}

TEST (InspectorTextRow, FieldTakesHalfTheRowUpTo132AndCommitsOnlyChanges)
{
    // The field is half the row wide, capped at 132 and flush right; its height is capped at 24
    // and centred. For 300 x 28, half would be 150, so 132 applies, with x = 300 - 132 and y = (28
    // - 24) / 2.
    const std::tuple<int, int, juce::Rectangle<int>> cases[] {
        { 300, 28, { 168, 2, 132, 24 } },
        { 100, 28, { 50, 2, 50, 24 } },
        { 100, 20, { 50, 0, 50, 20 } },
    };

    for (const auto& [w, h, field] : cases)
    {
        QVInspectorTextRow row ("Tags");
        row.setSize (w, h);
        EXPECT_EQ (row.getEditor().getBounds(), field) << w << " x " << h;
    }

    QVInspectorTextRow row ("Tags");
    juce::StringArray commits;
    row.onCommit = [&commits] (const juce::String& text) { commits.add (text); };
    row.setLastValue ("drums");

    row.getEditor().setText ("  drums ", false);
    row.getEditor().onReturnKey();
    row.getEditor().setText (" kit ", false);
    row.getEditor().onReturnKey();
    EXPECT_EQ (commits, juce::StringArray ({ "kit" }));

    row.getEditor().setText ("typed", false);
    row.getEditor().onEscapeKey();
    // Escape returns to the text given to setLastValue. Committing "kit" did not replace it, so
    // the owner has to pass an accepted value back in.
    EXPECT_EQ (row.getEditor().getText(), "drums");
    EXPECT_EQ (commits.size(), 1);
}

TEST (NumericInputMixed, SecondCallWithTheSameFlagChangesNothing)
{
    QVNumericInput input;
    input.setDisplayStyle (QVNumericInput::inspector);
    input.setTextValueSuffix (" s");
    input.getSlider().setValue (0.5, juce::dontSendNotification);

    input.setMixed (true);
    EXPECT_TRUE (input.getMixed());
    EXPECT_EQ (input.getSlider().getTextValueSuffix(), "");
    // A marker set directly on the slider: entering the mixed state a second time would blank it
    // again.
    input.getSlider().setTextValueSuffix (" probe");
    input.setMixed (true);
    EXPECT_EQ (input.getSlider().getTextValueSuffix(), " probe") << "the repeated call must not touch the suffix";

    input.setMixed (false);
    EXPECT_EQ (input.getSlider().getTextValueSuffix(), " s");
}

TEST (ValueInheritance, WalksFromTheElementUpToGroupsOnly)
{
    juce::ValueTree preset ("Quorvantelisk"), groups (id::groups), group (id::group), zone (id::sample);
    preset.appendChild (groups, nullptr);
    groups.appendChild (group, nullptr);
    group.appendChild (zone, nullptr);
    preset.setProperty (id::attack, 9.0, nullptr);

    // The source counts steps up from the zone: 0 own, 1 group, 2 all groups, 3 nobody. The revert
    // texts name what would apply without the element's own value, so a zone holding 5.0 still
    // answers with its group.
    struct Case { const char* what; juce::ValueTree holder; juce::var value; int source; const char* revertOnZone; const char* revertOnGroup; };
    const Case cases[] {
        { "nobody", {}, 3.0, 3, "Use default value", "Use default value" },
        { "all groups", groups, 2.0, 2, "Use all-groups value", "Use all-groups value" },
        { "group", group, 4.0, 1, "Use group value", "Use all-groups value" },
        { "zone", zone, 5.0, 0, "Use group value", "Use all-groups value" },
    };

    // Values stay set between cases. The order runs from the outermost holder inwards, so each new
    // value hides the ones before it.
    for (const auto& c : cases)
    {
        if (c.holder.isValid())
            juce::ValueTree (c.holder).setProperty (id::release, c.value, nullptr);

        bool inherited = false;
        EXPECT_EQ (getInheritedValue (zone, id::release, 3.0), c.value) << c.what;
        EXPECT_EQ (getInheritedValueAndFlag (inherited, zone, id::release, 3.0), c.value) << c.what;
        EXPECT_EQ (inherited, c.holder != zone) << c.what;
        EXPECT_EQ (getValueSource (zone, id::release), c.source) << c.what;
        EXPECT_EQ (describeInheritedValueSource (zone, id::release), c.revertOnZone) << c.what;
        EXPECT_EQ (describeInheritedValueSource (group, id::release), c.revertOnGroup) << c.what;
    }

    EXPECT_EQ (describeInheritedValueSource (groups, id::release), "Use default value");
    EXPECT_EQ (getInheritedValue (zone, id::attack, 0.25), juce::var (0.25)) << "the preset's root never supplies a value";
    EXPECT_EQ (getValueSource (zone, id::attack), 3);
}
