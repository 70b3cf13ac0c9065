#pragma once

#include "editor/inspector/QVPanelSections.h"
#include "ui/foundation/QVSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// A column of labelled value rows that edit preset attributes of the group level (the
// selected groups) or the all-groups level (the `groups` element). Every row edits all its
// targets at once: the first target decides the shown value and where it comes from, a
// difference among the targets shows as "Mixed", and a change is written to every target
// through the shared undo manager. A right click offers to drop the targets' own values so
// that they inherit again. Message thread only.
class QVSampleEditorPropertyPanel : public juce::Component,
                                    public juce::ValueTree::Listener,
                                    public QVSlider::Listener,
                                    public juce::Button::Listener
{
public:
    enum Kind { number = 0, decibels, choice, toggle, text };

    struct Field
    {
        int kind = number;
        juce::String section, label;
        std::vector<juce::Identifier> identifiers;
        juce::var defaultValue;
        bool inherits = false;
        juce::StringArray values, displayNames;
        std::unique_ptr<juce::Component> component;
    };

    explicit QVSampleEditorPropertyPanel (juce::UndoManager& undoManager);
    ~QVSampleEditorPropertyPanel() override;

    // Row builders, used once while the owner builds the panel.
    Field& addField (int kind, const juce::String& section, const juce::String& label, std::vector<juce::Identifier> identifiers,
                     const juce::var& defaultValue, bool inherits);
    Field& addNumber (const juce::String& section, const juce::String& label, std::vector<juce::Identifier> identifiers,
                      juce::NormalisableRange<double> range, const juce::String& suffix, double defaultValue, int decimals,
                      int barStyle, bool inherits);
    Field& addChoice (const juce::String& section, const juce::String& label, const juce::Identifier& identifier,
                      const juce::StringArray& values, const juce::StringArray& displayNames, const juce::String& defaultValue);
    Field& addToggle (const juce::String& section, const juce::String& label, const juce::Identifier& identifier, bool inherits);
    Field& addText (const juce::String& section, const juce::String& label, const juce::Identifier& identifier, bool inherits);

    // The rows of the group level and of the all-groups level.
    void addGroupRows();
    void addAllGroupsRows();

    // Replaces the edited trees and the tree listened to, then refreshes every row.
    void setTargets (const juce::Array<juce::ValueTree>& trees, const juce::ValueTree& watched);
    const juce::Array<juce::ValueTree>& getTargets() const noexcept  { return targets; }

    void refreshAllFields();
    void refreshField (Field& field);

    // What a target shows for the row: its own value of the first identifier it holds, else
    // the inherited (first identifier) or default value.
    juce::var getFieldValue (const juce::ValueTree& tree, const Field& field) const;

    // Writes the value to every target (to the identifier each already holds, else the
    // last one), then refreshes the row.
    void writeFieldValue (Field& field, const juce::var& value);

    // The text of the row's revert item; empty when there is nothing to revert.
    juce::String getRevertItemText (const Field& field) const;
    void showRevertMenu (Field& field);

    // Drops every target's own value of the row as one "Use inherited value" step.
    void useInheritedValue (Field& field);

    void onTextCommitted (Field& field, const juce::String& committed);

    // 8 for an empty panel, else 8 plus 34 per section and 28 per row.
    int getHeightNeeded() const;

    const std::vector<std::unique_ptr<Field>>& getFields() const noexcept  { return fields; }
    Field* findField (const juce::String& section, const juce::String& label) const;
    const std::vector<QVSectionHeader>& getHeaders() const noexcept  { return headers; }

    void resized() override;
    void paint (juce::Graphics& g) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void rightClicked (const QVSlider& slider, const juce::MouseEvent& e) override;
    void buttonClicked (juce::Button* button) override;

private:
    std::vector<QVPanelSection> buildSections() const;
    Field* findFieldOfSlider (const juce::Slider* slider) const;
    void showChoiceMenu (Field& field);
    void attachRowButton (Field& field, bool withMenuArrow);

    juce::UndoManager& undoManager;
    std::vector<std::unique_ptr<Field>> fields;
    juce::Array<juce::ValueTree> targets;
    juce::ValueTree watchedTree;
    std::vector<QVSectionHeader> headers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorPropertyPanel)
};
