/*
 * Ties a slider and its label to one preset tree, in both directions. build reads the attributes,
 * sets the range before the value and attaches the tree listener after its own writes. From then
 * on a user's move goes from the slider through sliderValueChanged to the tree. A write to the
 * tree arrives in valueTreePropertyChanged, possibly off the message thread, where it is kept in
 * atomics or as a pending bit until handleAsyncUpdate brings the components up to date.
 * setValueTypeAndRange is the common path for range, snapping and value texts, and it keeps its
 * arguments in members so that one can change later on its own.
 */
#include "ui/performance/elements/QVLabeledKnob.h"

#include "engine/processor/QVTempoManager.h"
#include "loading/QVFileManager.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "ui/performance/elements/QVElementPicture.h"

#include <iterator>

namespace id = QVIdentifiers;

namespace
{
    // The properties that reconfigure the slider, in the bit order of the pending changes.
    const juce::Identifier* const rangeProperties[] = { &id::disabledOpacity, &id::minValue, &id::maxValue, &id::valueType };

    // JUCE reports a child's property change to listeners on the parent tree as well, so the type
    // of the changed tree has to be checked.
    bool isKnobTree (const juce::ValueTree& t)
    {
        return t.hasType (id::labeledKnobHyphenated) || t.hasType (id::labeledKnob) || t.hasType (id::control);
    }

    // -1 for a text that names no type: the caller decides what that means.
    int valueTypeFor (const juce::String& lowerCaseText)
    {
        if (lowerCaseText == "float")         return QVLabeledKnob::floatType;
        if (lowerCaseText == "integer")       return QVLabeledKnob::integerType;
        if (lowerCaseText == "musical_time")  return QVLabeledKnob::musicalTimeType;
        if (lowerCaseText == "multi_state")   return QVLabeledKnob::multiStateType;
        return -1;
    }

    // Case is ignored; an empty or unknown text gives noSnap, which is also what a preset without
    // the attribute gets.
    QVSlider::SnapPointMode snapModeFor (const juce::String& text)
    {
        const auto lower = text.toLowerCase();

        if (lower == "whole_numbers")  return QVSlider::wholeNumbers;
        if (lower == "tenths")         return QVSlider::tenths;
        if (lower == "hundredths")     return QVSlider::hundredths;
        if (lower == "thousandths")    return QVSlider::thousandths;
        if (lower == "stop_points")    return QVSlider::stopPoints;
        return QVSlider::noSnap;
    }

    // The points keep the order of the text, unsorted and with duplicates. "0, 0.5,1" gives 0, 0.5
    // and 1, since leading spaces are skipped; a piece that is no number counts as 0, and an empty
    // text gives an empty list.
    juce::Array<float> stopPointsFrom (const juce::String& text)
    {
        juce::Array<float> points;

        for (const auto& piece : juce::StringArray::fromTokens (text, ",", ""))
            points.add (piece.getFloatValue());

        return points;
    }

    // The name at the value's whole index; empty outside the list.
    juce::String nameAt (const juce::StringArray& names, double v)
    {
        // The cast cuts towards zero, so 2.9 names entry 2; a value of -1 or one past the end
        // fails the range check instead of indexing the list.
        const auto index = (int) v;
        return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
    }

    constexpr float designWidth = 110.0f, designHeight = 130.0f;
}

QVLabeledKnob::QVLabeledKnob (bool& showBoxes) : QVUIElement (showBoxes)
{
    elementKind = labeledKnobKind;
}

QVLabeledKnob::~QVLabeledKnob()
{
    // An update still queued must not run on a half-destroyed knob.
    cancelPendingUpdate();
    slider.removeListener (static_cast<QVSlider::Listener*> (this));

    if (knobTree.isValid())
        knobTree.removeListener (this);
}

