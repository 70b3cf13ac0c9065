/*
 * Edits the general preferences and carries out each choice when it is made, with no pending state
 * apart from the text in the folder field. A typed folder waits there until Set or Return sends it
 * through applySampleLibraryDirectory, while Browse and Use Default hand their folder to the file
 * manager directly. Each of these routes ends in updateSetButtonVisibility, which compares the
 * field with the stored text. The toggles write their setting, save it and then update the running
 * part concerned, be it the open editor, the MIDI setup or the logger.
 */
#include "plugin/preferences/QVGeneralPreferencesScreen.h"

#include "plugin/preferences/QVSettingsPageLayout.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "shared/QVDesktop.h"
#include "ui/foundation/QVModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"

namespace
{
    // A plain piece of text that applySampleLibraryDirectory swaps for the user's home folder on
    // whatever platform is running; no environment variable is read.
    const juce::String homeToken ("%USERPROFILE%");
}

QVGeneralPreferencesScreen::QVGeneralPreferencesScreen (QVAudioProcessor& owner)
    : processor (owner)
{
    QVSettingsPageLayout::styleTitle (title);

    // Replaces the text the label was given where it is declared.
    folderLabel.setText ("Instruments Location ", juce::dontSendNotification);
    for (auto* label : { &folderLabel, &keyboardLabel, &midiOutputLabel })
        label->setJustificationType (juce::Justification::centredRight);

    folderField.setJustification (juce::Justification::centredLeft);
    folderField.setMultiLine (false);

    auto* settings = processor.getUserSettings();
    previousFolderText = readStoredFolderText();
    folderField.setText (previousFolderText, juce::dontSendNotification);

    // Without a settings object the toggles show the same defaults as for a missing key: keyboard
    // input on, detailed logging off.
    computerKeyboardToggle.setToggleState (settings == nullptr
                                               || settings->getBoolValue ("onscreenKeyboardShouldRespondToComputerKeyboard", true),
                                           juce::dontSendNotification);
    detailedLoggingToggle.setToggleState (settings != nullptr && settings->getBoolValue ("detailedLoggingEnabled", false),
                                          juce::dontSendNotification);
    midiOutputToggle.setToggleState (processor.isMidiOutputEnabled(), juce::dontSendNotification);

    folderField.addListener (this);

    // The list's type is spelled out because it mixes TextButton and ToggleButton pointers, from
    // which no common type could be deduced.
    for (auto* button : std::initializer_list<juce::Button*> { &setButton, &browseButton, &useDefaultButton, &computerKeyboardToggle,
                                                               &detailedLoggingToggle, &openLogFolderButton, &midiOutputToggle })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    for (auto* component : std::initializer_list<juce::Component*> { &title, &folderLabel, &folderField, &keyboardLabel,
                                                                     &loggingLabel, &midiOutputLabel })
        addAndMakeVisible (component);

    // The loop above has just made every button visible. Set starts hidden, and the call below
    // shows it only if the field differs from the stored folder.
    setButton.setVisible (false);
    updateSetButtonVisibility();
}

QVGeneralPreferencesScreen::~QVGeneralPreferencesScreen()
{
    folderField.removeListener (this);

    for (auto* button : std::initializer_list<juce::Button*> { &setButton, &browseButton, &useDefaultButton, &computerKeyboardToggle,
                                                               &detailedLoggingToggle, &openLogFolderButton, &midiOutputToggle })
        button->removeListener (this);
}

juce::String QVGeneralPreferencesScreen::readStoredFolderText() const
{
    // The file manager's resolved path is only the fallback. The stored text is preferred because
    // it may still hold the home token, and the field must be compared with that form rather than
    // the expanded one.
    const auto current = processor.getFileManager().getSampleLibraryDirectory().getFullPathName();
    auto* settings = processor.getUserSettings();
    return settings != nullptr ? settings->getValue ("sampleLibraryDirectory", current) : current;
}

void QVGeneralPreferencesScreen::updateSetButtonVisibility()
{
    previousFolderText = readStoredFolderText();
    // This compares text, not folders: with "/samples" stored, typing "/samples/" brings up Set
    // although both name the same folder.
    const auto shouldShow = folderField.getText() != previousFolderText;

    // This runs for each edit of the field, so the row is laid out again only when the button
    // really appears or disappears.
    if (shouldShow != setButton.isVisible())
    {
        setButton.setVisible (shouldShow);
        resized();
    }
}

