#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

// The program's own colour ids: theme colour i is published on a look-and-feel as id
// 0x3001000 + i, so any component reads it with findColour.
namespace QVThemeColourIds
{
    enum Id : int
    {
        windowBackground = 0x3001000,
        panelBackground,
        spareBackground,
        fieldBackground,
        controlBackground,
        controlBackgroundHover,
        separator,
        border,
        outline,
        textPrimary,
        textSecondary,
        textMuted,
        textDisabled,
        accent,
        textOnAccent,
        selectionBackground,
        selectionText,
        segmentBackground,
        segmentSelected,
        sampleZone,
        sampleZoneText,
        sampleZoneTextSelected,
        oscillatorZone,
        oscillatorZoneText,
        oscillatorZoneTextSelected,
        zoneSelectionOutline,
        mapperKeyLine,
        mapperOctaveLine,
        keyboardWhiteKey,
        keyboardBlackKey,
        keyboardHighlight,
        waveform,
        waveformInactive,
        marker,
        spareMarkerDark,
        valueBar,
        mapperHighlight,
        headerBackground,
        headerBorder,
        outlineButtonOutline,
        outlineButtonText,
        headerTitleText,
        headerSubtitleText,
        primaryButtonBackground,
        primaryButtonText,
        modalBackground,
        modalOutline,
        modalText,
        modalOutlineButtonOutline,
        modalOutlineButtonText,
        modalPrimaryButtonBackground,
        modalPrimaryButtonText,
        modalDim,
        modalShadow
    };

    constexpr int first = windowBackground;
    constexpr int count = modalShadow - windowBackground + 1;
}

// A colour set of the preset editor: 54 ARGB colours in colour-id order and whether the set
// is a dark one. A plain value; a look-and-feel keeps its own copy.
struct QVEditorTheme
{
    static constexpr int numColours = QVThemeColourIds::count;

    std::array<juce::Colour, numColours> colours {};   // all transparent black
    bool isDark = true;

    static QVEditorTheme dark();
    static QVEditorTheme light();

    // The theme of editor-styled dialogs: a dark theme with lighter controls, so that they
    // stand out on the dialog's own fill; a light theme unchanged.
    static QVEditorTheme modalVariant (const QVEditorTheme& theme);

    // Where the desktop's dark mode comes from. The default asks juce::Desktop; tests and
    // desktops that report nothing replace it.
    using DarkModeQuery = std::function<bool()>;
    static bool desktopIsInDarkMode();

    // The theme named by the setting "presetEditorTheme": "light", "system" (dark when the
    // desktop is in dark mode, else light), or dark for "dark", an absent value or anything else.
    static QVEditorTheme fromSetting (const juce::String& settingValue, const DarkModeQuery& isDarkModeActive = desktopIsInDarkMode);

    juce::Colour operator[] (int colourId) const noexcept;

    friend bool operator== (const QVEditorTheme&, const QVEditorTheme&) = default;
};
