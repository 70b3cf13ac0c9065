/*
 * Checks how the small shared controls look and react, by drawing them to images and sending them
 * mouse clicks. A typical test gives a component a fixed size and state, takes a snapshot, and
 * compares single pixels or the bounds of the painted part with numbers worked out from the
 * layout. DarkTheme keeps a theme together with the look and feel that draws it, so a pixel can be
 * compared with the theme entry it should come from. A component does not own the look it is
 * given, so each test that sets one takes it off again before the two are destroyed.
 */
#include "ui/foundation/QVDualTextButton.h"
#include "ui/foundation/QVEditorBackArrowButton.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVEditorSegmentedControl.h"
#include "ui/foundation/QVIconButton.h"
#include "ui/foundation/QVLogoBox.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVOutlineButton.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    using namespace QVThemeColourIds;

    // Pixels brighter than the translucent black background: where a white picture landed.
    juce::Rectangle<int> brightBounds (const juce::Image& image)
    {
        // The edges start inside out, so the first bright pixel sets all four; a right edge still
        // at -1 means that none was found.
        int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                {
                    left = juce::jmin (left, x);
                    top = juce::jmin (top, y);
                    right = juce::jmax (right, x);
                    bottom = juce::jmax (bottom, y);
                }

        // The right and bottom edges are the last bright pixels themselves, hence the + 1: a
        // single pixel at x 5 has left and right 5 and a width of 1.
        return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
    }

    // Opaque white, so the alpha read from a snapshot is the opacity the button drew it with.
    juce::Image solidImage (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), juce::Colours::white);
        return image;
    }

    // Components drawn in the preset editor's dark theme.
    struct DarkTheme
    {
        // The members are initialised before this body runs, so the theme is complete when the
        // look takes it.
        DarkTheme()  { look.applyTheme (theme); }

        const QVEditorTheme theme = QVEditorTheme::dark();
        QVEditorLookAndFeel look;
    };
}

TEST (QVButtonsTest, SegmentsShareTheWidthInProportionToTheirTexts)
{
    struct Case
    {
        // The width each segment would like for itself; the total width below also includes a
        // margin of 2 pixels at either end.
        std::vector<int> natural;
        int width;
        std::vector<juce::Range<int>> expected;   // (start, end)
    };

    // In the first case 204 less the margins leaves 200, of which the first segment gets 60 / 100,
    // or 120 pixels: 2 to 122. In the fourth, 31 pixels shared by three give 10 each, and the last
    // segment runs on to 35 - 2 = 33, which makes it 11 wide.
    const Case cases[] = {
        { { 60, 40 }, 204, { { 2, 122 }, { 122, 202 } } },
        { { 60, 40 }, 104, { { 2, 62 }, { 62, 102 } } },       // the natural widths exactly
        { { 30, 30, 30 }, 94, { { 2, 32 }, { 32, 62 }, { 62, 92 } } },
        { { 10, 10, 10 }, 35, { { 2, 12 }, { 12, 22 }, { 22, 33 } } },   // the last one takes the rounding
        { { 60, 40 }, 2, { { 2, 2 }, { 2, 2 } } }              // no room: empty, never negative
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVEditorSegmentedControl::layoutSegments (c.natural, c.width), c.expected) << "width " << c.width;
}

