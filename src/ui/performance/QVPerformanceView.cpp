/*
 * Turns the instrument's `ui` tree into one laid-out tab and works out how far that tab is scaled.
 * rebuild() drops the old tab, reads the design size, passes the children of the `tab` element to
 * a new tab and then lays everything out. The tab reads the design size and scale back from the
 * view, so both sizes are set before the tab is made.
 */
#include "ui/performance/QVPerformanceView.h"

#include "ui/foundation/QVScreenOwner.h"
#include "model/QVInstrument.h"
#include "shared/QVIdentifiers.h"
#include "ui/performance/QVMainViewScreen.h"

QVPerformanceView::QVPerformanceView (QVScreenOwner& owner, QVMainViewScreen& screen)
    : processor (owner), mainView (screen), uiTree (owner.getInstrument().uiTree)
{
    setName ("QVPerformanceView");
}

QVPerformanceView::~QVPerformanceView()
{
    for (int i = tabs.size(); --i >= 0;)
        tabs.remove (i);
}

void QVPerformanceView::clear()
{
    hasBeenBuilt = false;
    uiTree = {};

    // The view shows its tab as a plain child: the viewport's own holder and scroll bars go too.
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent (i);

    for (int i = tabs.size(); --i >= 0;)
        tabs.remove (i);
}

void QVPerformanceView::rebuild()
{
    clear();
    // Shared, not copied: a control's write must reach the instrument and its bindings.
    uiTree = processor.getInstrument().uiTree;

    if (! uiTree.isValid() || uiTree.getNumChildren() == 0)
    {
        // An empty interface counts as built, with no tab.
        hasBeenBuilt = true;
        return;
    }

    uiWidth = (int) uiTree.getProperty (QVIdentifiers::width, getWidth());
    uiHeight = (int) uiTree.getProperty (QVIdentifiers::height, getHeight());

    if (uiWidth == 0)
        uiWidth = 812;

    if (uiHeight == 0)
        uiHeight = 375;

    // Without a `tab` child this tree is invalid: the tab is still made but holds no elements.
    auto* tab = new QVPerformanceViewTab (mainView, *this, processor, uiTree.getChildWithName (QVIdentifiers::tab));

    for (const auto& child : tab->getTabTree())
        tab->createElement (child);

    // Places the elements even while the view has no size, when resized() below returns early.
    tab->resized();
    tabs.add (tab);
    addAndMakeVisible (tab);

    if (auto* parent = getParentComponent())
        parent->resized();

    resized();
    hasBeenBuilt = true;
}

float QVPerformanceView::getUiScale() const
{
    if (mainView.isBarebonesLayout())
        return 1.0f;

    const auto parentWidth = getParentWidth();
    const auto parentHeight = getParentHeight();

    if (parentWidth < 1 || parentWidth < uiWidth || parentHeight < uiHeight || uiWidth <= 0 || uiHeight <= 0)
        return 1.0f;

    // A 1624 x 900 parent over an 812 x 375 design gives ratios 2.0 and 2.4; 2.0 is used, so both
    // directions fit.
    return juce::jmin (juce::jmax (1.0f, (float) parentWidth / (float) uiWidth),
                       juce::jmax (1.0f, (float) parentHeight / (float) uiHeight));
}

void QVPerformanceView::resized()
{
    if (getWidth() == 0 && getHeight() == 0)
        return;

    for (auto* tab : tabs)
        tab->setBounds (0, 0, getWidth(), getHeight());
}
