#pragma once

#include "loading/QVLibraryCleanupScan.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>

// "CLEAN UP SAMPLE LIBRARY": the files of a library folder that none of its presets refers
// to, numbered with their sizes, and one button that hands the whole list back to move it
// to the trash (the caller moves them). "Cancel" or a click outside changes nothing.
// Message thread only.
class QVLibraryCleanupModal : public QVModal,
                              public juce::Button::Listener
{
public:
    using MoveCallback = std::function<void (juce::Array<QVLibraryCleanupCandidate>)>;

    QVLibraryCleanupModal (const QVLibraryCleanupScanResult& scan, MoveCallback onMove);
    ~QVLibraryCleanupModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    QVLabel& getTitleLabel() noexcept            { return title; }
    juce::TextEditor& getReport() noexcept       { return report; }
    juce::TextButton& getMoveButton() noexcept   { return moveButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    const QVLibraryCleanupScanResult scan;
    MoveCallback onMove;
    QVLabel title { "libraryCleanupTitle", "CLEAN UP SAMPLE LIBRARY" };
    juce::TextEditor report { "libraryCleanupReport" };
    juce::TextButton moveButton, cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLibraryCleanupModal)
};
