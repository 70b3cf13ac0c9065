#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's tooltip window. JUCE's looks at the mouse eight times a second for as long as
// it exists and listens to every mouse event of the desktop, which makes the desktop ask the
// display server where the mouse is ten times a second, also while nobody touches the
// program. A tip can only appear, change or go after the mouse moved over the program, so
// this one looks (and listens) only from the first mouse event inside its area (the editor)
// until two seconds after the last one (a tip waits 700 ms for the mouse to rest).
// Message thread only.
class QVTooltipWindow : public juce::TooltipWindow
{
public:
    static constexpr int lookAfterMouseMs = 2000;

    // Tips for the components inside `area`, which must outlive the window.
    QVTooltipWindow (juce::Component& area, int millisecondsBeforeTipAppears);
    ~QVTooltipWindow() override;

    // Whether the window looks at the mouse (its timer, and its listening to the desktop).
    bool isLooking() const noexcept;

private:
    void mouseActivity();
    void rest();

    // Hears the mouse events of the area and of everything inside it.
    struct MouseActivity : juce::MouseListener
    {
        explicit MouseActivity (QVTooltipWindow& windowToTell) : window (windowToTell) {}

        void mouseEnter (const juce::MouseEvent&) override                                     { window.mouseActivity(); }
        void mouseExit (const juce::MouseEvent&) override                                      { window.mouseActivity(); }
        void mouseMove (const juce::MouseEvent&) override                                      { window.mouseActivity(); }
        void mouseDown (const juce::MouseEvent&) override                                      { window.mouseActivity(); }
        void mouseDrag (const juce::MouseEvent&) override                                      { window.mouseActivity(); }
        void mouseUp (const juce::MouseEvent&) override                                        { window.mouseActivity(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { window.mouseActivity(); }

        QVTooltipWindow& window;
    };

    struct Rest : juce::Timer
    {
        void timerCallback() override  { stopTimer(); onRest(); }
        std::function<void()> onRest;
    };

    juce::Component& area;
    Rest restTimer;
    MouseActivity activity { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVTooltipWindow)
};
