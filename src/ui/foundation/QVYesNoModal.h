#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>

// A question with two buttons; the answer goes to the callback and the dialog closes.
class QVYesNoModal : public QVModal,
                     private juce::Button::Listener
{
public:
    // An empty callback is skipped (the dialog still closes). With focusYesButton the yes
    // button takes the keyboard focus as soon as the dialog is shown.
    QVYesNoModal (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                  std::function<void (bool)> answerCallback, bool focusYesButton);
    ~QVYesNoModal() override;

    bool usesEditorLookAndFeel() const override  { return true; }
    void modalShown() override;
    juce::Component* getFocusTarget() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getMessageLabel() noexcept     { return messageLabel; }
    QVEditorButton& getYesButton() noexcept { return yesButton; }
    QVEditorButton& getNoButton() noexcept  { return noButton; }

private:
    void buttonClicked (juce::Button*) override;

    QVLabel messageLabel;
    QVEditorButton yesButton { {}, 7, 0 };
    QVEditorButton noButton { {}, 6, 0 };
    std::function<void (bool)> answerCallback;
    bool focusYesButton = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVYesNoModal)
};
