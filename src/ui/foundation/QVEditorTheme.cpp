/*
 * Builds the dark and light colour sets and picks one from a setting string. Both sets go through
 * one builder that fills the array by position, so the order of the literals has to follow the
 * colour ids. The dialog variant is derived from a finished set, and the lookup turns a colour id
 * back into an array position.
 */
#include "ui/foundation/QVEditorTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    juce::Colour black (float alpha)   { return juce::Colours::black.withAlpha (alpha); }
    juce::Colour white (float alpha)   { return juce::Colours::white.withAlpha (alpha); }

    // Colours 0 to 44 in order, then the dialog colours: fill, outline, dim and shadow of
    // their own, text and buttons as in the window.
    QVEditorTheme makeTheme (bool isDark, std::initializer_list<juce::uint32> windowColours, juce::Colour dialogFill,
                             juce::Colour dialogOutline, juce::Colour dim, juce::Colour shadow)
    {
        QVEditorTheme t;
        auto& c = t.colours;
        size_t i = 0;

        // Each value is 0xAARRGGBB and lands at the next index, so a new window colour needs an
        // entry at the same place in both lists, and the fixed indices below move with it.
        for (auto value : windowColours)
            c[i++] = juce::Colour (value);

        jassert (i == 45);

        c[45] = dialogFill;
        c[46] = dialogOutline;
        // Dialog text and buttons are copies: 47 takes the primary text colour, 48 and 49 the
        // outline button's outline and text, 50 and 51 the primary button's fill and text. The
        // window colours must be filled in first.
        c[47] = c[9];
        c[48] = c[39];
        c[49] = c[40];
        c[50] = c[43];
        c[51] = c[44];
        c[52] = dim;
        c[53] = shadow;
        t.isDark = isDark;
        return t;
    }
}

QVEditorTheme QVEditorTheme::dark()
{
    return makeTheme (true,
                      { 0xff18191c, 0xff1d1e22, 0xff202125, 0xff121316, 0xff2a2c31, 0xff33363c, 0xff2f3237, 0xff2a2c31,
                        0xff3a3d43, 0xffecedef, 0xffa3a7ae, 0xff878c94, 0xff6e737b, 0xff5ba8ff, 0xff0e1a2b, 0xff2d3a4c,
                        0xffffffff, 0xff26282d, 0xff3a3d44, 0xff4cc9a8, 0xffd4f3ea, 0xff082019, 0xff9c7bea, 0xffe6ddfb,
                        0xff1a1030, 0xffffffff, 0xff202227, 0xff2c2f35, 0xffe4e6e9, 0xff1a1b1e, 0xff5ba8ff, 0xffc9cdd3,
                        0xff5a5e66, 0xfff0a94b, 0xff1e1405, 0xff4a6e9c, 0xff5ba8ff, 0xff121316, 0xff2f3237, 0xff8a8a8a,
                        0xffd2d2d2, 0xffebebeb, 0xffa9acb2, 0xffd2d2d2, 0xff000000 },
                      juce::Colour (0xff2a2c31), white (0.16f), black (0.68f), black (0.6f));
}

QVEditorTheme QVEditorTheme::light()
{
    // Colour 6 in the list has the same value, so dialog outlines match the separators as long as
    // both are changed together.
    const auto separator = juce::Colour (0xffd3d3d3);
    return makeTheme (false,
                      { 0xffececec, 0xfff5f5f5, 0xfff8f8f8, 0xffffffff, 0xffe5e5e5, 0xffdadada, 0xffd3d3d3, 0xffe1e1e1,
                        0xffc3c3c3, 0xff1c1c1c, 0xff5c5c5c, 0xff6c6c6c, 0xffa7a7a7, 0xff2f86a6, 0xffffffff, 0xffd5e8ef,
                        0xff0f2a33, 0xffe1e1e1, 0xffffffff, 0xff2ba889, 0xff145c4a, 0xffffffff, 0xff8460d8, 0xff3d2380,
                        0xffffffff, 0xff1c1c1c, 0xffefefef, 0xffdbdbdb, 0xffffffff, 0xff2b2b2b, 0xff2f86a6, 0xff404040,
                        0xffb6b6b6, 0xffe8961f, 0xff1e1405, 0xff9cc8d8, 0xff2f86a6, 0xffffffff, 0xffb8b8b8, 0xff9a9a9a,
                        0xff5c5c5c, 0xe61a1a1a, 0xff555555, 0xff2f86a6, 0xffffffff },
                      juce::Colour (0xffffffff), separator, black (0.5f), black (0.25f));
}

QVEditorTheme QVEditorTheme::modalVariant (const QVEditorTheme& theme)
{
    auto variant = theme;

    if (theme.isDark)
    {
        // In dark() the control background equals the dialog fill, 0xff2a2c31, so an unchanged
        // control would not show against it. The indices are control background, its hover colour,
        // outline, segment background and selected segment.
        variant.colours[4] = juce::Colour (0xff383b41);
        variant.colours[5] = juce::Colour (0xff42454c);
        variant.colours[8] = juce::Colour (0xff4a4d54);
        variant.colours[17] = juce::Colour (0xff33363c);
        variant.colours[18] = juce::Colour (0xff4a4d54);
    }

    return variant;
}

bool QVEditorTheme::desktopIsInDarkMode()
{
    return juce::Desktop::getInstance().isDarkModeActive();
}

QVEditorTheme QVEditorTheme::fromSetting (const juce::String& settingValue, const DarkModeQuery& isDarkModeActive)
{
    // The comparison is exact and case-sensitive: "Light" falls through to the dark theme.
    if (settingValue == "light")
        return light();

    if (settingValue == "system")
        return (isDarkModeActive != nullptr && isDarkModeActive()) ? dark() : light();

    return dark();
}

juce::Colour QVEditorTheme::operator[] (int colourId) const noexcept
{
    // Id 0x3001009 gives index 9, the primary text colour. Ids below the first or past the last
    // give transparent black.
    const auto index = colourId - QVThemeColourIds::first;
    return juce::isPositiveAndBelow (index, numColours) ? colours[(size_t) index] : juce::Colour();
}