int QVLabeledKnob::styleCodeFor (const juce::String& text)
{
    // The index is the code, so the order must match the Style enum: "linear_bar" stands at 2,
    // which is linearBar. The comparison is case sensitive, unlike that of the snap modes, so
    // "Rotary" ends in the fallback, code 6.
    static const char* const texts[] = {
        "linear_horizontal", "linear_vertical", "linear_bar", "linear_bar_vertical",
        "rotary", "rotary_horizontal_drag", "rotary_vertical_drag", "rotary_horizontal_vertical_drag",
        "inc_dec_buttons", "two_value_horizontal", "two_value_vertical", "three_value_horizontal", "three_value_vertical",
        "custom_skin_horizontal_drag", "custom_skin_horizontal_vertical_drag", "custom_skin_vertical_drag"
    };

    for (int code = 0; code < (int) std::size (texts); ++code)
        if (text == texts[code])
            return code;

    return rotaryVerticalDrag;
}

void QVLabeledKnob::build (const juce::ValueTree& elementTree, const QVFileManager& files, juce::Component& popupParent,
                           bool showLabelByDefault)
{
    // A copied ValueTree refers to the same data, so writing through t changes the caller's tree
    // although the parameter is const.
    auto t = elementTree;

    // Identity and initial value are written without undo: building is not the user's edit.
    auto uid = t.getProperty (id::_uid).toString();

    if (uid.isEmpty())
    {
        uid = generateRandomIdentifier();
        t.setProperty (id::_uid, uid, nullptr);
    }

    const auto labelText = t.getProperty (id::label, t.getProperty (id::parameterName, "")).toString();
    // valueType wins over type, and float stands in when neither is there. An unknown text gives
    // -1, which jmax lifts to 0, again float.
    const auto typeText = t.getProperty (id::valueType, t.getProperty (id::type, "float")).toString().toLowerCase();
    const auto type = (ValueType) juce::jmax (0, valueTypeFor (typeText));
    auto lowest = (double) t.getProperty (id::minValue, 0.0);
    auto highest = (double) t.getProperty (id::maxValue, 1.0);

    // Writing the missing value lets the instrument apply the bindings with it.
    double initial = lowest;

    // This write and that of the uid come before setValueTree hands the knob this tree, so
    // building does not depend on the knob hearing them.
    if (t.hasProperty (id::value))
        initial = (double) t.getProperty (id::value, lowest);
    else
        t.setProperty (id::value, lowest, nullptr);

    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    label.setColour (juce::Label::textColourId, juce::Colour (0xff555555));
    label.maximumFontHeight = 12.0f;
    label.setFixedFontSize (12.0f);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (slider);
    addAndMakeVisible (label);
    slider.addListener (static_cast<QVSlider::Listener*> (this));

    enabledFlag = (bool) t.getProperty (id::enabled, true);
    visibleFlag = (bool) t.getProperty (id::visible, true);
    setEnabled (enabledFlag);
    setVisible (visibleFlag);
    label.setText (labelText, juce::dontSendNotification);
    parameterName = t.getProperty (id::parameterName).toString();
    slider.setTooltip (t.getProperty (id::tooltip).toString());

    if (t.hasProperty (id::disabledOpacity))
    {
        slider.disabledAlpha = (float) (double) t.getProperty (id::disabledOpacity);
        slider.repaint();
    }

    const auto snap = snapModeFor (t.getProperty (id::snapMode).toString());

    // The points go into the stopPoints member first, because the call to setValueTypeAndRange
    // below reads them from there.
    if (t.hasProperty (id::snapStopPoints))
        setSnapStopPoints (stopPointsFrom (t.getProperty (id::snapStopPoints).toString()));

    if (type == multiStateType)
    {
        juce::StringArray names;

        for (const auto& child : t)
            if (child.hasType (id::state))
                names.add (child.getProperty (id::name).toString());

        // setupMultiStateKnob returns early for other types, so the type is set before the names.
        // With three state children highest becomes 2; the slider's range comes from the names,
        // not from minValue and maxValue.
        valueType = multiStateType;
        setStateNames (names);
        highest = names.size() - 1;
    }

    // The range has to stand before the value is set, because a JUCE slider clamps a value to its
    // current range: under a range of 0 to 10, an initial 50 would become 10.
    setValueTypeAndRange (type, lowest, highest, snap, stopPoints, (bool) t.getProperty (id::defeatSnapWithShift, true));

    slider.setPopupDisplayEnabled (true, false, &popupParent, 2000);

    // Showing the value is no edit: the slider's own rounding (its step, its range) is not
    // written back into the preset; only the user's moves are.
    slider.setValue (initial, juce::dontSendNotification);
    // The member keeps the exact number. With a step of 0.01 an initial 0.1234 puts the slider at
    // 0.12, while getStoredValue still returns 0.1234.
    value = initial;

    // Besides the double click, a single click with the command modifier held goes back to the
    // default too.
    if (t.hasProperty (id::defaultValue))
        slider.setDoubleClickReturnValue (true, (double) t.getProperty (id::defaultValue), juce::ModifierKeys::commandModifier);

    slider.setName (uid);
    setValueTree (t);
    setLabelScale (1.0f);
    setVisible (visibleFlag);

    showLabel = (bool) t.getProperty (id::showLabel, showLabelByDefault);

    if (const auto colour = t.getProperty (id::textColor).toString(); colour.isNotEmpty())
        label.setColour (juce::Label::textColourId, juce::Colour (parseColourString (colour)));

    // A missing and an empty attribute both read as an empty text and take the fallback.
    const auto colourOr = [&t] (const juce::Identifier& name, juce::uint32 fallback)
    {
        const auto text = t.getProperty (name).toString();
        return juce::Colour (text.isEmpty() ? fallback : parseColourString (text));
    };

    const auto foreground = colourOr (id::trackForegroundColor, 0xff808080);
    const auto background = colourOr (id::trackBackgroundColor, 0xffcccccc);
    // JUCE colours rotary and linear sliders through different ids, so both colours are set under
    // two ids and survive a change of style.
    slider.setColour (juce::Slider::rotarySliderFillColourId, foreground);
    slider.setColour (juce::Slider::trackColourId, foreground);
    slider.setColour (juce::Slider::backgroundColourId, background);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, background);

    if (const auto size = t.getProperty (id::textSize).toString(); size.isNotEmpty() && size.getFloatValue() != textSize)
    {
        // resized works from textSize, so the member changes along with the label; otherwise the
        // next rotary or linear layout would bring the old height back.
        textSize = size.getFloatValue();
        label.maximumFontHeight = textSize;
        setLabelFontHeight (textSize);
    }

    // Backslashes become forward slashes, so a path written the Windows way is looked up like any
    // other.
    const auto skinFile = [&files, &t] (const juce::Identifier& name, const char* kind)
    {
        return files.findReferencedFile (t.getProperty (name).toString().replaceCharacter ('\\', '/'), kind);
    };

    if (t.hasProperty (id::customSkinImage))
        setSkinImage (skinFile (id::customSkinImage, "knob skin"));

    if (t.hasProperty (id::customSkinHoverImage))
        setSkinHoverImage (skinFile (id::customSkinHoverImage, "knob hover skin"));

    if (t.hasProperty (id::customSkinNumFrames))
    {
        const auto frames = (int) t.getProperty (id::customSkinNumFrames);

        // A count outside 0 to 1000 is ignored, not clamped: 1500 leaves the slider's present
        // count in place.
        if (frames != slider.numFilmStripFrames && frames >= 0 && frames <= 1000)
        {
            slider.numFilmStripFrames = frames;
            slider.repaint();
        }
    }

    if (t.hasProperty (id::customSkinImageOrientation))
        setSkinOrientation (t.getProperty (id::customSkinImageOrientation).toString());

    if (t.hasProperty (id::mouseDragSensitivity))
    {
        mouseDragSensitivity = (int) t.getProperty (id::mouseDragSensitivity);
        // JUCE takes this as the pixels of drag for the full range and needs more than zero, so 0
        // reaches the slider as 1 while the member keeps the preset's number.
        slider.setMouseDragSensitivity (juce::jmax (1, mouseDragSensitivity));
    }

    slider.inverted = (bool) t.getProperty (id::reversed, false);
    slider.repaint();

    const auto fill = t.getProperty (id::fillFrom, "min").toString().toLowerCase().trim();

    if (fill == "center" || fill == "centre")
        slider.trackFillMode = 1;
    else if (fill == "none")
        slider.trackFillMode = 2;

    // Comes last because setSliderStyle ends in resized, which needs the label switch and the text
    // size read above.
    setSliderStyle (styleCodeFor (t.getProperty (id::style, "rotary_vertical_drag").toString()));
}

