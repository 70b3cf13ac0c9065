/*
 * Tests the MPE page of the instrument settings dialog: how six curve values shape the timbre and
 * pressure graphs, and how they are stored as, and read from, preset files. Typed values go
 * through the page's sliders into the processor's live curve settings, which the graphs read,
 * while presets are driven by passing menu ids straight to the page's menu handler. Ids from 1
 * pick a preset in the sorted list and ids from 1000 are the save, rename and delete commands.
 * Names and questions are answered in the dialog on top of the modal manager, so a test must
 * answer or close one before it goes on with the page below.
 */
#include "plugin/preferences/QVAdvancedMPESettingsScreen.h"
#include "plugin/preferences/QVMPECurvePresets.h"
#include "plugin/preferences/QVPerInstrumentUserSettingsModal.h"

#include "plugin/preferences/QVPreferencesTestHelpers.h"
#include "shared/QVHelpers.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVYesNoModal.h"

#include <cmath>

namespace
{
    struct MPEPageFixture : qvtest::SettingsDialogFixture
    {
        // The folder is emptied before the dialog opens, so the page cannot show names left by an
        // earlier test. The click then moves from the page the dialog opens on to the MPE page.
        MPEPageFixture()
        {
            // The preset folder is shared by the whole run: every test starts with it empty.
            QVMPECurvePresets::getFolder().deleteRecursively();
            modal = QVPerInstrumentUserSettingsModal::show (*processor, dialogs.manager);
            qvtest::clickAndDispatch (*modal->getPanel().getPageButton ("MPE"));
        }

        // Looked up anew at each call, so the result is the page shown now. EXPECT_NE is used
        // because an ASSERT macro returns without a value and so cannot stand in a function that
        // returns a reference.
        QVAdvancedMPESettingsScreen& screen()
        {
            auto* page = dynamic_cast<QVAdvancedMPESettingsScreen*> (modal->getPanel().getCurrentPage());
            EXPECT_NE (page, nullptr);
            return *page;
        }

        static void typeInto (QVNumericInput& input, const juce::String& text)
        {
            // The text passes through the slider's own parser and range limit, as typed text
            // would. The synchronous notification brings the value to the processor before the
            // next line of the test reads it.
            input.getSlider().setValue (input.getSlider().getValueFromText (text), juce::sendNotificationSync);
        }

        // The menu's lines as text, "---" for a separator, each with its id.
        juce::StringArray menuLines()
        {
            juce::StringArray lines;

            // The menu needs a name of its own: the iterator refers to it and does not copy it, so
            // it has to live as long as the loop.
            const auto menu = screen().createMPECurvePresetsMenu();

            for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
            {
                const auto& item = items.getItem();
                lines.add (item.isSeparator ? juce::String ("---") : item.text + " " + juce::String (item.itemID));
            }

            return lines;
        }

        // Answers the name dialog the menu command opened.
        void answerName (const juce::String& name)
        {
            auto* box = dynamic_cast<QVSimpleTextboxModal*> (dialogs.manager.getTopModal());
            // A failed ASSERT leaves this helper, not the test that called it.
            ASSERT_NE (box, nullptr);
            box->getTextField().setText (name, false);
            qvtest::clickAndDispatch (box->getOkButton());
        }

        // Null when the top dialog is not a yes/no question, so tests also use it to check that a
        // question was asked at all.
        QVYesNoModal* question()  { return dynamic_cast<QVYesNoModal*> (dialogs.manager.getTopModal()); }

        void answer (bool yes)
        {
            ASSERT_NE (question(), nullptr);
            qvtest::clickAndDispatch (yes ? question()->getYesButton() : question()->getNoButton());
        }

        // Makes no check of the outcome, so it serves for names that are refused as well as for
        // those that are saved.
        void saveAs (const juce::String& name)
        {
            screen().handleMPECurvePresetsMenuResult (QVAdvancedMPESettingsScreen::saveCommand);
            answerName (name);
        }

        // The button shows the name of the current preset, or "Default" when there is none.
        juce::String presetText()  { return screen().getPresetsButton().getButtonText(); }

        std::shared_ptr<QVPerInstrumentUserSettingsModal> modal;
    };
}

