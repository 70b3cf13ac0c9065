#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class QVAudioProcessor;
class QVMainViewScreen;
class QVPerformanceView;

// The one tab of the performance view: a viewport over a content component that carries
// every element of the preset's `tab` element, placed from the elements' own attributes at
// the view's scale. It lays out again when a position attribute of an element changes
// (on the message thread, whichever thread changed it) and tells the main view how far it
// has scrolled, so that the background image scrolls with it.
class QVPerformanceViewTab : public juce::Viewport,
                             private juce::ValueTree::Listener,
                             private juce::AsyncUpdater
{
public:
    QVPerformanceViewTab (QVMainViewScreen& mainView, QVPerformanceView& view, QVAudioProcessor& processor,
                          juce::ValueTree tabTree);
    ~QVPerformanceViewTab() override;

    // Adds an element made from one child of the tab element: it is placed from that tree's
    // attributes and lives as long as the tab.
    void addElement (std::shared_ptr<juce::Component> element, juce::ValueTree elementTree);

    // Where an element goes at scale s: `line` elements by their end points and thickness,
    // everything else by x, y, width and height. Vertical positions scale about a point 50
    // pixels above the tab's top.
    static juce::Rectangle<int> boundsForElement (const juce::ValueTree& elementTree, float scale);

    juce::Component& getContentComponent() noexcept  { return contentComponent; }
    const juce::ValueTree& getTabTree() const noexcept  { return tabTree; }
    int getNumElements() const noexcept  { return (int) elements.size(); }

    void resized() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void handleAsyncUpdate() override  { resized(); }

    QVMainViewScreen& mainView;
    QVPerformanceView& view;
    QVAudioProcessor& processor;
    juce::Component contentComponent;
    juce::ValueTree tabTree;
    std::vector<std::pair<std::shared_ptr<juce::Component>, juce::ValueTree>> elements;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPerformanceViewTab)
};