// build calls this with what the preset says, applyRangeProperty with one argument changed and the
// others taken from the members. So the raw arguments are stored first, and the type then decides
// which of them reach the slider: musical time and states take their range from a list of names
// and ignore lowest and highest.
void QVLabeledKnob::setValueTypeAndRange (ValueType type, double lowest, double highest, QVSlider::SnapPointMode snap,
                                          const juce::Array<float>& points, bool defeatWithShift)
{
    valueType = type;
    minimum = lowest;
    maximum = highest;
    // applyRangeProperty passes this very member as points; juce::Array checks for
    // self-assignment, so the list survives.
    stopPoints = points;
    defeatSnapWithShift = defeatWithShift;

    // A range the preset gives backwards or empty still makes a slider: one step wide.
    const auto setRange = [this] (double from, double to, double step) { slider.setRange (from, juce::jmax (to, from + step), step); };

    switch (type)
    {
        case integerType:
            // With lowest 20 and highest 10 the slider runs from 20 to 21, while minimum and
            // maximum keep 20 and 10, so a later change of one bound starts from the preset's
            // numbers.
            setRange (lowest, highest, 1.0);
            snapMode = QVSlider::wholeNumbers;
            slider.defeatSnapWithShift = false;
            slider.textFromValueFunction = nullptr;
            slider.valueFromTextFunction = nullptr;
            break;

        case musicalTimeType:
        {
            // Both text functions hold a reference to this list, so it has to outlive the slider.
            const auto& names = QVTempoManager::getSyncDivisionNames();
            setRange (0.0, names.size() - 1, 1.0);
            snapMode = QVSlider::wholeNumbers;
            slider.defeatSnapWithShift = true;
            slider.textFromValueFunction = [&names] (double v) { return nameAt (names, v); };
            // A text that is not in the list gives index -1, which becomes 0, the first division.
            slider.valueFromTextFunction = [&names] (const juce::String& text) { return (double) juce::jmax (0, names.indexOf (text)); };
            break;
        }

        case multiStateType:
            // Relies on valueType having been set above; range, snap mode and text functions are
            // all installed there.
            setupMultiStateKnob();
            slider.defeatSnapWithShift = false;
            break;

        case floatType:
        default:
            // The step follows the snap mode so that thousandths can be reached: a step of 0.01
            // would turn 0.123 into 0.12.
            setRange (lowest, highest, snap == QVSlider::thousandths ? 0.001 : 0.01);
            snapMode = snap;
            slider.defeatSnapWithShift = true;
            slider.textFromValueFunction = nullptr;
            slider.valueFromTextFunction = nullptr;
            break;
    }

    // Set after the switch, because integer, musical time and states replace the caller's snap
    // mode with whole numbers.
    slider.snapPointMode = snapMode;
    slider.snapPoints = stopPoints;
    // The number formatting follows the new step.
    slider.setNumDecimalPlacesToDisplay (type == floatType ? (snap == QVSlider::thousandths ? 3 : 2) : 0);
}

