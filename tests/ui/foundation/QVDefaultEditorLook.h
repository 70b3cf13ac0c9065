#pragma once

#include "ui/foundation/QVEditorLookAndFeel.h"

namespace qvtest
{
    // The editor's dark theme as JUCE's default look and feel while it lives, for widgets
    // that look up the theme's colours before they have a parent to take them from.
    struct DefaultEditorLook
    {
        DefaultEditorLook()
        {
            look.applyTheme (QVEditorTheme::dark());
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
        }

        ~DefaultEditorLook()  { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        QVEditorLookAndFeel look;

        JUCE_DECLARE_NON_COPYABLE (DefaultEditorLook)
    };
}
