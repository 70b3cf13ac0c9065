/*
 * Runs a value field in which an inner slider holds the number and its range, while the field adds
 * the text, colours, layout and painting around it. The slider's changes and right clicks come in
 * through its listener calls and go out to the field's own listeners. The mixed flag and the value
 * source are shared state: the text function, the value colour and paint() read them, so their
 * setters refresh all that depends on them. Two free functions at the end draw the box background
 * and the source tag.
 */
#include "ui/foundation/QVNumericInput.h"

#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFontSet.h"

QVNumericInput::QVNumericInput()
{
    // The value box is dragged up and down; the base slider shows its editable text over it.
    slider.setSliderStyle (juce::Slider::LinearBarVertical);
    // Dragging changes the value relative to where it stood, so a click on the box does not make
    // it jump.
    slider.setSliderSnapsToMousePosition (false);
    // The slider is a child and draws over the field, so its track and text outline are
    // transparent to let the background and value bar from paint() show through.
    slider.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setSize (60, 20);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 30);
    slider.setPopupDisplayEnabled (false, false, this, 2000);
    slider.addListener (this);
    addAndMakeVisible (slider);

    // Outside the inspector the field is a translucent black box whatever lies under it, with
    // its name in white: the value is white too, never a theme's text colour that may be dark.
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    label.setFont (label.getFont().boldened().withHeight ((float) fontSize));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
    // The label covers part of the field and would keep its mouse events to itself; listening to
    // it lets a double-click on the name reach mouseDoubleClick().
    label.addMouseListener (this, false);
}

QVNumericInput::~QVNumericInput()
{
    slider.removeListener (this);
    // Only the inspector style adds this listener; removing one that was not added does nothing.
    slider.removeMouseListener (this);
    label.removeMouseListener (this);
}

//==============================================================================
void QVNumericInput::setTextFromValueFunction (std::function<juce::String (double)> function)
{
    textFromValueFunction = std::move (function);
    // The slider gets the wrapper, not the caller's function, so that "Mixed" can take precedence.
    // An empty function is allowed: textForValue() then formats the number itself.
    installOwnTextFunction();
    slider.updateText();
}

void QVNumericInput::setValueFromTextFunction (std::function<double (const juce::String&)> function)
{
    slider.valueFromTextFunction = std::move (function);
}

void QVNumericInput::setTextValueSuffix (const juce::String& newSuffix)
{
    suffix = newSuffix;

    // While mixed, the suffix is only stored; setMixed (false) hands it to the slider later.
    if (! isMixed)
    {
        if (slider.getTextValueSuffix() != suffix)
            slider.setTextValueSuffix (suffix);

        slider.updateText();
    }
}

void QVNumericInput::setFontSize (int newSize)
{
    fontSize = newSize;
    label.setFont (label.getFont().boldened().withHeight ((float) fontSize));
}

void QVNumericInput::setNormalisableRange (juce::NormalisableRange<double> range)
{
    slider.setNormalisableRange (range);
}

void QVNumericInput::setDoubleClickReturnValue()
{
    // The flag serves double-clicks that reach the field, and the slider's own setting serves the
    // Alt-click.
    doubleClickResets = true;
    slider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
}

void QVNumericInput::setMixed (bool shouldBeMixed)
{
    if (shouldBeMixed == isMixed)
        return;

    // Set before the refreshes below, because the colour and the text function both read it.
    isMixed = shouldBeMixed;
    updateValueTextColour();

    // "Mixed" is not a quantity: no unit after it.
    const auto wantedSuffix = isMixed ? juce::String() : suffix;

    if (slider.getTextValueSuffix() != wantedSuffix)
        slider.setTextValueSuffix (wantedSuffix);

    // The value itself has not changed, so the slider has to be told to ask for its text again.
    slider.updateText();
    repaint();
}

void QVNumericInput::setValueSource (int newSource)
{
    if (newSource == valueSource)
        return;

    valueSource = newSource;
    updateValueTextColour();
    repaint();
}

void QVNumericInput::setValueBarMode (int newMode)
{
    valueBarMode = newMode;
    repaint();
}

