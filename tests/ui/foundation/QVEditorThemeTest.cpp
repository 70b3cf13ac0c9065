/*
 * Checks the theme colour sets, the choice of a theme from a setting, and how a switch reaches the
 * looks and the components that use them. Colours are read back through the look and feel by id,
 * as a component would read them. Two probes, one for the editor and one dialog, count the change
 * notices they receive. The desktop's dark mode is passed in as a function where the outcome
 * depends on it, so most results do not vary with the machine.
 */
#include "ui/foundation/QVEditorTheme.h"

#include "QVTestEnvironment.h"
#include "ui/foundation/QVEditorLooks.h"
#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVModalManager.h"

#include <gtest/gtest.h>

namespace
{
    // Asks the look itself, with no component in between that could override the colour.
    juce::uint32 argb (const juce::LookAndFeel& look, int id)
    {
        return look.findColour (id).getARGB();
    }

    // Counts the look-and-feel changes it is sent.
    struct Probe : juce::Component
    {
        int changes = 0;
        void lookAndFeelChanged() override { ++changes; }
    };

    // A dialog that uses the editor look and counts the changes it is sent.
    struct ProbeDialog : QVModal
    {
        int changes = 0;
        bool usesEditorLookAndFeel() const override { return true; }
        // Counts the notice and passes it on, so the dialog still handles the change as a QVModal
        // does.
        void lookAndFeelChanged() override { ++changes; QVModal::lookAndFeelChanged(); }
    };
}

TEST (QVEditorThemeTest, TheThreeSetsPublishTheirColoursAsProgramIds)
{
    QVLookAndFeel look;

    // The player look: the dark set with the player's dialog colours over indices 45 to 53.
    struct Expected { int id; juce::uint32 value; };

    // The rows mix the program's ids with JUCE's own for buttons, menus, tooltips and sliders,
    // because one look has to answer for both.
    for (const auto& e : { Expected { QVThemeColourIds::windowBackground, 0xff18191c },
                           Expected { QVThemeColourIds::accent, 0xff5ba8ff },
                           Expected { QVThemeColourIds::headerBackground, 0xff121316 },
                           Expected { QVThemeColourIds::primaryButtonText, 0xff000000 },
                           Expected { QVThemeColourIds::modalBackground, 0xf2555555 },
                           Expected { QVThemeColourIds::modalOutline, 0x00000000 },
                           Expected { QVThemeColourIds::modalText, 0xffffffff },
                           Expected { QVThemeColourIds::modalOutlineButtonOutline, 0x99ffffff },
                           Expected { QVThemeColourIds::modalPrimaryButtonBackground, 0xffffffff },
                           Expected { QVThemeColourIds::modalPrimaryButtonText, 0xff000000 },
                           Expected { QVThemeColourIds::modalDim, 0x80000000 },
                           Expected { QVThemeColourIds::modalShadow, 0x00000000 },
                           Expected { juce::TextButton::buttonColourId, 0x8c000000 },
                           Expected { juce::PopupMenu::backgroundColourId, 0x8c000000 },
                           Expected { juce::PopupMenu::highlightedBackgroundColourId, 0x8c484848 },
                           Expected { juce::TooltipWindow::backgroundColourId, 0xffe3e3e3 },
                           Expected { juce::Slider::thumbColourId, 0x00000000 } })
        EXPECT_EQ (argb (look, e.id), e.value) << std::hex << e.id;

    // The same look is given one set after another, so each set must overwrite what the one before
    // it left. The modal outline, for example, goes from fully transparent to faint white and then
    // to opaque grey.
    look.setThemeColours (QVEditorTheme::dark());
    // The ids are written as numbers here, so a shift in the numbering of the constants shows up
    // as a failure.
    EXPECT_EQ (argb (look, 0x300100d), 0xff5ba8ffu);
    EXPECT_EQ (argb (look, 0x3001034), 0xad000000u);
    EXPECT_EQ (argb (look, QVThemeColourIds::modalOutline), 0x29ffffffu);
    EXPECT_EQ (argb (look, QVThemeColourIds::modalShadow), 0x99000000u);
    EXPECT_EQ (argb (look, QVThemeColourIds::modalText), 0xffecedefu);   // same as textPrimary

    look.setThemeColours (QVEditorTheme::light());
    EXPECT_EQ (argb (look, 0x300100d), 0xff2f86a6u);
    EXPECT_EQ (argb (look, QVThemeColourIds::headerTitleText), 0xe61a1a1au);
    EXPECT_EQ (argb (look, QVThemeColourIds::modalOutline), 0xffd3d3d3u);  // same as separator
    EXPECT_EQ (argb (look, QVThemeColourIds::modalDim), 0x80000000u);
    EXPECT_EQ (argb (look, QVThemeColourIds::modalShadow), 0x40000000u);

    EXPECT_TRUE (QVEditorTheme::dark().isDark);
    EXPECT_FALSE (QVEditorTheme::light().isDark);
    EXPECT_EQ (QVEditorTheme::dark()[QVThemeColourIds::modalShadow], juce::Colour (0x99000000));
}