void QVGeneralPreferencesScreen::applySampleLibraryDirectory()
{
    const auto typed = folderField.getText();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    // With a home of "/home/user", "%USERPROFILE%/Samples" becomes "/home/user/Samples".
    // getChildFile returns an absolute path as it is and resolves a relative one against the
    // working directory.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (typed.replace (homeToken, home));

    // The test for empty text is needed because an empty child name resolves to the working
    // directory itself, which exists and would be accepted.
    if (typed.isNotEmpty() && folder.isDirectory())
    {
        // A relative name would name another folder when the program starts elsewhere, so
        // it is kept as the folder it named now; the home token is portable as it is.
        const auto stored = typed.contains (homeToken) ? typed : folder.getFullPathName();
        // A typed path comes without a URL, so the second argument stays empty; Browse and Use
        // Default pass one.
        processor.getFileManager().setSampleLibraryDirectory (stored, {});
        folderField.setText (stored, juce::dontSendNotification);
    }
    else
    {
        showMessage ("The directory you entered does not exist. Reverting to previous value.");
        // previousFolderText holds the stored text as updateSetButtonVisibility last read it, so
        // the field goes back to that and not to an earlier typed attempt.
        folderField.setText (previousFolderText, juce::dontSendNotification);
    }

    // Both branches set the field without notification, so the button has to be brought up to date
    // here.
    updateSetButtonVisibility();
}

void QVGeneralPreferencesScreen::storeAndSave (const juce::String& key, const juce::var& value)
{
    // Without a settings object the value is not stored, yet callers still go on to apply it to
    // the running program.
    if (auto* settings = processor.getUserSettings())
        settings->setValue (key, value);

    processor.getSettingsStore().saveIfNeeded();
}

void QVGeneralPreferencesScreen::showMessage (const juce::String& text)
{
    // The text appears in the QVModal around the page; when the page sits in no such parent,
    // nothing is shown.
    if (auto* modal = findParentComponentOfClass<QVModal>())
        modal->showMessage (text);
}

void QVGeneralPreferencesScreen::browseForFolder()
{
    // The chooser is a member because launchAsync returns at once and the object must live until
    // the user answers. Another click on Browse replaces it.
    chooser = std::make_unique<juce::FileChooser> ("Select your sample library location...", juce::File(), "*");
    // The page can be closed while the dialog is open, so the callback holds a pointer that turns
    // null instead of a bare this.
    juce::Component::SafePointer<QVGeneralPreferencesScreen> safeThis (this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safeThis] (const juce::FileChooser& fileChooser)
                          {
                              if (safeThis == nullptr)
                                  return;

                              const auto urls = fileChooser.getURLResults();

                              // Cancelling the dialog gives an empty result, and the stored folder
                              // then stays as it was.
                              if (urls.isEmpty() || urls[0].isEmpty())
                                  return;

                              const auto folder = urls[0].getLocalFile();
                              safeThis->processor.getFileManager().setSampleLibraryDirectory (folder.getFullPathName(),
                                                                                               urls[0].toString (false));
                              // The notification leads to textEditorTextChanged, which reads the
                              // stored folder again and settles whether Set is shown.
                              safeThis->folderField.setText (folder.getFullPathName(), juce::sendNotification);
                          });
}

