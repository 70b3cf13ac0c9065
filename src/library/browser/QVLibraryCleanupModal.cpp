/*
 * Turns the outcome of a scan into a numbered text and hands the found files to a callback when
 * the user confirms. The constructor builds everything from the dialog's own copy of the scan, so
 * the list shown, the total on the button and the list passed on agree. Either button closes the
 * dialog.
 */
#include "library/browser/QVLibraryCleanupModal.h"

#include "ui/foundation/QVDialogArt.h"

QVLibraryCleanupModal::QVLibraryCleanupModal (const QVLibraryCleanupScanResult& scanResult, MoveCallback callback)
    : scan (scanResult), onMove (std::move (callback))
{
    QVDialogArt::styleTitle (title, 22.0f);
    addAndMakeVisible (title);

    juce::String text;
    text << "Scanned " << scan.presetsScanned << " preset(s) in this directory.\n"
         << scan.candidates.size() << " file(s) are not referenced by any of them:\n\n";

    // Summed in 64 bits, since sample files together can exceed 2 GB.
    juce::int64 total = 0;

    for (int i = 0; i < scan.candidates.size(); ++i)
    {
        const auto& candidate = scan.candidates.getReference (i);
        text << (i + 1) << ". " << candidate.file.getFullPathName() << " (" << juce::File::descriptionOfSizeInBytes (candidate.size)
             << ")\n";
        total += candidate.size;
    }

    if (scan.candidates.isEmpty())
        text << "(nothing to clean up)";

    report.setReadOnly (true);
    report.setMultiLine (true, true);
    report.setText (text, false);
    addAndMakeVisible (report);

    moveButton.setButtonText ("Move " + juce::String (scan.candidates.size()) + " File(s) to Trash ("
                              + juce::File::descriptionOfSizeInBytes (total) + ")");
    // With nothing found the button is disabled, so no click hands over an empty list.
    moveButton.setEnabled (! scan.candidates.isEmpty());

    for (auto* button : { &moveButton, &cancelButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }
}

QVLibraryCleanupModal::~QVLibraryCleanupModal()
{
    for (auto* button : { &moveButton, &cancelButton })
        button->removeListener (this);
}

void QVLibraryCleanupModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVLibraryCleanupModal::resized()
{
    juce::FlexBox buttons;
    // An empty flexible item takes the spare width and pushes both buttons to the right.
    buttons.items.add (juce::FlexItem().withFlex (1.0f));
    buttons.items.add (juce::FlexItem (cancelButton).withWidth (100.0f).withMargin ({ 0, 10, 0, 0 }));
    buttons.items.add (juce::FlexItem (moveButton).withWidth (280.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (30.0f));
    column.items.add (juce::FlexItem (report).withFlex (1.0f).withMargin ({ 5, 0, 5, 0 }));
    column.items.add (juce::FlexItem (buttons).withHeight (30.0f));
    // The report gets the height left over: a dialog 400 high keeps 380 inside the border, less
    // two rows of 30 and margins of 5 + 5, which is 310.
    column.performLayout (getLocalBounds().reduced (10));
}

void QVLibraryCleanupModal::buttonClicked (juce::Button* button)
{
    // Held until the method returns, because the callback or closeSelf may lead to the dialog
    // being released while its code still runs.
    const auto keepAlive = keepAliveDuringCallback();

    if (button == &moveButton && onMove)
        onMove (scan.candidates);

    if (button == &moveButton || button == &cancelButton)
        closeSelf();
}
