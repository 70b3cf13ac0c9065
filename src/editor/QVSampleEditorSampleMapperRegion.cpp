/*
 * Draws one zone's rectangle on the map and turns presses and drags into listener calls and new
 * bounds. A press on the body or the border first passes the modifier keys on, then tells the
 * listeners, so the keys are up to date while the click is handled. Body drags go through the
 * dragger, held by the same constrainer that the border was given. The setters repaint only on a
 * real change.
 */
#include "editor/QVSampleEditorSampleMapperRegion.h"

#include "editor/QVEditorFonts.h"
#include "ui/foundation/QVEditorTheme.h"

QVSampleEditorSampleMapperRegion::QVSampleEditorSampleMapperRegion (juce::ComponentBoundsConstrainer* boundsConstrainer)
    : constrainer (boundsConstrainer), border (this, boundsConstrainer)
{
    addAndMakeVisible (border);
    border.addListener (this);
}

QVSampleEditorSampleMapperRegion::~QVSampleEditorSampleMapperRegion()
{
    border.removeListener (this);
}

void QVSampleEditorSampleMapperRegion::setSelected (bool shouldBeSelected)
{
    if (std::exchange (selected, shouldBeSelected) != shouldBeSelected)
        repaint();
}

void QVSampleEditorSampleMapperRegion::setLabel (const juce::String& newLabel)
{
    if (label != newLabel)
    {
        label = newLabel;
        repaint();
    }
}

void QVSampleEditorSampleMapperRegion::setOscillator (bool shouldBeOscillator)
{
    if (std::exchange (oscillator, shouldBeOscillator) != shouldBeOscillator)
        repaint();
}

void QVSampleEditorSampleMapperRegion::mouseDown (const juce::MouseEvent& e)
{
    // The stage reads Shift from its last modifier change; a press may come before any.
    juce::Component::modifierKeysChanged (e.mods);
    listeners.call ([this] (Listener& l) { l.regionClicked (this); });
    // Notes where in the region the press landed; mouseDrag() relies on it to keep that point
    // under the pointer.
    dragger.startDraggingComponent (this, e);
}

void QVSampleEditorSampleMapperRegion::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, constrainer);
}

void QVSampleEditorSampleMapperRegion::borderMouseDown (QVSampleRegionResizableBorderComponent*)
{
    // This callback brings no mouse event, so the modifiers come from the current global state.
    juce::Component::modifierKeysChanged (juce::ModifierKeys::currentModifiers);
    listeners.call ([this] (Listener& l) { l.regionClicked (this); });
}

void QVSampleEditorSampleMapperRegion::resized()
{
    border.setBounds (getLocalBounds());
}

bool QVSampleEditorSampleMapperRegion::isHot() const
{
    // A finger or pen leaves no hover behind: only a drag lights the region then.
    if (juce::Desktop::getInstance().getMainMouseSource().isTouch())
        return isMouseButtonDown (true);

    // Passing true counts the border child too; it spans the whole region, so the hover would
    // otherwise be lost over it.
    return isMouseOver (true);
}

void QVSampleEditorSampleMapperRegion::paint (juce::Graphics& g)
{
    const auto base = findColour (oscillator ? QVThemeColourIds::oscillatorZone : QVThemeColourIds::sampleZone);
    const auto bounds = getLocalBounds();
    const int w = getWidth(), h = getHeight();

    if (selected)
    {
        g.fillAll (base);
        g.setColour (findColour (QVThemeColourIds::zoneSelectionOutline));
        g.drawRect (bounds, 2);
    }
    else
    {
        // The low alpha lets overlapping zones show through; a selected zone is filled with the
        // undiluted base colour instead.
        g.fillAll (base.withMultipliedAlpha (isHot() ? 0.34f : 0.22f));
        g.setColour (base.withMultipliedAlpha (0.75f));
        g.drawRect (bounds, 1);
    }

    if (label.isEmpty())
        return;

    const auto textColourId = oscillator ? (selected ? QVThemeColourIds::oscillatorZoneTextSelected : QVThemeColourIds::oscillatorZoneText)
                                         : (selected ? QVThemeColourIds::sampleZoneTextSelected : QVThemeColourIds::sampleZoneText);
    const auto font = makeEditorTextFont (true, 12.0f);
    const auto labelWidth = font.getStringWidthFloat (label);
    g.setColour (findColour (textColourId));
    g.setFont (font);

    // A 60 pixel label lies flat in an 80 by 40 region (60 < 70) and stands upright in one of 48
    // by 100 (60 < 92). In 30 by 40 it fits neither way, so it starts at the left and is cut off
    // at the region's edge.
    if (labelWidth < (float) (w - 10))
    {
        g.drawFittedText (label, { 5, 4, juce::jmax (0, w - 10), juce::jmax (0, h - 8) }, juce::Justification::topLeft, 1);
    }
    else if (labelWidth < (float) (h - 8))
    {
        // Reading upward along the left edge: (x, y) -> (y, h - x).
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (0.0f, (float) h));
        // Right-justified before the turn, so the end of the text lands 4 pixels below the top
        // edge.
        g.drawText (label, juce::Rectangle<int> (4, 5, h - 8, juce::jmax (0, w - 10)), juce::Justification::topRight, false);
    }
    else if (w > 12)
    {
        g.drawSingleLineText (label, 5, 12);
    }
}
