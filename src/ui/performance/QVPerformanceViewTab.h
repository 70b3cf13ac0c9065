#pragma once

#include "ui/foundation/QVSlider.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class QVScreenOwner;
class QVButtonUIElement;
class QVLabeledKnob;
class QVLabelUIElement;
class QVMainViewScreen;
class QVPerformanceView;
class QVUIElement;

// The one tab of the performance view: a viewport over a content component that carries
// every element of the preset's `tab` element, placed from the elements' own attributes at
// the view's scale. It lays out again when a position attribute of an element changes
// (on the message thread, whichever thread changed it) and tells the main view how far it
// has scrolled, so that the background image scrolls with it. A knob's right-click goes to
// the MIDI-learn menu and its double-click to the value editor.
class QVPerformanceViewTab : public juce::Viewport,
                             private QVSlider::Listener,
                             private juce::ValueTree::Listener,
                             private juce::AsyncUpdater
{
public:
    QVPerformanceViewTab (QVMainViewScreen& mainView, QVPerformanceView& view, QVScreenOwner& processor,
                          juce::ValueTree tabTree);
    ~QVPerformanceViewTab() override;

    // Builds the element of one child of the tab element, when its type names one that the
    // player draws (exact, case-sensitive names); other children are skipped.
    void createElement (const juce::ValueTree& child);

    void createLabeledKnob (const juce::ValueTree& child);
    void createLabelElement (const juce::ValueTree& child);
    void createButtonElement (const juce::ValueTree& child);

    // Where an element goes at scale s: `line` elements by their end points and thickness,
    // everything else by x, y, width and height. Vertical positions scale about a point 50
    // pixels above the tab's top.
    static juce::Rectangle<int> boundsForElement (const juce::ValueTree& elementTree, float scale);

    juce::Component& getContentComponent() noexcept  { return contentComponent; }
    const juce::ValueTree& getTabTree() const noexcept  { return tabTree; }
    int getNumElements() const noexcept  { return elements.size(); }
    const juce::Array<std::shared_ptr<QVUIElement>>& getElements() const noexcept     { return elements; }
    const juce::Array<std::shared_ptr<QVLabeledKnob>>& getKnobs() const noexcept      { return knobs; }

    // Where a knob's right-click goes: the MIDI-learn menu of a control of the interface.
    // The menu is not there yet, so nothing opens.
    void showMidiLearnMenu (const juce::ValueTree& control, std::weak_ptr<QVLabeledKnob> knob);

    void resized() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

private:
    void rightClicked (const QVSlider& slider, const juce::MouseEvent&) override;
    bool sliderDoubleClicked (const QVSlider& slider, const juce::MouseEvent& e) override;
    void sliderValueChanged (juce::Slider*) override {}

    // Puts a built element in the element list and on the content component, shown or not.
    void addElement (std::shared_ptr<QVUIElement> element, bool visible);
    std::shared_ptr<QVLabeledKnob> knobOf (const juce::Slider& slider) const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void handleAsyncUpdate() override  { resized(); }

    QVMainViewScreen& mainView;
    QVPerformanceView& view;
    QVScreenOwner& processor;
    juce::Component contentComponent;
    juce::ValueTree tabTree;
    juce::Array<std::shared_ptr<QVLabeledKnob>> knobs;
    juce::Array<std::shared_ptr<QVUIElement>> elements;
    bool& showBoundingBoxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPerformanceViewTab)
};
