#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <juce_gui_extra/juce_gui_extra.h>

class QVScreenOwner;

// The current preset as read-only, syntax-coloured XML, titled "XML VIEWER". The text is
// taken once, when the viewer is made. Escape or F11 closes it, as do its close button and a
// click outside.
class QVCodeViewerModal : public QVModal,
                          private juce::Button::Listener
{
public:
    // forHost is handed to the file manager's XML export unchanged.
    QVCodeViewerModal (QVScreenOwner& processor, bool forHost);
    ~QVCodeViewerModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void modalShown() override;

    juce::CodeEditorComponent& getCodeEditor() noexcept  { return codeEditor; }
    juce::CodeDocument& getDocument() noexcept           { return document; }
    QVLabel& getTitleLabel() noexcept                    { return titleLabel; }
    juce::ImageButton& getCloseButton() noexcept         { return closeButton; }

    // The scheme the view colours XML with.
    static juce::CodeEditorComponent::ColourScheme createColourScheme();

private:
    void buttonClicked (juce::Button*) override;

    QVScreenOwner& processor;
    juce::CodeDocument document;
    juce::XmlTokeniser tokeniser;
    juce::CodeEditorComponent codeEditor { document, &tokeniser };
    juce::ImageButton closeButton;
    QVLabel titleLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVCodeViewerModal)
};
