/*
 * Follows a load from its start to its result, with a progress bar and a growing text of messages.
 * The file manager announces the start and end of loads, while a timer polls its progress and
 * moves queued issues into the text in between. Each issue is also kept in a list, so the text can
 * be rebuilt when the dialog goes back to loading for the same load. The active flag ties this
 * together: it is set on entering the loading state and cleared by the first end that arrives,
 * whether from the listener call or the timer.
 */
#include "ui/loading/QVSampleLoadingModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"

namespace
{
    const char* const hintLine = "Depending on the size of the sample library, loading may take a while.\n";

    juce::String importNote (const juce::String& what)
    {
        return "NOTE: You are importing " + what + " into Quorvantelisk format. The errors above are most likely just "
               "Quorvantelisk complaining that it can't find samples, but the conversion will still have taken place. "
               "To troubleshoot this, save the preset out to a file using the Developer Tools > Save Preset As... menu "
               "option, and look at the qvpreset in a text editor. Check to make sure that the paths look right in the "
               "<sample> tags.";
    }
}

// The notes are built once, on the first call, and returned by reference. An index out of range is
// clamped: -1 gives the EXS note and 7 the SF2 one.
const juce::String& QVSampleLoadingModal::getImportNote (int format)
{
    static const juce::String notes[] = {
        importNote ("an EXS"),
        importNote ("an SFZ"),
        "NOTE: You are importing an SF2 SoundFont into Quorvantelisk format. The errors above are often related to sample "
        "path or unsupported-generator differences, but conversion may still have succeeded. To troubleshoot, save the "
        "preset via Developer Tools > Save Preset As..., inspect the <sample> paths, and confirm the extracted audio "
        "files exist.",
    };

    return notes[juce::jlimit (0, 2, format)];
}

QVSampleLoadingModal::QVSampleLoadingModal (QVScreenOwner& processorToUse)
    : processor (processorToUse)
{
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xe61a1a1a));
    titleLabel.setText ("LOADING", juce::dontSendNotification);

    textBox.setMultiLine (true);
    textBox.setReadOnly (true);

    addAndMakeVisible (titleLabel);
    // A visible progress bar redraws itself 33 times a second, also inside a closed dialog:
    // it shows only while the dialog does.
    addChildComponent (progressBar);
    addAndMakeVisible (textBox);

    processor.getFileManager().addListener (this);
}

QVSampleLoadingModal::~QVSampleLoadingModal()
{
    stopTimer();
    // The file manager is handed a plain pointer in the constructor, so it has to be taken back
    // before the dialog goes.
    processor.getFileManager().removeListener (this);
}

void QVSampleLoadingModal::sampleLibraryLoadingBegins (const juce::String&)
{
    // Only what was already taken from the queue is forgotten. Messages still waiting in the file
    // manager are picked up by the next drain and count for this load.
    issuesOfThisLoad.clearQuick();
    errorsFound = false;
    enterLoadingState();
}

void QVSampleLoadingModal::showLoadingAgain()
{
    enterLoadingState();
}

void QVSampleLoadingModal::modalClosed()
{
    progressBar.setVisible (false);
}

void QVSampleLoadingModal::modalShown()
{
    progressBar.setVisible (true);

    // An active dialog is left alone, because starting over would drop the issues it has
    // collected.
    if (! active && processor.getFileManager().loadInProgress.load())
        sampleLibraryLoadingBegins ({});
}

void QVSampleLoadingModal::enterLoadingState()
{
    closeOnOutsideClick = false;

    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setText ("LOADING", juce::dontSendNotification);

    progressBar.setVisible (true);
    textBox.setVisible (true);

    messageText = hintLine;

    // The text starts again from the hint, so the issues kept so far are replayed into it.
    // errorsFound is left as it was, so an error seen earlier still keeps the dialog open at the
    // end.
    for (const auto& issue : issuesOfThisLoad)
        appendMessage (issue.text);

    textBox.setText (messageText, true);

    // An import starts from 0 here, and the timer fills in its real progress from the first tick
    // on.
    shownProgress = processor.getFileManager().isImporting() ? 0.0 : processor.getFileManager().loadState.progress.load();
    resized();
    startTimer (500);
    active = true;
}

