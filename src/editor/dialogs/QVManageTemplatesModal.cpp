/*
 * Shows the template files in a two-column table and lets the user rename, duplicate or delete the
 * selected one. The table draws from the templates array through the model callbacks, and
 * refreshTemplates() is the one place that refills that array. Rename and delete first open a
 * second dialog, so their work finishes later in a callback; duplicate runs straight through.
 * Those callbacks carry copies of the file and guard against this dialog being gone, because the
 * array may have been refilled in the meantime. The three action buttons follow the table's
 * selection.
 */
#include "editor/dialogs/QVManageTemplatesModal.h"

#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVYesNoModal.h"

namespace
{
    // Holds the dot itself, because a rename appends it directly to the typed name: "Pad" gives
    // "Pad.qvtemplate".
    const char* const templateExtension = ".qvtemplate";

    enum Column
    {
        // Ids start at 1 because a JUCE table header does not accept 0 as a column id.
        nameColumn = 1,
        contentsColumn = 2
    };

    // Fixed colours, so a selected row looks the same whatever colours the table has; the other
    // rows take theirs from the table.
    const juce::Colour selectedRowColour { 0xffadd8e6 };
    const juce::Colour selectedTextColour { 0xff00008b };
}

QVManageTemplatesModal::QVManageTemplatesModal (QVModalManager& dialogs)
    : modalManager (&dialogs)
{
    title.setJustificationType (juce::Justification::centred);
    title.setStyle (2);
    title.setColour (juce::Label::textColourId, juce::Colour (0xe61a1a1a));
    addAndMakeVisible (title);

    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff808080));
    table.setOutlineThickness (1);
    auto& header = table.getHeader();
    header.addColumn ("Name", nameColumn, 180, 80, 400);
    header.addColumn ("Contains", contentsColumn, 220, 80, 500);
    addAndMakeVisible (table);

    for (auto* button : { &renameButton, &duplicateButton, &deleteButton, &closeButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    // Comes last, since it needs the columns in place and also sets the first enabled state of the
    // action buttons.
    refreshTemplates();
}

QVManageTemplatesModal::~QVManageTemplatesModal()
{
    for (auto* button : { &renameButton, &duplicateButton, &deleteButton, &closeButton })
        button->removeListener (this);

    // The model is this object, so the table lets go of it before the members are torn down.
    table.setModel (nullptr);
}

//==============================================================================
void QVManageTemplatesModal::refreshTemplates()
{
    // The array is replaced before updateContent(), which asks getNumRows() for the new count.
    templates = getAvailableTemplates();
    table.updateContent();

    // Selection is held as a row number, not as a file. After a rename or deletion, row 2 may be a
    // different template, and a kept selection would aim the next action at it.
    if (table.getNumSelectedRows() > 0)
        table.deselectAllRows();

    // Called directly because with nothing selected, as on first opening, no selection change
    // arrives to do it.
    updateActionButtons();
    // A rename can change the texts while the row count stays the same, so the cells are redrawn
    // in any case.
    table.repaint();
}

void QVManageTemplatesModal::updateActionButtons()
{
    const auto selected = getSelectedEntry() != nullptr;

    for (auto* button : { &renameButton, &duplicateButton, &deleteButton })
        button->setEnabled (selected);
}

// The pointer leads into the templates array and is good only until the next refreshTemplates().
// Callers copy what they need before anything that refreshes or waits for an answer.
const QVTemplateInfo* QVManageTemplatesModal::getSelectedEntry() const
{
    if (table.getNumSelectedRows() == 0)
        return nullptr;

    const auto row = table.getSelectedRow (0);
    return juce::isPositiveAndBelow (row, templates.size()) ? &templates.getReference (row) : nullptr;
}

void QVManageTemplatesModal::renameSelected()
{
    const auto* entry = getSelectedEntry();

    if (entry == nullptr || modalManager == nullptr)
        return;

    // The prompt keeps only what it needs; the list may be read again before it answers.
    const auto file = entry->file;
    const auto currentName = entry->name;
    // Turns null when this dialog is deleted, so a late answer to the prompt does nothing.
    juce::Component::SafePointer<QVManageTemplatesModal> safeThis (this);

    modalManager->showModal (std::make_shared<QVSimpleTextboxModal> ("Rename Template:", "Template name", currentName,
                                                                     [safeThis, file, currentName] (bool ok, juce::String text)
                                                                     {
                                                                         if (ok && safeThis != nullptr)
                                                                             safeThis->renameTemplate (file, currentName, text);
                                                                     }),
                             300, 110, true);
}

// Takes the typed name through trimming, file name clean-up and a check for an existing file
// before it moves anything. An empty or unchanged name ends quietly, without a message or a
// refresh.
void QVManageTemplatesModal::renameTemplate (const juce::File& file, const juce::String& currentName, const juce::String& typedName)
{
    const auto newName = typedName.trim();

    if (newName.isEmpty() || newName == currentName)
        return;

    // Characters that do not belong in file names are dropped, so "Bass/Pad" becomes
    // "BassPad.qvtemplate" in the same folder.
    const auto legal = juce::File::createLegalFileName (newName);
    const auto target = file.getSiblingFile (legal + templateExtension);

    // Must come before the move, because moveFileTo() replaces a file that is already there. An
    // empty cleaned name skips this check and gets the other message below.
    if (legal.isNotEmpty() && target.exists())
    {
        showMessage ("A template named " + newName.quoted() + " already exists.");
        return;
    }

    // A name of nothing but characters a file name cannot hold leaves nothing to name the
    // file by (or only dots, which would name the folder itself or its parent).
    if (legal.isEmpty() || legal.containsOnly (".") || ! file.moveFileTo (target))
    {
        showMessage ("Unable to rename that template.");
        return;
    }

    refreshTemplates();
}

// Works at once without a prompt, so it needs neither the modal manager nor a safe pointer.
void QVManageTemplatesModal::duplicateSelected()
{
    const auto* entry = getSelectedEntry();

    if (entry == nullptr)
        return;

    const auto source = entry->file;
    // The copy's name is built from the file name, not from the name shown in the table:
    // "Strings.qvtemplate" proposes "Strings Copy".
    const auto target = uniqueFileInDirectory (source.getParentDirectory(), source.getFileNameWithoutExtension() + " Copy",
                                               templateExtension);

    if (! source.copyFileTo (target))
    {
        showMessage ("Unable to duplicate that template.");
        return;
    }

    refreshTemplates();
}

void QVManageTemplatesModal::deleteSelected()
{
    const auto* entry = getSelectedEntry();

    if (entry == nullptr || modalManager == nullptr)
        return;

    // Copied out of the entry so the callback does not depend on the array. Once the user says yes
    // the file is deleted even if this dialog has closed; only the refresh needs the dialog.
    const auto file = entry->file;
    juce::Component::SafePointer<QVManageTemplatesModal> safeThis (this);

    modalManager->showModal (std::make_shared<QVYesNoModal> ("Delete template " + entry->name.quoted() + "? This cannot be undone.",
                                                             "Delete", "Cancel",
                                                             [safeThis, file] (bool yes)
                                                             {
                                                                 if (! yes)
                                                                     return;

                                                                 // A failed deletion says nothing; the list is read again all the same.
                                                                 file.deleteFile();

                                                                 if (safeThis != nullptr)
                                                                     safeThis->refreshTemplates();
                                                             },
                                                             false),
                             320, 130, true);
}

//==============================================================================
int QVManageTemplatesModal::getNumRows()
{
    return templates.size();
}

juce::String QVManageTemplatesModal::getCellText (int row, int columnId) const
{
    // A row outside the array, or an unknown column further down, gives empty text.
    if (! juce::isPositiveAndBelow (row, templates.size()))
        return {};

    const auto& entry = templates.getReference (row);

    if (columnId == nameColumn)
        return entry.name;

    if (columnId == contentsColumn)
        return entry.sectionNames.joinIntoString (", ");

    return {};
}

void QVManageTemplatesModal::paintRowBackground (juce::Graphics& g, int row, int, int, bool rowIsSelected)
{
    // Rows count from 0, so rows 1, 3, 5 and so on get a faint stripe: the background moved 3%
    // towards the text colour. Even rows paint nothing and show the table's own background.
    if (rowIsSelected)
        g.fillAll (selectedRowColour);
    else if (row % 2 == 1)
        g.fillAll (table.findColour (juce::ListBox::backgroundColourId)
                        .interpolatedWith (table.findColour (juce::ListBox::textColourId), 0.03f));
}

void QVManageTemplatesModal::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected)
{
    g.setColour (rowIsSelected ? selectedTextColour : table.findColour (juce::ListBox::textColourId));
    // Text scales with the row: a 20 pixel row gets a 14 pixel font.
    g.setFont ((float) height * 0.7f);

    if (! juce::isPositiveAndBelow (row, templates.size()))
        return;

    // Leaves 5 pixels free on each side; text too long for the column ends in an ellipsis.
    g.drawText (getCellText (row, columnId), 5, 0, width - 10, height, juce::Justification::centredLeft, true);

    // A one pixel line in the background colour at the right edge separates the columns on striped
    // and selected rows.
    g.setColour (table.findColour (juce::ListBox::backgroundColourId));
    g.fillRect (width - 1, 0, 1, height);
}