TEST_F (MPEPageFixture, CurveAmountsBendTheGraphAsTheExponentRangeSays)
{
    const auto& curves = processor->getMpeCurveSettings();
    struct Case { float amount, exponent, tolerance; };

    // The expected exponents fit a range from 0.001 to 20, skewed so that its middle is 1. Amount
    // 50 lies at 0.75 of the way: 0.001 + 19.999 * 0.75^4.323 = 5.7668. Amount -50 lies at 0.25
    // and gives 0.0509 by the same rule, and amount 0 gives the straight line.
    for (const auto& c : { Case { 50.0f, 5.7668f, 0.0001f }, Case { -50.0f, 0.0509f, 0.0001f }, Case { 0.0f, 1.0f, 1e-5f },
                           Case { 100.0f, 20.0f, 1e-4f }, Case { -100.0f, 0.001f, 1e-6f } })
        EXPECT_NEAR (QVAdvancedMPESettingsScreen::curveExponent (curves, c.amount), c.exponent, c.tolerance) << c.amount;

    // The graph shows the live values, as the voices apply them.
    const auto& timbre = screen().getTimbreGraph().graphFunction;
    typeInto (screen().getTimbreCurveInput(), "50");
    // With minimum 0 and maximum 1 the graph is the plain power: 0.5^5.7668 is about 0.018.
    EXPECT_NEAR (timbre (0.5f), std::pow (0.5f, 5.7668f), 1e-4f);
    typeInto (screen().getTimbreCurveInput(), "0");
    EXPECT_NEAR (timbre (0.3f), 0.3f, 1e-6f) << "the diagonal";

    // Minimum above maximum: a falling curve; the other graph is untouched.
    typeInto (screen().getPressureMinInput(), "0.8");
    typeInto (screen().getPressureMaxInput(), "0.2");
    const auto& pressure = screen().getPressureGraph().graphFunction;
    EXPECT_NEAR (pressure (0.0f), 0.8f, 1e-6f);
    EXPECT_NEAR (pressure (1.0f), 0.2f, 1e-6f);
    EXPECT_NEAR (timbre (1.0f), 1.0f, 1e-6f);

    // Typed values beyond the ranges are limited.
    typeInto (screen().getTimbreCurveInput(), "150");
    typeInto (screen().getTimbreMinInput(), "-0.5");
    // 150 ends at the upper limit of 100, and -0.5 at the lower limit of 0. The limited value is
    // what reaches the processor, not just what the slider shows.
    EXPECT_EQ (curves.timbreSensitivity, 100.0f);
    EXPECT_EQ (curves.timbreMin, 0.0f);

    const auto image = qvtest::snapshot (screen(), "instrument-settings-mpe-curves");
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colours::yellow, screen().getPressureGraph().getBounds()));
}

TEST_F (MPEPageFixture, DoubleClicksSetMaximaToOneAndEverythingElseToZeroAndRestoreWrites)
{
    // 0.5 is neither 0 nor 1, so a double-click that did nothing would show up in the checks.
    for (auto* input : { &screen().getTimbreCurveInput(), &screen().getTimbreMinInput(), &screen().getTimbreMaxInput(),
                         &screen().getPressureCurveInput(), &screen().getPressureMinInput(), &screen().getPressureMaxInput() })
        typeInto (*input, "0.5");

    {
        // The mouse driver has a block of its own, so it is gone before the Restore button is
        // clicked by other means.
        qvtest::MouseDriver mouse (dialogs.manager);

        for (auto* input : { &screen().getTimbreMaxInput(), &screen().getPressureMinInput(), &screen().getPressureCurveInput() })
        {
            // The double-click goes to the input's label, not to its slider. The label's centre is
            // converted to the manager's coordinates, which are the ones the driver works in.
            mouse.doubleClick (dialogs.manager.getLocalArea (&input->getLabel(), input->getLabel().getLocalBounds()).getCentre());
            qvtest::MouseDriver::pump();
        }
    }

    const auto& curves = processor->getMpeCurveSettings();
    EXPECT_EQ (curves.timbreMax, 1.0f);
    EXPECT_EQ (curves.pressureMin, 0.0f);
    EXPECT_EQ (curves.pressureSensitivity, 0.0f);
    // The edits reached the live values but not the settings; the restore below is what writes
    // them.
    EXPECT_FALSE (isSaved ("mpeTimbreSensitivity"));

    qvtest::clickAndDispatch (screen().getRestoreButton());
    // The minimum was still 0.5, as it was not double-clicked, so this 0 comes from the restore.
    EXPECT_EQ (curves.timbreMin, 0.0f);
    EXPECT_EQ (screen().getTimbreMinInput().getSlider().getValue(), 0.0);
    EXPECT_EQ (savedValue ("mpeTimbreSensitivity"), "0.0");
    EXPECT_EQ (savedValue ("mpePressureMax"), "1.0");
    EXPECT_EQ (presetText(), "Default");
}

