#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVScreenOwner;

// Names the sample library a restored preset refers to but that could not be found, and
// lets the user locate it (a folder or file chooser, QVFileChooser; what is chosen opens keeping the
// preset's settings) or give up (the preset stays loaded with its samples missing).
class QVFindMissingSampleLibraryModal : public QVModal,
                                        private juce::Button::Listener
{
public:
    QVFindMissingSampleLibraryModal (QVScreenOwner& processor, const juce::URL& libraryUrl);
    ~QVFindMissingSampleLibraryModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    QVLabel& getMessageLabel() noexcept          { return messageLabel; }
    juce::TextButton& getLocateButton() noexcept { return locateButton; }
    juce::TextButton& getAbortButton() noexcept  { return abortButton; }

    // True when the folder can be opened as a sample library.
    static bool looksLikeSampleLibrary (const juce::File& folder);

private:
    void buttonClicked (juce::Button*) override;
    void locate();

    QVScreenOwner& processor;
    QVLabel messageLabel;
    juce::TextButton locateButton { "Locate Sample Library" }, abortButton { "Abort loading" };
    const juce::URL libraryUrl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVFindMissingSampleLibraryModal)
};
