#pragma once

#include "ui/performance/QVPerformanceViewTab.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVScreenOwner;
class QVMainViewScreen;

// The player's area for the preset's own interface, described by its `ui` element. It keeps
// the interface's design size, scales it up uniformly when its parent is larger (never
// down), and holds one tab in which the interface scrolls when the parent is smaller.
// The view itself never scrolls. Message thread only.
class QVPerformanceView : public juce::Viewport
{
public:
    QVPerformanceView (QVScreenOwner& processor, QVMainViewScreen& mainView);
    ~QVPerformanceView() override;

    // Builds the tab again from the instrument's current `ui` element.
    void rebuild();

    // Forgets the built tab before a rebuild: no tab, not built.
    void clear();

    // The factor by which the tab scales every element: 1 in the bare-bones layout or when
    // the parent is smaller than the design size, else the smaller of the two ratios.
    float getUiScale() const;

    int getUiWidth() const noexcept        { return uiWidth; }
    int getUiHeight() const noexcept       { return uiHeight; }
    bool isBuilt() const noexcept          { return hasBeenBuilt; }
    int getNumTabs() const noexcept        { return tabs.size(); }
    QVPerformanceViewTab* getTab (int index) const noexcept  { return tabs[index]; }

    // The main menu's "Show Bounding Boxes" flips it; every element reads it.
    bool showBoundingBoxes = false;

    QVMainViewScreen& getMainView() noexcept    { return mainView; }
    QVScreenOwner& getProcessor() noexcept   { return processor; }

    void resized() override;

private:
    int uiWidth = 0, uiHeight = 0;
    QVScreenOwner& processor;
    QVMainViewScreen& mainView;
    juce::ValueTree uiTree;
    juce::OwnedArray<QVPerformanceViewTab> tabs;
    bool hasBeenBuilt = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPerformanceView)
};
