/*
 * Adds snapping, inversion, film strip painting and extra mouse calls on top of juce::Slider. The
 * base class still runs the drag and asks the overrides here to turn positions into values and
 * back and to snap the result. The film strip takes its frame from the same conversion, so
 * inversion applies to dragging and drawing alike. Right clicks and double-clicks go to a second
 * listener list kept beside the base one.
 */
#include "ui/foundation/QVSlider.h"

#include <cmath>

QVSlider::~QVSlider() = default;

void QVSlider::addListener (Listener* listener)
{
    // The listener joins both lists: the base one brings value and drag calls, the other the calls
    // of this class. Both removals are needed as well, or a deleted listener would still be
    // called.
    juce::Slider::addListener (listener);
    listeners.add (listener);
}

void QVSlider::removeListener (Listener* listener)
{
    juce::Slider::removeListener (listener);
    listeners.remove (listener);
}

void QVSlider::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);

    if (usesHoverImage())
    {
        hovering = true;
        repaint();
    }
}

void QVSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);

    if (usesHoverImage())
    {
        hovering = false;
        repaint();
    }
}

void QVSlider::mouseDown (const juce::MouseEvent& e)
{
    // The right button is the owner's (a menu on release): no drag, no popup.
    if (e.mods.isRightButtonDown())
        return;

    juce::Slider::mouseDown (e);
}

void QVSlider::mouseUp (const juce::MouseEvent& e)
{
    // JUCE still lists the released button in the modifiers of a mouseUp. The base class saw no
    // press, so it gets no release either.
    if (e.mods.isRightButtonDown())
    {
        listeners.call ([this, &e] (Listener& l) { l.rightClicked (*this, e); });
        return;
    }

    juce::Slider::mouseUp (e);
}

void QVSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Every listener is asked, even after one has taken the double-click.
    auto handled = false;
    // The call stands left of the ||, so an earlier true cannot short-circuit it.
    listeners.call ([this, &e, &handled] (Listener& l) { handled = l.sliderDoubleClicked (*this, e) || handled; });

    if (! handled)
        juce::Slider::mouseDoubleClick (e);
}

double QVSlider::proportionOfLengthToValue (double proportion)
{
    // The position is mirrored before the conversion, and valueToProportionOfLength() mirrors
    // after it, so the two stay inverses. On a linear 0 to 10 range, an inverted 2.5 sits at 0.75,
    // and 0.75 gives 2.5 again.
    return juce::Slider::proportionOfLengthToValue (inverted ? 1.0 - proportion : proportion);
}

double QVSlider::valueToProportionOfLength (double value)
{
    // The clamp also keeps the frame index in paint() within the strip.
    const auto proportion = juce::jlimit (0.0, 1.0, juce::Slider::valueToProportionOfLength (value));
    return inverted ? 1.0 - proportion : proportion;
}

double QVSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    if (dragMode == notDragging)
        return attemptedValue;

    if (defeatSnapWithShift && isShiftDown != nullptr && isShiftDown())
        return attemptedValue;

    // Cuts towards zero instead of rounding: in tenths, 1.27 becomes 12.7, then 12, then 1.2, and
    // -1.27 becomes -1.2.
    const auto truncatedTo = [attemptedValue] (double factor) { return std::trunc (attemptedValue * factor) / factor; };

    switch (snapPointMode)
    {
        case wholeNumbers: return std::trunc (attemptedValue);
        case tenths:       return truncatedTo (10.0);
        case hundredths:   return truncatedTo (100.0);
        case thousandths:  return truncatedTo (1000.0);

        case stopPoints:
        {
            if (snapPoints.isEmpty())
                return 0.0;

            auto best = snapPoints.getFirst();
            auto bestDistance = std::abs ((float) attemptedValue - best);

            for (auto point : snapPoints)
            {
                const auto distance = std::abs ((float) attemptedValue - point);

                // Strictly less, so on a tie the point earlier in the list wins: with 0 and 1, a
                // value of 0.5 snaps to 0. The points need no sorting.
                if (distance < bestDistance)
                {
                    best = point;
                    bestDistance = distance;
                }
            }

            return best;
        }

        case noSnap:
        default:
            return attemptedValue;
    }
}

void QVSlider::paint (juce::Graphics& g)
{
    if (! filmStripEnabled || ! filmStripImage.isValid() || numFilmStripFrames <= 0)
    {
        // The base drawing asks this class for proportions, so it honours inverted.
        juce::Slider::paint (g);
        return;
    }

    // Both strips are cut by the same frame count and direction, so the hover strip must match the
    // normal one in these.
    const auto& image = hovering && filmStripHoverImage.isValid() ? filmStripHoverImage : filmStripImage;
    // With 64 frames, the middle gives 0.5 * 63 = 31.5, so frame 31; the last frame shows only at
    // the very end.
    const auto frame = (int) (valueToProportionOfLength (getValue()) * (numFilmStripFrames - 1));

    g.setOpacity (isEnabled() ? 1.0f : disabledAlpha);

    if (filmStripFramesHorizontal)
    {
        const auto frameWidth = image.getWidth() / numFilmStripFrames;
        g.drawImage (image, 0, 0, getWidth(), getHeight(), frame * frameWidth, 0, frameWidth, image.getHeight());
    }
    else
    {
        const auto frameHeight = image.getHeight() / numFilmStripFrames;
        g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, frame * frameHeight, image.getWidth(), frameHeight);
    }
}
