#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

// A light dialog with a close button, a bold 25-pixel title and a read-only text view that
// takes the rest: the console and the validation report. The close button, Escape or a
// click outside closes it; the text view has the keyboard focus once it is shown.
class QVTextPanelModal : public QVModal,
                         private juce::Button::Listener
{
public:
    QVTextPanelModal (const juce::String& titleName, const juce::String& titleText, const juce::String& textViewName);
    ~QVTextPanelModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void modalShown() override;
    juce::Component* getFocusTarget() override  { return &textView; }
    bool keyPressed (const juce::KeyPress& key) override;

    juce::ImageButton& getCloseButton() noexcept  { return closeButton; }
    QVLabel& getTitleLabel() noexcept             { return titleLabel; }
    juce::TextEditor& getTextView() noexcept      { return textView; }

private:
    void buttonClicked (juce::Button*) override;
    void closeFromKeyboard();

    juce::ImageButton closeButton;
    QVLabel titleLabel;
    juce::TextEditor textView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVTextPanelModal)
};
