#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>

// Which characters a face has glyphs for (any thread). A face draws a character it lacks
// as its empty-box glyph: that is what is looked for.
class QVGlyphCoverage
{
public:
    // Read from the font file's character map; the bytes are kept by the caller for as
    // long as this object lives.
    QVGlyphCoverage (const void* fontData, size_t size);

    // Judged by the face's own outlines (a face of the system, whose file is not known
    // here): a character whose outline and width are those of a character no font maps
    // is missing.
    explicit QVGlyphCoverage (juce::Typeface::Ptr face);

    ~QVGlyphCoverage();

    bool isUsable() const noexcept;
    bool covers (juce::juce_wchar character) const;

private:
    struct Face;
    std::unique_ptr<Face> face;

    juce::Typeface::Ptr typeface;
    juce::String missingOutline;
    mutable std::map<juce::juce_wchar, bool> judged;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (QVGlyphCoverage)
};