// The names are kept whatever the value type is, but they reach the slider only while it is multi
// state. A later switch to that type picks them up through setValueTypeAndRange.
void QVLabeledKnob::setStateNames (const juce::StringArray& names)
{
    if (&names != &stateNames)
        stateNames = names;

    setupMultiStateKnob();
}

// The value is an index into stateNames: three names give the range 0 to 2, and 1 shows the second
// name. Going from text to value, the first of two equal names wins and an unknown text gives 0.
// The functions capture this, which holds because the slider is a member and dies with the knob.
void QVLabeledKnob::setupMultiStateKnob()
{
    if (valueType != multiStateType)
        return;

    // One state still makes a slider: a range of one step that shows no name at its end.
    slider.setRange (0.0, juce::jmax (1, stateNames.size() - 1), 1.0);
    snapMode = QVSlider::wholeNumbers;
    slider.snapPointMode = snapMode;
    slider.textFromValueFunction = [this] (double v) { return nameAt (stateNames, v); };
    slider.valueFromTextFunction = [this] (const juce::String& text) { return (double) juce::jmax (0, stateNames.indexOf (text)); };
}

// Both copies are written because setValueTypeAndRange later overwrites the slider's points with
// the member's.
void QVLabeledKnob::setSnapStopPoints (const juce::Array<float>& points)
{
    slider.snapPoints = points;
    stopPoints = points;
}