void QVGeneralPreferencesScreen::buttonClicked (juce::Button* button)
{
    if (button == &browseButton)
    {
        browseForFolder();
    }
    else if (button == &useDefaultButton)
    {
        const auto folder = getDefaultSampleLibraryDirectory();
        processor.getFileManager().setSampleLibraryDirectory (folder.getFullPathName(), juce::URL (folder).toString (false));
        folderField.setText (folder.getFullPathName(), juce::sendNotification);
    }
    else if (button == &setButton)
    {
        applySampleLibraryDirectory();
    }
    else if (button == &computerKeyboardToggle)
    {
        // JUCE flips a toggle before it calls its listeners, so this is already the new state.
        const auto enabled = computerKeyboardToggle.getToggleState();

        if (auto* settings = processor.getUserSettings())
            settings->setValue ("onscreenKeyboardShouldRespondToComputerKeyboard", enabled);

        // The open player follows at once rather than at its next opening.
        if (auto* editor = dynamic_cast<QVAudioProcessorEditor*> (processor.getActiveEditor()))
            editor->getMainViewScreen().getKeyboard().setComputerKeyboardEnabled (enabled);

        processor.getSettingsStore().saveIfNeeded();
    }
    else if (button == &midiOutputToggle)
    {
        // The setting is stored before the processor is told to apply its MIDI settings, so the
        // new value is in place by then.
        storeAndSave ("midiOutputEnabled", midiOutputToggle.getToggleState());
        processor.applyMidiInputSettings();
    }
    else if (button == &detailedLoggingToggle)
    {
        const auto detailed = detailedLoggingToggle.getToggleState();
        storeAndSave ("detailedLoggingEnabled", detailed);

        // The new level holds for the running logger at once; with no logger, only the stored
        // setting changes.
        if (auto* logger = QVLogger::getInstance())
            logger->minimumLevel = detailed ? QVLogger::info : QVLogger::warning;
    }
    else if (button == &openLogFolderButton)
    {
        auto* logger = QVLogger::getInstance();
        const auto logFile = logger != nullptr ? logger->getLogFile() : juce::File();
        // An empty File stands for no log file. With "/logs/run.log" the folder is "/logs"; with
        // none, the general log folder is opened.
        const auto folder = logFile != juce::File() ? logFile.getParentDirectory() : QVLogger::getLogFolder();

        if (! QVDesktop::openFolder (folder))
            showMessage (QVDesktop::describeMissingFolderOpener (folder));
    }
}

void QVGeneralPreferencesScreen::textEditorTextChanged (juce::TextEditor&)
{
    updateSetButtonVisibility();
}

void QVGeneralPreferencesScreen::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Return works even while Set is hidden; an unchanged folder is then simply checked and stored
    // again.
    applySampleLibraryDirectory();
}

void QVGeneralPreferencesScreen::resized()
{
    using Item = juce::FlexItem;
    namespace Layout = QVSettingsPageLayout;

    auto folderRow = Layout::row();
    folderRow.items.add (Item (folderLabel).withWidth (150.0f).withMargin ({ 0, 5, 0, 0 }));
    folderRow.items.add (Item (folderField).withFlex (1.0f).withMargin ({ 0, 5, 0, 0 }));

    // A hidden button gets no item, so its 50 units of width and margin go to the field. In a row
    // 800 wide the field gets 460 without Set and 410 with it.
    if (setButton.isVisible())
        folderRow.items.add (Item (setButton).withWidth (40.0f).withMargin ({ 0, 10, 0, 0 }));

    folderRow.items.add (Item (browseButton).withWidth (80.0f).withMargin ({ 0, 10, 0, 0 }));
    folderRow.items.add (Item (useDefaultButton).withWidth (80.0f).withMargin ({ 0, 10, 0, 0 }));

    auto keyboardRow = Layout::row();
    keyboardRow.items.add (Item (keyboardLabel).withWidth (150.0f).withMargin ({ 0, 5, 0, 0 }));
    keyboardRow.items.add (Item (computerKeyboardToggle).withFlex (1.0f).withMargin ({ 0, 5, 0, 0 }));

    auto loggingRow = Layout::row();
    loggingRow.items.add (Item (loggingLabel).withWidth (150.0f).withMargin ({ 0, 5, 0, 0 }));
    loggingRow.items.add (Item (detailedLoggingToggle).withWidth (80.0f).withMargin ({ 0, 5, 0, 0 }));
    loggingRow.items.add (Item (openLogFolderButton).withWidth (120.0f).withMargin ({ 0, 10, 0, 0 }));
    // Takes up the remaining width so that the logging controls keep their fixed sizes at the
    // left.
    loggingRow.items.add (Item().withFlex (1.0f));

    auto midiRow = Layout::row();
    midiRow.items.add (Item (midiOutputLabel).withWidth (150.0f).withMargin ({ 0, 5, 0, 0 }));
    midiRow.items.add (Item (midiOutputToggle).withFlex (1.0f).withMargin ({ 0, 5, 0, 0 }));

    Layout::layOutRows (*this, title, 15.0f, { &folderRow, &keyboardRow, &loggingRow, &midiRow }, 30.0f, 5.0f);
}
