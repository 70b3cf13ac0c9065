/*
 * Loads small presets through the loading fixture and checks how the controls in the UI's first
 * tab are tied to the processor's host parameters. Each test builds XML, opens it with loadUi and
 * then compares parameter names, ranges and values with the preset tree. Indices 0 and 1 are the
 * main volume and tuning, so the controls of the first tab start at index 2 and end at 33. The
 * last test changes values from both sides, so there the order of the steps matters.
 */
#include "loading/QVPresetLoadingTestHelpers.h"
#include "QVMessagePump.h"

using qvtest::PresetLoadingFixture;

namespace
{
    // Attributes are pasted into each element unchanged, so every knob of one call is identical;
    // the default gives bare knobs.
    juce::String knobs (int count, const juce::String& attributes = {})
    {
        juce::String xml;

        for (int i = 0; i < count; ++i)
            xml << "<labeled-knob " << attributes << "/>";

        return xml;
    }
}

class QVHostParameterBindingTest : public PresetLoadingFixture
{
protected:
    // The text in more follows the first tab, so it can add a second one. The ASSERT macros return
    // from this helper only; the calling test carries on after a failure. The globalTuning of 1.5
    // is what the first test later reads back from parameter 1.
    void loadUi (const juce::String& firstTab, const juce::String& more = {})
    {
        const auto text = "<Quorvantelisk><groups globalTuning=\"1.5\"/><ui><tab>" + firstTab + "</tab>" + more
                        + "</ui></Quorvantelisk>";
        ASSERT_TRUE (open (writePreset ("ui.qvpreset", text)).loaded);
        ASSERT_TRUE (waitForLoad());
    }

    juce::String nameOf (int index) const   { return processor->getHostParameter (index)->getDisplayName(); }
    QVAudioParameterFloat& parameter (int index) const  { return *processor->getHostParameter (index); }

    // A ValueTree refers to shared data, so a child fetched once shows later writes by the
    // processor without being fetched again.
    juce::ValueTree firstTabChild (int index) const
    {
        return processor->getPresetTree().getChildWithName (QVIdentifiers::ui).getChild (0).getChild (index);
    }
};

TEST_F (QVHostParameterBindingTest, NamesFollowTheControlsOfTheFirstTab)
{
    struct Case
    {
        const char* name;
        juce::String firstTab;
        juce::StringArray expectedNames;   // parameters 2 onwards; the rest must be empty
    };

    // A pad takes two parameters in a row, a knob one. With 31 knobs filling 2 to 32, only 33 is
    // left: the pad is passed over and the knob after it gets 33. An unlabelled knob is numbered
    // by index plus one, so index 2 reads "Parameter 3". A label that is present but empty still
    // beats parameterName.
    const Case cases[] {
        { "Unlabelled knobs", knobs (3), { "Parameter 3", "Parameter 4", "Parameter 5" } },
        { "Label wins", "<control label=\"Cutoff\" parameterName=\"cut\"/><labeledKnob parameterName=\"Res\"/>"
                        "<labeled-knob label=\"\" parameterName=\"Hidden\"/>", { "Cutoff", "Res", "" } },
        { "Labelled pad", "<xyPad label=\"Filter\"/>", { "Filter X", "Filter Y" } },
        { "Unlabelled pad", "<xyPad/><labeled-knob/>", { "Parameter 1 X", "Parameter 1 Y", "Parameter 5" } },
        { "Pad without room", knobs (31, "label=\"k\"") + "<xyPad label=\"Pad\"/><labeled-knob label=\"last\"/>", {} },
        { "Too many knobs", knobs (40, "parameterName=\"n\""), {} },
        { "Other elements", "<button/><label/><menu/>", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same processor is reused, so each case also shows that names from the previous one
        // are replaced. The second tab's labelled knobs must not appear anywhere.
        loadUi (c.firstTab, "<tab>" + knobs (2, "label=\"second tab\"") + "</tab>");

        EXPECT_EQ (nameOf (0), "Main Volume");
        EXPECT_EQ (nameOf (1), "Main Tuning");

        for (int i = 0; i < c.expectedNames.size(); ++i)
            EXPECT_EQ (nameOf (2 + i), c.expectedNames[i]) << i;

        for (int i = 2 + c.expectedNames.size(); i < 34; ++i)
        {
            const auto name = nameOf (i);

            // These two cases list no expected names, so all 32 control parameters are checked
            // here. They are picked by their name text, which must match the table above.
            if (juce::String (c.name) == "Pad without room")
                EXPECT_EQ (name, i == 33 ? "last" : "k") << i;
            else if (juce::String (c.name) == "Too many knobs")
                EXPECT_EQ (name, "n") << i;
            else
                EXPECT_EQ (name, "") << i;
        }
    }

    // Unused parameters: 0 to 1 at 0, not followed into the tree.
    loadUi (knobs (1));
    // Two main parameters plus the single knob.
    EXPECT_EQ (processor->hostParameterBindings.size(), 3);
    EXPECT_EQ (parameter (20).range.start, 0.0f);
    EXPECT_EQ (parameter (20).range.end, 1.0f);
    EXPECT_EQ (parameter (20).get(), 0.0f);

    // The main parameters: Main Volume 0 to 4 at the user volume, Main Tuning at globalTuning.
    EXPECT_EQ (parameter (0).range.end, 4.0f);
    EXPECT_FLOAT_EQ (parameter (0).get(), 1.0f);
    EXPECT_FLOAT_EQ (parameter (1).get(), 1.5f);
    EXPECT_EQ (parameter (1).range.start, -36.0f);
}

TEST_F (QVHostParameterBindingTest, RangesFollowTheValueType)
{
    struct Case
    {
        const char* attributes;
        float start, end, interval;
    };

    // The musical_time row shows its own limits winning over the given 3 and 9, while an unknown
    // type keeps its limits but has no step. The last row falls back to 0 to 1 yet keeps the
    // integer step of 1.
    const Case cases[] {
        { "valueType=\"musical_time\" minValue=\"3\" maxValue=\"9\"", 0.0f, 24.0f, 1.0f },
        { "valueType=\"multi_state\"", 0.0f, 1000.0f, 1.0f },
        { "valueType=\"float\" minValue=\"-1\" maxValue=\"1\"", -1.0f, 1.0f, 0.0f },
        { "valueType=\"integer\" minValue=\"2\" maxValue=\"12\"", 2.0f, 12.0f, 1.0f },
        { "type=\"integer\" maxValue=\"5\"", 0.0f, 5.0f, 1.0f },
        { "", 0.0f, 1.0f, 0.0f },
        { "valueType=\"weird\" minValue=\"4\" maxValue=\"8\"", 4.0f, 8.0f, 0.0f },
        // A range that does not rise gives the host 0 to 1 instead of a division by zero.
        { "minValue=\"5\" maxValue=\"5\"", 0.0f, 1.0f, 0.0f },
        { "valueType=\"integer\" minValue=\"9\" maxValue=\"-3\"", 0.0f, 1.0f, 1.0f },
    };

    juce::String tab;

    for (const auto& c : cases)
        tab << "<labeled-knob " << c.attributes << "/>";

    // All rows load as one tab, so row i belongs to parameter 2 + i.
    loadUi (tab);

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& range = parameter (2 + i).range;
        EXPECT_EQ (range.start, cases[i].start) << cases[i].attributes;
        EXPECT_EQ (range.end, cases[i].end) << cases[i].attributes;
        EXPECT_EQ (range.interval, cases[i].interval) << cases[i].attributes;
        // getValue() is the normalised value; a range of zero width would show up here as NaN.
        EXPECT_TRUE (std::isfinite (static_cast<juce::AudioProcessorParameter&> (parameter (2 + i)).getValue())) << cases[i].attributes;
    }
}

