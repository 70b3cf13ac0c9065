#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QVFileBrowserTreeViewItem;

// The component over one row of the file browser: only its "more" button at the right end
// takes clicks, which open the row's menu; every other click falls through to the tree.
class QVFileBrowserTreeViewItemComponent : public juce::Component,
                                           private juce::Button::Listener
{
public:
    explicit QVFileBrowserTreeViewItemComponent (QVFileBrowserTreeViewItem& item);
    ~QVFileBrowserTreeViewItemComponent() override;

    void resized() override;

    juce::ImageButton& getMoreButton() noexcept  { return moreButton; }

private:
    void buttonClicked (juce::Button*) override;

    QVFileBrowserTreeViewItem& item;
    juce::ImageButton moreButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVFileBrowserTreeViewItemComponent)
};