TEST_F (MPEPageFixture, PresetsAreListedCaseSensitivelyAfterTheCommandsAndSavedInTheirFormat)
{
    // An empty folder: only the three commands, no separator.
    EXPECT_EQ (menuLines(), juce::StringArray ({ "Save as Preset... 1000", "Rename Preset... 1001", "Delete Preset... 1002" }));

    auto& curves = processor->getMpeCurveSettings();
    // Set on the processor and not in the inputs: saving takes the live values.
    curves.timbreSensitivity = 25.0f;
    curves.pressureMax = 0.75f;

    // Saved out of order on purpose. The list sorts by character code, so "A" (65) comes before
    // "a" (97) and "b" (98), and the ids 1 to 3 follow that order.
    for (const auto* name : { "b", "A", "a" })
        saveAs (name);

    EXPECT_EQ (presetText(), "a");
    EXPECT_EQ (menuLines(), juce::StringArray ({ "A 1", "a 2", "b 3", "---", "Save as Preset... 1000", "Rename Preset... 1001",
                                                 "Delete Preset... 1002" }));

    const auto file = getSettingsDirectory().getChildFile ("Settings/MPECurveSettings/b.qvmpecurvesettings");
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MPECurveSettings");
    EXPECT_EQ (xml->getNumChildElements(), 0);
    ASSERT_EQ (xml->getNumAttributes(), 6);
    // The order of the attributes is part of the format checked here, not just their names.
    const char* order[] = { "timbreSensitivity", "pressureSensitivity", "timbreMin", "timbreMax", "pressureMin", "pressureMax" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (xml->getAttributeName (i), order[i]);
    EXPECT_EQ (xml->getDoubleAttribute ("timbreSensitivity"), 25.0);
    EXPECT_EQ (xml->getDoubleAttribute ("pressureMax"), 0.75);

    // Saving over a name replaces it without a question.
    curves.timbreSensitivity = -10.0f;
    saveAs ("b");
    // One modal is the settings dialog itself, so no question is waiting on top of it.
    EXPECT_EQ (dialogs.manager.getNumModals(), 1);
    EXPECT_EQ (juce::XmlDocument::parse (file)->getDoubleAttribute ("timbreSensitivity"), -10.0);
    EXPECT_EQ (screen().getPresetNames(), juce::StringArray ({ "A", "a", "b" }));

    // Sub-folders and other files are no presets.
    QVMPECurvePresets::getFolder().getChildFile ("folder.qvmpecurvesettings").createDirectory();
    QVMPECurvePresets::getFolder().getChildFile ("notes.txt").replaceWithText ("x");
    screen().refreshMPECurvePresetList();
    EXPECT_EQ (screen().getPresetNames(), juce::StringArray ({ "A", "a", "b" }));
}

TEST_F (MPEPageFixture, LoadingFillsMissingValuesWithDefaultsAndLimitsTheRest)
{
    const auto folder = QVMPECurvePresets::getFolder();
    // The root element's name does not matter when reading, and five of the six values are missing
    // here.
    folder.getChildFile ("partial.qvmpecurvesettings").replaceWithText ("<AnyRoot pressureMax=\"0.5\"/>");
    folder.getChildFile ("wild.qvmpecurvesettings").replaceWithText ("<MPECurveSettings timbreSensitivity=\"250\" timbreMin=\"-3\"/>");
    folder.getChildFile ("broken.qvmpecurvesettings").replaceWithText ("timbreSensitivity=\"50\" but no element");
    // The files were written behind the page's back, so its list has to be read again. The broken
    // file is listed too: listing does not depend on the content.
    screen().refreshMPECurvePresetList();
    ASSERT_EQ (screen().getPresetNames(), juce::StringArray ({ "broken", "partial", "wild" }));

    auto& curves = processor->getMpeCurveSettings();
    // None of these is a default, so values that the file does not give must visibly change.
    curves.timbreSensitivity = curves.pressureSensitivity = 40.0f;
    curves.timbreMin = curves.pressureMin = 0.3f;
    curves.timbreMax = curves.pressureMax = 0.6f;

    // Id 2 is the second name in the sorted list, "partial"; id 3 below is "wild" and id 1 is
    // "broken".
    screen().handleMPECurvePresetsMenuResult (2);
    EXPECT_EQ (curves.timbreSensitivity, 0.0f);
    EXPECT_EQ (curves.pressureSensitivity, 0.0f);
    EXPECT_EQ (curves.timbreMin, 0.0f);
    EXPECT_EQ (curves.pressureMin, 0.0f);
    EXPECT_EQ (curves.timbreMax, 1.0f);
    EXPECT_EQ (curves.pressureMax, 0.5f);
    EXPECT_EQ (screen().getPressureMaxInput().getSlider().getValue(), 0.5);
    EXPECT_EQ (presetText(), "partial");

    screen().handleMPECurvePresetsMenuResult (3);
    // The file says 250 and -3; they are limited to 100 and 0.
    EXPECT_EQ (curves.timbreSensitivity, 100.0f);
    EXPECT_EQ (screen().getTimbreCurveInput().getSlider().getValue(), 100.0);
    EXPECT_EQ (curves.timbreMin, 0.0f);

    // An unreadable file changes nothing.
    screen().handleMPECurvePresetsMenuResult (1);
    EXPECT_EQ (curves.timbreSensitivity, 100.0f);
    EXPECT_EQ (presetText(), "wild");
}

TEST_F (MPEPageFixture, NamesThatWouldLeaveTheFolderOrAreEmptyAreRefused)
{
    struct Case { const char* typed; const char* message; };

    for (const auto& c : { Case { "   ", "Preset name cannot be empty." }, Case { "", "Preset name cannot be empty." },
                           Case { ".", "That name cannot be used here." }, Case { "..", "That name cannot be used here." },
                           Case { "../escape", "That name cannot be used here." },
                           Case { "sub\\name", "That name cannot be used here." } })
    {
        SCOPED_TRACE (c.typed);
        saveAs (c.typed);
        // The name dialog has been answered by now, so the top dialog is the refusal. It is closed
        // before the next case opens a name dialog again.
        EXPECT_EQ (topMessage(), c.message);
        dialogs.manager.closeModal (dialogs.manager.getTopModal());
    }

    EXPECT_TRUE (screen().getPresetNames().isEmpty());
    // One step up from the preset folder is "Settings", which is where "../escape" would have
    // ended up.
    EXPECT_FALSE (getSettingsDirectory().getChildFile ("Settings/escape.qvmpecurvesettings").exists());

    // A dotted name keeps its whole text, then the extension, whether saved or renamed to.
    saveAs ("v1.2");
    // Treating ".2" as an extension to be replaced would have made this "v1.qvmpecurvesettings".
    EXPECT_TRUE (QVMPECurvePresets::getFolder().getChildFile ("v1.2.qvmpecurvesettings").existsAsFile());
    // Called directly, without the name dialog. It works on the preset shown, which is "v1.2"
    // since it was just saved.
    screen().renamePreset ("v1.3");
    EXPECT_TRUE (QVMPECurvePresets::getFolder().getChildFile ("v1.3.qvmpecurvesettings").existsAsFile());
    EXPECT_EQ (screen().getPresetNames(), juce::StringArray ({ "v1.3" }));

    // Renaming onto a bad name is refused the same way.
    screen().renamePreset ("a/b");
    EXPECT_EQ (topMessage(), "That name cannot be used here.");
    EXPECT_EQ (presetText(), "v1.3");
}

TEST_F (MPEPageFixture, RenamingOntoAnExistingNameAsksAndDeletingTheShownPresetShowsDefault)
{
    // Nothing loaded: there is no file to rename.
    screen().handleMPECurvePresetsMenuResult (QVAdvancedMPESettingsScreen::renameCommand);
    auto* box = dynamic_cast<QVSimpleTextboxModal*> (dialogs.manager.getTopModal());
    ASSERT_NE (box, nullptr);
    // The box starts with the name on the presets button, even when that is only "Default".
    EXPECT_EQ (box->getTextField().getText(), "Default");
    answerName ("First");
    EXPECT_EQ (topMessage(), "Failed to rename preset.");
    dialogs.manager.closeModal (dialogs.manager.getTopModal());

    saveAs ("keep");
    // The preset saved last is the one shown, so the rename and delete commands below act on
    // "other".
    saveAs ("other");

    screen().handleMPECurvePresetsMenuResult (QVAdvancedMPESettingsScreen::renameCommand);
    answerName ("keep");
    ASSERT_NE (question(), nullptr);
    EXPECT_EQ (question()->getMessageLabel().getText(), "A preset with that name already exists.\nDo you want to overwrite it?");
    answer (false);
    // Answering No leaves both files as they were and the shown preset unchanged.
    EXPECT_EQ (screen().getPresetNames(), juce::StringArray ({ "keep", "other" }));
    EXPECT_EQ (presetText(), "other");

    screen().handleMPECurvePresetsMenuResult (QVAdvancedMPESettingsScreen::renameCommand);
    answerName ("keep");
    answer (true);
    // After Yes, "other" has taken the place of "keep": one file is left and it is the one shown.
    EXPECT_EQ (screen().getPresetNames(), juce::StringArray ({ "keep" }));
    EXPECT_EQ (presetText(), "keep");

    screen().handleMPECurvePresetsMenuResult (QVAdvancedMPESettingsScreen::deleteCommand);
    ASSERT_NE (question(), nullptr);
    EXPECT_EQ (question()->getMessageLabel().getText(), "Are you sure you want to delete\n this preset?");
    answer (false);
    EXPECT_EQ (screen().getPresetNames(), juce::StringArray ({ "keep" }));

    screen().handleMPECurvePresetsMenuResult (QVAdvancedMPESettingsScreen::deleteCommand);
    answer (true);
    EXPECT_TRUE (screen().getPresetNames().isEmpty());
    EXPECT_EQ (presetText(), "Default");
    // Question and name dialogs are gone; what remains is the settings dialog.
    EXPECT_EQ (dialogs.manager.getNumModals(), 1);
}

TEST_F (MPEPageFixture, AValueThatIsNoFiniteNumberReadsAsMissing)
{
    const auto file = QVMPECurvePresets::getFolder().getChildFile ("odd.qvmpecurvesettings");
    // Covers "not a number" in two spellings, a negative infinity and 1e999, which is too large
    // for a double. pressureMin is absent altogether, and timbreMax is the one usable value.
    file.replaceWithText ("<MPECurveSettings timbreSensitivity=\"nan\" pressureSensitivity=\"-inf\" timbreMin=\"1e999\""
                          " timbreMax=\"0.5\" pressureMax=\"NaN\"/>");

    // Starting values other than the defaults, so that a field left alone would be noticed.
    auto& curves = processor->getMpeCurveSettings();
    curves.timbreSensitivity = curves.pressureSensitivity = 40.0f;
    curves.timbreMin = 0.3f;
    curves.pressureMax = 0.6f;

    // Reading succeeds: an unusable value costs only that value its place, not the whole file.
    // timbreMin therefore falls back to 0 and pressureMax to 1, while timbreMax keeps its 0.5.
    ASSERT_TRUE (QVMPECurvePresets::read (file, curves));
    EXPECT_EQ (curves.timbreSensitivity, 0.0f);
    EXPECT_EQ (curves.pressureSensitivity, 0.0f);
    EXPECT_EQ (curves.timbreMin, 0.0f);
    EXPECT_EQ (curves.timbreMax, 0.5f);
    EXPECT_EQ (curves.pressureMax, 1.0f);
}
