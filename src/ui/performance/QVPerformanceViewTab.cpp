/*
 * Builds the drawable elements of a `tab` tree, places them at the view's scale and passes knob
 * clicks and scrolling on to the main view. createElement() picks a class by the child's type and
 * addElement() records the result; nothing has a position until resized() runs over the element
 * list. Later changes of a position attribute in the tree lead back to resized(), directly or
 * through the async updater. The tab keeps references to the main view, the view and the
 * processor, which must outlive it.
 */
#include "ui/performance/QVPerformanceViewTab.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "model/QVInstrument.h"
#include "shared/QVIdentifiers.h"
#include "ui/performance/QVMainViewScreen.h"
#include "ui/performance/QVPerformanceView.h"
#include "ui/performance/elements/QVButtonUIElement.h"
#include "ui/performance/elements/QVLabelUIElement.h"
#include "ui/performance/elements/QVDrawbarsUIElement.h"
#include "ui/performance/elements/QVImageUIElement.h"
#include "ui/performance/elements/QVLabeledKnob.h"
#include "ui/performance/elements/QVLineUIElement.h"
#include "ui/performance/elements/QVMultiFrameImageUIElement.h"
#include "ui/performance/elements/QVOptionsMenu.h"
#include "ui/performance/elements/QVOscilloscopeUIElement.h"
#include "ui/performance/elements/QVRectangleUIElement.h"
#include "ui/performance/elements/QVXYPadUIElement.h"

#include <cmath>

QVPerformanceViewTab::QVPerformanceViewTab (QVMainViewScreen& screen, QVPerformanceView& owner, QVScreenOwner& audioProcessor,
                                            juce::ValueTree tab)
    : mainView (screen), view (owner), processor (audioProcessor), tabTree (std::move (tab)),
      showBoundingBoxes (owner.showBoundingBoxes)
{
    // The content component is a member, so the viewport is told not to delete it.
    setViewedComponent (&contentComponent, false);
    setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);
    tabTree.addListener (this);
}

QVPerformanceViewTab::~QVPerformanceViewTab()
{
    // Cancelled first, so that no queued layout reaches a tab that is being destroyed.
    cancelPendingUpdate();
    tabTree.removeListener (this);
    // The content component is destroyed before the Viewport base, which must not keep pointing at
    // it.
    setViewedComponent (nullptr, false);

    // Knobs are shared: one still held elsewhere would otherwise keep a pointer to this tab as its
    // listener.
    for (auto& knob : knobs)
        knob->getSlider().removeListener (static_cast<QVSlider::Listener*> (this));

    knobs.clear();
    elements.clear();
}

void QVPerformanceViewTab::createElement (const juce::ValueTree& child)
{
    namespace id = QVIdentifiers;

    // Used by the branches that build their element here; buttons, knobs and labels read `visible`
    // again in their own methods.
    const auto visible = (bool) child.getProperty (id::visible, true);
    auto& files = processor.getFileManager();

    // Tested in this order; the first name that matches builds.
    if (child.hasType (id::button))
    {
        createButtonElement (child);
    }
    else if (child.hasType (id::labeledKnobHyphenated) || child.hasType (id::labeledKnob) || child.hasType (id::control))
    {
        createLabeledKnob (child);
    }
    else if (child.hasType (id::image))
    {
        auto image = std::make_shared<QVImageUIElement> (showBoundingBoxes, files);
        image->setValueTree (child);
        addElement (image, visible);
        image->setOpacity ((float) (double) child.getProperty (id::opacity, 1.0));
    }
    else if (child.hasType (id::rectangle))
    {
        auto rectangle = std::make_shared<QVRectangleUIElement> (showBoundingBoxes);
        rectangle->setValueTree (child);
        addElement (rectangle, visible);
    }
    else if (child.hasType (id::line))
    {
        auto line = std::make_shared<QVLineUIElement> (showBoundingBoxes);
        line->setValueTree (child);
        addElement (line, visible);
    }
    else if (child.hasType (id::label))
    {
        createLabelElement (child);
    }
    else if (child.hasType (id::menu))
    {
        auto menu = std::make_shared<QVOptionsMenu> (showBoundingBoxes, &processor.getUndoManager());
        menu->build (child);
        addElement (menu, visible);
    }
    else if (child.hasType (id::multiFrameImage))
    {
        auto animation = std::make_shared<QVMultiFrameImageUIElement> (showBoundingBoxes, files);
        animation->setValueTree (child);
        addElement (animation, visible);
    }
    else if (child.hasType (id::xyPad))
    {
        auto pad = std::make_shared<QVXYPadUIElement> (showBoundingBoxes);
        pad->setValueTree (child);
        addElement (pad, visible);
    }
    else if (child.hasType (id::drawbars))
    {
        auto drawbars = std::make_shared<QVDrawbarsUIElement> (showBoundingBoxes);
        drawbars->setValueTree (child);
        addElement (drawbars, visible);
    }
    else if (child.hasType (id::oscilloscope))
    {
        auto& source = processor;
        // The scope works on the processor's own lock and rings, and the lambda asks it for the
        // write index at each call, so the processor must outlive the element.
        QVOscilloscopeUIElement::Rings rings { source.getOscilloscopeLock(), source.getOscilloscopeRing (0), source.getOscilloscopeRing (1),
                                               [&source] { return source.getOscilloscopeWriteIndex(); },
                                               QVScreenOwner::oscilloscopeSize };
        auto scope = std::make_shared<QVOscilloscopeUIElement> (showBoundingBoxes, std::move (rings));
        scope->setValueTree (child);
        addElement (scope, visible);
    }
}

