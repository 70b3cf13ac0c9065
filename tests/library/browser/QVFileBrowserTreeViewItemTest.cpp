/*
 * Checks the tree's rows in two settings: as bare items without a browser, painted or asked about
 * drags, and as rows of an open browser listing a real folder. A painted row is compared pixel by
 * pixel with a reference drawn by the test, and the star is checked by counting dark pixels. The
 * browser tests put folders and files in place before opening the browser, since the tree is
 * expected to show them at once, and then check order, recorded rows, menus and clicks.
 */
#include "library/browser/QVFileBrowserTestHelpers.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

namespace
{
    using TreeItem = QVFileBrowserTreeViewItem;

    // Passes null for the item's pointers and a path that need not exist, so the result suits only
    // calls that work without a browser, such as getName, paintItem and the drag questions. The
    // favourite mark goes into both records, so that it holds for a library and a preset alike.
    std::unique_ptr<TreeItem> standaloneItem (int kind, int id, const juce::String& name, bool favourite)
    {
        QVSampleLibraryRecord library;
        QVPresetRecord preset;
        library.is_favorite = favourite;
        preset.is_favorite = favourite;
        return std::make_unique<TreeItem> (nullptr, nullptr, juce::File ("/nowhere/" + name), library, preset, kind, id, name,
                                       juce::String(), nullptr, nullptr, QVPresetMenuNode());
    }

    // Uses the same 300 by 20 size as paintText, so the two images can be compared at equal
    // coordinates.
    juce::Image paintRow (TreeItem& item, const juce::String& name)
    {
        return qvtest::paintImage (300, 20, name, [&item] (juce::Graphics& g) { item.paintItem (g, 300, 20); });
    }

    // The row's background with the text as a row would draw it, and nothing else.
    juce::Image paintText (const juce::String& text, int x, bool bold, juce::Colour background)
    {
        juce::Image image (juce::Image::ARGB, 300, 20, true);
        juce::Graphics g (image);
        // The image starts out transparent, so a background of white at 0.7 alpha stays
        // translucent here.
        g.fillAll (background);
        g.setColour (juce::Colours::black);
        // Starts from the context's own font, so only height and weight are set and the typeface
        // stays the default one.
        auto font = g.getCurrentFont().withHeight (14.0f);
        font.setBold (bold);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<int> (x, 0, 300, 20), juce::Justification::centredLeft, true);
        return image;
    }

    // Pixels dark enough to be ink, in the area.
    int inkIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        // Both limits keep the background out of the count: white at 0.7 alpha has an alpha of
        // about 179, below 200, and the light blue of a selected row has a brightness of about
        // 0.9, far above 0.3.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 200 && c.getBrightness() < 0.3f)
                    ++count;

        return count;
    }

    // Allows a difference of 1 for rounding. An empty area counts as the same, so callers have to
    // pass one that holds pixels.
    bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! qvtest::nearlyEqual (a.getPixelAt (x, y), b.getPixelAt (x, y), 1))
                    return false;

        return true;
    }
}

TEST (QVFileBrowserTreeViewItem, RowsShowTheirNameAfterAStarOnTheSelectionColour)
{
    struct Case { int kind, id; juce::String name, shown; bool favourite, selected, bold; int textX; };

    // Kinds with a star have bold text starting at x 20, and a folder has plain text starting at
    // 5. The second case combines favourite and selected, so the filled star is also checked on
    // the selection colour.
    const Case cases[] = {
        { TreeItem::SampleLibrary, 4, "Strings", "Strings [Sample Library]", false, false, true, 20 },
        { TreeItem::SampleLibrary, 4, "Strings", "Strings [Sample Library]", true, true, true, 20 },
        { TreeItem::Preset, 9, "Bow", "Bow [Preset]", false, true, true, 20 },
        { TreeItem::Folder, 0, "Orchestra", "Orchestra", false, false, false, 5 },
    };

    for (const auto& c : cases)
    {
        auto item = standaloneItem (c.kind, c.id, c.name, c.favourite);
        EXPECT_EQ (item->getName(), c.shown);
        // The item belongs to no tree, so the selection is set without notifying anyone.
        item->setSelected (c.selected, false, juce::dontSendNotification);

        const auto label = c.shown + (c.favourite ? " favourite" : "") + (c.selected ? " selected" : "");
        const auto row = paintRow (*item, "file-browser-row " + label);

        // The row's own colour where nothing is drawn.
        const auto background = c.selected ? juce::Colour (0xffadd8e6) : juce::Colours::white.withAlpha (0.7f);
        EXPECT_TRUE (qvtest::nearlyEqual (row.getPixelAt (295, 1), background, 2)) << label;

        // The text, bold or not, from its x.
        const auto textArea = juce::Rectangle<int> (c.textX, 0, 300 - c.textX, 20);
        // The area starts at the text's own x, which leaves the star out of the comparison: for x
        // 20 it is 280 pixels wide.
        EXPECT_TRUE (samePixels (row, paintText (c.shown, c.textX, c.bold, background), textArea)) << label;
        // This check and the next prove that the comparison is sharp enough to mean something: the
        // wrong weight, or the right text one pixel further along, has to be told apart.
        EXPECT_FALSE (samePixels (row, paintText (c.shown, c.textX, ! c.bold, background), textArea)) << label;
        EXPECT_FALSE (samePixels (row, paintText (c.shown, c.textX + 1, c.bold, background), textArea)) << label;

        // The star inside (0, 2, 15, 15): outlined or filled; nothing between it and the text.
        const auto hasStar = c.kind == TreeItem::SampleLibrary || c.kind == TreeItem::Preset;

        if (hasStar)
        {
            EXPECT_GT (inkIn (row, { 0, 2, 15, 15 }), 0) << label;
            // The three strips are what remains of the first 20 columns around the star's box:
            // rows 0 and 1, rows 17 to 19, and columns 15 to 19.
            EXPECT_EQ (inkIn (row, { 0, 0, 20, 2 }) + inkIn (row, { 0, 17, 20, 3 }) + inkIn (row, { 15, 0, 5, 20 }), 0) << label;
            // The box (0, 2, 15, 15) has its centre at (7.5, 9.5), inside this 3 by 3 block. An
            // outlined star leaves the block empty and a filled one puts ink there.
            EXPECT_EQ (inkIn (row, { 6, 9, 3, 3 }) > 0, c.favourite) << label;   // the star's middle
        }
        else
        {
            EXPECT_EQ (inkIn (row, { 0, 0, c.textX, 20 }), 0) << label;
        }
    }
}

