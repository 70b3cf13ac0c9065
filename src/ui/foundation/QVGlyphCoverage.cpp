#include "ui/foundation/QVGlyphCoverage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

struct QVGlyphCoverage::Face
{
    ~Face()
    {
        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    bool open (const void* data, size_t size)
    {
        return FT_Init_FreeType (&library) == 0
               && FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0;
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

namespace
{
    // The last code point: no font maps it, so every face draws it as its empty box.
    constexpr juce::juce_wchar unmappedCharacter = 0x10ffff;

    // A glyph's outline and width, as text that two glyphs share only when they are the same.
    juce::String describeGlyph (juce::Typeface& face, juce::juce_wchar character)
    {
        juce::Path outline;
        face.getOutlineForGlyph ((int) character, outline);
        return outline.toString() + "|" + juce::String (face.getStringWidth (juce::String::charToString (character)));
    }
}

QVGlyphCoverage::QVGlyphCoverage (const void* fontData, size_t size)
    : face (std::make_unique<Face>())
{
    if (fontData == nullptr || size == 0 || ! face->open (fontData, size))
        face.reset();
}

QVGlyphCoverage::QVGlyphCoverage (juce::Typeface::Ptr faceToJudge)
    : typeface (std::move (faceToJudge))
{
    if (typeface != nullptr)
        missingOutline = describeGlyph (*typeface, unmappedCharacter);
}

QVGlyphCoverage::~QVGlyphCoverage() = default;

bool QVGlyphCoverage::isUsable() const noexcept
{
    return face != nullptr || typeface != nullptr;
}

bool QVGlyphCoverage::covers (juce::juce_wchar character) const
{
    // Neither a FreeType face nor a typeface's glyph store is to be used by two threads at once.
    const juce::ScopedLock sl (lock);

    if (face != nullptr)
        return FT_Get_Char_Index (face->face, (FT_ULong) character) != 0;

    if (typeface == nullptr)
        return false;

    if (const auto found = judged.find (character); found != judged.end())
        return found->second;

    const auto covered = describeGlyph (*typeface, character) != missingOutline;
    judged[character] = covered;
    return covered;
}
