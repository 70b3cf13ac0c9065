#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVAudioProcessor;

// The notice that a newer release exists, with its release notes: "Download" opens the
// product page; "Cancel" also stores whether the user wants to be asked again.
class QVVersionChecker : public QVModal
{
public:
    explicit QVVersionChecker (QVAudioProcessor& processor);
    ~QVVersionChecker() override;

    // Puts latestVersion into the title and releaseNotes into the notes view.
    void updateTexts();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String latestVersion, releaseNotes;

    QVLabel& getTitleLabel() noexcept                 { return titleLabel; }
    QVLabel& getMessageLabel() noexcept               { return messageLabel; }
    juce::TextEditor& getNotesView() noexcept         { return notesView; }
    juce::TextButton& getDownloadButton() noexcept    { return downloadButton; }
    juce::TextButton& getCancelButton() noexcept      { return cancelButton; }
    juce::ToggleButton& getDontAskToggle() noexcept   { return dontAskToggle; }

    static constexpr const char* dontQueryForUpdateKey = "dontQueryForUpdate";

private:
    QVAudioProcessor& processor;
    QVLabel titleLabel, messageLabel;
    juce::TextEditor notesView;
    juce::TextButton downloadButton { "Download" }, cancelButton { "Cancel" };
    juce::ToggleButton dontAskToggle { "Don't ask again" };
    std::unique_ptr<juce::Drawable> logo;
    const juce::Rectangle<int> logoBounds { 10, 10, 26, 26 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVVersionChecker)
};
