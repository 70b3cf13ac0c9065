/*
 * Draws the store's badges, icons and loading picture from vector shapes, so no image files are
 * needed. Each getter runs its paint lambda through draw on its first call and keeps the result in
 * a function-local static; later calls return another handle to the same pixels. Because
 * juce::Image compares by shared pixel data, such handles compare equal, which lets a tile grid
 * see that a picture has not changed. For the same reason, painting into a returned image would
 * change it for every holder.
 */
#include "online/ui/QVStoreArt.h"

#include "ui/foundation/QVFontSet.h"

namespace
{
    // The image is cleared before paint runs, so what an icon leaves undrawn stays transparent in
    // ARGB. The lambda gets the full area as floats, with its origin at the top left.
    template <typename Draw>
    juce::Image draw (int width, int height, Draw&& paint, juce::Image::PixelFormat format = juce::Image::ARGB)
    {
        juce::Image image (format, width, height, true);
        juce::Graphics g (image);
        paint (g, image.getBounds().toFloat());
        return image;
    }

    // Fills a triangle that points right at angle 0 and turns clockwise as the angle, in radians,
    // grows. The given point is the middle of the triangle's base; the sharp end lies 0.9 * size
    // beyond it. With size 18 at halfPi and (50, 70), it ends near (50, 86).
    void strokeArrowHead (juce::Graphics& g, juce::Point<float> tip, float angle, float size)
    {
        juce::Path head;
        head.addTriangle (0.0f, -size, size * 0.9f, 0.0f, 0.0f, size);
        g.fillPath (head, juce::AffineTransform::rotation (angle).translated (tip));
    }

    // A path of dots along a line, for the icons made of dots.
    void dotLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, int count, float radius)
    {
        for (int i = 0; i < count; ++i)
        {
            // Dividing by count - 1 puts a dot on both ends: 3 dots fall at 0, 0.5 and 1. The jmax
            // keeps a single dot at the start instead of dividing by zero.
            const auto p = from + (to - from) * ((float) i / (float) juce::jmax (1, count - 1));
            g.fillEllipse (p.x - radius, p.y - radius, radius * 2.0f, radius * 2.0f);
        }
    }
}

namespace QVStoreArt
{
    juce::Image getLoadingPlaceholder()
    {
        static const auto image = draw (200, 200, [] (juce::Graphics& g, juce::Rectangle<float> area)
        {
            // The fill covers the whole area, so the RGB format without alpha loses nothing.
            g.fillAll (juce::Colour (0xffeeeeee));
            g.setColour (juce::Colour (0xffcccccc));
            g.drawRect (area, 2.0f);
            g.setColour (juce::Colour (0xff999999));
            g.setFont (juce::Font (14.0f));
            g.drawText ("Loading...", area, juce::Justification::centred);
        }, juce::Image::RGB);

        return image;
    }