// The table runs parallel to the Style enum. The three skin codes at its end borrow a plain style
// for the drag direction: 13 drags as LinearHorizontal, 14 as RotaryHorizontalVerticalDrag, 15 as
// LinearVertical. A code outside the table is clamped for the lookup, so 20 uses the last entry,
// while style keeps the number given.
void QVLabeledKnob::setSliderStyle (int code)
{
    style = code;

    static const juce::Slider::SliderStyle styles[] = {
        juce::Slider::LinearHorizontal, juce::Slider::LinearVertical, juce::Slider::LinearBar, juce::Slider::LinearBarVertical,
        juce::Slider::Rotary, juce::Slider::RotaryHorizontalDrag, juce::Slider::RotaryVerticalDrag, juce::Slider::RotaryHorizontalVerticalDrag,
        juce::Slider::IncDecButtons, juce::Slider::TwoValueHorizontal, juce::Slider::TwoValueVertical,
        juce::Slider::ThreeValueHorizontal, juce::Slider::ThreeValueVertical,
        juce::Slider::LinearHorizontal, juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::LinearVertical
    };

    slider.setSliderStyle (styles[juce::jlimit (0, (int) std::size (styles) - 1, code)]);

    // A film strip follows the drag instead of jumping to where the mouse went down.
    const auto skinned = code >= customSkinHorizontalDrag;

    if (skinned)
        slider.setSliderSnapsToMousePosition (false);

    if (skinned != slider.filmStripEnabled)
    {
        slider.filmStripEnabled = skinned;
        slider.repaint();
    }

    // The layout depends on the style, so it is redone even though the size has not changed.
    resized();
}

void QVLabeledKnob::setSkinOrientation (const juce::String& text)
{
    const auto horizontal = text.equalsIgnoreCase ("horizontal");

    if (horizontal != slider.filmStripFramesHorizontal)
    {
        slider.filmStripFramesHorizontal = horizontal;
        slider.repaint();
    }
}

// A file that does not exist leaves the present picture in place.
void QVLabeledKnob::setSkinImage (const juce::File& file)
{
    if (file.existsAsFile())
    {
        slider.filmStripImage = QVElementPicture::loadFile (file);
        slider.repaint();
    }
}

void QVLabeledKnob::setSkinHoverImage (const juce::File& file)
{
    if (file.existsAsFile())
    {
        slider.filmStripHoverImage = QVElementPicture::loadFile (file);
        slider.repaint();
    }
}

// Moves the listener and nothing else; slider, value and flags stay as they are. The old
// registration goes first, so the knob never follows two trees. JUCE ties a listener to the
// ValueTree object it was added to, hence it is added to the member, which lives as long as the
// knob, and not to the argument.
void QVLabeledKnob::setValueTree (const juce::ValueTree& newTree)
{
    if (knobTree.isValid())
        knobTree.removeListener (this);

    knobTree = newTree;
    knobTree.addListener (this);
}

juce::ValueTree QVLabeledKnob::getValueTree() const
{
    return knobTree;
}

