#pragma once

#include "ui/foundation/QVModal.h"

class QVSettingsPanel;

// The dark dialog around a settings panel, with a close button in its top right corner.
// A click outside closes it as well. Message thread only.
class QVSettingsModal : public QVModal,
                        public juce::Button::Listener
{
public:
    QVSettingsModal();
    ~QVSettingsModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::ImageButton& getCloseButton() noexcept  { return closeButton; }

protected:
    // Shows the panel over the whole dialog and the close button above it; subclasses call
    // it once their panel holds its pages.
    void install (QVSettingsPanel& panel);

private:
    juce::ImageButton closeButton;
    QVSettingsPanel* panel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSettingsModal)
};
