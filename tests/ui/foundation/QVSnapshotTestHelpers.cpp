/*
 * Paints a component or a drawing function into an ARGB image, writes it out as a PNG and hands
 * the same image back for pixel checks. The searches walk an area row by row and treat an empty
 * area as the whole image. Colour matching in them comes down to nearlyEqual(), so its rules on
 * tolerance and alpha hold for each of them.
 */
#include "ui/foundation/QVSnapshotTestHelpers.h"

namespace qvtest
{
    juce::File snapshotFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("ui-snapshots");
        folder.createDirectory();
        return folder;
    }

    void savePng (const juce::Image& image, const juce::String& name)
    {
        auto file = snapshotFolder().getChildFile (name + ".png");
        // A juce::FileOutputStream opens an existing file at its end, so without this a new
        // picture would be added behind the old one.
        file.deleteFile();

        juce::FileOutputStream out (file);

        // If the file cannot be opened the picture is skipped without an error; the checks work on
        // the image in memory.
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    juce::Image snapshot (juce::Component& component, const juce::String& name)
    {
        auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f)
                         .convertedToFormat (juce::Image::ARGB);
        savePng (image, name);
        return image;
    }

    juce::Image paintImage (int width, int height, const juce::String& name, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);

        {
            // The block ends the context, and with it all drawing, before the image is saved.
            juce::Graphics g (image);
            paint (g);
        }

        savePng (image, name);
        return image;
    }

    juce::Rectangle<int> paintedBounds (const juce::Image& image, juce::Rectangle<int> within, int alphaThreshold)
    {
        if (within.isEmpty())
            within = image.getBounds();

        // The edges start crossed over, so the first pixel found sets all four. For an area 10
        // wide at x 0, left starts at 10 and right at -1; one pixel at (3, 4) gives { 3, 4, 1, 1
        // }.
        int left = within.getRight(), top = within.getBottom(), right = within.getX() - 1, bottom = within.getY() - 1;

        for (int y = within.getY(); y < within.getBottom(); ++y)
            for (int x = within.getX(); x < within.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > alphaThreshold)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }

        // Still crossed over: no pixel passed the threshold.
        if (right < left)
            return {};

        return { left, top, right - left + 1, bottom - top + 1 };
    }

    bool containsColour (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> within)
    {
        return containsColourNear (image, colour, within, 0);
    }

    bool containsColourNear (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> within, int tolerance)
    {
        if (within.isEmpty())
            within = image.getBounds();

        for (int y = within.getY(); y < within.getBottom(); ++y)
            for (int x = within.getX(); x < within.getRight(); ++x)
                if (nearlyEqual (image.getPixelAt (x, y), colour, tolerance))
                    return true;

        return false;
    }

    juce::uint32 argbAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }

    bool nearlyEqual (juce::Colour a, juce::Colour b, int tolerance)
    {
        // Works on int, so a difference below zero does not wrap round as it could in unsigned
        // 8-bit channels.
        const auto close = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
        return close (a.getAlpha(), b.getAlpha()) && close (a.getRed(), b.getRed()) && close (a.getGreen(), b.getGreen())
               && close (a.getBlue(), b.getBlue());
    }
}
