/*
 * Lays one button over a tree row and passes its click to the row's item, which opens its context
 * menu with that button as the anchor.
 */
#include "library/browser/QVFileBrowserTreeViewItemComponent.h"

#include "library/browser/QVFileBrowserArt.h"
#include "library/browser/QVFileBrowserTreeViewItem.h"

QVFileBrowserTreeViewItemComponent::QVFileBrowserTreeViewItemComponent (QVFileBrowserTreeViewItem& itemToShow)
    : item (itemToShow)
{
    // False for the component itself, true for its children: a click beside the button reaches the
    // row underneath.
    setInterceptsMouseClicks (false, true);
    QVFileBrowserArt::setButtonImage (moreButton, QVFileBrowserArt::getMoreDots());
    moreButton.addListener (this);
    addAndMakeVisible (moreButton);
}

QVFileBrowserTreeViewItemComponent::~QVFileBrowserTreeViewItemComponent()
{
    moreButton.removeListener (this);
}

void QVFileBrowserTreeViewItemComponent::resized()
{
    moreButton.setBounds (getWidth() - 30, 0, 30, getHeight());
}

void QVFileBrowserTreeViewItemComponent::buttonClicked (juce::Button*)
{
    item.showItemContextMenu (&moreButton);
}
