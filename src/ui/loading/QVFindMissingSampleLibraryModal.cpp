/*
 * Lets the user find a sample library that is missing at a given URL: the message names it, one
 * button starts the search and the other closes the dialog. Both clicks arrive in buttonClicked,
 * which keeps the dialog alive while it handles them. The search derives from the stored URL
 * whether to ask for a folder or a file, checks a chosen folder for library contents and passes
 * the choice to the file manager before closing. A cancelled chooser or an unsuitable folder
 * leaves the dialog open for another try.
 */
#include "ui/loading/QVFindMissingSampleLibraryModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "ui/foundation/QVFileChooser.h"

QVFindMissingSampleLibraryModal::QVFindMissingSampleLibraryModal (QVScreenOwner& processorToUse, const juce::URL& url)
    : processor (processorToUse), libraryUrl (url)
{
    messageLabel.setText ("Unable to find this sample library:\n" + juce::URL::removeEscapeChars (libraryUrl.getFileName())
                              + "\n\nDo you want to try to find it? If you do, we will do our best to preserve your "
                                "instrument settings.",
                          juce::dontSendNotification);

    for (auto* button : { &locateButton, &abortButton })
        button->addListener (this);

    addAndMakeVisible (messageLabel);
    addAndMakeVisible (locateButton);
    addAndMakeVisible (abortButton);
}

QVFindMissingSampleLibraryModal::~QVFindMissingSampleLibraryModal()
{
    for (auto* button : { &locateButton, &abortButton })
        button->removeListener (this);
}

void QVFindMissingSampleLibraryModal::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::ResizableWindow::backgroundColourId).withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVFindMissingSampleLibraryModal::resized()
{
    // The column's items refer to these two boxes rather than copying them, so both must live
    // until performLayout has run.
    juce::FlexBox locateRow, abortRow;
    locateRow.items.add (juce::FlexItem (locateButton).withFlex (1.0f).withMinWidth (100.0f));
    abortRow.items.add (juce::FlexItem (abortButton).withFlex (1.0f).withMinWidth (100.0f));

    // The rows keep their heights: at 250 pixels the last margin reaches past the area.
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (messageLabel).withHeight (150.0f).withFlex (0.0f, 0.0f));
    column.items.add (juce::FlexItem (locateRow).withHeight (30.0f).withMargin ({ 10, 0, 0, 0 }).withFlex (0.0f, 0.0f));
    column.items.add (juce::FlexItem (abortRow).withHeight (30.0f).withMargin ({ 10, 0, 10, 0 }).withFlex (0.0f, 0.0f));
    // The rows need 150 + (10 + 30) + (10 + 30 + 10) = 240 pixels. A dialog 250 high offers 230
    // here, so 10 pixels of margin overhang while both buttons still fit.
    column.performLayout (juce::Rectangle<int> (20, 10, getWidth() - 40, getHeight() - 20));
}

// A folder with the .qvbundle extension passes by its name alone, whatever it holds. The file
// searches run last, after the two cheaper tests have failed.
bool QVFindMissingSampleLibraryModal::looksLikeSampleLibrary (const juce::File& folder)
{
    // Only presets directly inside count: a folder of libraries is not itself a library.
    return folder.hasFileExtension (".qvbundle") || folder.getChildFile ("QVLibraryInfo.xml").existsAsFile()
           || ! folder.findChildFiles (juce::File::findFiles, false, "*.qvpreset").isEmpty()
           || ! folder.findChildFiles (juce::File::findFiles, false, "*.qvproduct").isEmpty();
}

void QVFindMissingSampleLibraryModal::buttonClicked (juce::Button* button)
{
    // closeSelf can give up the last reference to this dialog, so one is held here until the click
    // has been dealt with.
    const auto keepAlive = keepAliveDuringCallback();

    if (button == &abortButton)
        closeSelf();
    else if (button == &locateButton)
        locate();
}

void QVFindMissingSampleLibraryModal::locate()
{
    // A URL that is not a local file gives an empty File: the name is then empty too, the titles
    // stay general and the chooser asks for files.
    const auto target = libraryUrl.isLocalFile() ? libraryUrl.getLocalFile() : juce::File();
    const auto name = target.getFileNameWithoutExtension();

    QVFileChooser::Request request;
    request.start = target.getParentDirectory();
    // The path decides by its form, since the target itself is missing: "Piano" and
    // "Piano.qvbundle" ask for a folder, "Piano.qvpreset" for a file.
    const auto chooseFolder = (target != juce::File() && target.getFileExtension().isEmpty()) || target.hasFileExtension (".qvbundle");
    request.selects = chooseFolder ? QVFileChooser::Selects::folders : QVFileChooser::Selects::files;

    if (chooseFolder)
        request.title = name.isNotEmpty() ? "Locate the folder \"" + name + "\"" : juce::String ("Locate the sample library folder");
    else
    {
        request.title = name.isNotEmpty() ? "Locate the file \"" + name + "\"" : juce::String ("Locate the sample library");
        request.filter = "*.qvpreset;*.qvproduct;*.qvlibrary;*.qvbundle;*.zip";
    }

    const auto chosenFile = QVFileChooser::ask (request);

    if (chosenFile == juce::File())
        return;

    const juce::URL chosen (chosenFile);

    if (chooseFolder)
    {
        const auto& folder = chosenFile;

        if (! folder.isDirectory())
            return;

        if (! looksLikeSampleLibrary (folder))
        {
            showMessage ("The selected folder does not appear to be a sample library. Please select a .qvbundle folder "
                         "or one that contains a .qvpreset file.");
            return;
        }
    }

    // A chosen file comes here without the folder checks above.
    processor.getFileManager().loadLibraryOrPresetFromUrl (chosen, true, true, QVFileManager::LoadState::userRequest);
    closeSelf();
}
