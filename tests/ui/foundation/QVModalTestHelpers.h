#pragma once

#include "QVMessagePump.h"

#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVModalManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvtest
{
    // A left click at (2, 2) of the dialog manager, on the dimmed area beside every dialog.
    inline void clickBackdrop (juce::Component& manager)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent event (source, { 2.0f, 2.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                      0.0f, 0.0f, &manager, &manager, juce::Time::getCurrentTime(), { 2.0f, 2.0f },
                                      juce::Time::getCurrentTime(), 1, false);
        manager.mouseDown (event);
    }

    // A button's click as JUCE delivers it (posted), then the message loop until the click and
    // what it posted have been handled, and a moment more.
    inline void clickAndDispatch (juce::Button& button)
    {
        button.triggerClick();
        dispatchPosted();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    // A dialog manager of the given size in the program's look; its dialogs are closed at the end.
    struct LookedDialogManager
    {
        LookedDialogManager (int width, int height)
        {
            manager.setLookAndFeel (&look);
            manager.setBounds (0, 0, width, height);
        }

        ~LookedDialogManager()
        {
            manager.closeAllModals();
            manager.setLookAndFeel (nullptr);
        }

        QVLookAndFeel look;
        QVModalManager manager;
    };
}
