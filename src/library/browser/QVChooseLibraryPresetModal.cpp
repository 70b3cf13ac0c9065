/*
 * Offers the presets of one library as a clickable list and loads the one picked. The constructor
 * turns the URLs into files and settles on a foldable menu tree or a flat sorted list; buildRows
 * then flattens either one into rows, which the list box callbacks read. Preset rows hold
 * positions in presetFiles, so that array must keep its order once rows exist. A click on a menu
 * changes collapsedMenus and rebuilds the rows, while a click on a preset goes to openPreset,
 * which loads it and closes the dialog.
 */
#include "library/browser/QVChooseLibraryPresetModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "library/browser/QVChooseListArt.h"
#include "ui/foundation/QVDialogArt.h"

#include <algorithm>

QVChooseLibraryPresetModal::QVChooseLibraryPresetModal (QVScreenOwner& owner, const juce::Array<juce::URL>& presetUrls,
                                                        const juce::URL& library)
    : processor (owner), libraryUrl (library)
{
    // A URL that is not a local file becomes an empty File rather than being left out, so there is
    // one entry per URL.
    for (const auto& url : presetUrls)
        presetFiles.add (url.isLocalFile() ? url.getLocalFile() : juce::File());

    const auto folder = libraryUrl.isLocalFile() ? libraryUrl.getLocalFile() : juce::File();

    if (folder.isDirectory())
    {
        root = QVPresetMenuNode::buildForLibraryFolder (folder);
        // The library information alone decides this; root is only walked by buildRows when it is
        // true.
        presetMenuShown = ! QVPresetMenuNode::readFromLibraryInfo (folder).children.empty();
    }

    // By full path, letter case and all, so the order is the same on every machine.
    if (! presetMenuShown)
        std::stable_sort (presetFiles.begin(), presetFiles.end(),
                          [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

    // Must follow the sort, since rows store positions in presetFiles, and precede setModel, so
    // the list finds its rows ready.
    buildRows();

    QVDialogArt::styleTitle (title, 25.0f);
    addAndMakeVisible (title);

    list.setModel (this);
    addAndMakeVisible (list);
}

QVChooseLibraryPresetModal::~QVChooseLibraryPresetModal()
{
    // The list may still ask its model while it is taken apart.
    list.setModel (nullptr);
}

void QVChooseLibraryPresetModal::buildRows()
{
    rows.clearQuick();

    if (! presetMenuShown)
    {
        for (int i = 0; i < presetFiles.size(); ++i)
            rows.add ({ false, 0, presetFiles.getReference (i).getFileNameWithoutExtension(), i, {} });

        return;
    }

    addMenuRows (root, 0, {});
}

// Walks the tree depth first, adding a menu's row before those of its children. A menu "Strings"
// holding "Solo" with one preset gives depths 0, 1 and 2, and "Solo" gets the path "Strings/Solo".
void QVChooseLibraryPresetModal::addMenuRows (const QVPresetMenuNode& menu, int depth, const juce::String& pathPrefix)
{
    for (const auto& node : menu.children)
    {
        if (node.isPreset())
        {
            // Only the presets the load offered; the menu may list more.
            if (const auto index = presetFiles.indexOf (juce::File (node.file)); index >= 0)
                rows.add ({ false, depth, node.name, index, {} });

            continue;
        }

        // The path holds the parent menus' names, so equally named sub-menus keep their own state.
        const auto path = pathPrefix.isEmpty() ? node.name : pathPrefix + "/" + node.name;
        rows.add ({ true, depth, node.name, -1, path });

        // Paths of closed sub-menus stay in collapsedMenus while their parent is closed, so they
        // are still closed when it opens again.
        if (! collapsedMenus.contains (path))
            addMenuRows (node, depth + 1, path);
    }
}

int QVChooseLibraryPresetModal::getNumRows()
{
    return rows.size();
}

void QVChooseLibraryPresetModal::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (rowNumber, rows.size()))
        return;

    const auto& row = rows.getReference (rowNumber);
    // A preset two menus deep starts at 12 * 2 + 5 = 29 pixels.
    const auto indent = 12 * row.depth + 5;

    if (row.isMenu)
        QVChooseListArt::paintMenu (g, (collapsedMenus.contains (row.menuPath) ? juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6 "))
                                                                               : juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xbc ")))
                                           + row.text,
                                    indent, width, height);
    else
        QVChooseListArt::paintEntry (g, row.text, indent, width, height, selected);
}

void QVChooseLibraryPresetModal::listBoxItemClicked (int, const juce::MouseEvent&)
{
    // Goes by the list's selection, not the row passed in; -1, for no selection, fails the check
    // below.
    const auto selected = list.getSelectedRow (0);

    if (! juce::isPositiveAndBelow (selected, rows.size()))
        return;

    const auto row = rows.getReference (selected);

    if (row.isMenu)
    {
        if (collapsedMenus.contains (row.menuPath))
            collapsedMenus.removeString (row.menuPath);
        else
            collapsedMenus.add (row.menuPath);

        // The rows come first because updateContent asks getNumRows for the new count.
        buildRows();
        list.updateContent();
        list.repaint();
        return;
    }

    if (juce::isPositiveAndBelow (row.presetIndex, presetFiles.size()))
        openPreset (row.presetIndex);
}

void QVChooseLibraryPresetModal::openPreset (int presetIndex)
{
    // Held until the function returns, because closeSelf still runs on this object after the load.
    const auto keepAlive = keepAliveDuringCallback();

    juce::Array<juce::URL> related;

    // Same order as presetFiles, so presetIndex picks the clicked preset here too.
    for (const auto& file : presetFiles)
        related.add (juce::URL (file));

    auto chosen = related[presetIndex];

    // A list handed over without its library belongs with the first preset opened from it.
    if (libraryUrl.isEmpty())
        libraryUrl = chosen;

    auto& fileManager = processor.getFileManager();
    auto library = libraryUrl;
    const auto result = fileManager.loadPresetFromUrl (chosen, library, related, false, QVFileManager::LoadState::userRequest);

    if (result.loaded)
        fileManager.recordLoadedFile (result);

    closeSelf();
}

void QVChooseLibraryPresetModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVChooseLibraryPresetModal::resized()
{
    juce::FlexBox titleRow;
    titleRow.items.add (juce::FlexItem().withWidth (46.0f));
    titleRow.items.add (juce::FlexItem (title).withFlex (1.0f).withMargin ({ 0, 5, 0, 5 }));
    titleRow.items.add (juce::FlexItem().withWidth (46.0f));

    // The column refers to titleRow instead of copying it, so both must live until performLayout.
    // In a 400 x 300 dialog the area is 360 x 280: 25 for the title, 245 for the list and 10 left
    // free below.
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (titleRow).withHeight (25.0f));
    column.items.add (juce::FlexItem (list).withFlex (1.0f).withMargin ({ 0, 0, 10, 0 }));
    column.performLayout (getLocalBounds().reduced (20, 10));
}
