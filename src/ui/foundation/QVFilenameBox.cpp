/*
 * Lays out the preset name between two arrow columns and keeps it in step with four Values owned
 * by the file manager. The constructor listens to each Value and passes it once through
 * valueChanged, so first state and later changes take the same path. The arrows are driven by the
 * setters instead, which store a flag and lay the box out again. A star click goes to the file
 * manager.
 */
#include "ui/foundation/QVFilenameBox.h"

#include "loading/QVFileManager.h"
#include "ui/foundation/QVWidgetImages.h"

namespace
{
    void setUpArrow (juce::ImageButton& button, const juce::Image& image)
    {
        // The first flag keeps the button's size, since the flex layout sets it. One image serves
        // all states, at opacity 1.0 normally, 0.8 under the mouse and 0.3 when pressed; the
        // transparent overlay adds no tint.
        button.setImages (false, true, true,
                          image, 1.0f, juce::Colours::transparentBlack,
                          image, 0.8f, juce::Colours::transparentBlack,
                          image, 0.3f, juce::Colours::transparentBlack);
    }

    // An arrow centred vertically in its 20-pixel column, or an empty column of that width.
    juce::FlexItem arrowColumn (juce::FlexBox& column, juce::ImageButton& arrow, bool visible)
    {
        if (! visible)
            return juce::FlexItem().withWidth (20.0f);

        column.flexDirection = juce::FlexBox::Direction::column;
        column.justifyContent = juce::FlexBox::JustifyContent::center;
        column.items.add (juce::FlexItem (arrow).withHeight (15.0f));
        // The item refers to the column rather than copying it, so the caller's FlexBox must stay
        // alive until performLayout has run.
        return juce::FlexItem (column).withWidth (20.0f);
    }
}

QVFilenameBox::QVFilenameBox (QVFileManager& source)
    : dataSource (&source),
      nameValue (&source.presetName),
      enabledValue (&source.hasRelatedPresets),
      favouriteValue (&source.isFavorite),
      starValue (&source.showFavoriteStar)
{
    fileNameButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    fileNameButton.setButtonText (nameValue->toString());
    // The cast names the listener type for star clicks; ordinary clicks of the button use the
    // other addListener overload.
    fileNameButton.addListener (static_cast<QVFilenameBoxTextButton::Listener*> (this));
    fileNameButton.setEnabled (false);
    addAndMakeVisible (fileNameButton);

    setUpArrow (leftArrowButton, QVWidgetImages::leftChevron());
    setUpArrow (rightArrowButton, QVWidgetImages::rightChevron());
    // Hidden until the owner says there is a preset to go to that way.
    addChildComponent (leftArrowButton);
    addChildComponent (rightArrowButton);

    // A box made while a preset is loaded (the window opened again) starts from the
    // Values' present state; afterwards it follows their changes.
    for (auto* value : { nameValue, enabledValue, favouriteValue, starValue })
    {
        // The listener is registered on the manager's own Value objects, which is why the
        // destructor has to remove it from the same four. The order counts as well: starValue
        // comes last, and if it turns the star on it also enables the button, even when
        // enabledValue has just disabled it.
        value->addListener (this);
        valueChanged (*value);
    }
}

QVFilenameBox::~QVFilenameBox()
{
    for (auto* value : { nameValue, enabledValue, favouriteValue, starValue })
        value->removeListener (this);

    fileNameButton.removeListener (static_cast<QVFilenameBoxTextButton::Listener*> (this));
}

void QVFilenameBox::setLeftArrowVisible (bool shouldBeVisible)
{
    if (shouldBeVisible == leftArrowVisible)
        return;

    // The flag has to change before resized, which reads it to choose between the arrow and an
    // empty column. A hidden arrow is left out of the layout, so one that appears needs this pass
    // to get its bounds.
    leftArrowVisible = shouldBeVisible;
    leftArrowButton.setVisible (shouldBeVisible);
    resized();
}

void QVFilenameBox::setRightArrowVisible (bool shouldBeVisible)
{
    if (shouldBeVisible == rightArrowVisible)
        return;

    rightArrowVisible = shouldBeVisible;
    rightArrowButton.setVisible (shouldBeVisible);
    resized();
}

void QVFilenameBox::valueChanged (juce::Value& value)
{
    // JUCE passes listeners a copy of the Value, so comparing addresses would not find it; the
    // shared source identifies it.
    if (value.refersToSameSourceAs (*nameValue))
    {
        fileNameButton.setButtonText (value.toString());
    }
    else if (value.refersToSameSourceAs (*enabledValue))
    {
        fileNameButton.setEnabled ((bool) value.getValue());
    }
    else if (value.refersToSameSourceAs (*favouriteValue))
    {
        // The star setters do not repaint, so this is done here, and only when the state differs.
        if ((bool) value.getValue() != fileNameButton.isStarFilled())
        {
            fileNameButton.setStarFilled ((bool) value.getValue());
            fileNameButton.repaint();
        }
    }
    else if (value.refersToSameSourceAs (*starValue))
    {
        if ((bool) value.getValue() != fileNameButton.isStarVisible())
        {
            fileNameButton.setStarVisible ((bool) value.getValue());
            // A disabled button receives no mouse clicks, so a visible star needs an enabled
            // button to be clickable.
            fileNameButton.setEnabled ((bool) value.getValue());
            fileNameButton.repaint();
        }
    }
}

void QVFilenameBox::starClicked()
{
    // The star is not redrawn here; its look follows the favourite Value through valueChanged.
    dataSource->toggleCurrentPresetFavourite();
}

void QVFilenameBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x8c000000));
}

void QVFilenameBox::resized()
{
    // Declared here so that both columns outlive performLayout. Each side takes 20 pixels plus a
    // 10-pixel outer margin whether or not its arrow shows, so the name never shifts: in a box 300
    // wide it runs from x = 30 to 270.
    juce::FlexBox leftColumn, rightColumn;

    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.items.add (arrowColumn (leftColumn, leftArrowButton, leftArrowVisible).withMargin ({ 0, 0, 0, 10 }));
    row.items.add (juce::FlexItem (fileNameButton).withFlex (1.0f));
    row.items.add (arrowColumn (rightColumn, rightArrowButton, rightArrowVisible).withMargin ({ 0, 10, 0, 0 }));
    row.performLayout (getLocalBounds());
}
