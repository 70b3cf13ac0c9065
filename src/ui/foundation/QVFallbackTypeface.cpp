/*
 * Lays out and draws text from two faces as if they were one. A single per-character test picks
 * the face, and layout, outlines and edge tables all use it, so a glyph is drawn by the face that
 * measured it. Fallback advances and outlines share one scale, measured on first use and then
 * kept.
 */
#include "ui/foundation/QVFallbackTypeface.h"

namespace
{
    // Line ends, tabs and spaces are laid out by the primary face and never drawn.
    bool alwaysPrimary (juce::juce_wchar c)
    {
        return c < 0x20 || juce::CharacterFunctions::isWhitespace (c);
    }

    float capitalHeight (juce::Typeface& face)
    {
        juce::Path outline;
        return face.getOutlineForGlyph ('H', outline) ? outline.getBounds().getHeight() : 0.0f;
    }
}

// The base class is initialised before the members, so it reads the name and style before
// primaryFace is moved from.
QVFallbackTypeface::QVFallbackTypeface (juce::Typeface::Ptr primaryFace, std::shared_ptr<const QVGlyphCoverage> primaryCoverage,
                                        juce::Typeface::Ptr fallbackFace)
    : juce::Typeface (primaryFace != nullptr ? primaryFace->getName() : juce::String(),
                      primaryFace != nullptr ? primaryFace->getStyle() : juce::String()),
      primary (std::move (primaryFace)),
      fallback (std::move (fallbackFace)),
      coverage (std::move (primaryCoverage))
{
    // The metric and glyph methods dereference the primary face without a test; the fallback and
    // the coverage may be null.
    jassert (primary != nullptr);
}

bool QVFallbackTypeface::drawsWithFallback (juce::juce_wchar character) const
{
    // Without a fallback face or usable coverage everything stays with the primary face. Callers
    // rely on this null test: they dereference the fallback once the answer is true.
    if (fallback == nullptr || coverage == nullptr || ! coverage->isUsable() || alwaysPrimary (character))
        return false;

    return ! coverage->covers (character);
}

float QVFallbackTypeface::getFallbackScale()
{
    if (fallbackScale <= 0.0f)
    {
        const auto primaryHeight = capitalHeight (*primary);
        const auto fallbackHeight = fallback != nullptr ? capitalHeight (*fallback) : 0.0f;
        // Capital heights of 0.7 and 0.8 give a scale of 0.875. If either face yields no height
        // for its H, the fallback is drawn unscaled; the result is above 0 either way, so it is
        // not measured again.
        fallbackScale = (primaryHeight > 0.0f && fallbackHeight > 0.0f) ? primaryHeight / fallbackHeight : 1.0f;
    }

    return fallbackScale;
}

float QVFallbackTypeface::getAscent() const                { return primary->getAscent(); }
float QVFallbackTypeface::getDescent() const               { return primary->getDescent(); }
float QVFallbackTypeface::getHeightToPointsFactor() const  { return primary->getHeightToPointsFactor(); }
bool QVFallbackTypeface::isHinted() const                  { return primary->isHinted(); }

float QVFallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.getLast();
}

void QVFallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    // The offsets hold one entry more than the glyphs, starting with 0, so the last one is the
    // width of the text.
    xOffsets.add (0.0f);
    float x = 0.0f;

    // Runs of characters from one face, so that the primary face keeps its kerning.
    juce::String run;
    bool runUsesFallback = false;

    const auto flush = [&]
    {
        if (run.isEmpty())
            return;

        auto& face = runUsesFallback ? *fallback : *primary;
        const auto scale = runUsesFallback ? getFallbackScale() : 1.0f;

        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        face.getGlyphPositions (run, runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            glyphs.add (runGlyphs.getUnchecked (i));
            // Entry i + 1 is where glyph i ends within its run. With x at 20, a scale of 0.5 and
            // run offsets 0, 10 and 18, this adds 25 and 29, and the next run starts at 29.
            xOffsets.add (x + runOffsets[i + 1] * scale);
        }

        x += runOffsets.getLast() * scale;
        run.clear();
    };

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        const auto useFallback = drawsWithFallback (c);

        if (useFallback != runUsesFallback)
        {
            // The finished run must go out before the flag changes, because flush reads the flag
            // to choose face and scale.
            flush();
            runUsesFallback = useFallback;
        }

        run += juce::String::charToString (c);
    }

    // The last run has no change of face after it to send it out.
    flush();
}

bool QVFallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (! drawsWithFallback ((juce::juce_wchar) glyphNumber))
        return primary->getOutlineForGlyph (glyphNumber, path);

    if (! fallback->getOutlineForGlyph (glyphNumber, path))
        return false;

    const auto scale = getFallbackScale();
    path.applyTransform (juce::AffineTransform::scale (scale, scale));
    return true;
}

juce::EdgeTable* QVFallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    if (! drawsWithFallback ((juce::juce_wchar) glyphNumber))
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    juce::Path path;

    if (! getOutlineForGlyph (glyphNumber, path) || path.isEmpty())
        return nullptr;

    // The table is limited to the bounds it is given, so they come from the transformed outline,
    // rounded outwards and widened by a pixel on the left and right. The caller takes ownership.
    return new juce::EdgeTable (path.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), path, transform);
}
