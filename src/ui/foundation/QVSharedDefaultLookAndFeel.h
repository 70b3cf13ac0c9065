#pragma once

#include "ui/foundation/QVLookAndFeel.h"

#include <memory>

// The one QVLookAndFeel that is the desktop's default look while any player window is open.
// The first window to ask makes it and installs it as the default; later windows share it;
// when the last holder lets go, the default is reset to JUCE's and the look destroyed.
// Message thread only.
class QVSharedDefaultLookAndFeel
{
public:
    // The shared look, made and installed as the default when no one holds it.
    static std::shared_ptr<QVSharedDefaultLookAndFeel> acquire();

    ~QVSharedDefaultLookAndFeel();

    QVLookAndFeel& getLookAndFeel() noexcept  { return lookAndFeel; }

private:
    QVSharedDefaultLookAndFeel();

    QVLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (QVSharedDefaultLookAndFeel)
};
