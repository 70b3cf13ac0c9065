#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvtest
{
    // Puts a component on the (Xvfb) desktop as a window of its own and feeds mouse events
    // to it through its window, as the windowing system would: hit testing, dragging,
    // double-click detection and mouse-over all run through JUCE's own mouse handling.
    // Positions are in the component's own coordinates. Without a display the test is
    // skipped where the driver is made.
    class MouseDriver
    {
    public:
        explicit MouseDriver (juce::Component& topLevel);
        ~MouseDriver();

        void move (juce::Point<int> position);
        void press (juce::Point<int> position, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
        void release (juce::Point<int> position);
        void click (juce::Point<int> position, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
        void doubleClick (juce::Point<int> position);

        // Press at from, move there in steps, release at to.
        void drag (juce::Point<int> from, juce::Point<int> to, int steps = 8);

        // Lets queued messages (asynchronous updates, repaints) run.
        static void pump (int milliseconds = 20);

    private:
        void send (juce::Point<int> position, juce::ModifierKeys modifiers);

        juce::Component& component;
        juce::ModifierKeys held;
        juce::int64 time;
    };
}
