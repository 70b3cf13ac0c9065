/*
 * Decodes the compiled-in pictures through the toolkit's image cache, which recognises each by the
 * address of its data. Callers share the pixels of a cached image, so make a copy before drawing
 * into one.
 */
#include "ui/foundation/QVWidgetImages.h"

#include "QVImageData.h"

namespace QVWidgetImages
{
    juce::Image logo()          { return juce::ImageCache::getFromMemory (QVImageData::logo_png, QVImageData::logo_pngSize); }
    juce::Image leftChevron()   { return juce::ImageCache::getFromMemory (QVImageData::chevron_left_png, QVImageData::chevron_left_pngSize); }
    juce::Image rightChevron()  { return juce::ImageCache::getFromMemory (QVImageData::chevron_right_png, QVImageData::chevron_right_pngSize); }
    juce::Image filledStar()    { return juce::ImageCache::getFromMemory (QVImageData::star_filled_png, QVImageData::star_filled_pngSize); }
    juce::Image outlinedStar()  { return juce::ImageCache::getFromMemory (QVImageData::star_outline_png, QVImageData::star_outline_pngSize); }
}
