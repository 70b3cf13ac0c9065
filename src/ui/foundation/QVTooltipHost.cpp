#include "ui/foundation/QVTooltipHost.h"

namespace
{
    // A move farther than this starts the wait for a tip again, as a new component does.
    constexpr int restlessDistance = 12;

    // A tip that went this recently is followed by the next at once, without the delay.
    constexpr juce::uint32 followOnMs = 500;
}

QVTooltipHost::QVTooltipHost (juce::Component& rootToWatch, int delay)
    : juce::Component ("tooltip"),
      root (rootToWatch),
      delayMs (delay)
{
    setAlwaysOnTop (true);
    setOpaque (true);
    setAccessible (false);
    setInterceptsMouseClicks (false, false);
    root.addChildComponent (this);
    root.addMouseListener (this, true);
}

QVTooltipHost::~QVTooltipHost()
{
    stopTimer();
    root.removeMouseListener (this);
    root.removeChildComponent (this);
}

void QVTooltipHost::paint (juce::Graphics& g)
{
    getLookAndFeel().drawTooltip (g, tipShowing, getWidth(), getHeight());
}

void QVTooltipHost::mouseEnter (const juce::MouseEvent& e)
{
    follow (e.eventComponent, e.getScreenPosition());
}

void QVTooltipHost::mouseMove (const juce::MouseEvent& e)
{
    follow (e.eventComponent, e.getScreenPosition());
}

void QVTooltipHost::mouseExit (const juce::MouseEvent&)
{
    // Leaving one component for another brings that one's enter next, which decides; only
    // leaving the window ends the tip here. The component is remembered: coming back to it
    // where the mouse left it (as a click's release may report) is not a move.
    if (! root.isMouseOver (true))
    {
        stopTimer();
        hide();
    }
}

void QVTooltipHost::mouseDown (const juce::MouseEvent&)
{
    stopTimer();
    hide();
}

void QVTooltipHost::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    stopTimer();
    hide();
}

void QVTooltipHost::follow (juce::Component* component, juce::Point<int> screenPosition)
{
    if (component == this)
        return;

    const auto moved = component != underMouse.getComponent()
                    || screenPosition.getDistanceFrom (restingAt) > restlessDistance;

    if (! moved)
        return;

    underMouse = component;
    restingAt = screenPosition;

    const auto tip = component != nullptr ? tipFor (*component) : juce::String();
    const auto followsOn = isVisible() || juce::Time::getApproximateMillisecondCounter() < lastHideTime + followOnMs;

    if (followsOn)
    {
        // Straight from tip to tip; a component without one ends the tip showing.
        stopTimer();

        if (tip.isEmpty())
            hide();
        else if (tip != tipShowing)
            show (tip, screenPosition);

        return;
    }

    if (tip.isNotEmpty())
        startTimer (delayMs);
    else
        stopTimer();
}

void QVTooltipHost::timerCallback()
{
    stopTimer();

    auto* component = underMouse.getComponent();

    if (component == nullptr)
        return;

    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();

    // The tip stays away while the mouse rests where it was last pressed.
    if (mouse.getLastMouseDownPosition() == mouse.getScreenPosition())
        return;

    if (const auto tip = tipFor (*component); tip.isNotEmpty())
        show (tip, mouse.getScreenPosition().roundToInt());
}

void QVTooltipHost::show (const juce::String& tip, juce::Point<int> screenPosition)
{
    if (tipShowing != tip)
    {
        tipShowing = tip;
        repaint();
    }

    setBounds (getLookAndFeel().getTooltipBounds (tip, root.getLocalPoint (nullptr, screenPosition), root.getLocalBounds()));
    setVisible (true);
    toFront (false);
}

void QVTooltipHost::hide()
{
    if (! isVisible())
        return;

    tipShowing = {};
    setVisible (false);
    lastHideTime = juce::Time::getApproximateMillisecondCounter();
}

juce::String QVTooltipHost::tipFor (juce::Component& component)
{
    if (! juce::Process::isForegroundProcess() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return {};

    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        if (! component.isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();

    return {};
}