TEST (QVButtonsTest, PressingASegmentSelectsItOnceAndTheMarginsDoNothing)
{
    DarkTheme dark;
    QVEditorSegmentedControl control ({ "Sample", "Oscillator" });
    control.setLookAndFeel (&dark.look);
    control.setSize (control.getIdealWidth(), 24);

    std::vector<int> changes;
    control.onSelectionChanged = [&changes] (int index) { changes.push_back (index); };

    // At its ideal width every segment has its natural width: the first one's selected fill
    // ends where the second one begins.
    const auto image = qvtest::snapshot (control, "segmented-control");
    // Starts just past the left margin and ends at the first column without the selected fill,
    // which is where the second segment begins.
    int selectedEnd = 2;

    // Row 3 lies inside the fill and above the text.
    while (selectedEnd < control.getWidth() && image.getPixelAt (selectedEnd, 3) == dark.theme[segmentSelected])
        ++selectedEnd;

    // Each segment is its text plus 20 pixels wide.
    EXPECT_GT (selectedEnd, 2 + 20);
    EXPECT_LT (selectedEnd, control.getWidth() - 2 - 20);

    // Column 1 and row 1 lie in the margin, while (2, 2) is the first pixel of the selected fill,
    // so its corner is square. The column at width - 3 is the last one of the second segment,
    // which is not selected and shows the plain background.
    EXPECT_EQ (image.getPixelAt (1, 12), dark.theme[segmentBackground]);
    EXPECT_EQ (image.getPixelAt (2, 2), dark.theme[segmentSelected]);
    EXPECT_EQ (image.getPixelAt (2, 1), dark.theme[segmentBackground]);
    EXPECT_EQ (image.getPixelAt (control.getWidth() - 3, 12), dark.theme[segmentBackground]);

    {
        qvtest::MouseDriver mouse (control);
        const auto inSecond = selectedEnd + 3;

        mouse.click ({ inSecond, 1 });                         // the margin above
        // With a height of 24 this is row 22, the first row of the bottom margin.
        mouse.click ({ inSecond, control.getHeight() - 2 });   // the margin below
        EXPECT_TRUE (changes.empty());
        EXPECT_EQ (control.selectedIndex, 0);

        mouse.click ({ inSecond, 12 });
        mouse.click ({ inSecond + 5, 12 });                    // the selected one again
        EXPECT_EQ (changes, std::vector<int> { 1 });
        EXPECT_EQ (control.selectedIndex, 1);

        // The last column of the first segment: the clickable areas meet exactly where the painted
        // ones do.
        mouse.click ({ selectedEnd - 1, 12 });
        EXPECT_EQ (changes, (std::vector<int> { 1, 0 }));
    }

    // Setting the index from code calls nothing.
    control.selectedIndex = 1;
    EXPECT_EQ (changes.size(), 2u);
    control.setLookAndFeel (nullptr);
}

TEST (QVButtonsTest, TheLogoSitsInItsSmallAreaAndAPressRunsTheAction)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> area;
    };

    // The 26 x 25 area is centred, with halves rounded down: (100 - 26) / 2 = 37 and (40 - 25) / 2
    // = 7.5, which gives 7. In the 45 x 45 box it is the x position that is rounded, from 9.5 to
    // 9.
    const Case cases[] = { { 100, 40, { 37, 7, 26, 25 } }, { 45, 45, { 9, 10, 26, 25 } }, { 300, 80, { 137, 27, 26, 25 } } };

    for (const auto& c : cases)
    {
        QVLogoBox box;
        box.setSize (c.width, c.height);
        EXPECT_EQ (box.getLogoArea(), c.area);

        const auto image = qvtest::snapshot (box, "logo-box-" + juce::String (c.width) + "x" + juce::String (c.height));
        const auto logo = brightBounds (image);

        // Shrunk to fit the area, never enlarged beyond it, whatever the box's size.
        EXPECT_TRUE (c.area.contains (logo)) << logo.toString();
        // Being contained in the area sets no lower limit, so this catches a logo drawn far too
        // small.
        EXPECT_GE (logo.getWidth(), 16);
        EXPECT_GE (logo.getHeight(), 16);
        // The translucent black of the box has no brightness, which is why brightBounds finds only
        // the logo.
        EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (1, 1), juce::Colour (0x8c000000)));
    }

    QVLogoBox box;
    box.setSize (100, 40);
    int clicks = 0;

    {
        qvtest::MouseDriver mouse (box);
        mouse.click ({ 5, 5 });   // no action yet: nothing happens
        box.onClick = [&clicks] { ++clicks; };
        mouse.click ({ 50, 20 });
        mouse.click ({ 90, 35 }, juce::ModifierKeys::rightButtonModifier);
    }

    // The left click in the middle and the right click near the corner both count, so the whole
    // box reacts and to either button.
    EXPECT_EQ (clicks, 2);
}

