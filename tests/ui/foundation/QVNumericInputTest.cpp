/*
 * Drives a QVNumericInput through its public calls and checks the bounds of its label and value
 * box, the text its slider makes of a value, the pixels it paints and its answer to the mouse. The
 * painted checks build an InspectorRow, set its state, take a snapshot and then read colours
 * inside or beside getInspectorBox(). The mouse test clicks fixed points and reads the slider and
 * an InputListener. A look given to an input is declared before it, so that it is destroyed after
 * it.
 */
#include "ui/foundation/QVNumericInput.h"

#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    using namespace QVThemeColourIds;

    // Keeps the reported values in order of arrival and counts right-clicks. Both calls ignore
    // which input sent them, so results stay clear only while it listens to one input.
    struct InputListener : public QVNumericInput::Listener
    {
        void numericInputValueChanged (const QVNumericInput*, double value) override  { values.push_back (value); }
        void numericInputRightClicked (const QVNumericInput*, const juce::MouseEvent&) override  { ++rightClicks; }

        std::vector<double> values;
        int rightClicks = 0;
    };

    juce::Label* valueLabel (QVNumericInput& input)
    {
        // A juce::Slider holds its text box as a child juce::Label and has no getter for it, so
        // the children are searched by type and the first label wins. A slider without a text box
        // gives nullptr.
        for (auto* child : input.getSlider().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    // Text drawn on a transparent background: its solid enough pixels carry the colour.
    bool hasTextInColour (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
    {
        // Edge pixels of smoothed text have low alpha, and premultiplied storage leaves little
        // precision to recover their colour from, so pixels at alpha 120 or below are passed over.
        // For the others alpha is forced to 255 on both sides: only red, green and blue count,
        // each within 8.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() > 120
                                                                && qvtest::nearlyEqual (pixel.withAlpha ((juce::uint8) 255), colour.withAlpha ((juce::uint8) 255), 8))
                    return true;

        return false;
    }

    // An inspector row in the dark editor theme. The look outlives the input (members go in
    // reverse order), so the input keeps it to the end: taking it away would make an inspector
    // field look for theme colours in JUCE's default look.
    struct InspectorRow
    {
        InspectorRow (int width = 300, int height = 30)
        {
            // The theme goes into the look before the input gets the look, so the input meets
            // theme colours from the start.
            look.applyTheme (theme);
            input.setLookAndFeel (&look);
            input.getLabel().setText ("Volume", juce::dontSendNotification);
            input.setDisplayStyle (QVNumericInput::inspector);
            input.setNormalisableRange ({ 0.0, 10.0 });
            input.setSize (width, height);
        }

        const QVEditorTheme theme = QVEditorTheme::dark();
        QVEditorLookAndFeel look;
        QVNumericInput input;
    };
}

TEST (QVNumericInputTest, EachStyleLaysOutItsLabelAndValueBox)
{
    struct Case
    {
        int style, width, height, fontSize;
        juce::Rectangle<int> label, slider;
    };

    // Inspector leaves 8 pixels between label and box (160 to 168, 42 to 50); its box is 24 high
    // and centred, (30 - 24) / 2 = 3, or the full 20 in the lower row. Stacked centres label and
    // box as one block: (50 - 17 - 17) / 2 = 8, and with font size 20, (60 - 20 - 17) / 2 = 11.5,
    // cut to 11. Row gives the label 200 of 300 and centres 17 pixels in 41, at 12.
    const Case cases[] = {
        { QVNumericInput::inspector, 300, 30, 17, { 0, 0, 160, 30 }, { 168, 3, 132, 24 } },
        { QVNumericInput::inspector, 100, 20, 17, { 0, 0, 42, 20 }, { 50, 0, 50, 20 } },
        { QVNumericInput::stacked, 80, 50, 17, { 0, 8, 80, 17 }, { 0, 25, 80, 17 } },
        { QVNumericInput::stacked, 80, 60, 20, { 0, 11, 80, 20 }, { 0, 31, 80, 17 } },
        { QVNumericInput::row, 300, 41, 17, { 0, 12, 200, 17 }, { 200, 12, 100, 17 } }
    };

    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());

    for (const auto& c : cases)
    {
        // A new input for each case, so no size or style carries over from the case before.
        QVNumericInput input;
        input.setLookAndFeel (&look);
        input.setFontSize (c.fontSize);
        input.setDisplayStyle (c.style);
        input.setSize (c.width, c.height);

        EXPECT_EQ (input.getLabel().getBounds(), c.label) << "style " << c.style << " width " << c.width;
        EXPECT_EQ (input.getSlider().getBounds(), c.slider) << "style " << c.style << " width " << c.width;
    }

    // In the stacked style the label's bold text follows its 17-pixel height: 0.6 x 17.
    QVNumericInput stacked;
    // No style, font size or look is set here, so these checks also rely on stacked and 17 being
    // the defaults.
    stacked.setSize (80, 50);
    EXPECT_FLOAT_EQ (stacked.getLabel().getFont().getHeight(), 10.2f);
    EXPECT_TRUE (stacked.getLabel().getFont().isBold());
}