// Pushes the stored value into the slider with a synchronous notification, so if the slider moves,
// sliderValueChanged has written its value to the tree before this returns.
void QVLabeledKnob::applyCurrentValue()
{
    slider.setValue (value, juce::sendNotificationSync);
}

// The flag is recorded along with the change because handleAsyncUpdate compares the two; without
// it the next update would undo a direct call.
void QVLabeledKnob::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);
    visibleFlag = shouldBeVisible;
}

void QVLabeledKnob::paint (juce::Graphics& g)
{
    QVUIElement::paint (g);
}

void QVLabeledKnob::setLabelFontHeight (float height)
{
    label.maximumFontHeight = height;

    if (label.getFixedFontSize() != height)
        label.setFixedFontSize (height);
}

// Chooses among three layouts by style: rotary styles scale from a fixed design size, linear ones
// from the size declared in the tree, and the rest, skins included, do not scale. Results are cut
// to whole pixels.
void QVLabeledKnob::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (w <= 0.0f)
        return;

    label.setVisible (showLabel);

    if (! showLabel)
    {
        slider.setBounds (getLocalBounds());
        return;
    }

    const auto t = textSize;
    const auto cut = [] (float v) { return (int) v; };

    if (style >= rotary && style <= rotaryHorizontalVerticalDrag)
    {
        // At 220 by 130 with text size 12, r is the smaller of 2 and 1, so 1. The label is 12 high
        // at y 5, side is the smaller of 108 and 200, and the slider becomes a 108 pixel square at
        // x 56, y 17.
        const auto r = juce::jmin (w / designWidth, h / designHeight);
        setLabelFontHeight (t * r);
        slider.rotaryScale = r;
        const auto pad = 10.0f * r, l = t * r;
        label.setBounds (0, cut (5.0f * r), cut (w), cut (l));
        const auto side = juce::jmin (h - pad - l, w - 2.0f * pad);
        slider.setBounds (cut ((w - side) / 2.0f), cut (5.0f * r + l), cut (side), cut (side));
    }
    else if (style <= linearBarVertical)
    {
        // A knob declared 200 by 50 and shown at 400 by 100 gets r = 2, so text size 12 becomes 24
        // and the padding 20. With labelScale 1 a horizontal slider then lies at 20, 24 and
        // measures 360 by 56. A declared size of zero or less falls back to r = 1, which avoids
        // the division.
        const auto designW = (float) (int) knobTree.getProperty (id::width, 110);
        const auto designH = (float) (int) knobTree.getProperty (id::height, 130);
        const auto r = designW > 0.0f && designH > 0.0f ? juce::jmin (w / designW, h / designH) : 1.0f;
        setLabelFontHeight (t * r);
        const auto l = labelScale * t * r, pad = 10.0f * r;
        label.setBounds (0, 0, cut (w), cut (l));

        if (style == linearVertical || style == linearBarVertical)
            slider.setBounds (cut (pad), cut (l + pad), cut (w - 2.0f * pad), cut (h - 2.0f * pad - l));
        else
            slider.setBounds (cut (pad), cut (l), cut (w - 2.0f * pad), cut (h - pad - l));
    }
    else
    {
        // Text and margins keep their size here: with labelScale 1 and text size 12, a 110 by 130
        // knob has its slider at 10, 12, measuring 90 by 108.
        const auto l = labelScale * t;
        label.setBounds (0, 0, cut (w), cut (l));
        slider.setBounds (10, cut (l), cut (w - 20.0f), cut (h - 10.0f - l));
    }
}

// The write comes back through valueTreePropertyChanged, which stores the number in value; the
// slider is set there without notification, so the round trip ends. With no valid tree the move
// stays in the slider alone.
void QVLabeledKnob::sliderValueChanged (juce::Slider*)
{
    // Every listener hears it, this knob included, which finds the slider already there.
    if (knobTree.isValid())
        knobTree.setProperty (id::value, slider.getValue(), nullptr);
}

