#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

// A light dialog with a close button, a bold 25-pixel title and a read-only text view that
// takes the rest: the console and the validation report. The close button or a click
// outside closes it.
class QVTextPanelModal : public QVModal,
                         private juce::Button::Listener
{
public:
    QVTextPanelModal (const juce::String& titleName, const juce::String& titleText, const juce::String& textViewName);
    ~QVTextPanelModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ImageButton& getCloseButton() noexcept  { return closeButton; }
    QVLabel& getTitleLabel() noexcept             { return titleLabel; }
    juce::TextEditor& getTextView() noexcept      { return textView; }

private:
    void buttonClicked (juce::Button*) override;

    juce::ImageButton closeButton;
    QVLabel titleLabel;
    juce::TextEditor textView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVTextPanelModal)
};