TEST (QVNumericInputTest, TheValueTextRoundsHalvesToEvenAndShowsMixedWithoutUnit)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());
    QVNumericInput input;
    input.setLookAndFeel (&look);
    input.setDisplayStyle (QVNumericInput::inspector);
    input.setNormalisableRange ({ 0.0, 10.0 });
    auto& slider = input.getSlider();
    slider.setNumDecimalPlacesToDisplay (0);

    struct Case
    {
        double value;
        int decimals;
        const char* text;
    };

    // 2.5 and 3.5 are exact ties and go to the even neighbours 2 and 4. 7.125 at one decimal is no
    // tie: it lies 0.025 above 7.1 and 0.075 below 7.2.
    const Case cases[] = { { 2.5, 0, "2" }, { 3.5, 0, "4" }, { 2.4, 0, "2" }, { 2.5, 2, "2.50" }, { 7.125, 1, "7.1" } };

    for (const auto& c : cases)
    {
        slider.setNumDecimalPlacesToDisplay (c.decimals);
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << c.value;
    }

    slider.setNumDecimalPlacesToDisplay (0);
    input.setTextValueSuffix (" dB");
    EXPECT_EQ (slider.getTextFromValue (3.5), "4 dB");

    input.setMixed (true);
    EXPECT_EQ (slider.getTextFromValue (3.5), "Mixed");

    input.setMixed (false);
    EXPECT_EQ (slider.getTextFromValue (3.5), "4 dB");

    input.setTextFromValueFunction ([] (double v) { return "x" + juce::String (v, 1); });
    // The suffix is still added to what the function returns, but the zero decimals set above no
    // longer count: the function formats 3.5 with one decimal itself.
    EXPECT_EQ (slider.getTextFromValue (3.5), "x3.5 dB");

    input.setValueFromTextFunction ([] (const juce::String& text) { return text.retainCharacters ("0123456789").getDoubleValue() / 10.0; });
    // The x is dropped, leaving 35, and 35 / 10 = 3.5, which shows that the given function did the
    // parsing.
    EXPECT_EQ (slider.getValueFromText ("x35"), 3.5);
}