void QVManageTemplatesModal::backgroundClicked (const juce::MouseEvent&)
{
    table.deselectAllRows();
}

void QVManageTemplatesModal::selectedRowsChanged (int)
{
    updateActionButtons();
}

void QVManageTemplatesModal::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, templates.size()))
        return;

    // renameSelected() works on the table's selection, so the clicked row has to be selected
    // first.
    table.selectRow (row);
    renameSelected();
}

//==============================================================================
void QVManageTemplatesModal::buttonClicked (juce::Button* button)
{
    // Held until the handler returns, as closeSelf() can end this dialog while its button's
    // callback is still running.
    const auto keepAlive = keepAliveDuringCallback();

    if (button == &renameButton)
        renameSelected();
    else if (button == &duplicateButton)
        duplicateSelected();
    else if (button == &deleteButton)
        deleteSelected();
    else if (button == &closeButton)
        closeSelf();
}

void QVManageTemplatesModal::paint (juce::Graphics& g)
{
    // Opaque: the preset editor beneath (its keyboard under the lower edge) would show
    // through the table.
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVManageTemplatesModal::resized()
{
    // The empty flexible item pushes Close to the right edge. Buttons and gaps take 380 pixels, so
    // with the 10 pixel border the row fits from a width of 400. In height, everything but the
    // table takes 90 pixels: a 320 pixel dialog leaves the table 230.
    juce::FlexBox buttonRow;
    buttonRow.items.add (juce::FlexItem (renameButton).withWidth (90.0f).withMargin ({ 0, 10, 0, 0 }));
    buttonRow.items.add (juce::FlexItem (duplicateButton).withWidth (90.0f).withMargin ({ 0, 10, 0, 0 }));
    buttonRow.items.add (juce::FlexItem (deleteButton).withWidth (90.0f));
    buttonRow.items.add (juce::FlexItem().withFlex (1.0f));
    buttonRow.items.add (juce::FlexItem (closeButton).withWidth (90.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (24.0f));
    column.items.add (juce::FlexItem (table).withFlex (1.0f).withMargin ({ 6, 0, 0, 0 }));
    column.items.add (juce::FlexItem (buttonRow).withHeight (30.0f).withMargin ({ 10, 0, 0, 0 }));
    column.performLayout (getLocalBounds().reduced (10));
}
