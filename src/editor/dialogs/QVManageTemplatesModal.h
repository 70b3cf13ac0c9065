#pragma once

#include "model/QVTemplates.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVModalManager;

// Lists the user's template files with the sections each holds, and renames, duplicates
// and deletes them. The list is read again after every change (which also clears the
// selection); a change made elsewhere shows only then. Failures are told in a message
// over the dialog. Message thread only.
class QVManageTemplatesModal : public QVModal,
                               public juce::TableListBoxModel,
                               public juce::Button::Listener
{
public:
    explicit QVManageTemplatesModal (QVModalManager& modalManager);
    ~QVManageTemplatesModal() override;

    void refreshTemplates();
    void renameSelected();
    void duplicateSelected();
    void deleteSelected();

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The text of a cell: the name, or the section names joined by ", ".
    juce::String getCellText (int row, int columnId) const;

    const juce::Array<QVTemplateInfo>& getTemplates() const noexcept  { return templates; }
    juce::TableListBox& getTable() noexcept            { return table; }
    juce::TextButton& getRenameButton() noexcept       { return renameButton; }
    juce::TextButton& getDuplicateButton() noexcept    { return duplicateButton; }
    juce::TextButton& getDeleteButton() noexcept       { return deleteButton; }
    juce::TextButton& getCloseButton() noexcept        { return closeButton; }

private:
    // The entry of the table's first selected row; null when none is selected.
    const QVTemplateInfo* getSelectedEntry() const;
    void updateActionButtons();
    void renameTemplate (const juce::File& file, const juce::String& currentName, const juce::String& typedName);

    QVModalManager* modalManager;
    juce::Array<QVTemplateInfo> templates;
    QVLabel title { "manageTemplatesTitle", "Manage Templates" };
    juce::TableListBox table { "templates", this };
    juce::TextButton renameButton { "Rename..." };
    juce::TextButton duplicateButton { "Duplicate" };
    juce::TextButton deleteButton { "Delete..." };
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVManageTemplatesModal)
};