TEST (QVNumericInputTest, AMixedFieldShowsMixedInTheMutedColour)
{
    InspectorRow row;
    row.input.getSlider().setNumDecimalPlacesToDisplay (0);
    row.input.setTextValueSuffix (" %");
    row.input.getSlider().setValue (4.0);
    row.input.setMixed (true);

    auto* label = valueLabel (row.input);
    // A fatal check, because the next lines go through the pointer.
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Mixed");
    EXPECT_EQ (label->findColour (juce::Label::textColourId), row.theme[textMuted]);

    const auto image = qvtest::snapshot (row.input, "numeric-input-mixed");
    const auto box = row.input.getInspectorBox();
    // The primary colour must be absent as well, so a value painted under or beside the word would
    // fail. The tolerance of 2 allows for rounding in painting.
    EXPECT_TRUE (qvtest::containsColourNear (image, row.theme[textMuted], box, 2));
    EXPECT_FALSE (qvtest::containsColourNear (image, row.theme[textPrimary], box, 2));

    // Back to its own value: its unit and the primary colour return.
    row.input.setMixed (false);
    // Looked up again instead of reusing the old pointer, as a juce::Slider can replace its text
    // box label, for example when its look changes.
    label = valueLabel (row.input);
    EXPECT_EQ (label->getText(), "4 %");
    EXPECT_EQ (label->findColour (juce::Label::textColourId), row.theme[textPrimary]);

    // An inherited value stays muted after leaving the mixed state.
    row.input.setValueSource (QVNumericInput::fromGroup);
    row.input.setMixed (true);
    row.input.setMixed (false);
    EXPECT_EQ (valueLabel (row.input)->findColour (juce::Label::textColourId), row.theme[textMuted]);
}

TEST (QVNumericInputTest, AnInheritedValueHasADashedOutlineAndSaysWhereItComesFrom)
{
    InspectorRow own, inherited;
    inherited.input.setValueSource (QVNumericInput::fromAllGroups);

    const auto ownImage = qvtest::snapshot (own.input, "numeric-input-own-value");
    const auto inheritedImage = qvtest::snapshot (inherited.input, "numeric-input-all-groups");
    // Both rows have the same size and style, so one box serves both images.
    const auto box = own.input.getInspectorBox();

    // Own value: a filled box. Inherited: only dashes of 3 pixels round the box.
    EXPECT_EQ (ownImage.getPixelAt (box.getX() + 1, box.getY() + 1), own.theme[controlBackground]);
    // Taking 2 pixels off each side keeps the outline out of the search, leaving just the area a
    // fill would cover.
    EXPECT_FALSE (qvtest::containsColourNear (inheritedImage, own.theme[controlBackground], box.reduced (2), 0));

    // Along the top edge: dashes of 3 on and 3 off on a line half a pixel in, so each dash
    // shows two full pixels between two half-covered ones, then a 2-pixel gap.
    juce::String topEdge;
    // 24 columns hold four periods of 6. Starting one column in keeps the corner out of the
    // string.
    for (int x = box.getX() + 1; x <= box.getX() + 24; ++x)
    {
        const auto pixel = inheritedImage.getPixelAt (x, box.getY());
        topEdge << (qvtest::nearlyEqual (pixel, own.theme[outline], 2) ? "#" : pixel.getAlpha() < 10 ? "." : "~");
    }

    // Where in a dash the string starts is left open: its first six columns are taken as the
    // pattern and must repeat four times. A pattern such as "##~..~" passes, with two full, two
    // empty and two half-covered columns.
    const auto period = topEdge.substring (0, 6);
    EXPECT_EQ (topEdge, juce::String::repeatedString (period, 4));
    EXPECT_EQ (period.retainCharacters ("#").length(), 2) << topEdge;
    EXPECT_EQ (period.retainCharacters (".").length(), 2) << topEdge;

    // The tag after the name, in the muted colour: only the inherited row has one.
    const auto labelWidth = juce::roundToInt (own.input.getLabel().getFont().getStringWidthFloat ("Volume"));
    // Starts 6 pixels after the name, so the name's own pixels stay out, and ends 8 pixels before
    // the box, since x plus width comes to box.getX() - 8.
    const juce::Rectangle<int> afterName (labelWidth + 6, 0, box.getX() - 8 - labelWidth - 6, 30);
    EXPECT_TRUE (hasTextInColour (inheritedImage, own.theme[textMuted], afterName));
    EXPECT_FALSE (hasTextInColour (ownImage, own.theme[textMuted], afterName));
}