void QVNumericInput::setDisplayStyle (int newStyle)
{
    if (newStyle == displayStyle)
        return;

    displayStyle = newStyle;

    if (displayStyle == inspector)
    {
        // The property and colours go in before sendLookAndFeelChange() below, because the base
        // slider rebuilds its text box in answer to that call.
        slider.getProperties().set (QVEditorLookAndFeel::inspectorProperty, true);
        slider.setColour (juce::Slider::textBoxTextColourId, findColour (QVThemeColourIds::textPrimary));
        // Entering or leaving the slider must repaint the field, since the hover fill is drawn by
        // paint() here and not by the slider.
        slider.addMouseListener (this, false);

        label.setFixedFontSize (12.0f);
        label.setStyle (0);
        label.setColour (juce::Label::textColourId, findColour (QVThemeColourIds::textSecondary));
        label.setJustificationType (juce::Justification::centredLeft);
        // Without a border the name starts at the label's left edge, which is where
        // paintInheritedValueSource() starts measuring.
        label.setBorderSize ({});

        // The inspector needs the wrapper even without a caller's function, or the slider would
        // format the number itself and "Mixed" could not appear.
        if (! textFromValueFunction)
        {
            installOwnTextFunction();
            slider.updateText();
        }

        slider.sendLookAndFeelChange();
    }

    // The styles place the children differently, so they are laid out again although the field's
    // size is the same.
    resized();
}

//==============================================================================
void QVNumericInput::installOwnTextFunction()
{
    slider.textFromValueFunction = [this] (double value) { return textForValue (value); };
}

juce::String QVNumericInput::textForValue (double value) const
{
    if (isMixed)
        return "Mixed";

    if (textFromValueFunction)
        return textFromValueFunction (value);

    const auto decimals = slider.getNumDecimalPlacesToDisplay();

    // roundToInt rounds a half to the even neighbour: 2.5 shows 2, 3.5 shows 4.
    if (decimals <= 0)
        return juce::String (juce::roundToInt (value));

    return juce::String (value, decimals);
}

void QVNumericInput::updateValueTextColour()
{
    const auto colourId = isMixed || valueSource != ownValue ? QVThemeColourIds::textMuted : QVThemeColourIds::textPrimary;
    slider.setColour (juce::Slider::textBoxTextColourId, findColour (colourId));
}

//==============================================================================
void QVNumericInput::sliderValueChanged (juce::Slider*)
{
    // Read once, so that every listener gets the same number even if one of them moves the slider.
    const auto value = slider.getValue();
    listeners.call ([this, value] (Listener& l) { l.numericInputValueChanged (this, value); });
}

void QVNumericInput::rightClicked (const QVSlider&, const juce::MouseEvent& e)
{
    listeners.call ([this, &e] (Listener& l) { l.numericInputRightClicked (this, e); });
}

void QVNumericInput::mouseDoubleClick (const juce::MouseEvent&)
{
    // The slider limits the 0 to its range, so a range of 1 to 10 gives 1. Listeners hear of the
    // change later, from the message loop.
    if (doubleClickResets)
        slider.setValue (0.0, juce::sendNotificationAsync);
}

void QVNumericInput::mouseEnter (const juce::MouseEvent&)
{
    if (displayStyle == inspector)
        repaint();
}

void QVNumericInput::mouseExit (const juce::MouseEvent&)
{
    if (displayStyle == inspector)
        repaint();
}

void QVNumericInput::lookAndFeelChanged()
{
    // setColour() stored copies of the old look's colours, so they are looked up again here.
    if (displayStyle == inspector)
    {
        label.setColour (juce::Label::textColourId, findColour (QVThemeColourIds::textSecondary));
        updateValueTextColour();
    }
}

//==============================================================================
juce::Rectangle<int> QVNumericInput::getInspectorBox() const
{
    // A field 300 wide and 30 high gets a box of 132 x 24 at (168, 3); one 200 wide gets half,
    // 100.
    const auto boxWidth = juce::jmin (getWidth() / 2, 132);
    const auto boxHeight = juce::jmin (getHeight(), 24);
    return { getWidth() - boxWidth, (getHeight() - boxHeight) / 2, boxWidth, boxHeight };
}

void QVNumericInput::resized()
{
    if (displayStyle == inspector)
    {
        const auto box = getInspectorBox();
        slider.setBounds (box);
        label.setBounds (0, 0, juce::jmax (0, box.getX() - 8), getHeight());
    }
    else if (displayStyle == row)
    {
        // Label and slider share the width equally until the slider reaches 100: at 160 each gets
        // 80, at 300 the label gets 200. The empty items above and below centre the line.
        juce::FlexBox line;
        line.flexDirection = juce::FlexBox::Direction::row;
        line.items.add (juce::FlexItem (label).withFlex (1.0f));
        line.items.add (juce::FlexItem (slider).withFlex (1.0f).withMaxWidth (100.0f));

        juce::FlexBox column;
        column.flexDirection = juce::FlexBox::Direction::column;
        column.items.add (juce::FlexItem().withFlex (1.0f));
        column.items.add (juce::FlexItem (line).withHeight ((float) fontSize));
        column.items.add (juce::FlexItem().withFlex (1.0f));
        column.performLayout (getLocalBounds());
    }
    else
    {
        // Centres the label row and the 17-pixel slider as one block: with height 60 and font size
        // 17, the label starts at 13 and the slider at 30.
        const auto y = (getHeight() - fontSize - 17) / 2;
        label.setBounds (0, y, getWidth(), fontSize);
        slider.setBounds (0, y + fontSize, getWidth(), 17);
    }
}