// Runs on the message thread and reads the property from knobTree at that moment, so several quick
// writes end in the latest one. A removed property falls back to 0.5, 0 or 1.
void QVLabeledKnob::applyRangeProperty (const juce::Identifier& property)
{
    if (property == id::disabledOpacity)
    {
        slider.disabledAlpha = (float) (double) knobTree.getProperty (id::disabledOpacity, 0.5);
        slider.repaint();
    }
    else if (property == id::maxValue || property == id::minValue)
    {
        // Just the changed bound is read; the other comes from its member. Going from 0..1 to
        // 5..10 with minValue first, a float slider briefly runs from 5 to 5.01, then maxValue
        // brings it to 5..10.
        const auto lowest = property == id::minValue ? (double) knobTree.getProperty (id::minValue, 0.0) : minimum;
        const auto highest = property == id::maxValue ? (double) knobTree.getProperty (id::maxValue, 1.0) : maximum;
        setValueTypeAndRange (valueType, lowest, highest, snapMode, stopPoints, defeatSnapWithShift);
    }
    else if (property == id::valueType)
    {
        // Float needs noSnap passed explicitly, since snapMode still holds wholeNumbers when the
        // knob comes from another type.
        const auto type = valueTypeFor (knobTree.getProperty (id::valueType).toString().toLowerCase());

        // Float turns snapping off; an unknown text changes nothing.
        if (type == floatType)
            setValueTypeAndRange (floatType, minimum, maximum, QVSlider::noSnap, stopPoints, defeatSnapWithShift);
        else if (type > floatType)
            setValueTypeAndRange ((ValueType) type, minimum, maximum, snapMode, stopPoints, defeatSnapWithShift);
    }
}

// May be called on whichever thread writes the tree. On the message thread a change is applied at
// once; elsewhere range properties leave a bit and the other three leave their value in an atomic,
// and the components are touched later in handleAsyncUpdate.
void QVLabeledKnob::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // Changes inside its `state` and `binding` children are not the knob's.
    if (! isKnobTree (changed))
        return;

    const auto here = onMessageThread();

    for (int bit = 0; bit < (int) std::size (rangeProperties); ++bit)
    {
        if (property == *rangeProperties[bit])
        {
            if (here)
            {
                applyRangeProperty (property);
            }
            else
            {
                // The bit says that the property changed, not what it became, so repeated writes
                // before the update collapse into one. minValue and valueType together give 2 + 8
                // = 10.
                pendingRangeChanges |= 1 << bit;
                triggerAsyncUpdate();
            }

            return;
        }
    }

    if (property == id::value)
        value = (double) changed.getProperty (id::value);
    else if (property == id::enabled)
        enabledFlag = (bool) changed.getProperty (id::enabled, true);
    else if (property == id::visible)
        visibleFlag = (bool) changed.getProperty (id::visible, true);
    else
        return;

    if (! here)
    {
        triggerAsyncUpdate();
        return;
    }

    cancelPendingUpdate();

    if (property == id::value)
        slider.setValue (value, juce::dontSendNotification);
    else if (property == id::enabled)
        setEnabled (enabledFlag);
    else
        setVisible (visibleFlag);
}

void QVLabeledKnob::handleAsyncUpdate()
{
    // Reading and clearing in one step loses no change: a bit set after this line comes with its
    // own trigger and is handled by the next update.
    const auto changes = pendingRangeChanges.exchange (0);

    for (int bit = 0; bit < (int) std::size (rangeProperties); ++bit)
        if ((changes & (1 << bit)) != 0)
            applyRangeProperty (*rangeProperties[bit]);

    // Follows the range changes because they can clamp the slider. If the range goes from 0..1 to
    // 5..10 and the value to 8, setting 8 first would leave the slider at 1.
    if (slider.getValue() != value)
        slider.setValue (value, juce::dontSendNotification);

    if (isEnabled() != enabledFlag)
        setEnabled (enabledFlag);

    if (isVisible() != visibleFlag)
        setVisible (visibleFlag);
}