TEST (QVNumericInputTest, TheValueBarRunsFromTheStartOrTheCentre)
{
    struct Case
    {
        int mode;
        double value;
        int from, to;   // the bar's columns inside the 132-pixel box, end exclusive
    };

    // InspectorRow's range is 0 to 10, so 5.0 is half of 132 pixels, column 66. From the centre,
    // 10.0 fills from there to the right end and 0.0 to the left end; at 5.0 the bar would have no
    // width, hence the tick.
    const Case cases[] = {
        { QVNumericInput::barFromStart, 5.0, 0, 66 },
        { QVNumericInput::barFromStart, 10.0, 0, 132 },
        { QVNumericInput::barFromCentre, 5.0, 65, 67 },     // a 2-pixel tick at the centre
        { QVNumericInput::barFromCentre, 10.0, 66, 132 },
        { QVNumericInput::barFromCentre, 0.0, 0, 66 }
    };

    for (const auto& c : cases)
    {
        InspectorRow row;
        row.input.setValueBarMode (c.mode);
        row.input.getSlider().setValue (c.value);

        const auto image = qvtest::snapshot (row.input, "numeric-input-bar-" + juce::String (c.mode) + "-" + juce::String (c.value));
        const auto box = row.input.getInspectorBox();
        juce::String expected, actual;

        // Reads the bottom row of the box, one character per column, so a failure prints both bars
        // and shows where they differ.
        for (int x = 0; x < box.getWidth(); ++x)
        {
            expected << (x >= c.from && x < c.to ? "#" : ".");
            actual << (image.getPixelAt (box.getX() + x, box.getBottom() - 1) == row.theme[valueBar] ? "#" : ".");
        }

        EXPECT_EQ (actual, expected) << "mode " << c.mode << " value " << c.value;
    }

    // A mixed field draws no bar.
    InspectorRow mixed;
    mixed.input.setValueBarMode (QVNumericInput::barFromStart);
    // At the maximum the bar would fill the whole box, so finding none of its colour is down to
    // the mixed state.
    mixed.input.getSlider().setValue (10.0);
    mixed.input.setMixed (true);
    EXPECT_FALSE (qvtest::containsColourNear (qvtest::snapshot (mixed.input, "numeric-input-bar-mixed"), mixed.theme[valueBar],
                                 mixed.input.getInspectorBox(), 0));
}

TEST (QVNumericInputTest, ClicksReachTheListenersAndADoubleClickOnTheLabelResets)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());

    QVNumericInput input;
    input.setLookAndFeel (&look);
    input.getLabel().setText ("Tune", juce::dontSendNotification);
    input.setNormalisableRange ({ -12.0, 12.0 });
    input.getSlider().setValue (5.0);
    // In the stacked layout at 80 x 50 the label covers y 8 to 25 and the value box y 25 to 42.
    // The points below depend on this: y 16 hits the label, y 33 the box.
    input.setSize (80, 50);

    InputListener listener;
    input.addListener (&listener);

    {
        qvtest::MouseDriver mouse (input);

        // The label does nothing on a double-click until resetting is asked for.
        mouse.doubleClick ({ 40, 16 });
        qvtest::MouseDriver::pump();
        EXPECT_EQ (input.getSlider().getValue(), 5.0);

        input.setDoubleClickReturnValue();
        mouse.doubleClick ({ 40, 16 });
        qvtest::MouseDriver::pump();
        EXPECT_EQ (input.getSlider().getValue(), 0.0);
        // Calling back() on an empty vector is undefined, so this has to stop the test. Just the
        // last value is compared, which leaves room for earlier notifications.
        ASSERT_FALSE (listener.values.empty());
        EXPECT_EQ (listener.values.back(), 0.0);

        mouse.click ({ 40, 33 }, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (listener.rightClicks, 1);
        EXPECT_EQ (input.getSlider().getValue(), 0.0);
    }

    // The listener is declared after the input and so destroyed before it; it must be taken off
    // while both exist.
    input.removeListener (&listener);
}