TEST (QVButtonsTest, AnIconDimsByStateAndFitsInsideItsPadding)
{
    struct Case
    {
        bool enabled;
        juce::Button::ButtonState state;
        int alpha;
    };

    // 191 is three quarters of 255, 128 is half and 102 is two fifths, each within the tolerance
    // of 1 used below.
    const Case cases[] = {
        { true, juce::Button::buttonNormal, 255 },
        { true, juce::Button::buttonOver, 191 },
        { true, juce::Button::buttonDown, 128 },
        { false, juce::Button::buttonOver, 102 },   // disabled wins over hovering
        { false, juce::Button::buttonDown, 102 }
    };

    for (const auto& c : cases)
    {
        QVIconButton button;
        button.image = solidImage (20, 20);
        button.setSize (24, 24);
        button.setEnabled (c.enabled);
        // Set after the enablement, because a juce::Button works out its state anew when that
        // changes.
        button.setState (c.state);

        const auto image = qvtest::snapshot (button, "icon-button-" + juce::String ((int) c.enabled) + "-" + juce::String ((int) c.state));
        EXPECT_NEAR (image.getPixelAt (12, 12).getAlpha(), c.alpha, 1) << "enabled " << c.enabled << " state " << c.state;
        // A padding of 2 on each side of the 24-pixel button leaves 20 x 20, which the square
        // picture fills.
        EXPECT_EQ (qvtest::paintedBounds (image), juce::Rectangle<int> (2, 2, 20, 20));
    }

    // A wide picture keeps its proportions inside the padded square; no picture, no drawing.
    QVIconButton wide;
    wide.image = solidImage (40, 20);
    wide.setSize (24, 24);
    // The 40 x 20 picture is halved to 20 x 10 and centred in the padded square, so it starts at y
    // 2 + (20 - 10) / 2 = 7.
    EXPECT_EQ (qvtest::paintedBounds (qvtest::snapshot (wide, "icon-button-wide")), juce::Rectangle<int> (2, 7, 20, 10));

    QVIconButton empty;
    empty.setSize (24, 24);
    EXPECT_TRUE (qvtest::paintedBounds (qvtest::snapshot (empty, "icon-button-empty")).isEmpty());
}

TEST (QVButtonsTest, AnOutlineButtonIsGreyWithAnOutlineInEveryState)
{
    QVLookAndFeel look;

    struct Case
    {
        bool toggled;
        juce::uint32 fill, text;
    };

    const Case cases[] = { { true, 0xffd3d3d3, 0xff555555 }, { false, 0xffffffff, 0xff808080 } };

    for (const auto& c : cases)
    {
        QVOutlineButton button ("Rescan");
        button.setLookAndFeel (&look);
        button.setClickingTogglesState (true);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setSize (120, 32);

        const auto image = qvtest::snapshot (button, juce::String ("outline-button-") + (c.toggled ? "on" : "off"));
        // This point lies inside the outline and clear of the text, so it shows the bare fill.
        EXPECT_EQ (qvtest::argbAt (image, 4, 4), c.fill);
        // The text is searched for with a tolerance, since smoothed glyph edges blend with the
        // fill and thin strokes may not reach the exact colour.
        EXPECT_TRUE (qvtest::containsColourNear (image, juce::Colour (c.text), { 20, 4, 80, 24 }, 8)) << c.toggled;

        // The middle of each side of the 120 x 32 button, well away from the corners.
        for (auto edge : { juce::Point<int> (0, 16), juce::Point<int> (119, 16), juce::Point<int> (60, 0), juce::Point<int> (60, 31) })
            EXPECT_EQ (qvtest::argbAt (image, edge.x, edge.y), 0xff808080u) << edge.toString();

        button.setLookAndFeel (nullptr);
    }
}