void QVNumericInput::paint (juce::Graphics& g)
{
    if (displayStyle != inspector)
    {
        g.fillAll (backgroundColour);
        return;
    }

    const auto box = getInspectorBox();
    paintInspectorFieldBackground (g, *this, box, slider.isMouseOverOrDragging (true), valueSource);
    paintInheritedValueSource (g, *this, label.getBounds(), label.getText(), label.getFont(), valueSource);

    // A mixed field has no single value to measure, and an empty range has no proportion.
    if (valueBarMode != noValueBar && ! isMixed && slider.getMaximum() > slider.getMinimum())
    {
        // The bar measures from the range start even on an inverted slider.
        auto proportion = slider.valueToProportionOfLength (slider.getValue());

        if (slider.inverted)
            proportion = 1.0 - proportion;

        proportion = juce::jlimit (0.0, 1.0, proportion);

        const auto boxWidth = (float) box.getWidth();
        auto width = (float) proportion * boxWidth;
        auto x0 = 0.0f;

        if (valueBarMode == barFromCentre)
        {
            // The bar spans from the middle to the value. In a box 132 wide, 0.25 fills 33 to 66
            // and 0.75 fills 66 to 99; at 0.5 nothing would be left, so a 2-pixel mark from 65 to
            // 67 is drawn.
            const auto half = boxWidth / 2.0f;
            x0 = juce::jmin (width, half);
            width = juce::jmax (width, half) - x0;

            if (width < 2.0f)
            {
                x0 = half - 1.0f;
                width = 2.0f;
            }
        }

        g.setColour (findColour (QVThemeColourIds::valueBar));
        g.fillRect (juce::Rectangle<float> ((float) box.getX() + x0, (float) box.getBottom() - 2.0f, width, 2.0f));
    }
}

//==============================================================================
void paintInspectorFieldBackground (juce::Graphics& g, const juce::Component& component, juce::Rectangle<int> box,
                                    bool highlighted, int valueSource)
{
    if (valueSource == QVNumericInput::ownValue)
    {
        g.setColour (component.findColour (highlighted ? QVThemeColourIds::controlBackgroundHover : QVThemeColourIds::controlBackground));
        g.fillRect (box);
        return;
    }

    if (highlighted)
    {
        g.setColour (component.findColour (QVThemeColourIds::controlBackground).withAlpha (0.5f));
        g.fillRect (box);
    }

    juce::Path outline;
    // The half-pixel inset centres the 1-pixel stroke on whole pixels, keeping it sharp and inside
    // the box; the limits stop an empty box from giving a negative size.
    outline.addRectangle ((float) box.getX() + 0.5f, (float) box.getY() + 0.5f,
                          (float) juce::jmax (box.getWidth() - 1, 0), (float) juce::jmax (box.getHeight() - 1, 0));

    const float dashes[] = { 3.0f, 3.0f };
    juce::Path dashed;
    juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);

    g.setColour (component.findColour (QVThemeColourIds::outline));
    // The dashed stroke is already an outline shape, so it is filled rather than stroked.
    g.fillPath (dashed);
}

void paintInheritedValueSource (juce::Graphics& g, const juce::Component& component, juce::Rectangle<int> labelArea,
                                const juce::String& text, const juce::Font& font, int valueSource)
{
    const char* tag = nullptr;

    switch (valueSource)
    {
        case QVNumericInput::fromGroup:     tag = "group"; break;
        case QVNumericInput::fromAllGroups: tag = "all groups"; break;
        case QVNumericInput::fromDefault:   tag = "default"; break;
        default:                            return;
    }

    // The font must be the one the name is drawn with. A name 41.6 wide starting at 0 puts the tag
    // at 48; if the name fills the label, the width below becomes 0.
    const auto x = labelArea.getX() + juce::roundToInt (font.getStringWidthFloat (text)) + 6;

    g.setFont (QVFontSet::getInstance()->regularFont.withHeight (10.0f));
    g.setColour (component.findColour (QVThemeColourIds::textMuted));
    g.drawText (tag, x, labelArea.getY(), juce::jmax (0, labelArea.getRight() - x), labelArea.getHeight(),
                juce::Justification::centredLeft, false);
}