void QVPerformanceViewTab::addElement (std::shared_ptr<QVUIElement> element, bool visible)
{
    // The list keeps the element alive, since a JUCE parent does not own its children.
    elements.add (element);
    element->setVisible (visible);
    // addChildComponent() leaves the visible flag as it was set above, where addAndMakeVisible()
    // would show hidden elements too. Children added later are drawn over earlier ones, so the
    // order in the tree is the stacking order.
    contentComponent.addChildComponent (*element);
}

void QVPerformanceViewTab::createLabeledKnob (const juce::ValueTree& child)
{
    auto knob = std::make_shared<QVLabeledKnob> (showBoundingBoxes);
    // The last argument is true for both labelled-knob types and false for `control`.
    knob->build (child, processor.getFileManager(), *this, ! child.hasType (QVIdentifiers::control));
    // A knob stands in two lists: this one finds it by its slider, the element list lays it out.
    knobs.add (knob);
    addElement (knob, (bool) child.getProperty (QVIdentifiers::visible, true));
    knob->getSlider().addListener (static_cast<QVSlider::Listener*> (this));
}

void QVPerformanceViewTab::createLabelElement (const juce::ValueTree& child)
{
    auto label = std::make_shared<QVLabelUIElement> (showBoundingBoxes);
    label->build (child);
    // Compared as text, so only exactly `false` hides a label; a missing attribute shows it.
    addElement (label, child.getProperty (QVIdentifiers::visible, "true").toString() != "false");
}

void QVPerformanceViewTab::createButtonElement (const juce::ValueTree& child)
{
    auto button = std::make_shared<QVButtonUIElement> (showBoundingBoxes, &processor.getUndoManager(), processor.getFileManager());
    button->build (child);
    addElement (button, (bool) child.getProperty (QVIdentifiers::visible, true));
}

std::shared_ptr<QVLabeledKnob> QVPerformanceViewTab::knobOf (const juce::Slider& slider) const
{
    // Matched by the slider's address, not its name; a slider that belongs to no knob here gives a
    // null pointer.
    for (const auto& knob : knobs)
        if (&knob->getSlider() == &slider)
            return knob;

    return {};
}

void QVPerformanceViewTab::rightClicked (const QVSlider& slider, const juce::MouseEvent&)
{
    // The slider's name is matched against the `_uid` of the tab's direct children. An unknown
    // name yields an invalid tree, which showMidiLearnMenu() turns away.
    const auto uid = slider.getName();

    if (uid.isEmpty())
        return;

    showMidiLearnMenu (tabTree.getChildWithProperty (QVIdentifiers::_uid, uid), knobOf (slider));
}

void QVPerformanceViewTab::showMidiLearnMenu (const juce::ValueTree& control, std::weak_ptr<QVLabeledKnob> knob)
{
    if (! control.isValid())
        return;

    // Multi-state and musical-time values are names, not numbers to type.
    std::function<void()> editValue;

    // The lock lasts only for this check. The callback stays empty for a knob that is gone or of
    // another value type.
    if (const auto shown = knob.lock();
        shown != nullptr
        && (shown->getValueType() == QVLabeledKnob::floatType || shown->getValueType() == QVLabeledKnob::integerType))
    {
        // The callback may run after the interface was rebuilt or closed, so it holds the main
        // view and the knob weakly and keeps neither alive.
        editValue = [view = juce::Component::SafePointer<QVMainViewScreen> (&mainView), knob]
        {
            if (view != nullptr)
                view->showValueEditor (knob);
        };
    }

    // A ValueTree is a handle, so this copy still refers to the same control.
    auto target = control;
    mainView.showMidiLearnMenu (QVScreenOwner::learnControl, target, std::move (editValue));
}

