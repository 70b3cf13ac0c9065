#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVScreenOwner;

// Tells that the loaded preset needs a newer program. "Download" (which opens the product
// page) and "Ignore" close it and let the file manager go on checking the preset; a click
// outside only closes it.
class QVMinVersionModal : public QVModal
{
public:
    explicit QVMinVersionModal (QVScreenOwner& processor);
    ~QVMinVersionModal() override;

    // Fills the texts for the required version and answers whether the dialog is to be
    // shown: only when the running version is older. An empty text is logged and answers false.
    bool setMinimumVersion (const juce::String& version);

    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getLine (int index) noexcept             { return *lines[juce::jlimit (0, 2, index)]; }
    juce::TextButton& getDownloadButton() noexcept    { return downloadButton; }
    juce::TextButton& getIgnoreButton() noexcept      { return ignoreButton; }

private:
    // Closes the dialog and lets the file manager check the rest of the preset.
    void closeAndResumeChecks();

    QVScreenOwner& processor;
    QVLabel firstLine, secondLine, thirdLine;
    QVLabel* const lines[3] { &firstLine, &secondLine, &thirdLine };
    juce::TextButton downloadButton { "Download" }, ignoreButton { "Ignore" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMinVersionModal)
};
