#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>
#include <memory>
#include <vector>

// Asks for a template's name and for the sections of the current preset it is to hold. A
// section without content in the preset cannot be chosen, and Save needs a name that is
// more than white space and at least one section. The dialog touches no file: it reports
// (saved, trimmed name, chosen section names) to its callback; Cancel reports false, a
// click outside nothing. Message thread only.
class QVSaveAsTemplateModal : public QVModal,
                              public juce::Button::Listener,
                              public juce::TextEditor::Listener
{
public:
    using ResultCallback = std::function<void (bool, juce::String, juce::StringArray)>;

    // group is the group whose effects the "Group Effects" section would take; it may be
    // invalid.
    QVSaveAsTemplateModal (const juce::ValueTree& preset, const juce::ValueTree& group, ResultCallback onResult);
    ~QVSaveAsTemplateModal() override;

    // The opener's height for the dialog: 144 plus 24 per section.
    static int getPreferredHeight();

    bool usesEditorLookAndFeel() const override  { return true; }
    void modalShown() override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& getNameEditor() noexcept        { return nameEditor; }
    int getNumSectionToggles() const noexcept         { return (int) sectionToggles.size(); }
    juce::ToggleButton& getSectionToggle (int index)  { return *sectionToggles[(size_t) index]; }
    const juce::StringArray& getSectionNames() const  { return sectionNames; }
    QVEditorButton& getSaveButton() noexcept          { return saveButton; }
    QVEditorButton& getCancelButton() noexcept        { return cancelButton; }

private:
    void updateSaveButton();
    void save();

    QVLabel title { "saveAsTemplateTitle", "Save Current Preset As Template" };
    QVLabel nameLabel { "saveAsTemplateNameLabel", "Template Name" };
    QVLabel sectionsLabel { "saveAsTemplateSectionsLabel", "Choose which parts of the current preset to save:" };
    juce::TextEditor nameEditor;
    std::vector<std::unique_ptr<juce::ToggleButton>> sectionToggles;
    juce::StringArray sectionNames;
    QVEditorButton cancelButton { "Cancel", 6, 0 };
    QVEditorButton saveButton { "Save", 7, 0 };
    ResultCallback onResult;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSaveAsTemplateModal)
};
