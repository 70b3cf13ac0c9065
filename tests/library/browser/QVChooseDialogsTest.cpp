/*
 * Opens the two chooser dialogs and checks which rows they list, how those rows are painted and
 * what a click does to the processor's file manager. The fixture points the sample library
 * directory at a temporary folder, where the tests write the presets they offer. Clicks go through
 * the dialog manager's window, while paintRow calls the list model directly to measure pixels. The
 * library chooser stays open after a click; the preset chooser folds its menus in place and closes
 * once a preset is picked.
 */
#include "library/browser/QVChooseLibraryPresetModal.h"
#include "library/browser/QVChooseProductLibraryModal.h"

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "loading/QVLibraryTestHelpers.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    struct ChooseDialogs : ::testing::Test
    {
        ChooseDialogs()
        {
            processor.getFileManager().sampleLibraryDirectory = folder / "Libraries";
            processor.getFileManager().sampleLibraryDirectory.createDirectory();
        }

        // A real click on a row of the list, through the dialog manager's window.
        void clickRow (qvtest::MouseDriver& mouse, juce::ListBox& list, int row)
        {
            // With true, getRowPosition measures from the list's own corner and allows for
            // scrolling. The mouse driver works on the manager, so the point is converted to its
            // coordinates before the click.
            const auto centre = list.getRowPosition (row, true).getCentre();
            mouse.click (dialogs.manager.getLocalPoint (&list, centre));
            qvtest::MouseDriver::pump (30);
        }

        // Writes depth as two spaces per level and puts menus in brackets, so one array comparison
        // checks order, nesting and kind together. A menu Soft at depth 1 becomes two spaces and
        // [Soft].
        juce::StringArray rowTexts (const QVChooseLibraryPresetModal& dialog)
        {
            juce::StringArray texts;

            for (const auto& row : dialog.getRows())
                texts.add (juce::String::repeatedString ("  ", row.depth) + (row.isMenu ? "[" + row.text + "]" : row.text));

            return texts;
        }

        // Members are destroyed in reverse order, so the dialog manager and the folder go before
        // the processor that the dialogs were given.
        QVAudioProcessor processor;
        qvtest::TempFolder folder;
        qvtest::LookedDialogManager dialogs { 800, 600 };
    };

    // The painted rows as the list draws them: the colour at the row's left and the
    // horizontal extent of its bright text.
    struct PaintedRow
    {
        juce::Colour background;
        // The end is exclusive. With no bright pixel the range is empty and starts at the row's
        // width, so a check for text near the left edge fails.
        juce::Range<int> text;
    };

    PaintedRow paintRow (juce::ListBoxModel& model, int row, bool selected, int width, const juce::String& name)
    {
        const auto image = qvtest::paintImage (width, 22, name, [&] (juce::Graphics& g) { model.paintListBoxItem (row, g, width, 22, selected); });
        int left = width, right = -1;

        // Brightness is the largest colour channel, so the backgrounds tested here stay well below
        // the limit: 0x33 is 0.2 and the 0x66 of a selected row is 0.4. What passes 0.6 is the
        // text.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }

        return { image.getPixelAt (1, 1), { left, right + 1 } };
    }
}