TEST_F (QVHostParameterBindingTest, ControlAndParameterFollowEachOtherWithIntegerRounding)
{
    // Steps sits at index 2, the 30 fillers at 3 to 32 and Last at 33, so both ends of the control
    // parameters are exercised.
    loadUi ("<labeled-knob label=\"Steps\" valueType=\"integer\" minValue=\"0\" maxValue=\"10\" value=\"1\"/>"
            + knobs (30) + "<labeled-knob label=\"Last\" value=\"0.25\"/>");

    auto steps = firstTabChild (0);
    auto last = firstTabChild (31);
    ASSERT_EQ (nameOf (33), "Last");

    // A control change reaches the host, snapped; the write-back rounds the control too.
    steps.setProperty (QVIdentifiers::value, 2.7, nullptr);
    EXPECT_FLOAT_EQ (parameter (2).get(), 3.0f);
    EXPECT_DOUBLE_EQ ((double) steps[QVIdentifiers::value], 3.0);

    // Host automation on the message thread reaches the control at once ...
    parameter (33).setValueNotifyingHost (0.75f);
    // The knob's range is 0 to 1, so the normalised and the real value are the same number.
    EXPECT_DOUBLE_EQ ((double) last[QVIdentifiers::value], 0.75);

    // ... and from another thread only when the message thread's drain runs.
    std::thread hostThread ([this] { parameter (33).setValueNotifyingHost (0.5f); });
    // Joining first proves the parameter was already set when the tree is read; the old 0.75
    // remains because no messages have been dispatched since.
    hostThread.join();
    EXPECT_DOUBLE_EQ ((double) last[QVIdentifiers::value], 0.75);
    qvtest::pumpUntil ([&last] { return (double) last[QVIdentifiers::value] == 0.5; });
    EXPECT_DOUBLE_EQ ((double) last[QVIdentifiers::value], 0.5);

    // Main Tuning writes globalTuning; the user volume follows Main Volume.
    parameter (1).setValueNotifyingHost (parameter (1).range.convertTo0to1 (-12.0f));
    // setValueNotifyingHost takes 0 to 1, hence the conversion of -12 through the parameter's own
    // range.
    EXPECT_DOUBLE_EQ ((double) processor->getPresetTree().getChildWithName (QVIdentifiers::groups)[QVIdentifiers::globalTuning], -12.0);
    parameter (0).setValueNotifyingHost (parameter (0).range.convertTo0to1 (2.0f));
    EXPECT_NEAR ((double) processor->getUserSettingsTree()[QVIdentifiers::_userVolume], 2.0, 1e-6);

    // An unload forgets the bindings: the tree no longer follows.
    fileManager.unloadCurrentPreset (true, true);
    // With no bindings left, the parameter change below has no control to write to.
    EXPECT_TRUE (processor->hostParameterBindings.isEmpty());
    parameter (2).setValueNotifyingHost (0.9f);
}
