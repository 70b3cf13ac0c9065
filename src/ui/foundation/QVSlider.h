#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The program's slider: a juce::Slider that snaps dragged values in one of five ways (held
// Shift lets the value through), can run inverted, can paint itself from a film strip with
// a hover variant, and tells its listeners about right clicks and double-clicks. Owners set
// the fields directly and repaint; the look and feel reads the drawing fields when it draws.
// Message thread only.
class QVSlider : public juce::Slider
{
public:
    enum SnapPointMode
    {
        noSnap = 0,
        wholeNumbers,
        tenths,
        hundredths,
        thousandths,
        stopPoints
    };

    // Gets the base slider's value and drag calls and the two of this class.
    class Listener : public juce::Slider::Listener
    {
    public:
        // A right-button press on the slider was released.
        virtual void rightClicked (const QVSlider&, const juce::MouseEvent&) {}

        // Asked on a double-click before the slider resets its value; true means the
        // listener took the double-click over and the value stays.
        virtual bool sliderDoubleClicked (const QVSlider&, const juce::MouseEvent&) { return false; }
    };

    using juce::Slider::Slider;
    ~QVSlider() override;

    // Registers the listener for the base slider's calls and for this class's own.
    using juce::Slider::addListener;
    using juce::Slider::removeListener;
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Whether Shift is held right now. It asks the keyboard's live state; tests replace it.
    std::function<bool()> isShiftDown = [] { return juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown(); };

    // Snapping applied while dragging (values set from code are not snapped).
    SnapPointMode snapPointMode = noSnap;
    juce::Array<float> snapPoints;    // the points of stopPoints
    bool defeatSnapWithShift = true;

    // Size factor of the rotary drawing's inset and arc thickness.
    float rotaryScale = 1.0f;

    // Opacity of the film strip, and of the rotary fill and thumb, while disabled.
    float disabledAlpha = 0.5f;

    // Proportions run the other way: the top or right end shows the range start.
    bool inverted = false;

    // Linear bars: 0 fill from the start, 1 fill from the centre, 2 a line at the value only.
    int trackFillMode = 0;

    // Painting from a film strip: numFilmStripFrames frames side by side or stacked top to
    // bottom; the hover strip is used while the mouse is over the slider.
    bool filmStripEnabled = false;
    juce::Image filmStripImage;
    juce::Image filmStripHoverImage;
    int numFilmStripFrames = 0;
    bool filmStripFramesHorizontal = false;

    bool isHovering() const noexcept  { return hovering; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;
    double snapValue (double attemptedValue, DragMode dragMode) override;

private:
    bool usesHoverImage() const  { return filmStripEnabled && filmStripHoverImage.isValid(); }

    juce::ListenerList<Listener> listeners;
    bool hovering = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSlider)
};
