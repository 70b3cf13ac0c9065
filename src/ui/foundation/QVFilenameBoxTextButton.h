#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The preset name in the main view's header: the name in large text (two lines at most,
// never squeezed) and, for presets in the library database, a favourite star left of it.
// A click on the star goes to starClicked and is not a click of the button.
class QVFilenameBoxTextButton : public juce::TextButton
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void starClicked() {}
    };

    explicit QVFilenameBoxTextButton (const juce::String& name = {}) : juce::TextButton (name) {}

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }
    using juce::TextButton::addListener;
    using juce::TextButton::removeListener;

    // Whether the star is drawn filled, and whether it is drawn (and clickable) at all.
    // The caller repaints.
    void setStarFilled (bool shouldBeFilled)  { starFilled = shouldBeFilled; }
    void setStarVisible (bool shouldBeVisible)  { starVisible = shouldBeVisible; }
    bool isStarFilled() const noexcept   { return starFilled; }
    bool isStarVisible() const noexcept  { return starVisible; }

    // Where the star was last drawn; empty while it is hidden.
    juce::Rectangle<float> getStarBounds() const noexcept  { return starBounds; }

    // The star's left edge for a name whose laid-out text starts at textLeft: halfway into
    // the gap left of the text, but never closer than 5 pixels to the edge.
    static float starXForTextLeft (float textLeft);

    static constexpr float starSize = 15.0f;

    void mouseUp (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    juce::ListenerList<Listener> listeners;
    bool starFilled = false;
    bool starVisible = false;
    juce::Rectangle<float> starBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVFilenameBoxTextButton)
};
