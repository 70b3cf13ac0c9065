/*
 * Draws the file browser's icons in code. Each getter paints its picture once, through draw(),
 * into a static image and hands that same image out from then on; copies of a juce::Image share
 * their pixels, so painting into a returned one would change it for every caller. setButtonImage
 * varies a single picture by opacity alone, which is why no icon needs separate over and down
 * versions.
 */
#include "library/browser/QVFileBrowserArt.h"

namespace
{
    const juce::Colour darkGrey (0xff444444);

    template <typename Draw>
    juce::Image draw (Draw&& paint)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        paint (g);
        return image;
    }

    juce::Path starPath()
    {
        juce::Path star;
        // The centre sits 3 below the middle because a five-pointed star reaches further up than
        // down: the top tip is at 53 - 46 = 7, the lower tips near 53 + 37 = 90. That leaves room
        // for the outer half of the 7 wide outline.
        star.addStar ({ 50.0f, 53.0f }, 5, 20.0f, 46.0f, 0.0f);
        return star;
    }
}

namespace QVFileBrowserArt
{
    juce::Image getStar (bool filled)
    {
        static const auto outlined = draw ([] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::black);
            g.strokePath (starPath(), juce::PathStrokeType (7.0f, juce::PathStrokeType::curved));
        });

        static const auto solid = draw ([] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::black);
            g.fillPath (starPath());
            // The stroke over the fill gives both stars the same outer edge, so toggling doesn't
            // change the size.
            g.strokePath (starPath(), juce::PathStrokeType (7.0f, juce::PathStrokeType::curved));
        });

        return filled ? solid : outlined;
    }

    juce::Image getMoreDots()
    {
        static const auto image = draw ([] (juce::Graphics& g)
        {
            g.setColour (darkGrey);

            // x is a dot's centre: the first spans 20 - 9 = 11 to 29.
            for (const auto x : { 20.0f, 50.0f, 80.0f })
                g.fillEllipse (x - 9.0f, 41.0f, 18.0f, 18.0f);
        });

        return image;
    }

    juce::Image getNewFolder()
    {
        static const auto image = draw ([] (juce::Graphics& g)
        {
            g.setColour (darkGrey);
            juce::Path folder;
            folder.startNewSubPath (10.0f, 25.0f);
            folder.lineTo (38.0f, 25.0f);
            folder.lineTo (45.0f, 33.0f);
            folder.lineTo (90.0f, 33.0f);
            folder.lineTo (90.0f, 80.0f);
            folder.lineTo (10.0f, 80.0f);
            folder.closeSubPath();
            g.strokePath (folder, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved));
            // The bars cross at (50, 57), about the middle of the folder's body (y 33 to 80).
            g.fillRect (47.0f, 42.0f, 6.0f, 30.0f);
            g.fillRect (35.0f, 54.0f, 30.0f, 6.0f);
        });

        return image;
    }

    juce::Image getMenuBars()
    {
        static const auto image = draw ([] (juce::Graphics& g)
        {
            g.setColour (darkGrey);

            for (const auto y : { 25.0f, 47.0f, 69.0f })
                g.fillRoundedRectangle (15.0f, y, 70.0f, 8.0f, 3.0f);
        });

        return image;
    }

    void setButtonImage (juce::ImageButton& button, const juce::Image& image)
    {
        const auto clear = juce::Colours::transparentBlack;
        button.setImages (false, true, true, image, 1.0f, clear, image, 0.8f, clear, image, 0.3f, clear);
    }
}