TEST (QVEditorThemeTest, TheDialogVariantChangesFiveColoursOfADarkSetAndNothingOfALightOne)
{
    // A light set comes back unchanged, so callers can ask for the variant without first checking
    // which kind they hold.
    EXPECT_EQ (QVEditorTheme::modalVariant (QVEditorTheme::light()), QVEditorTheme::light());

    const auto dark = QVEditorTheme::dark();
    const auto variant = QVEditorTheme::modalVariant (dark);
    std::vector<int> changed;

    // Collects the indices that differ, in ascending order. The comparison below therefore fails
    // for a colour changed by accident as well as for one left unchanged.
    for (int i = 0; i < QVEditorTheme::numColours; ++i)
        if (variant.colours[(size_t) i] != dark.colours[(size_t) i])
            changed.push_back (i);

    EXPECT_EQ (changed, (std::vector<int> { 4, 5, 8, 17, 18 }));
    EXPECT_EQ (variant.colours[4].getARGB(), 0xff383b41u);
    EXPECT_EQ (variant.colours[18].getARGB(), 0xff4a4d54u);
    EXPECT_TRUE (variant.isDark);
}

TEST (QVEditorThemeTest, TheSettingNamesTheTheme)
{
    const auto darkDesktop = [] { return true; };
    const auto lightDesktop = [] { return false; };

    struct Case { const char* value; bool desktopDark; bool expectDark; };

    // Only the exact word "system" asks the desktop; an empty, unknown or differently capitalised
    // value gives the dark theme. In the other rows the desktop is the opposite of the expected
    // result, so a setting that consulted it wrongly would fail.
    for (const auto& c : { Case { "light", true, false }, Case { "dark", false, true }, Case { "", false, true },
                           Case { "purple", false, true }, Case { "Light", false, true },
                           Case { "system", true, true }, Case { "system", false, false } })
    {
        // Both branches are converted to the query type because two lambdas have different types
        // and could not otherwise share one conditional expression.
        const auto theme = QVEditorTheme::fromSetting (c.value, c.desktopDark ? QVEditorTheme::DarkModeQuery (darkDesktop)
                                                                              : QVEditorTheme::DarkModeQuery (lightDesktop));
        EXPECT_EQ (theme, c.expectDark ? QVEditorTheme::dark() : QVEditorTheme::light()) << c.value << " " << c.desktopDark;
    }

    // A bare virtual display reports no dark mode.
    EXPECT_FALSE (QVEditorTheme::fromSetting ("system").isDark);
}

TEST (QVEditorThemeTest, SwitchingThemesChangesBothLooksAndTellsTheEditorAndItsDialogsOnlyWhenDarknessChanges)
{
    QVEditorLooks looks;
    Probe editor;
    QVModalManager manager;
    manager.setBounds (0, 0, 400, 300);
    auto dialog = std::make_shared<ProbeDialog>();
    manager.showModal (dialog, 100, 100);
    manager.setEditorLookAndFeel (&looks.getDialogLook());
    // Showing the dialog and handing over the look may already have sent notices, so counting
    // starts from zero here.
    editor.changes = dialog->changes = 0;

    EXPECT_EQ (looks.getMainLook().getTheme(), QVEditorTheme::dark());
    // The two looks differ under the dark theme: the dialogs get the variant of the set that the
    // editor uses.
    EXPECT_EQ (looks.getDialogLook().getTheme(), QVEditorTheme::modalVariant (QVEditorTheme::dark()));

    // Dark over dark: nothing is sent.
    EXPECT_FALSE (looks.applyThemeSetting ("dark", &editor, &manager));
    // A different setting that leads to the same darkness is no change either, so the call returns
    // false and sends nothing.
    EXPECT_FALSE (looks.applyThemeSetting ("system", &editor, &manager, [] { return true; }));
    EXPECT_EQ (editor.changes, 0);
    EXPECT_EQ (dialog->changes, 0);

    EXPECT_TRUE (looks.applyThemeSetting ("light", &editor, &manager));
    EXPECT_EQ (editor.changes, 1);
    EXPECT_EQ (dialog->changes, 1);
    EXPECT_EQ (looks.getMainLook().getTheme(), QVEditorTheme::light());
    // Under the light theme both looks hold the same set, since the variant of a light set is that
    // set.
    EXPECT_EQ (looks.getDialogLook().getTheme(), QVEditorTheme::light());
    EXPECT_EQ (dialog->findColour (QVThemeColourIds::modalBackground).getARGB(), 0xffffffffu);

    EXPECT_FALSE (looks.applyThemeSetting ("system", &editor, &manager, [] { return false; }));
    EXPECT_EQ (editor.changes, 1);

    // From the user settings: no value means dark.
    juce::PropertySet settings;
    // True because the looks stood at light before and the empty settings lead to dark. The editor
    // and the manager may both be null, in which case only the looks change.
    EXPECT_TRUE (looks.applyThemeFromSettings (&settings, nullptr, nullptr));
    // The value of the dialog variant at this index, which shows that the way through the settings
    // derives the variant too.
    EXPECT_EQ (looks.getDialogLook().getTheme().colours[4].getARGB(), 0xff383b41u);
    settings.setValue ("presetEditorTheme", "light");
    EXPECT_TRUE (looks.applyThemeFromSettings (&settings, nullptr, nullptr));
    EXPECT_FALSE (looks.getMainLook().getTheme().isDark);

    manager.setEditorLookAndFeel (nullptr);
}