TEST (QVButtonsTest, AnInspectorRowShowsMixedOrOnlyItsArrowWhenNarrow)
{
    DarkTheme dark;

    QVDualTextButton mixed;
    mixed.setLookAndFeel (&dark.look);
    mixed.setDisplayMode (QVDualTextButton::inspectorRow);
    mixed.setMainText ("Root");
    mixed.setSecondaryText ("C3");
    mixed.setMixed (true);
    mixed.setSize (300, 30);

    // "Mixed" in the muted colour, at the right of the 132-pixel box at x 168.
    auto image = qvtest::snapshot (mixed, "dual-text-button-mixed");
    EXPECT_TRUE (qvtest::containsColourNear (image, dark.theme[textMuted], { 250, 3, 42, 24 }, 2));
    // The left part of the box holds no muted pixels, which together with the check above shows
    // that the word is aligned to the right.
    EXPECT_FALSE (qvtest::containsColourNear (image, dark.theme[textMuted], { 170, 3, 60, 24 }, 2));
    // Nothing in the box has the primary text colour, although a secondary text has been set.
    EXPECT_FALSE (qvtest::containsColourNear (image, dark.theme[textPrimary], { 168, 3, 132, 24 }, 2));
    EXPECT_EQ (image.getPixelAt (170, 5), dark.theme[controlBackground]);

    // 40 wide: a 20-pixel box that holds only the centred arrow.
    QVDualTextButton narrow;
    narrow.setLookAndFeel (&dark.look);
    narrow.setDisplayMode (QVDualTextButton::inspectorRow);
    narrow.setSecondaryText ("Sine");
    narrow.setHasDropDownArrow (true);
    narrow.setSize (40, 30);

    image = qvtest::snapshot (narrow, "dual-text-button-narrow-arrow");
    // The right half of the 40-pixel row, 3 pixels in from its top and bottom.
    const juce::Rectangle<int> box (20, 3, 20, 24);
    juce::Rectangle<int> drawn;

    // Gathers the bounds of everything in the box that differs from its plain fill.
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (image.getPixelAt (x, y) != dark.theme[controlBackground])
                drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });

    // The arrow's 10 x 10 square: x 28 + (4 - 10) / 2, y 3 + (24 - 10) / 2.
    EXPECT_FALSE (drawn.isEmpty());
    // With those numbers the square starts at x 25, y 10. A "Sine" drawn beyond it would widen the
    // bounds and fail here, so this also shows that the text is left out.
    EXPECT_TRUE (juce::Rectangle<int> (25, 10, 10, 10).contains (drawn)) << drawn.toString();

    mixed.setLookAndFeel (nullptr);
    narrow.setLookAndFeel (nullptr);
}

TEST (QVButtonsTest, TheBackArrowIsItsShapeInTheThemeColour)
{
    DarkTheme dark;
    QVEditorBackArrowButton button;
    button.setLookAndFeel (&dark.look);
    button.setSize (20, 30);

    const auto colour = dark.theme[outlineButtonText];

    struct Case
    {
        juce::Button::ButtonState state;
        // The factor applied to the theme colour's own alpha in this state.
        float alpha;
    };

    for (const auto& c : { Case { juce::Button::buttonNormal, 1.0f }, Case { juce::Button::buttonOver, 0.8f }, Case { juce::Button::buttonDown, 0.6f } })
    {
        button.setState (c.state);
        const auto image = qvtest::snapshot (button, "back-arrow-" + juce::String ((int) c.state));

        // The 45 x 84 chevron fitted into 20 x 30 is 16 x 30, centred: x 2 to 18.
        const auto shape = qvtest::paintedBounds (image);
        // The height decides the scale: 30 / 84 is about 0.36, less than 20 / 45 = 0.44, so the
        // width becomes 45 x 0.36, or about 16, with 2 pixels left over on each side.
        EXPECT_TRUE (juce::Rectangle<int> (2, 0, 16, 30).contains (shape)) << shape.toString();
        // Rules out a shape that lies inside the area but is much too small.
        EXPECT_GE (shape.getHeight(), 20);
        EXPECT_NEAR (shape.getCentreX(), 10, 1);
        // Looks for the colour anywhere in the image, because only pixels the chevron covers
        // completely have it undiluted.
        EXPECT_TRUE (qvtest::containsColourNear (image, colour.withMultipliedAlpha (c.alpha), image.getBounds(), 3)) << c.alpha;
    }

    button.setLookAndFeel (nullptr);
}
