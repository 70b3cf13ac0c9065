/*
 * Asks the font set for its bold or regular typeface, with JUCE's default font as the fallback.
 */
#include "editor/QVEditorFonts.h"

#include "ui/foundation/QVFontSet.h"

juce::Font makeEditorTextFont (bool bold, float height)
{
    if (auto* fonts = QVFontSet::getInstance())
        return makeFontWithHeight (bold ? fonts->boldTypeface : fonts->regularTypeface, height);

    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}
