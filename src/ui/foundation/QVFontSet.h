#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's three embedded typefaces (light, regular and bold cuts of one sans-serif
// family) and a ready-made 14-pixel font on each. Every widget takes its text from here and
// changes only the height of a copy; nobody changes the members.
//
// One instance per process, made on first use and deleted by the last audio processor
// (deleteInstance). Creation and deletion are serialised by one process-wide mutex; the
// fonts themselves are used on the message thread only.
class QVFontSet
{
public:
    // The set, made on the first call. Returns null only when called again from inside the
    // set's own construction on the same thread.
    static QVFontSet* getInstance();

    // Releases the set (fonts first, then typefaces); the next getInstance makes a new one.
    static void deleteInstance();

    // A typeface whose embedded data could not be turned into a face stays null; the font
    // on it then uses JUCE's default typeface.
    juce::Typeface::Ptr regularTypeface, boldTypeface, lightTypeface;
    juce::Font regularFont, boldFont, lightFont;

private:
    QVFontSet();
    ~QVFontSet();

    JUCE_DECLARE_NON_COPYABLE (QVFontSet)
};

// A font on the typeface at the given height; JUCE's default font at that height when the
// typeface is null.
juce::Font makeFontWithHeight (const juce::Typeface::Ptr& typeface, float height);

// The preset editor's heading font: the set's bold font at the given height, spaced out a
// little (extra kerning 0.1).
juce::Font makeEditorFont (float height);