// Returns true only when it opened the value editor. A knob with a double-click return value needs
// Shift for that; a knob without one opens the editor on a plain double-click. With the command
// key down the answer is false for every knob.
bool QVPerformanceViewTab::sliderDoubleClicked (const QVSlider& slider, const juce::MouseEvent& e)
{
    const auto knob = knobOf (slider);

    if (knob == nullptr || e.mods.isCommandDown())
        return false;

    // Multi-state and musical-time values are names, not numbers to type.
    const auto typed = knob->getValueType() == QVLabeledKnob::floatType || knob->getValueType() == QVLabeledKnob::integerType;

    if ((! slider.isDoubleClickReturnEnabled() || e.mods.isShiftDown()) && typed)
    {
        mainView.showValueEditor (knob);
        return true;
    }

    return false;
}

juce::Rectangle<int> QVPerformanceViewTab::boundsForElement (const juce::ValueTree& tree, float s)
{
    // Attributes are cut to whole numbers before scaling: 12.7 counts as 12.
    auto intOf = [&tree] (const juce::Identifier& name, int fallback) { return (int) (double) tree.getProperty (name, fallback); };
    auto cut = [] (float value) { return (int) value; };

    if (tree.hasType (QVIdentifiers::line))
    {
        const auto thickness = (float) (double) tree.getProperty (QVIdentifiers::lineThickness, 1.0);
        // Rounded up so that the box covers the full stroke: thickness 3 gives 2 pixels on each
        // side. This also keeps a horizontal or vertical line from getting a box of no height or
        // width.
        const auto half = (int) std::ceil (thickness / 2.0f);
        const auto x1 = intOf (QVIdentifiers::x1, 0), y1 = intOf (QVIdentifiers::y1, 0);
        const auto x2 = intOf (QVIdentifiers::x2, 0), y2 = intOf (QVIdentifiers::y2, 0);

        // A line from (10, 20) to (110, 20) with thickness 3 at scale 1.5 gets x = 8 * 1.5 = 12, y
        // = 68 * 1.5 - 50 = 52, width 104 * 1.5 = 156 and height 4 * 1.5 = 6.
        return { cut ((float) (juce::jmin (x1, x2) - half) * s),
                 cut ((float) (juce::jmin (y1, y2) - half + 50) * s - 50.0f),
                 cut ((float) (std::abs (x2 - x1) + 2 * half) * s),
                 cut ((float) (std::abs (y2 - y1) + 2 * half) * s) };
    }

    // At scale 1.5, x = 20 and y = 10 become 30 and 60 * 1.5 - 50 = 40, and the default 110 x 130
    // becomes 165 x 195. At scale 1 the two 50s cancel and y is unchanged.
    return { cut ((float) intOf (QVIdentifiers::x, 0) * s),
             cut ((float) (intOf (QVIdentifiers::y, 0) + 50) * s - 50.0f),
             cut ((float) intOf (QVIdentifiers::width, 110) * s),
             cut ((float) intOf (QVIdentifiers::height, 130) * s) };
}

void QVPerformanceViewTab::resized()
{
    juce::Viewport::resized();

    const auto scale = view.getUiScale();
    // Content as large as the tab leaves nothing to scroll; the smaller layouts below replace this
    // size.
    contentComponent.setBounds (getLocalBounds());

    for (auto& element : elements)
        element->setBounds (boundsForElement (element->getValueTree(), scale));

    // Smaller than the design size (or bare-bones): the tab scrolls over the interface at
    // its design size, less the header and the keyboard row.
    const auto parentWidth = view.getParentWidth();

    if (parentWidth < 1)
        return;

    const auto& ui = processor.getInstrument().uiTree;

    // Under these same conditions getUiScale() returns 1, so the elements already stand at their
    // design positions. With the default size the content becomes 812 x 286, and the viewport
    // scrolls whatever does not fit. The two conditions must change together.
    if (mainView.isBarebonesLayout() || parentWidth < view.getUiWidth() || view.getParentHeight() < view.getUiHeight())
        contentComponent.setSize ((int) ui.getProperty (QVIdentifiers::width, 812),
                                  (int) ui.getProperty (QVIdentifiers::height, 375) - 89);
}

void QVPerformanceViewTab::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    // The base class moves the content first, so getViewPosition() below gives the new position.
    juce::Viewport::scrollBarMoved (bar, newRangeStart);
    mainView.setBackgroundOffset (getViewPosition());
}

void QVPerformanceViewTab::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    // Also when the viewport moves its content itself (a resize that makes scrolling
    // needless puts it back at the top), which no scroll bar reports.
    mainView.setBackgroundOffset (newVisibleArea.getPosition());
}

// A ValueTree listener also hears changes in the trees below its own, so one registration on the
// tab covers its elements.
void QVPerformanceViewTab::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    namespace id = QVIdentifiers;

    // Other properties do not move anything and need no layout here.
    for (const auto& name : { id::x, id::y, id::width, id::height, id::x1, id::y1, id::x2, id::y2 })
    {
        // Each change on the message thread lays out at once, whereas several from another thread
        // can merge into one pending update.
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
