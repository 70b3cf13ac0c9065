#pragma once

#include "ui/foundation/QVSlider.h"

#include <functional>

// A small text field in a call-out box for typing a control's exact value. Return hands the
// text to onValueEntered and closes the box; Escape closes it unchanged.
// Message thread only.
class QVValueEditorPopup : public juce::Component,
                           private juce::TextEditor::Listener
{
public:
    explicit QVValueEditorPopup (const juce::String& initialText);
    ~QVValueEditorPopup() override;

    std::function<void (const juce::String&)> onValueEntered;

    juce::TextEditor& getEditor() noexcept  { return editor; }

    // Opens a popup pointing at the slider, inside parent (the box belongs to parent and
    // closes when the user clicks elsewhere). It shows the slider's value as text, all of it
    // selected so that typing replaces it. Return sets the slider to the typed value (read
    // by the slider's own text-to-value rule) and then calls onValueSet with the value the
    // slider took (its range limits it); nothing happens when the slider is gone by then.
    static juce::CallOutBox& launch (QVSlider& slider, juce::Component& parent,
                                     std::function<void (double)> onValueSet = {});

    static constexpr int popupWidth = 90, popupHeight = 34;

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void dismissCallOutBox();

    juce::TextEditor editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVValueEditorPopup)
};
