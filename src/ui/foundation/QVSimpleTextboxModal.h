#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>

// Asks for one line of text: OK (or Return in the field) reports (true, text), Cancel
// (false, empty text); then the dialog closes. The text is not validated.
class QVSimpleTextboxModal : public QVModal,
                             private juce::Button::Listener,
                             private juce::TextEditor::Listener
{
public:
    // An empty placeholder or initial text leaves the field without it. An empty callback
    // is skipped (the dialog still closes).
    QVSimpleTextboxModal (const juce::String& message, const juce::String& placeholder, const juce::String& initialText,
                          std::function<void (bool, juce::String)> resultCallback);
    ~QVSimpleTextboxModal() override;

    bool usesEditorLookAndFeel() const override  { return true; }
    void modalShown() override;
    juce::Component* getFocusTarget() override  { return &textField; }
    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getMessageLabel() noexcept        { return messageLabel; }
    QVEditorButton& getOkButton() noexcept     { return okButton; }
    QVEditorButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextEditor& getTextField() noexcept  { return textField; }

private:
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void finish (bool confirmed);

    QVLabel messageLabel;
    QVEditorButton okButton { {}, 7, 0 };
    QVEditorButton cancelButton { {}, 6, 0 };
    juce::TextEditor textField;
    std::function<void (bool, juce::String)> resultCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSimpleTextboxModal)
};
