/*
 * Draws the dialogs' pictures at run time, in white on transparent images. Each create function
 * takes a cleared square from blank, paints on it in fixed pixel coordinates and returns it.
 * asDrawable then wraps an icon for a page button, while makeCloseButton gives one dotted cross to
 * all three states of an image button.
 */
#include "plugin/preferences/QVSettingsArt.h"

namespace QVSettingsArt
{
    namespace
    {
        constexpr float stroke = 6.0f;

        juce::Image blank (int size = 100)
        {
            // The last argument clears the pixels; without it the background could hold arbitrary
            // values.
            return juce::Image (juce::Image::ARGB, size, size, true);
        }

        juce::PathStrokeType outline (float width = stroke)
        {
            return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        }
    }

    juce::Image createDottedCross()
    {
        auto image = blank (400);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);

        // Eleven dots along each diagonal; the middle one is shared.
        constexpr int dots = 11;
        constexpr float margin = 40.0f, diameter = 34.0f;
        // Ten gaps share 320 pixels, so step is 32 and the centres run from 40 to 360. Diagonal
        // neighbours are about 45 apart, which leaves gaps between dots 34 wide.
        const auto step = (400.0f - 2.0f * margin) / (float) (dots - 1);

        for (int i = 0; i < dots; ++i)
        {
            const auto along = margin + step * (float) i;
            g.fillEllipse (along - diameter * 0.5f, along - diameter * 0.5f, diameter, diameter);
            // Mirrors x only; at i = 5 both centres are (200, 200), so that opaque dot is just
            // painted twice.
            g.fillEllipse (400.0f - along - diameter * 0.5f, along - diameter * 0.5f, diameter, diameter);
        }

        return image;
    }

    juce::Image createClipboard()
    {
        auto image = blank();
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);

        g.strokePath ([] { juce::Path p; p.addRoundedRectangle (22.0f, 16.0f, 56.0f, 74.0f, 6.0f); return p; }(), outline());
        g.fillRoundedRectangle (36.0f, 8.0f, 28.0f, 16.0f, 4.0f);

        for (int line = 0; line < 4; ++line)
            g.fillRoundedRectangle (33.0f, 36.0f + 12.0f * (float) line, line == 3 ? 20.0f : 34.0f, 4.0f, 2.0f);

        return image;
    }

    juce::Image createGears()
    {
        auto image = blank();

        {
            // This context ends with the block, so the drawing is finished before pixels are
            // changed directly.
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);

            juce::Path wheels;
            const auto addGear = [&wheels] (juce::Point<float> centre, float radius, int teeth)
            {
                juce::Path wheel;
                wheel.addEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
                const auto toothWidth = radius * 0.45f, toothHeight = radius * 0.35f;

                for (int i = 0; i < teeth; ++i)
                {
                    // A tooth is built upright above the origin, turned about it and only then
                    // moved to the wheel's centre; moving first would swing it around the image's
                    // corner. For radius 22 it spans 15.4 to 29.7 from the centre, so its foot
                    // lies inside the wheel.
                    juce::Path tooth;
                    tooth.addRoundedRectangle (-toothWidth * 0.5f, -radius - toothHeight, toothWidth,
                                               toothHeight + radius * 0.3f, 2.0f);
                    tooth.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::twoPi
                                                                           * (float) i / (float) teeth)
                                              .translated (centre));
                    wheel.addPath (tooth);
                }

                wheels.addPath (wheel);
            };

            // The hub rectangles below repeat these centres as numbers, 29 + 18 / 2 = 38 and 49 +
            // 18 / 2 = 58 for this wheel, so a wheel and its hub must be moved together.
            addGear ({ 38.0f, 58.0f }, 22.0f, 9);
            addGear ({ 72.0f, 28.0f }, 14.0f, 7);
            g.fillPath (wheels);
        }

        // Punch the hubs out so the wheels read as wheels, not discs.
        for (const auto& hub : { juce::Rectangle<float> (29.0f, 49.0f, 18.0f, 18.0f), juce::Rectangle<float> (66.0f, 22.0f, 12.0f, 12.0f) })
            for (int y = (int) hub.getY(); y < (int) hub.getBottom(); ++y)
                for (int x = (int) hub.getX(); x < (int) hub.getRight(); ++x)
                    if (juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (hub.getCentre()) <= hub.getWidth() * 0.5f)
                        image.setPixelAt (x, y, juce::Colours::transparentBlack);

        return image;
    }

    juce::Image createMidiSocket()
    {
        auto image = blank();
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);

        g.drawEllipse (12.0f, 12.0f, 76.0f, 76.0f, stroke);
        g.fillRoundedRectangle (43.0f, 76.0f, 14.0f, 10.0f, 2.0f);

        // Five pins on a half circle.
        for (int pin = 0; pin < 5; ++pin)
        {
            // The angle runs from 180 to 360 degrees and y grows downwards, so the pins arch over
            // the top: pin 0 at (26, 54), pin 2 at (50, 30), pin 4 at (74, 54).
            const auto angle = juce::MathConstants<float>::pi * (1.0f + (float) pin / 4.0f);
            const juce::Point<float> centre (50.0f + 24.0f * std::cos (angle), 54.0f + 24.0f * std::sin (angle));
            g.fillEllipse (centre.x - 5.0f, centre.y - 5.0f, 10.0f, 10.0f);
        }

        return image;
    }

    juce::Image createVelocityBars()
    {
        auto image = blank();
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);

        for (int bar = 0; bar < 5; ++bar)
        {
            // Heights grow from 16 to 80 while each bar ends at y = 88; steps of 16 leave 5 pixels
            // between bars 11 wide.
            const auto height = 16.0f + 16.0f * (float) bar;
            g.fillRoundedRectangle (12.0f + 16.0f * (float) bar, 88.0f - height, 11.0f, height, 3.0f);
        }

        return image;
    }

    juce::Image createPressureWave()
    {
        auto image = blank();
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);

        juce::Path curve;
        curve.startNewSubPath (12.0f, 86.0f);
        curve.cubicTo (52.0f, 84.0f, 70.0f, 60.0f, 88.0f, 14.0f);
        g.strokePath (curve, outline());

        g.drawLine (12.0f, 90.0f, 90.0f, 90.0f, 3.0f);
        g.drawLine (10.0f, 12.0f, 10.0f, 92.0f, 3.0f);
        return image;
    }

    std::unique_ptr<juce::Drawable> asDrawable (const juce::Image& image)
    {
        auto drawable = std::make_unique<juce::DrawableImage>();
        // A juce::Image is a shared handle to its pixels, so the drawable keeps them after the
        // caller's image is gone.
        drawable->setImage (image);
        return drawable;
    }

    void makeCloseButton (juce::ImageButton& button)
    {
        const auto cross = createDottedCross();
        // The first flag keeps the button from growing to the picture's 400 x 400; the next two
        // scale the picture to the button and keep its proportions.
        button.setImages (false, true, true,
                          cross, 1.0f, juce::Colours::transparentBlack,
                          cross, 1.0f, juce::Colours::transparentBlack,
                          cross, 1.0f, juce::Colours::transparentBlack);
    }
}
