#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVScreenOwner;

// Asks for the folder that holds the instrument library while the file manager reports a
// problem with the stored one (or as the welcome sequence's second step): a folder chooser
// and, where the problem allows it, the default folder. Every opener shows it 360 wide at
// getPreferredHeight. Message thread only.
class QVSpecifySampleLibraryLocationModal : public QVModal,
                                            public juce::Button::Listener
{
public:
    QVSpecifySampleLibraryLocationModal (QVScreenOwner* processor, bool welcomeFlow);
    ~QVSpecifySampleLibraryLocationModal() override;

    // The height for the width 360: the message's height plus 150, or 190 with "Use Default".
    int getPreferredHeight() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    QVLabel& getTitleLabel() noexcept              { return title; }
    QVLabel& getMessageLabel() noexcept            { return message; }
    juce::TextButton& getChooseButton() noexcept   { return chooseButton; }
    juce::TextButton& getDefaultButton() noexcept  { return defaultButton; }
    bool offersDefault() const noexcept            { return defaultButton.getParentComponent() == this; }

private:
    int getMessageHeight (int width) const;
    void useFolder (const juce::File& folder, const juce::String& urlText);

    QVScreenOwner* processor;
    QVLabel message, title;
    juce::TextButton chooseButton { "Choose Location..." }, defaultButton { "Use Default" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSpecifySampleLibraryLocationModal)
};
