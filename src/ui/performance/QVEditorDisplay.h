#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// What the editor's sizing needs of the desktop: the user area of a display, the scale
// factor a component is drawn at and the frame a window manager puts round a window. The
// desktop's own answers by default; tests put their own in place, so sizing needs no screen.
// Message thread only.
class QVEditorDisplay
{
public:
    virtual ~QVEditorDisplay() = default;

    // The user area of the display that holds the component's screen bounds when it is
    // showing, else of the main display; nothing when no display is known.
    virtual std::optional<juce::Rectangle<int>> getUserArea (const juce::Component& component) const;

    // The user area of the display that holds a rectangle of the screen; nothing when none does.
    virtual std::optional<juce::Rectangle<int>> getUserAreaFor (juce::Rectangle<int> screenBounds) const;

    // The component's approximate scale factor.
    virtual float getScaleFactor (const juce::Component& component) const;

    // The window manager's frame round a window; empty when it has none.
    virtual juce::BorderSize<int> getFrame (const juce::Component& window) const;

    // The area an editor may take: the user area less 40 across and 120 down, divided by
    // the scale factor (at least 1), rounded, at least 1 each; 1920 x 1080 without a display.
    static juce::Rectangle<int> availableArea (std::optional<juce::Rectangle<int>> userArea, float scaleFactor);

    // The display the editors use now.
    static QVEditorDisplay& current();

    // Puts another display in place while it exists.
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (QVEditorDisplay& replacement);
        ~ScopedOverride();

    private:
        QVEditorDisplay* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
    };
};
