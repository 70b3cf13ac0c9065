#include "ui/performance/QVPerformanceViewTab.h"

#include "engine/processor/QVAudioProcessor.h"
#include "model/QVIdentifiers.h"
#include "ui/performance/QVMainViewScreen.h"
#include "ui/performance/QVPerformanceView.h"

#include <cmath>

QVPerformanceViewTab::QVPerformanceViewTab (QVMainViewScreen& screen, QVPerformanceView& owner, QVAudioProcessor& audioProcessor,
                                            juce::ValueTree tab)
    : mainView (screen), view (owner), processor (audioProcessor), tabTree (std::move (tab))
{
    setViewedComponent (&contentComponent, false);
    setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);
    tabTree.addListener (this);
}

QVPerformanceViewTab::~QVPerformanceViewTab()
{
    cancelPendingUpdate();
    tabTree.removeListener (this);
    setViewedComponent (nullptr, false);
    elements.clear();
}

void QVPerformanceViewTab::addElement (std::shared_ptr<juce::Component> element, juce::ValueTree elementTree)
{
    contentComponent.addAndMakeVisible (*element);
    elements.emplace_back (std::move (element), std::move (elementTree));
}

juce::Rectangle<int> QVPerformanceViewTab::boundsForElement (const juce::ValueTree& tree, float s)
{
    auto intOf = [&tree] (const juce::Identifier& name, int fallback) { return (int) (double) tree.getProperty (name, fallback); };
    auto cut = [] (float value) { return (int) value; };

    if (tree.hasType (QVIdentifiers::line))
    {
        const auto thickness = (float) (double) tree.getProperty (QVIdentifiers::lineThickness, 1.0);
        const auto half = (int) std::ceil (thickness / 2.0f);
        const auto x1 = intOf (QVIdentifiers::x1, 0), y1 = intOf (QVIdentifiers::y1, 0);
        const auto x2 = intOf (QVIdentifiers::x2, 0), y2 = intOf (QVIdentifiers::y2, 0);

        return { cut ((float) (juce::jmin (x1, x2) - half) * s),
                 cut ((float) (juce::jmin (y1, y2) - half + 50) * s - 50.0f),
                 cut ((float) (std::abs (x2 - x1) + 2 * half) * s),
                 cut ((float) (std::abs (y2 - y1) + 2 * half) * s) };
    }

    return { cut ((float) intOf (QVIdentifiers::x, 0) * s),
             cut ((float) (intOf (QVIdentifiers::y, 0) + 50) * s - 50.0f),
             cut ((float) intOf (QVIdentifiers::width, 110) * s),
             cut ((float) intOf (QVIdentifiers::height, 130) * s) };
}

void QVPerformanceViewTab::resized()
{
    juce::Viewport::resized();

    const auto scale = view.getUiScale();
    contentComponent.setBounds (getLocalBounds());

    for (auto& [element, tree] : elements)
        element->setBounds (boundsForElement (tree, scale));

    // Smaller than the design size (or bare-bones): the tab scrolls over the interface at
    // its design size, less the header and the keyboard row.
    const auto parentWidth = view.getParentWidth();

    if (parentWidth < 1)
        return;

    const auto& ui = processor.getInstrument().uiTree;

    if (mainView.isBarebonesLayout() || parentWidth < view.getUiWidth() || view.getParentHeight() < view.getUiHeight())
        contentComponent.setSize ((int) ui.getProperty (QVIdentifiers::width, 812),
                                  (int) ui.getProperty (QVIdentifiers::height, 375) - 89);
}

void QVPerformanceViewTab::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    juce::Viewport::scrollBarMoved (bar, newRangeStart);
    mainView.setBackgroundOffset (getViewPosition());
}

void QVPerformanceViewTab::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    // Also when the viewport moves its content itself (a resize that makes scrolling
    // needless puts it back at the top), which no scroll bar reports.
    mainView.setBackgroundOffset (newVisibleArea.getPosition());
}

void QVPerformanceViewTab::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    namespace id = QVIdentifiers;

    for (const auto& name : { id::x, id::y, id::width, id::height, id::x1, id::y1, id::x2, id::y2 })
    {
        if (property == name)
        {
            // Components are laid out on the message thread only.
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                resized();
            else
                triggerAsyncUpdate();

            return;
        }
    }
}
