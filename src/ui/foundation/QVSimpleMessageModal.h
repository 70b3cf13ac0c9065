#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>

// A text with one button.
class QVSimpleMessageModal : public QVModal,
                             private juce::Button::Listener
{
public:
    // The button calls onButton; the dialog stays open unless onButton closes it. An empty
    // onButton is skipped.
    QVSimpleMessageModal (const juce::String& message, const juce::String& buttonText, std::function<void()> onButton);

    // An "OK" button that closes the dialog.
    explicit QVSimpleMessageModal (const juce::String& message);

    ~QVSimpleMessageModal() override;

    // The size at which the message shows whole, each word on one line and every line above
    // the button: at least the given size, wider (up to the maximum width) for a word that
    // does not fit a line, taller (up to the maximum height) for more lines.
    juce::Point<int> getSizeShowingWholeText (juce::Point<int> minimum, juce::Point<int> maximum) const;

    bool usesEditorLookAndFeel() const override  { return true; }
    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getMessageLabel() noexcept      { return messageLabel; }
    QVEditorButton& getButton() noexcept     { return button; }

private:
    void buttonClicked (juce::Button*) override;

    QVLabel messageLabel;
    QVEditorButton button { {}, 7, 0 };
    std::function<void()> onButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSimpleMessageModal)
};
