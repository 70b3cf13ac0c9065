#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QVScreenOwner;

// What the versions document says of the newest release.
struct QVLatestVersionInfo
{
    juce::String version;        // "tag_name"
    juce::String releaseNotes;   // "body"
};

// The notice that a newer release exists, with its release notes: "Download" opens the
// product page; "Cancel" also stores whether the user wants to be asked again.
class QVVersionChecker : public QVModal
{
public:
    explicit QVVersionChecker (QVScreenOwner& processor);
    ~QVVersionChecker() override;

    // Puts latestVersion into the title and releaseNotes into the notes view.
    void updateTexts();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String latestVersion, releaseNotes;

    QVLabel& getTitleLabel() noexcept                 { return titleLabel; }
    QVLabel& getMessageLabel() noexcept               { return messageLabel; }
    QVLabel& getNotesLabel() noexcept                 { return notesLabel; }
    juce::TextEditor& getNotesView() noexcept         { return notesView; }
    juce::TextButton& getDownloadButton() noexcept    { return downloadButton; }
    juce::TextButton& getCancelButton() noexcept      { return cancelButton; }
    juce::ToggleButton& getDontAskToggle() noexcept   { return dontAskToggle; }

    static constexpr const char* dontQueryForUpdateKey = "dontQueryForUpdate";
    static constexpr const char* updateCheckUrlKey = "updateCheckUrl";

    // The versions document's address: the setting updateCheckUrlKey, else the built-in one.
    static juce::String getVersionsAddress (const juce::PropertiesFile* settings);

    // Replaces the built-in address (tests point it at a port of this machine).
    static void setBuiltInVersionsAddress (const juce::String& address);

    // Asks the versions document (a GET with "os", "version", "format" and "host") for the
    // newest release. Blocks for up to a second's connection time-out and at most
    // versionsDeadlineMs in all; call it on a worker thread. Null when no answer came in
    // time, the answer is larger than maxVersionsDocumentBytes, is not a JSON object (within
    // the nesting every JSON document from outside is held to) or its "tag_name" is empty,
    // and for an address that is neither HTTPS nor this machine's.
    static std::unique_ptr<QVLatestVersionInfo> fetchLatestVersion (const juce::String& address, const juce::String& format);

    static constexpr juce::int64 maxVersionsDocumentBytes = 1024 * 1024;
    static constexpr int versionsDeadlineMs = 10000;

    // The name the versions document knows a plug-in wrapper by ("Standalone" here).
    static juce::String getFormatName (juce::AudioProcessor::WrapperType wrapper);

private:
    QVScreenOwner& processor;
    QVLabel titleLabel, messageLabel, notesLabel;
    juce::TextEditor notesView;
    juce::TextButton downloadButton { "Download" }, cancelButton { "Cancel" };
    juce::ToggleButton dontAskToggle { "Don't ask again" };
    std::unique_ptr<juce::Drawable> logo;
    const juce::Rectangle<int> logoBounds { 10, 10, 26, 26 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVVersionChecker)
};
