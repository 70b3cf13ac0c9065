#include "editor/QVSampleEditor.h"
#include "model/QVInstrument.h"
#include "ui/performance/elements/QVElementTestFixture.h"
#include "ui/performance/elements/QVLabeledKnob.h"

#include <gtest/gtest.h>

namespace
{
    namespace id = QVIdentifiers;

    // A performance interface as presets carry them: knobs of every value type (fractional
    // values, ranges other than 0..1, bindings), a two-state button, a menu, an XY pad,
    // drawbars, a label, a fractional global tuning and no `keyboard` element.
    const char* const interfaceOfEveryKind = R"(
        <labeled-knob x="10" y="10" label="Level" value="0.2" minValue="0" maxValue="1">
          <binding level="group" type="amp" position="0" parameter="AMP_VOLUME" translation="linear"
                   translationOutputMin="0" translationOutputMax="1"/>
        </labeled-knob>
        <labeled-knob x="130" y="10" label="Cutoff" value="0.37" minValue="-5" maxValue="10"/>
        <labeled-knob x="250" y="10" label="Steps" valueType="integer" value="3" minValue="0" maxValue="10"/>
        <labeled-knob x="370" y="10" label="Rate" valueType="musical_time" value="13"/>
        <labeled-knob x="490" y="10" label="Speed" valueType="multi_state" value="1">
          <state name="Off"/><state name="Slow"/><state name="Fast"/>
        </labeled-knob>
        <control x="610" y="10" width="60" height="60" value="0.123" minValue="0" maxValue="1"/>
        <labeled-knob x="690" y="10" label="Drive" value="0.2" minValue="0" maxValue="10"/>
        <button x="10" y="150" width="80" height="30" value="1"><state name="Dry"/><state name="Wet"/></button>
        <menu x="100" y="150" width="120" height="30" value="2"><option name="One"/><option name="Two"/></menu>
        <xyPad x="230" y="150" width="100" height="100" xValue="0.3" yValue="0.7"><x/><y/></xyPad>
        <drawbars x="340" y="150" width="120" height="100" numBars="3" level1="0.5" level2="0.25" level3="0.125"/>
        <label x="470" y="150" width="100" height="20" text="Hello"/>)";

    // The lines of one document that the other lacks, each marked with the side it is on.
    juce::String differingLines (const juce::String& now, const juce::String& onDisk)
    {
        const auto a = juce::StringArray::fromLines (now), b = juce::StringArray::fromLines (onDisk);
        juce::String text;

        for (const auto& line : a)
            if (! b.contains (line))
                text << "now:     " << line.trim() << "\n";

        for (const auto& line : b)
            if (! a.contains (line))
                text << "on disk: " << line.trim() << "\n";

        return text;
    }

    struct LoadingIsNotEditingFixture : qvtest::ElementFixture
    {
        void loadWithTuning (const juce::String& tabContent)
        {
            ++presets;
            const auto text = "<Quorvantelisk><groups globalTuning=\"0.5\" volume=\"0.8\"><group volume=\"0.7\"><sample path=\""
                            + sine.getFullPathName() + "\" loNote=\"0\" hiNote=\"127\" rootNote=\"69\"/></group></groups>"
                            + "<ui width=\"812\" height=\"375\"><tab>" + tabContent + "</tab></ui></Quorvantelisk>";
            open (writePreset ("every-kind-" + juce::String (presets) + ".qvpreset", text));
            ASSERT_TRUE (waitForLoad());

            // The editor's first start's work and the loaded preset's verification run on its
            // next ticks and may show a dialog; it is closed once they have run.
            ASSERT_TRUE (qvtest::pumpUntil ([this] { return editor->hasDoneStartupWork() && fileManager.loadState.verificationRan.load(); },
                                            10000));
            editor->getModalManager().closeAllModals();
            qvtest::dispatchPosted();
            qvtest::pumpFor (10);
        }

        // The preset document the program would save now.
        std::unique_ptr<juce::XmlElement> documentNow()
        {
            return processor->getFileManager().createStateXml (false);
        }

        std::unique_ptr<juce::XmlElement> documentOnDisk()
        {
            return juce::parseXML (processor->getFileManager().presetUrl.getLocalFile());
        }

        // What the preset's file says of its interface and its levels, against what the
        // program holds now: the `ui` element whole, and every attribute of `groups` and of
        // the `group` as written.
        juce::String changesFromTheFile()
        {
            const auto now = documentNow(), onDisk = documentOnDisk();

            if (now == nullptr || onDisk == nullptr)
                return "no document";

            juce::String changes = differingLines (now->getChildByName ("ui")->toString(), onDisk->getChildByName ("ui")->toString());

            for (const auto* path : { "groups", "groups/group" })
            {
                const auto* written = onDisk->getChildByName ("groups");
                const auto* held = now->getChildByName ("groups");

                if (juce::String (path) == "groups/group")
                {
                    written = written->getChildByName ("group");
                    held = held->getChildByName ("group");
                }

                for (int i = 0; i < written->getNumAttributes(); ++i)
                    if (held->getStringAttribute (written->getAttributeName (i)) != written->getAttributeValue (i))
                        changes << path << " " << written->getAttributeName (i) << ": " << written->getAttributeValue (i)
                                << " became " << held->getStringAttribute (written->getAttributeName (i)) << "\n";
            }

            return changes;
        }

        bool saveIsOn()
        {
            auto& presetEditor = editor->getPresetEditor();
            presetEditor.updateHeader();
            return presetEditor.getSaveButton().isEnabled();
        }
    };
}

