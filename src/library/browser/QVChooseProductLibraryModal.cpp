/*
 * Lists the sample libraries it is given and loads the one clicked. Row numbers are positions in
 * libraries, in the order handed in, with no sorting or grouping. The list box calls back for the
 * row count, the painting and the clicks, and a click passes the record's file_url to the file
 * manager.
 */
#include "library/browser/QVChooseProductLibraryModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "library/browser/QVChooseListArt.h"
#include "ui/foundation/QVDialogArt.h"

QVChooseProductLibraryModal::QVChooseProductLibraryModal (QVScreenOwner& owner, const juce::Array<QVSampleLibraryRecord>& toChooseFrom)
    : processor (owner), libraries (toChooseFrom)
{
    QVDialogArt::styleTitle (title, 25.0f);
    addAndMakeVisible (title);

    // Comes after libraries is filled in the initialiser list, because the list asks this model
    // for its row count.
    list.setModel (this);
    addAndMakeVisible (list);
}

QVChooseProductLibraryModal::~QVChooseProductLibraryModal()
{
    // The list may still ask its model while it is taken apart.
    list.setModel (nullptr);
}

int QVChooseProductLibraryModal::getNumRows()
{
    return libraries.size();
}

void QVChooseProductLibraryModal::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, libraries.size()))
        return;

    QVChooseListArt::paintEntry (g, libraries.getReference (row).name, 5, width, height, selected);
}

void QVChooseProductLibraryModal::listBoxItemClicked (int, const juce::MouseEvent&)
{
    // The selected row counts here, not the row number passed in.
    const auto row = list.getSelectedRow (0);

    if (row >= libraries.size())
        return;

    // Copied out of the array, so the record used for the load no longer depends on libraries.
    const auto library = juce::isPositiveAndBelow (row, libraries.size()) ? libraries.getReference (row) : QVSampleLibraryRecord();

    // What the load shows next (the preset choice, the loading dialog) takes this dialog's place.
    const auto keepAlive = keepAliveDuringCallback();
    processor.getFileManager().loadLibraryOrPresetFromUrl (library.file_url, true, false, QVFileManager::LoadState::userRequest);
}

void QVChooseProductLibraryModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVChooseProductLibraryModal::resized()
{
    juce::FlexBox titleRow;
    titleRow.items.add (juce::FlexItem (title).withFlex (1.0f).withMargin ({ 0, 5, 0, 5 }));

    // The column only refers to titleRow, which must therefore outlive performLayout. In a 400 x
    // 300 dialog the area is 360 x 280, and the list gets 280 - 25 - 5 - 10 = 240 of the height.
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (titleRow).withHeight (25.0f).withMargin ({ 0, 0, 5, 0 }));
    column.items.add (juce::FlexItem (list).withFlex (1.0f).withMargin ({ 0, 0, 10, 0 }));
    column.performLayout (getLocalBounds().reduced (20, 10));
}
