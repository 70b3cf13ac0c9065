#pragma once

#include "ui/foundation/QVGlyphCoverage.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

// A typeface that draws every character its primary face has in that face, and every
// other character in a fallback face, scaled so that both have the same capital height.
// JUCE gives each font a single typeface whose missing characters come out as empty boxes;
// this way a check mark or a wave dash in a label looks as it should. Metrics (ascent,
// descent, size) are the primary face's. Glyph numbers are the characters themselves, as
// in JUCE's own faces.
class QVFallbackTypeface : public juce::Typeface
{
public:
    QVFallbackTypeface (juce::Typeface::Ptr primary, std::shared_ptr<const QVGlyphCoverage> primaryCoverage,
                        juce::Typeface::Ptr fallback);

    // Whether the character is drawn from the fallback face.
    bool drawsWithFallback (juce::juce_wchar character) const;

    const juce::Typeface::Ptr& getPrimary() const noexcept   { return primary; }
    const juce::Typeface::Ptr& getFallback() const noexcept  { return fallback; }

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    float getFallbackScale();

    juce::Typeface::Ptr primary, fallback;
    std::shared_ptr<const QVGlyphCoverage> coverage;
    std::atomic<float> fallbackScale { 0.0f };   // 0 until measured
};
