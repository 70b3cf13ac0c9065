#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

// The program's three embedded typefaces (light, regular and bold cuts of one sans-serif
// family) and a ready-made 14-pixel font on each. Every widget takes its text from here and
// changes only the height of a copy; nobody changes the members.
//
// Characters the family lacks (a check mark, a wave dash, Japanese file names) are drawn
// from an embedded fallback face: each of the three typefaces is a QVFallbackTypeface, and
// withFallback gives any other face (the look's system fonts) the same fallback.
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

    // The embedded face that draws what the others lack; null when its data could not be
    // turned into a face.
    juce::Typeface::Ptr fallbackTypeface;

    // The face with the fallback for the characters it lacks: one shared typeface per
    // family and style. A face that already has it comes back as it is. Message thread.
    juce::Typeface::Ptr withFallback (const juce::Typeface::Ptr& face);

private:
    QVFontSet();
    ~QVFontSet();

    juce::Typeface::Ptr embeddedWithFallback (const char* data, int size);

    juce::CriticalSection systemFacesLock;
    std::map<juce::String, juce::Typeface::Ptr> systemFacesWithFallback;   // by "family/style"

    JUCE_DECLARE_NON_COPYABLE (QVFontSet)
};

// A font on the typeface at the given height; JUCE's default font at that height when the
// typeface is null.
juce::Font makeFontWithHeight (const juce::Typeface::Ptr& typeface, float height);

// The preset editor's heading font: the set's bold font at the given height, spaced out a
// little (extra kerning 0.1).
juce::Font makeEditorFont (float height);
