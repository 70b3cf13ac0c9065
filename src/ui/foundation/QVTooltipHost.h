#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows the tooltips of the components inside one window, painted by the look and feel as
// JUCE's tooltip window paints them: a tip appears once the mouse has rested on a component
// with a tooltip for the delay, follows the mouse straight to the next component with a tip
// while one shows (or has just gone), and goes on a click, a wheel turn, or when the mouse
// leaves. JUCE's own tooltip window finds all that out by polling the mouse eight times a
// second, and makes the desktop poll it ten times more for its global mouse listener, for as
// long as the window is open; this one follows the mouse events of the window's components
// and wakes only to show a tip. Message thread.
class QVTooltipHost : public juce::Component,
                      private juce::Timer
{
public:
    // Listens to every component inside root, and shows its tips as a child of root.
    QVTooltipHost (juce::Component& root, int delayMs);
    ~QVTooltipHost() override;

    // The tip showing ("" for none).
    const juce::String& getTipShowing() const noexcept  { return tipShowing; }

    // Whether it waits to show a tip (its only timer).
    bool isWaiting() const noexcept  { return isTimerRunning(); }

    void paint (juce::Graphics&) override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void timerCallback() override;

    // The mouse is over this component at this screen position.
    void follow (juce::Component* component, juce::Point<int> screenPosition);
    void show (const juce::String& tip, juce::Point<int> screenPosition);
    void hide();
    static juce::String tipFor (juce::Component& component);

    juce::Component& root;
    const int delayMs;
    juce::Component::SafePointer<juce::Component> underMouse;
    juce::Point<int> restingAt;
    juce::String tipShowing;
    juce::uint32 lastHideTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVTooltipHost)
};
