/*
 * Asks where the instrument library should live and passes the folder to the file manager. The
 * constructor reads the reported location problem once and picks the wording and the buttons from
 * it; whether the default button was added as a child then also decides the dialog's height. Both
 * buttons end in the same step, which stores the folder and closes the dialog. A cancelled chooser
 * or a default folder that can't be created leaves it open.
 */
#include "ui/loading/QVSpecifySampleLibraryLocationModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVDialogArt.h"
#include "ui/foundation/QVFileChooser.h"

QVSpecifySampleLibraryLocationModal::QVSpecifySampleLibraryLocationModal (QVScreenOwner* owner, bool welcomeFlow)
    : processor (owner)
{
    // Without an owner there is no file manager to ask, so the problem counts as 0 and the text
    // for a first choice is used.
    const auto problem = processor != nullptr ? processor->getFileManager().loadState.libraryLocationIssue.load() : 0;

    QVDialogArt::styleTitle (title, 25.0f);
    addAndMakeVisible (title);

    message.setJustificationType (juce::Justification::centred);
    message.setColour (juce::Label::textColourId, juce::Colour (0xe61a1a1a));
    message.setText (problem == 2 ? "The currently selected location for your instrument library does not exist. "
                                    "Please choose a new location for your instrument library."
                                  : "Before you can start using Quorvantelisk, you must choose a location for your instrument library.",
                     juce::dontSendNotification);
    addAndMakeVisible (message);

    chooseButton.addListener (this);
    addAndMakeVisible (chooseButton);

    // The button is a child only in these cases. offersDefault tests exactly that, so adding it
    // elsewhere would also change the preferred height.
    if (problem == 2 || welcomeFlow)
    {
        defaultButton.setTooltip (getDefaultSampleLibraryDirectory().getFullPathName());
        defaultButton.addListener (this);
        addAndMakeVisible (defaultButton);
    }

    title.setText (welcomeFlow ? "WELCOME - STEP 2/2" : "LIBRARY LOCATION", juce::dontSendNotification);
}

QVSpecifySampleLibraryLocationModal::~QVSpecifySampleLibraryLocationModal()
{
    QVLogger::getInstance()->logDebug ("QVSpecifySampleLibraryLocationModal got destroyed");
}

int QVSpecifySampleLibraryLocationModal::getMessageHeight (int width) const
{
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    // The label's font at the height it takes in any dialog of this size.
    text.append (message.getText(), message.getFont().withHeight (message.maximumFontHeight));
    juce::TextLayout layout;
    // The text is wrapped at the label's width, which is the dialog's less 48, minus another 10: a
    // dialog 360 wide wraps at 302. The floor of 1 keeps the layout width positive before the
    // dialog has a size.
    layout.createLayout (text, (float) juce::jmax (1, width - 58), 10000000.0f);
    return juce::roundToInt (layout.getHeight());
}

int QVSpecifySampleLibraryLocationModal::getPreferredHeight() const
{
    // The amounts follow from resized. The choose button ends at t + 96 + 30 = t + 126, and 24
    // pixels of margin make 150; the default button ends at t + 166, which makes 190. Moving a
    // button there means changing these too.
    return getMessageHeight (360) + (offersDefault() ? 190 : 150);
}

void QVSpecifySampleLibraryLocationModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVSpecifySampleLibraryLocationModal::resized()
{
    const auto w = getWidth();
    // Measured again for the actual width, so the buttons move down when a narrower dialog wraps
    // the message onto more lines.
    const auto t = getMessageHeight (w);
    const auto x = (w - 200) / 2;

    title.setBounds (24, 24, w - 48, 25);
    message.setBounds (24, 64, w - 48, t + 6);
    chooseButton.setBounds (x, t + 96, 200, 30);
    defaultButton.setBounds (x, t + 136, 200, 30);
}

void QVSpecifySampleLibraryLocationModal::useFolder (const juce::File& folder, const juce::String& urlText)
{
    if (processor != nullptr)
        processor->getFileManager().setSampleLibraryDirectory (folder.getFullPathName(), urlText);

    // The dialog closes even without an owner, in which case nothing is stored.
    closeSelf();
}

void QVSpecifySampleLibraryLocationModal::buttonClicked (juce::Button* button)
{
    // Closing hands the dialog back to its manager, which may hold the last reference.
    const auto keepAlive = keepAliveDuringCallback();

    if (button == &chooseButton)
    {
        QVFileChooser::Request request;
        request.title = "Select your instrument library location...";
        request.start = getDefaultSampleLibraryDirectory();
        request.filter = "*";
        request.selects = QVFileChooser::Selects::folders;

        const auto chosen = QVFileChooser::ask (request);

        // Cancelled, or nothing that names a place: the dialog stays for another try.
        if (chosen == juce::File())
            return;

        useFolder (chosen, juce::URL (chosen).toString (false));
    }
    else if (button == &defaultButton)
    {
        const auto folder = getDefaultSampleLibraryDirectory();

        // A folder that already exists counts as success, so the default can be chosen again.
        // After a failure the dialog stays, and another place can be chosen.
        if (const auto result = folder.createDirectory(); result.failed())
        {
            QVLogger::getInstance()->logError ("Could not create the default instrument library folder at "
                                               + folder.getFullPathName() + ": " + result.getErrorMessage());
            return;
        }

        useFolder (folder, juce::URL (folder).toString (false));
    }
}