TEST_F (LoadingIsNotEditingFixture, LoadingShowingAndLayingOutAPresetChangesNothingInIt)
{
    loadWithTuning (interfaceOfEveryKind);
    ASSERT_NE (documentOnDisk(), nullptr);

    // Loading gives the model its empty sections and the bindings' own attributes; from then
    // on showing the preset writes nothing at all.
    const auto loaded = documentNow()->toString();

    const auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        EXPECT_EQ (changesFromTheFile(), "");
        const auto now = documentNow()->toString();
        EXPECT_TRUE (now == loaded) << differingLines (now, loaded);
        EXPECT_FALSE (processor->getInstrument().hasUnsavedChanges);
        EXPECT_FALSE (processor->getUndoManager().canUndo());
        EXPECT_FALSE (saveIsOn());
    };

    check ("after loading");

    // Laid out larger, smaller (the tab scrolls) and at its own size again.
    for (const auto& size : { std::pair { 1624, 750 }, std::pair { 700, 400 }, std::pair { 812, 375 } })
    {
        editor->setSize (size.first, size.second);
        qvtest::pumpFor (50);   // time for an asynchronous write-back that must not come
    }

    check ("after laying out");

    // Shown again, as after a reload of the interface.
    screen().rebuildPerformanceView();
    qvtest::pumpFor (100);   // as above: nothing may be written back meanwhile
    check ("after rebuilding the interface");

    // The user's first edit is one: SAVE comes on. The knob keeps the value it was moved to;
    // the host parameter that follows it, over 0 to 10, writes back no 0.199999988 of its
    // own (nor an undo step).
    auto& drive = *tab().getKnobs()[6];
    ASSERT_EQ (drive.getValueTree().getProperty ("label").toString(), "Drive");
    drive.getSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ ((double) drive.getValueTree().getProperty (id::value), 0.25);
    drive.getSlider().setValue (0.2, juce::sendNotificationSync);
    EXPECT_EQ ((double) drive.getValueTree().getProperty (id::value), 0.2);
    EXPECT_FALSE (processor->getUndoManager().canUndo());
    EXPECT_TRUE (processor->getInstrument().hasUnsavedChanges);
    EXPECT_TRUE (saveIsOn());

    auto& level = *tab().getKnobs()[0];
    level.getSlider().setValue (0.6, juce::sendNotificationSync);
    EXPECT_NE (changesFromTheFile(), "");
}

// Controls without a value are given their first value so that their bindings apply; that
// is still no edit of the user's.
TEST_F (LoadingIsNotEditingFixture, ControlsThatGainTheirMissingValuesDoNotTurnSaveOn)
{
    loadWithTuning (R"(
        <labeled-knob x="10" y="10" minValue="0.25" maxValue="1">
          <binding level="group" type="amp" position="0" parameter="AMP_VOLUME" translation="linear"
                   translationOutputMin="0" translationOutputMax="1"/>
        </labeled-knob>
        <button x="10" y="150" width="80" height="30"><state name="Dry"/><state name="Wet"/></button>
        <xyPad x="230" y="150" width="100" height="100"><x/><y/></xyPad>
        <drawbars x="340" y="150" width="120" height="100" numBars="3"/>)");

    EXPECT_FALSE (processor->getInstrument().hasUnsavedChanges);
    EXPECT_FALSE (processor->getUndoManager().canUndo());
    EXPECT_FALSE (saveIsOn());
    EXPECT_DOUBLE_EQ ((double) tabTree().getChild (0).getProperty (id::value), 0.25);
}
