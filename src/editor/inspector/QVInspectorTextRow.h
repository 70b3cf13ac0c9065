#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// An inspector row for a free-text attribute: the caption on the left (with where an
// inherited value comes from) and a text field on the right, at most 132 pixels wide. Return
// or leaving the field commits the trimmed text when it changed; Escape restores the last
// shown value. Message thread only.
class QVInspectorTextRow : public juce::Component
{
public:
    explicit QVInspectorTextRow (const juce::String& caption);

    // Receives the committed text.
    std::function<void (const juce::String&)> onCommit;

    juce::TextEditor& getEditor() noexcept  { return editor; }
    const juce::String& getCaption() const noexcept  { return caption; }

    // Set by the panel's refresh: the text last shown as the value (empty while mixed),
    // whether the targets differ, and where the value comes from (0 own .. 3 default).
    void setLastValue (const juce::String& value)  { lastValue = value; }
    const juce::String& getLastValue() const noexcept  { return lastValue; }
    void setMixed (bool shouldBeMixed)  { mixed = shouldBeMixed; }
    bool isMixed() const noexcept  { return mixed; }
    void setValueSource (int source)  { valueSource = source; }
    int getValueSource() const noexcept  { return valueSource; }

    // The value field's rectangle for a row of this size.
    static juce::Rectangle<int> fieldBounds (int width, int height);

    void resized() override;
    void paint (juce::Graphics& g) override;

    // Text already in the field keeps the colour it was set in, which is the theme's only
    // while the row hangs in the editor: it is recoloured after a theme change, when the row
    // joins the editor and after every refresh of its value.
    void refreshTextColour();
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

private:
    void commit();
    void revert();

    juce::String caption;
    juce::String lastValue;
    juce::TextEditor editor;
    bool mixed = false;
    int valueSource = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVInspectorTextRow)
};