    juce::Image getDownloadBadge()
    {
        static const auto image = draw (100, 100, [] (juce::Graphics& g, juce::Rectangle<float>)
        {
            g.setColour (juce::Colours::white);
            g.drawLine (50.0f, 12.0f, 50.0f, 58.0f, 10.0f);
            strokeArrowHead (g, { 50.0f, 70.0f }, juce::MathConstants<float>::halfPi, 18.0f);
            juce::Path tray;
            tray.startNewSubPath (12.0f, 60.0f);
            tray.lineTo (12.0f, 88.0f);
            tray.lineTo (88.0f, 88.0f);
            tray.lineTo (88.0f, 60.0f);
            g.strokePath (tray, juce::PathStrokeType (9.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
        });

        return image;
    }

    juce::Image getUpdateBadge()
    {
        static const auto image = draw (256, 256, [] (juce::Graphics& g, juce::Rectangle<float>)
        {
            g.setColour (juce::Colours::white);
            const auto pi = juce::MathConstants<float>::pi;

            for (int half = 0; half < 2; ++half)
            {
                // Each arc stops 0.35 radians short of its half circle at both ends, leaving gaps
                // of 0.7 for the arrow heads. The first runs from 0.35 to about 2.79, the second
                // from about 3.49 to 5.93.
                const auto start = (float) half * pi + 0.35f;
                const auto end = start + pi - 0.7f;
                juce::Path arc;
                arc.addCentredArc (128.0f, 128.0f, 88.0f, 88.0f, 0.0f, start, end, true);
                g.strokePath (arc, juce::PathStrokeType (24.0f));
                // addCentredArc measures angles clockwise from twelve o'clock, hence sin for x and
                // minus cos for y. The first arc ends near (158, 211). Clockwise travel at that
                // angle has the direction (cos, sin), so the same value serves unchanged as the
                // arrow head's rotation.
                const auto tip = juce::Point<float> (128.0f + 88.0f * std::sin (end), 128.0f - 88.0f * std::cos (end));
                strokeArrowHead (g, tip, end, 34.0f);
            }
        });

        return image;
    }

    juce::Image getInstalledBadge()
    {
        static const auto image = draw (100, 100, [] (juce::Graphics& g, juce::Rectangle<float> area)
        {
            g.setColour (juce::Colours::white);
            // The 8-pixel line is centred on the circle's edge, so its outer side stays 4 pixels
            // inside the image and is not cut off.
            g.drawEllipse (area.reduced (8.0f), 8.0f);
            juce::Path tick;
            tick.startNewSubPath (30.0f, 52.0f);
            tick.lineTo (45.0f, 67.0f);
            tick.lineTo (72.0f, 36.0f);
            g.strokePath (tick, juce::PathStrokeType (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        });

        return image;
    }

    juce::Image getRefreshIcon()
    {
        static const auto image = draw (60, 60, [] (juce::Graphics& g, juce::Rectangle<float>)
        {
            g.setColour (juce::Colour (0xff555555));
            juce::Path arc;
            arc.addCentredArc (30.0f, 30.0f, 19.0f, 19.0f, 0.0f, 0.6f, 2.0f * juce::MathConstants<float>::pi - 0.3f, true);
            g.strokePath (arc, juce::PathStrokeType (5.0f));
            // -0.3 is the arc's end angle less a full turn, so the head sits on the open end, near
            // (24, 12), pointing right and slightly up.
            strokeArrowHead (g, { 30.0f + 19.0f * std::sin (-0.3f), 30.0f - 19.0f * std::cos (-0.3f) }, -0.3f, 8.0f);
        });

        return image;
    }

    juce::Image getOptionsIcon()
    {
        static const auto image = draw (100, 100, [] (juce::Graphics& g, juce::Rectangle<float>)
        {
            g.setColour (juce::Colour (0xff555555));
            dotLine (g, { 22.0f, 50.0f }, { 78.0f, 50.0f }, 3, 9.0f);
        });

        return image;
    }

    juce::Image getBackArrow()
    {
        static const auto image = draw (46, 36, [] (juce::Graphics& g, juce::Rectangle<float>)
        {
            g.setColour (juce::Colour (0xe61a1a1a));
            // All three lines start at (12, 18), the arrow's point, so changing that position
            // means changing it in each call.
            dotLine (g, { 12.0f, 18.0f }, { 36.0f, 18.0f }, 7, 1.8f);
            dotLine (g, { 12.0f, 18.0f }, { 22.0f, 8.0f }, 4, 1.8f);
            dotLine (g, { 12.0f, 18.0f }, { 22.0f, 28.0f }, 4, 1.8f);
        });

        return image;
    }

    juce::Image getCloseIcon()
    {
        static const auto image = draw (400, 400, [] (juce::Graphics& g, juce::Rectangle<float>)
        {
            g.setColour (juce::Colour (0xff555555));
            // An odd count gives both diagonals a dot at the centre, (200, 200), where they cross.
            dotLine (g, { 60.0f, 60.0f }, { 340.0f, 340.0f }, 11, 16.0f);
            dotLine (g, { 340.0f, 60.0f }, { 60.0f, 340.0f }, 11, 16.0f);
        });

        return image;
    }

    void setButtonImage (juce::ImageButton& button, const juce::Image& image, float normalOpacity, float overOpacity, float downOpacity)
    {
        const auto clear = juce::Colours::transparentBlack;
        // The first flag leaves the button at the size its layout gave it. No alpha threshold is
        // passed, so the default applies and the transparent gaps in a dotted icon still take
        // clicks.
        button.setImages (false, true, true, image, normalOpacity, clear, image, overOpacity, clear, image, downOpacity, clear);
    }
}
