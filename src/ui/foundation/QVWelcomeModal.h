#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>

class QVScreenOwner;

// The first start's greeting. Only "NEXT" (or another dialog replacing it) ends it, never a
// click outside; however it ends, the account dialog follows.
class QVWelcomeModal : public QVModal,
                       private juce::Button::Listener
{
public:
    explicit QVWelcomeModal (QVScreenOwner& processor);
    ~QVWelcomeModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void modalClosed() override;

    QVLabel& getTextLabel() noexcept           { return textLabel; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }

    static const juce::String& getWelcomeText();

    // Makes the account dialog (mode 1: the first panel) for the processor. The online
    // subsystem fills it; while it is empty, the welcome is followed by nothing.
    using LoginDialogMaker = std::function<std::shared_ptr<QVModal> (QVScreenOwner&, int mode)>;
    static LoginDialogMaker& loginDialogMaker();

private:
    void buttonClicked (juce::Button*) override;

    QVScreenOwner& processor;
    QVLabel textLabel;
    juce::TextButton nextButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWelcomeModal)
};
