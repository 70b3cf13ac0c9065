#pragma once

#include "loading/QVFileManager.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVScreenOwner;

// Shows a preset's samples loading: a title, a progress bar and every issue of the load.
// When loading ends it closes itself, unless an error was among the issues: then it stays
// with "ERRORS WERE ENCOUNTERED", the full list and, for an imported instrument, a note on
// how to look into it. While loading, a click outside does not close it.
//
// It listens to the file manager for its whole life: every load that begins resets it, and
// a load that ends shows the result. Message thread only.
class QVSampleLoadingModal : public QVModal,
                             private juce::Timer,
                             public QVFileManager::Listener
{
public:
    explicit QVSampleLoadingModal (QVScreenOwner& processor);
    ~QVSampleLoadingModal() override;

    // A new load: back to the loading state with no issues yet (the name is not shown).
    void sampleLibraryLoadingBegins (const juce::String& name) override;

    // Back to the loading state for the same load, keeping every issue already taken from
    // the queue: the check after loading shows the dialog again this way, and the issues
    // may have been moved into it before (by the main view or the timer).
    void showLoadingAgain();

    // Shows the result, once per load.
    void sampleLibraryLoadingEnded() override;

    void fileDownloaded (const juce::File&) override {}
    void sampleLibraryDirectoryChanged (const juce::File&) override {}
    void presetLoaded() override {}

    // Joins the line to the text with a line end between.
    void appendMessage (const juce::String& line);

    // Moves the file manager's queued load messages into the text, up to the first empty line.
    void appendPendingMessages();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Shown while a load runs that it was not told about (a new empty preset): it starts
    // over in its loading state rather than showing the last load's result.
    void modalShown() override;
    void modalClosed() override;

    QVLabel& getTitleLabel() noexcept            { return titleLabel; }
    juce::TextEditor& getTextBox() noexcept      { return textBox; }
    juce::ProgressBar& getProgressBar() noexcept { return progressBar; }
    const juce::String& getMessageText() const noexcept  { return messageText; }
    bool isActive() const noexcept               { return active; }
    bool hasFoundErrors() const noexcept         { return errorsFound; }

    static const juce::String& getImportNote (int format);   // 0 EXS, 1 SFZ, 2 SF2

private:
    void timerCallback() override;
    void showResult();
    void enterLoadingState();

    QVScreenOwner& processor;
    QVLabel titleLabel { "screenTitle" };
    juce::String messageText;
    juce::TextEditor textBox { "log" };

    // The progress bar reads a plain double; the timer copies the loading state's progress in.
    double shownProgress = 0.0;
    juce::ProgressBar progressBar { shownProgress };

    // The issues of the current load taken from the queue so far, in their order.
    juce::Array<QVPresetIssue> issuesOfThisLoad;

    bool active = false;
    bool errorsFound = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleLoadingModal)
};
