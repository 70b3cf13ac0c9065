/*
 * Asks the user what to do when a preset wants a newer program than the one running.
 * setMinimumVersion fills the text and tells the caller whether to show the dialog at all. Both
 * buttons end in closeAndResumeChecks, which closes the dialog and sends the file manager on with
 * the preset.
 */
#include "ui/foundation/QVMinVersionModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVProductPage.h"
#include "ui/foundation/QVRunningVersion.h"

QVMinVersionModal::QVMinVersionModal (QVScreenOwner& processorToUse)
    : processor (processorToUse)
{
    firstLine.setStyle (2);

    for (auto* line : lines)
    {
        line->setFixedFontSize (15.0f);
        line->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*line);
    }

    downloadButton.onClick = [this]
    {
        QVProductPage::open();
        closeAndResumeChecks();
    };

    ignoreButton.onClick = [this] { closeAndResumeChecks(); };

    addAndMakeVisible (downloadButton);
    addAndMakeVisible (ignoreButton);
}

QVMinVersionModal::~QVMinVersionModal() = default;

bool QVMinVersionModal::setMinimumVersion (const juce::String& version)
{
    if (version.isEmpty())
    {
        QVLogger::getInstance()->logDebug ("Unable to parse minimum version.");
        return false;
    }

    // When the running version is new enough the labels stay untouched, so the dialog should not
    // be shown after a false answer.
    if (! isCurrentVersionOlderThan (version))
        return false;

    firstLine.setText ("This sample library was designed to work with", juce::dontSendNotification);
    secondLine.setText ("Quorvantelisk version " + version + " or later.", juce::dontSendNotification);
    thirdLine.setText ("Do you want to download it?", juce::dontSendNotification);
    return true;
}

void QVMinVersionModal::closeAndResumeChecks()
{
    // Closing may release the last reference to this dialog, yet the processor member is still
    // read afterwards; this reference keeps the object alive until the method returns.
    const auto keepAlive = keepAliveDuringCallback();
    closeSelf();
    processor.getFileManager().verifyPreset (false);
}

void QVMinVersionModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xfa4c4c4c));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 15.0f);
}

// Stacks three 25-pixel lines and a 30-pixel button row with a 10-pixel gap above it. With the
// 20-pixel border that takes 155 pixels of height. At a width of 400 the buttons share 360 pixels
// less a 20-pixel gap, so each is 170 wide.
void QVMinVersionModal::resized()
{
    // The column refers to this box rather than copying it, so it must live until performLayout
    // has run.
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.items.add (juce::FlexItem (downloadButton).withFlex (1.0f).withMargin ({ 0, 10, 0, 0 }));
    row.items.add (juce::FlexItem (ignoreButton).withFlex (1.0f).withMargin ({ 0, 0, 0, 10 }));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    for (auto* line : lines)
        column.items.add (juce::FlexItem (*line).withHeight (25.0f));

    column.items.add (juce::FlexItem (row).withHeight (30.0f).withMargin ({ 10, 0, 0, 0 }));
    column.performLayout (getLocalBounds().reduced (20));
}