TEST (QVFileBrowserTreeViewItem, DragsCarryTheKindAndOnlyFoldersTakeFoldersAndLibraries)
{
    struct Case { int kind; juce::String description; bool takesFolders; };

    // A preset menu group describes itself as "Folder" when dragged and yet accepts nothing, so
    // what an item is called and what it takes have to be checked separately.
    for (const auto& c : { Case { TreeItem::Root, "Folder", true }, Case { TreeItem::Folder, "Folder", true },
                           Case { TreeItem::SampleLibrary, "SampleLibrary", false }, Case { TreeItem::Preset, "Preset", false },
                           Case { TreeItem::PresetMenuGroup, "Folder", false } })
    {
        auto item = standaloneItem (c.kind, 1, "x", false);
        EXPECT_EQ (item->getDragSourceDescription().toString(), c.description);

        for (const auto* dragged : { "Folder", "SampleLibrary", "Preset" })
        {
            // The source component is null, so the item has only the description to decide by.
            const juce::DragAndDropTarget::SourceDetails details (juce::String (dragged), nullptr, {});
            EXPECT_EQ (item->isInterestedInDragSource (details), c.takesFolders && juce::String (dragged) != "Preset")
                << c.kind << " " << dragged;
        }
    }
}

//==============================================================================
namespace
{
    class QVFileBrowserItemsTest : public qvtest::FileBrowserTest {};

    // Lists the top level of the menu in order. Separators are skipped, and with enabledOnly the
    // greyed-out entries too, so comparing both lists shows which entries are present but
    // disabled.
    juce::StringArray menuTexts (const juce::PopupMenu& menu, bool enabledOnly = false)
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator && (! enabledOnly || it.getItem().isEnabled))
                texts.add (it.getItem().text);

        return texts;
    }
}

TEST_F (QVFileBrowserItemsTest, TheTreeListsFoldersByPathThenLibrariesAndLoosePresetsButNoArchives)
{
    library.get().getChildFile ("alpha").createDirectory();
    library.get().getChildFile ("Zeta").createDirectory();
    library.get().getChildFile (".hidden").createDirectory();
    makeLibrary ("Strings.qvbundle", { "Violins", "Cellos" });
    library.get().getChildFile ("Brass.qvlibrary").replaceWithText ("archive");
    library.get().getChildFile ("Old.zip").replaceWithText ("archive");
    library.get().getChildFile ("Loose.qvpreset").replaceWithText ("<Quorvantelisk/>");

    auto& view = openBrowser();
    // Folders come first, and "Zeta" stands before "alpha" because capitals sort ahead of small
    // letters. Libraries and presets then share one run by name. The hidden folder and the .zip
    // are left out, while the .qvlibrary file is listed as a library.
    EXPECT_EQ (rowsOf (view.getRootItem()),
               juce::StringArray ({ "Zeta", "alpha", "Brass [Sample Library]", "Loose [Preset]", "Strings [Sample Library]" }));

    // Libraries and presets are recorded as they are listed.
    auto* strings = findRow ("Strings [Sample Library]");
    ASSERT_NE (strings, nullptr);
    const auto row = database().getSampleLibraryByFileUrl (juce::URL (library / "Strings.qvbundle"));
    EXPECT_EQ (strings->getId(), row.sample_library_id);
    EXPECT_EQ (row.name, "Strings");

    strings->setOpen (true);
    // Only the number and the presence of a preset are checked, so the order inside a library is
    // left open here.
    EXPECT_EQ (rowsOf (*strings).size(), 2);
    EXPECT_TRUE (rowsOf (*strings).contains ("Violins [Preset]"));
    const auto violins = database().getPresetByFileUrl (juce::URL (library / "Strings.qvbundle/Violins.qvpreset"));
    // The preset's row has to point at the library it was listed under.
    EXPECT_EQ (violins.sample_library_id, row.sample_library_id);
}