TEST_F (ChooseDialogs, TheLibraryListShowsNamesOnDarkRowsAndAClickLoadsWithoutClosing)
{
    const auto preset = qvtest::writePresetFile (folder / "Libraries/Strings/Violins.qvpreset");
    QVSampleLibraryRecord strings, longName;
    strings.name = "Strings";
    strings.file_url = juce::URL (preset);
    longName.name = juce::String::repeatedString ("Wide Library Name ", 8);

    // The records are listed in the order given, which puts Strings in row 1. The test keeps its
    // own shared pointer so that it can still query the dialog after the clicks.
    auto dialog = std::make_shared<QVChooseProductLibraryModal> (processor, juce::Array<QVSampleLibraryRecord> { longName, strings });
    dialogs.manager.showModal (dialog, 320, 300, false);

    EXPECT_EQ (dialog->getTitleLabel().getText(), "CHOOSE SAMPLE LIBRARY");
    // At 320 by 300 the title leaves 25 pixels on both sides, and the list leaves 20 at the sides
    // and the bottom.
    EXPECT_EQ (dialog->getTitleLabel().getBounds(), juce::Rectangle<int> (25, 10, 270, 25));
    EXPECT_EQ (dialog->getListBox().getBounds(), juce::Rectangle<int> (20, 40, 280, 240));

    const auto image = qvtest::snapshot (*dialog, "choose-library-320x300");
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (160, 2), juce::Colours::white.withAlpha (0.95f), 3));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);   // the rounded corner

    const auto plain = paintRow (*dialog, 1, false, 280, "choose-library-row");
    const auto selected = paintRow (*dialog, 1, true, 280, "choose-library-row-selected");
    EXPECT_EQ (plain.background.getARGB(), 0xff333333u);
    EXPECT_EQ (selected.background.getARGB(), 0xff1a3366u);
    EXPECT_GE (plain.text.getStart(), 5);
    EXPECT_LE (plain.text.getStart(), 7);

    // A name too long for the row ends in an ellipsis before the row's end instead of being cut.
    const auto tooLong = paintRow (*dialog, 0, false, 280, "choose-library-row-ellipsis");
    // Text cut off by the edge would reach 280. The lower bound makes sure that the shortened name
    // still fills most of the row.
    EXPECT_LT (tooLong.text.getEnd(), 280);
    EXPECT_GT (tooLong.text.getEnd(), 240);

    qvtest::MouseDriver mouse (dialogs.manager);
    clickRow (mouse, dialog->getListBox(), 1);
    EXPECT_EQ (dialog->getListBox().getSelectedRow(), 1);
    EXPECT_EQ (processor.getFileManager().presetUrl, juce::URL (preset));
    EXPECT_FALSE (dialog->isClosed());
}

TEST_F (ChooseDialogs, WithoutAPresetMenuPresetsAreSortedByPathAndNamedWithoutExtension)
{
    const auto z = qvtest::writePresetFile (folder / "b/Zeta.qvpreset");
    const auto y = qvtest::writePresetFile (folder / "a/Ypsilon.qvproduct");
    const auto x = qvtest::writePresetFile (folder / "B/Xi.qvpreset");

    // An empty library URL means no menu, so the files are sorted by path: B/Xi, a/Ypsilon,
    // b/Zeta, as B is 66, a is 97 and b is 98. Ignoring case would put Ypsilon first.
    QVChooseLibraryPresetModal dialog (processor, { juce::URL (z), juce::URL (y), juce::URL (x) }, {});

    // Upper case sorts before lower case: by code point, the same on every machine.
    EXPECT_FALSE (dialog.hasPresetMenu());
    EXPECT_EQ (rowTexts (dialog), juce::StringArray ({ "Xi", "Ypsilon", "Zeta" }));
    EXPECT_EQ (dialog.getTitleLabel().getText(), "CHOOSE PRESET");

    // This dialog is not shown through the manager, so it needs a size before its layout can be
    // checked.
    dialog.setSize (320, 300);
    EXPECT_EQ (dialog.getTitleLabel().getBounds(), juce::Rectangle<int> (71, 10, 178, 25));
    EXPECT_EQ (dialog.getListBox().getBounds(), juce::Rectangle<int> (20, 35, 280, 245));
}