void QVSampleLoadingModal::appendMessage (const juce::String& line)
{
    // The hint ends in a line break of its own, so the first issue after it follows a blank line.
    messageText = messageText.isEmpty() ? line : messageText + "\n" + line;
}

void QVSampleLoadingModal::appendPendingMessages()
{
    auto& state = processor.getFileManager().loadState;

    for (;;)
    {
        QVPresetIssue issue;

        {
            const juce::ScopedLock sl (state.messagesLock);

            // Only an empty queue ends the draining: a line without text is passed over, so
            // an error queued behind it still counts.
            if (state.messages.empty())
                return;

            issue = state.messages.front();
            state.messages.pop_front();
        }

        if (issue.text.isEmpty())
            continue;

        // Kept as well as shown: the queue has given the issue up, and this list is the one source
        // for rebuilding the text.
        issuesOfThisLoad.add (issue);
        appendMessage (issue.text);

        if (issue.severity != 0)
            errorsFound = true;
    }
}

void QVSampleLoadingModal::timerCallback()
{
    auto& fileManager = processor.getFileManager();

    // An instrument being imported shows the import's progress until its samples load.
    shownProgress = fileManager.isImporting() ? fileManager.getImportProgress() : fileManager.loadState.progress.load();
    appendPendingMessages();

    // The end is also found by polling, for work that finishes without a call to the listener. An
    // import or a background opening counts as unfinished even when no samples are loading yet.
    if (fileManager.loadInProgress.load() || fileManager.isImporting() || fileManager.isOpeningInBackground())
        return;

    sampleLibraryLoadingEnded();
}

void QVSampleLoadingModal::sampleLibraryLoadingEnded()
{
    // The listener call and the timer can both report the same end; the second one stops here.
    if (! active)
        return;

    active = false;
    stopTimer();
    shownProgress = processor.getFileManager().loadState.progress.load();

    // The last issues may have been queued since the previous tick. They must be in before
    // errorsFound decides between closing and staying.
    appendPendingMessages();
    showResult();

    closeOnOutsideClick = true;

    if (! errorsFound)
    {
        // Closing may release the last reference to the dialog while this method is still running.
        const auto keepAlive = keepAliveDuringCallback();
        closeSelf();
    }
}

void QVSampleLoadingModal::showResult()
{
    progressBar.setVisible (true);

    appendPendingMessages();
    appendMessage (" ");

    if (errorsFound)
    {
        const auto& fileManager = processor.getFileManager();

        // The flags are tested one by one, so each one that is set adds its own note.
        if (fileManager.importedFromExs)
            appendMessage (getImportNote (0));

        if (fileManager.importedFromSfz)
            appendMessage (getImportNote (1));

        if (fileManager.importedFromSf2)
            appendMessage (getImportNote (2));

        titleLabel.setText ("ERRORS WERE ENCOUNTERED", juce::dontSendNotification);
    }
    else
    {
        titleLabel.setText ("LOADING COMPLETE", juce::dontSendNotification);
    }

    appendMessage (" ");

    textBox.setText (messageText, true);
    textBox.setHighlightedRegion ({});
    textBox.moveCaretToEnd();

    resized();
}

void QVSampleLoadingModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVSampleLoadingModal::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (titleLabel).withHeight (20.0f).withMargin ({ 0, 51, 10, 51 }));
    column.items.add (juce::FlexItem (progressBar).withHeight (30.0f).withMargin ({ 10, 0, 10, 0 }));
    column.items.add (juce::FlexItem (textBox).withFlex (1.0f));
    // At 400 by 290 the inner height is 270: the title takes 20 + 10, the bar 10 + 30 + 10, and
    // the text box gets the remaining 190.
    column.performLayout (getLocalBounds().reduced (10));
}
