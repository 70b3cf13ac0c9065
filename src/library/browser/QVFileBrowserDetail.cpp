/*
 * Shows one library at a time and passes a click on its load button to the listeners. setItem
 * stores the file and row and fills the labels and the cover from them; a later click sends that
 * stored pair, so what gets loaded is what was last shown. A cover must pass a check of its file
 * before it is decoded, and one that can't be shown leaves the space blank without holding up the
 * rest.
 */
#include "library/browser/QVFileBrowserDetail.h"

#include "shared/QVLogger.h"
#include "shared/QVPictureDecoder.h"
#include "shared/QVRegularFile.h"

namespace
{
    // The cover comes with a library from anywhere: a FIFO named as the cover would block
    // the message thread for good, a device never ends.
    constexpr juce::int64 maxCoverBytes = 64 * QVRegularFile::megabyte;
}

QVFileBrowserDetail::QVFileBrowserDetail()
{
    title.setFixedFontSize (25.0f);
    title.setStyle (2);
    title.setJustificationType (juce::Justification::left);
    title.setColour (juce::Label::textColourId, juce::Colour (0xe61a1a1a));

    pathLabel.setJustificationType (juce::Justification::bottomLeft);
    pathLabel.setColour (juce::Label::textColourId, juce::Colour (0xe6808080));

    // With only these two flags the cover is scaled to fit, in proportion, and sits in the top
    // left corner of its space.
    cover.setImagePlacement (juce::RectanglePlacement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop));

    loadButton.addListener (this);

    addAndMakeVisible (title);
    addAndMakeVisible (pathLabel);
    addAndMakeVisible (loadButton);
    addAndMakeVisible (cover);
}

QVFileBrowserDetail::~QVFileBrowserDetail()
{
    loadButton.removeListener (this);
}

void QVFileBrowserDetail::setItem (const juce::File& library, const QVSampleLibraryRecord& newRecord)
{
    file = library;
    record = newRecord;

    auto shownTitle = record.name;

    // Only a ".qvbundle" folder loses its suffix: "Piano.qvbundle" shows as "Piano", while a
    // folder "Piano 1.5" keeps its whole name.
    if (shownTitle.isEmpty())
        shownTitle = (library.isDirectory() && library.hasFileExtension (".qvbundle")) ? library.getFileNameWithoutExtension()
                                                                                         : library.getFileName();

    title.setText (shownTitle, juce::dontSendNotification);
    pathLabel.setText (library == juce::File() ? juce::String() : "FILE PATH\n" + library.getFullPathName(),
                       juce::dontSendNotification);

    const auto coverUrl = record.cover_art_url;
    // Stays invalid unless a cover is decoded below, so setImage then clears the cover of the
    // library shown before.
    juce::Image picture;

    if (coverUrl.isLocalFile())
    {
        if (const auto coverFile = coverUrl.getLocalFile(); QVRegularFile::isReadable (coverFile, maxCoverBytes))
        {
            juce::String failure;
            picture = QVPictureDecoder::decodeFileThroughCache (coverFile, failure);

            // Only a failed decode is logged; a file that didn't pass the check above is skipped
            // silently.
            if (! picture.isValid())
                if (auto* logger = QVLogger::getInstance())
                    logger->logWarning ("The cover art " + coverFile.getFullPathName() + " was not shown: it " + failure + ".");
        }
    }

    cover.setImage (picture);
    cover.repaint();
}

void QVFileBrowserDetail::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffd3d3d3));
    g.drawLine (0.0f, 0.0f, 0.0f, (float) getHeight(), 1.0f);
}

void QVFileBrowserDetail::resized()
{
    juce::FlexBox loadRow;
    loadRow.flexDirection = juce::FlexBox::Direction::row;
    loadRow.items.add (juce::FlexItem (loadButton).withFlex (1.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (30.0f).withMargin ({ 0, 0, 10, 0 }));
    // The item refers to loadRow rather than copying it, so loadRow has to live until
    // performLayout.
    column.items.add (juce::FlexItem (loadRow).withHeight (30.0f).withMargin ({ 0, 0, 10, 0 }));
    column.items.add (juce::FlexItem (cover).withFlex (1.0f).withMinHeight (10.0f));

    // At a height of 200 the path is hidden, at 201 it takes 80. The label must be made invisible
    // as well, since leaving it out of the column would keep it at its old bounds.
    const auto showPath = getHeight() > 200;
    pathLabel.setVisible (showPath);

    if (showPath)
        column.items.add (juce::FlexItem (pathLabel).withHeight (80.0f));

    column.performLayout (getLocalBounds().reduced (10).toFloat());
}

void QVFileBrowserDetail::buttonClicked (juce::Button* button)
{
    if (button == &loadButton)
    {
        // Copies: a listener may show another library here.
        const auto library = file;
        const auto row = record;
        listeners.call ([&] (Listener& l) { l.loadSampleLibrary (library, row); });
    }
}
