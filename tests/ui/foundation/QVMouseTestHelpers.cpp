#include "ui/foundation/QVMouseTestHelpers.h"

#include "QVMessagePump.h"
#include "ui/foundation/QVDisplayTestHelpers.h"

#include <gtest/gtest.h>

namespace qvtest
{
    MouseDriver::MouseDriver (juce::Component& topLevel)
        : component (topLevel), time (juce::Time::currentTimeMillis())
    {
        skipTestWithoutDisplay();

        if (component.getScreenPosition().isOrigin())
            component.setTopLeftPosition (100, 100);

        component.addToDesktop (0);
        component.setVisible (true);
        pump (50);
    }

    MouseDriver::~MouseDriver()
    {
        // Leaves the pointer outside, so no component stays "under the mouse".
        send ({ -50, -50 }, {});
        component.removeFromDesktop();
    }

    void MouseDriver::pump (int milliseconds)
    {
        // What the events posted is handled however long that takes on a loaded machine.
        dispatchPosted();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    void MouseDriver::send (juce::Point<int> position, juce::ModifierKeys modifiers)
    {
        auto* peer = component.getPeer();

        // A window the display took away fails the test that relied on it, not the run.
        if (peer == nullptr)
        {
            ADD_FAILURE() << "the component under test has no window on the display";
            return;
        }

        // Event times move on by 20 ms a step, so two presses count as a double-click only
        // when the test makes them so.
        time += 20;
        juce::ModifierKeys::currentModifiers = modifiers;

        // Components ask the real pointer whether the mouse is over them (a button does,
        // while it is held), so the pointer goes where the event happens.
        juce::Desktop::setMousePosition (component.localPointToGlobal (position));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), modifiers,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void MouseDriver::move (juce::Point<int> position)
    {
        send (position, held);
    }

    void MouseDriver::press (juce::Point<int> position, juce::ModifierKeys buttons)
    {
        send (position, held);
        held = buttons;
        send (position, held);
    }

    void MouseDriver::release (juce::Point<int> position)
    {
        // Keys held with the press are still held when the button comes up, as a hand does.
        send (position, held);
        held = held.withoutMouseButtons();
        send (position, held);
        held = {};
    }

    void MouseDriver::click (juce::Point<int> position, juce::ModifierKeys buttons)
    {
        press (position, buttons);
        release (position);
        time += 1000;   // the next click is a new one, not the second of a double-click
    }

    void MouseDriver::doubleClick (juce::Point<int> position)
    {
        press (position);
        release (position);
        press (position);
        release (position);
        time += 1000;
    }

    void MouseDriver::drag (juce::Point<int> from, juce::Point<int> to, int steps)
    {
        press (from);

        for (int i = 1; i <= steps; ++i)
            move (from + (to - from) * i / steps);

        release (to);
    }
}