TEST_F (ChooseDialogs, APresetMenuArrangesTheRowsAndEachMenuFoldsOnItsOwn)
{
    const auto library = folder / "Libraries/Keys";
    const auto piano = qvtest::writePresetFile (library.getChildFile ("Piano.qvpreset"));
    const auto ep = qvtest::writePresetFile (library.getChildFile ("Soft/EP.qvpreset"));
    const auto pad = qvtest::writePresetFile (library.getChildFile ("Pads/Warm.qvpreset"));
    qvtest::writePresetFile (library.getChildFile ("Pads/Cold.qvpreset"));
    const auto organ = qvtest::writePresetFile (library.getChildFile ("Organ.qvpreset"));
    qvtest::writeTextFile (library.getChildFile ("QVLibraryInfo.xml"),
                           R"(<QuorvanteliskLibraryInfo name="Keys"><presetMenu>
                                <menu name="Keys"><preset file="Piano.qvpreset"/><menu name="Soft"><preset file="Soft/EP.qvpreset"/></menu></menu>
                                <menu name="Pads"><preset file="Pads/Cold.qvpreset"/><menu name="Soft"><preset file="Pads/Warm.qvpreset"/></menu></menu>
                                <menu name="More"><preset file="Pads/Cold.qvpreset"/></menu>
                              </presetMenu></QuorvanteliskLibraryInfo>)");

    // The load offered every preset but Cold: its entries are left out, its menu stays.
    // Organ, which the menu does not list, takes its place among the top entries by name.
    auto dialog = std::make_shared<QVChooseLibraryPresetModal> (
        processor, juce::Array<juce::URL> { juce::URL (organ), juce::URL (pad), juce::URL (ep), juce::URL (piano) }, juce::URL (library));
    dialogs.manager.showModal (dialog, 320, 300, false);

    // The top entries are in name order, although the XML puts Pads before More.
    const juce::StringArray expanded { "[Keys]", "  Piano", "  [Soft]", "    EP", "[More]", "Organ", "[Pads]", "  [Soft]", "    Warm" };
    EXPECT_TRUE (dialog->hasPresetMenu());
    EXPECT_EQ (rowTexts (*dialog), expanded);
    // presetIndex counts in the array given to the dialog, not in the rows: EP is in row 3 but was
    // passed at index 2.
    EXPECT_EQ (dialog->getRows()[3].presetIndex, 2);

    qvtest::MouseDriver mouse (dialogs.manager);
    auto& list = dialog->getListBox();

    // Keys/Soft folds alone: Pads/Soft, of the same name, stays open; its heading turns to "▶ ".
    clickRow (mouse, list, 2);
    // With EP hidden the rows below move up by one, so Pads/Soft is now row 6, which the heading
    // comparison below relies on.
    EXPECT_EQ (rowTexts (*dialog), juce::StringArray ({ "[Keys]", "  Piano", "  [Soft]", "[More]", "Organ", "[Pads]", "  [Soft]", "    Warm" }));

    qvtest::snapshot (*dialog, "choose-preset-menu-320x300");
    const auto menuRow = paintRow (*dialog, 0, false, 280, "choose-preset-menu-row");
    const auto nestedRow = paintRow (*dialog, 2, false, 280, "choose-preset-menu-row-nested");
    EXPECT_EQ (menuRow.background.getARGB(), 0xff1f1f1fu);
    // One level of depth indents by 12 pixels. Row 0 is open and row 2 is folded, so their
    // triangles differ and the left edges may be a pixel off.
    EXPECT_NEAR (nestedRow.text.getStart() - menuRow.text.getStart(), 12, 1);

    // The heading's triangle points right once folded: its glyph differs from the open one's.
    const auto foldedHeading = qvtest::paintImage (280, 22, "folded-heading", [&] (juce::Graphics& g) { dialog->paintListBoxItem (2, g, 280, 22, false); });
    // Rows 2 and 6 are both named Soft at depth 1, so the triangle is what can make the two images
    // differ.
    const auto openHeading = qvtest::paintImage (280, 22, "open-heading", [&] (juce::Graphics& g) { dialog->paintListBoxItem (6, g, 280, 22, false); });
    // A blank image would also differ from the open heading, so that is ruled out first.
    EXPECT_NE (qvtest::paintedBounds (foldedHeading, {}, 0), juce::Rectangle<int>());
    bool differ = false;

    for (int y = 0; y < 22 && ! differ; ++y)
        for (int x = 0; x < 280 && ! differ; ++x)
            differ = foldedHeading.getPixelAt (x, y) != openHeading.getPixelAt (x, y);

    EXPECT_TRUE (differ);

    // A second click brings the rows back as they were.
    clickRow (mouse, list, 2);
    EXPECT_EQ (rowTexts (*dialog), expanded);
    EXPECT_FALSE (dialog->isClosed());

    // A preset opens with its neighbours and the library, and the dialog closes.
    clickRow (mouse, list, 8);
    // Row 8 is Warm again only because the second click restored the full list.
    auto& files = processor.getFileManager();
    EXPECT_EQ (files.presetUrl, juce::URL (pad));
    // The four presets offered to the dialog; Cold was not offered and is not counted.
    EXPECT_EQ (files.relatedPresets.size(), 4);
    EXPECT_TRUE (dialog->isClosed());
    EXPECT_EQ (files.getRecentFiles().getEntries()[0].url, juce::URL (pad));
}