TEST_F (QVFileBrowserItemsTest, EachKindOffersItsMenuAndOnlyAnEmptyFolderCanBeDeleted)
{
    library.get().getChildFile ("Empty").createDirectory();
    // A hidden file is enough to make the folder count as not empty, so its "Delete Folder..."
    // entry is there but disabled.
    library.get().getChildFile ("Kept/.keep").create();
    makeLibrary ("Own.qvbundle");
    const auto store = makeLibrary ("Bought.qvbundle");
    // Recorded with a product id before the browser opens. That is what sets this library apart
    // from "Own", which was made the same way but can also be turned into a folder.
    database().addSampleLibrary ("Bought", juce::URL (store), "12", {}, {}, {});
    library.get().getChildFile ("Packed.qvlibrary").replaceWithText ("archive");
    library.get().getChildFile ("Loose.qvpreset").replaceWithText ("<Quorvantelisk/>");

    openBrowser();

    struct Case { juce::String row; juce::StringArray all, enabled; };

    const juce::StringArray ownLibrary { "Load Sample Library...", "Mark as Favorite", "Rename Sample Library...",
                                         "Delete Sample Library...", "Turn this sample library into a folder" };
    const juce::StringArray fixedLibrary { "Load Sample Library...", "Mark as Favorite", "Rename Sample Library...",
                                           "Delete Sample Library..." };
    const juce::StringArray folder { "Rename Folder...", "Delete Folder...", "Mark this folder as a sample library" };

    const Case cases[] = {
        { "Empty", folder, folder },
        { "Kept", folder, { "Rename Folder...", "Mark this folder as a sample library" } },
        { "Own [Sample Library]", ownLibrary, ownLibrary },
        { "Bought [Sample Library]", fixedLibrary, fixedLibrary },
        { "Packed [Sample Library]", fixedLibrary, fixedLibrary },
        { "Loose [Preset]", { "Load Preset...", "Mark as Favorite" }, { "Load Preset...", "Mark as Favorite" } },
    };

    for (const auto& c : cases)
    {
        auto* item = findRow (c.row);
        ASSERT_NE (item, nullptr) << c.row;
        EXPECT_EQ (menuTexts (item->buildContextMenu()), c.all) << c.row;
        EXPECT_EQ (menuTexts (item->buildContextMenu(), true), c.enabled) << c.row;
    }

    EXPECT_EQ (browser->getRootItem().buildContextMenu().getNumItems(), 0);
}

TEST_F (QVFileBrowserItemsTest, AClickOnTheStarTogglesTheFavouriteAndOneBesideItOnlySelects)
{
    makeLibrary ("Strings.qvbundle");
    auto& view = openBrowser();
    qvtest::MouseDriver mouse (view);

    auto* item = findRow ("Strings [Sample Library]");
    ASSERT_NE (item, nullptr);
    const auto id = item->getId();

    // Counts x from where the item's content starts after its indentation, takes y 10 as the
    // middle of a 20 pixel row, and converts the point to the view's coordinates, which the mouse
    // driver works in.
    const auto pointInRow = [&view] (QVFileBrowserTreeViewItem& row, int x)
    {
        auto* component = view.getTree().getItemComponent (&row);
        return view.getLocalPoint (component, juce::Point<int> (row.getItemPosition (false).getX() + x, 10));
    };

    // 20 is the first x beside the star and 19 the last one on it, so the two clicks pin down the
    // exact edge.
    mouse.click (pointInRow (*item, 20));
    EXPECT_TRUE (item->isSelected());
    EXPECT_FALSE (database().getSampleLibraryById (id).is_favorite);

    mouse.click (pointInRow (*item, 19));
    EXPECT_TRUE (database().getSampleLibraryById (id).is_favorite);
    // The item's own copy of the record has to change along with the database, without the tree
    // being rebuilt by the test.
    EXPECT_TRUE (item->getLibraryRecord().is_favorite);
    EXPECT_EQ (menuTexts (item->buildContextMenu())[1], "Unmark as Favorite");

    // The row now shows the filled star.
    mouse.pump (50);
    // Taken after pumping messages, so that the repaint asked for by the click has had time to
    // happen.
    const auto shot = qvtest::snapshot (view.getTree(), "file-browser-favourite");
    const auto rowTop = view.getTree().getItemComponent (item)->getY();
    // 7 across and 10 down is the middle of the star's box, where only a filled star is dark.
    const auto starMiddle = juce::Point<int> (item->getItemPosition (false).getX() + 7, rowTop + 10);
    EXPECT_LT (shot.getPixelAt (starMiddle.x, starMiddle.y).getBrightness(), 0.3f);

    // Through the menu it goes back.
    item->handleMenuResult (TreeItem::favouriteId);
    EXPECT_FALSE (database().getSampleLibraryById (id).is_favorite);
}
