/*
 * Tests the player screen through an open editor: the layout at and below its design width, the
 * volume field, the tinting and scrolling of the keyboard, the background picture and the scaling
 * of the interface. The fixture writes small sine presets and loads them, after which the tests
 * read bounds and values or compare pixels of a snapshot. Changes are often made straight in the
 * settings or interface tree, to check that the screen follows them by itself. One test needs no
 * editor and calls the fading function on a bare image.
 */
#include "ui/performance/QVMainViewScreen.h"

#include "QVMessagePump.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/QVEditorTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    using Rect = juce::Rectangle<int>;

    // A preset of one sine zone over loNote..hiNote, with the `ui` content given.
    juce::String sinePreset (const juce::File& sine, int loNote, int hiNote, const juce::String& ui)
    {
        // Root note 69 is A4, the 440 Hz of the sine file, so the zone plays at its natural pitch
        // there.
        return "<Quorvantelisk><groups><group><sample path=\"" + sine.getFullPathName() + "\" loNote=\"" + juce::String (loNote)
             + "\" hiNote=\"" + juce::String (hiNote) + "\" rootNote=\"69\"/></group></groups>" + ui + "</Quorvantelisk>";
    }

    // Keeps one editor open for the whole test. It is created after the base class has set up the
    // processor and released before that is taken down.
    struct PlayerFixture : qvtest::PresetLoadingFixture
    {
        void SetUp() override
        {
            PresetLoadingFixture::SetUp();
            sine = qvtest::writeSineWav (folder / "Samples/sine.wav", 440.0, 0.2);
            editor = qvtest::openEditor (*processor);
        }

        void TearDown() override
        {
            editor.reset();
            PresetLoadingFixture::TearDown();
        }

        // Loads a preset whose zone spans the two notes. It waits for the load, delivers what was
        // posted and lets the loop run briefly, so that keyboard and view are up to date when it
        // returns. Each call writes a new file.
        void load (int loNote, int hiNote, const juce::String& ui)
        {
            open (writePreset ("player-" + juce::String (++presets) + ".qvpreset", sinePreset (sine, loNote, hiNote, ui)));
            ASSERT_TRUE (waitForLoad());
            qvtest::dispatchPosted();
            qvtest::pumpFor (20);
        }

        QVMainViewScreen& screen()  { return editor->getMainViewScreen(); }

        juce::File sine;
        qvtest::OpenEditor editor;
        int presets = 0;
    };

    // Samples one pixel in the middle of a key, at a height where no other part of the keyboard
    // covers the colour looked for.
    juce::Colour keyPixel (const juce::Image& image, QVMidiKeyboardComponent& keyboard, int note, bool black)
    {
        const auto key = keyboard.getRectangleForKey (note).toNearestInt();
        // Black keys: below their highlight strip; white keys: below the black keys.
        const auto y = black ? key.getBottom() - 2 : key.getBottom() - 20;
        return juce::Colour (qvtest::argbAt (image, key.getCentreX(), y));
    }
}

TEST_F (PlayerFixture, HeaderAndBottomRowTakeTheirPlacesAndNarrowWindowsDropTuneAndWheels)
{
    auto& player = screen();
    editor->setSize (812, 375);
    ASSERT_EQ (player.getBounds(), Rect (0, 0, 812, 375));

    // The header boxes are one pixel apart and fill the width: the logo ends at 46 and the next
    // box starts at 47, and so on until 712 + 100 = 812.
    EXPECT_EQ (player.getLogoBox().getBounds(), Rect (0, 0, 46, 50));
    EXPECT_EQ (player.getBrowseButton().getBounds(), Rect (47, 0, 160, 50));
    EXPECT_EQ (player.getFileNameBox().getBounds(), Rect (208, 0, 325, 50));
    EXPECT_EQ (player.getVolumeInput().getBounds(), Rect (534, 0, 80, 50));
    EXPECT_EQ (player.getVolumeMeter().getBounds(), Rect (615, 0, 15, 50));
    EXPECT_EQ (player.getTuneInput().getBounds(), Rect (631, 0, 80, 50));
    EXPECT_EQ (player.getFileButton().getBounds(), Rect (712, 0, 100, 50));
    // The bottom row keeps a margin of 10: 265 + 100 = 365 of 375 below, and 60 + 742 = 802 of 812
    // on the right.
    EXPECT_EQ (player.getPitchBendWheel().getBounds(), Rect (10, 265, 20, 100));
    EXPECT_EQ (player.getModWheel().getBounds(), Rect (35, 265, 20, 100));
    EXPECT_EQ (player.getKeyboard().getBounds(), Rect (60, 265, 742, 100));
    EXPECT_TRUE (player.getTuneInput().isVisible());
    qvtest::snapshot (*editor, "player-812");

    player.getKeyboard().setKeyWidth (28.0f);
    // The wheels take the width of a key, but only when the screen is laid out, so the test asks
    // for that after changing the key width.
    player.resized();
    EXPECT_EQ (player.getPitchBendWheel().getWidth(), 28);
    EXPECT_EQ (player.getModWheel().getWidth(), 28);
    player.getKeyboard().setKeyWidth (16.0f);

    // One pixel below the limit. The file name box takes over the tune field's 80 pixels and its
    // gap, less the pixel the window lost: 325 + 81 - 1 = 405.
    editor->setSize (811, 375);
    EXPECT_FALSE (player.getTuneInput().isVisible());
    EXPECT_FALSE (player.getPitchBendWheel().isVisible());
    EXPECT_FALSE (player.getModWheel().isVisible());
    EXPECT_EQ (player.getFileNameBox().getWidth(), 405);
    EXPECT_EQ (player.getKeyboard().getBounds(), Rect (10, 265, 791, 100));

    editor->setSize (812, 375);
    EXPECT_TRUE (player.getTuneInput().isVisible());
}

TEST_F (PlayerFixture, VolumeFieldStoresAGainAndShowsTheStoredOne)
{
    auto& volume = screen().getVolumeInput();
    auto& settings = processor->getUserSettingsTree();

    // The gain is 10 to the power of dB / 20, so -6 gives 0.501187. The bottom of the range, -100,
    // counts as silence and gives 0.
    struct Case { double decibels, gain; };

    for (const auto c : { Case { 24.0, 15.848933 }, Case { 0.0, 1.0 }, Case { -100.0, 0.0 }, Case { -6.0, 0.501187 } })
    {
        // Sent synchronously, so the property has its new value by the next line.
        volume.getSlider().setValue (c.decibels, juce::sendNotificationSync);
        EXPECT_NEAR ((double) settings.getProperty (QVIdentifiers::_userVolume), c.gain, 1.0e-5) << c.decibels;
    }

    // A volume written elsewhere shows at once, without being written back.
    settings.setProperty (QVIdentifiers::_userVolume, 0.5, nullptr);
    // 20 * log10 (0.5) = -6.0206. The loop left the slider at -6, and the tolerance is narrow
    // enough to tell the two apart.
    EXPECT_NEAR (volume.getSlider().getValue(), -6.0206, 1.0e-3);

    settings.setProperty (QVIdentifiers::_userVolume, 0.0, nullptr);
    screen().rebuildPerformanceView();
    // A gain of 0 has no finite decibel value, so the field shows its lowest one.
    EXPECT_EQ (volume.getSlider().getValue(), -100.0);
}

TEST_F (PlayerFixture, KeysShowThePresetsColourRangesOrElseWhichKeysSound)
{
    editor->setSize (812, 375);
    auto& keyboard = screen().getKeyboard();
    const auto white = keyboard.findColour (juce::MidiKeyboardComponent::whiteNoteColourId);

    // The tints are the plain colour for white keys and the darkened one for black keys.
    struct Case { const char* name; const char* ui; std::vector<int> tinted; juce::Colour tint; juce::Colour blackTint; };
    const Case cases[] {
        { "keys-range", "<ui><keyboard><color loNote=\"C3\" hiNote=\"E3\" color=\"#FF0000\"/></keyboard></ui>",
          { 60, 62, 64 }, juce::Colour (0xffff0000), juce::Colour (0xff550000) },
        { "keys-sounding", "<ui/>", { 60, 62, 64 }, juce::Colour (0xffadd8e6), juce::Colour (0xff39484c) },
    };

    for (const auto& c : cases)
    {
        // The zone is the same in both cases. The first takes its colour from the preset's range,
        // where C3 to E3 means notes 60 to 64, the second from the keys that sound.
        load (60, 64, c.ui);
        // Has to follow the load, which may scroll the keyboard itself. From 48 on, the notes 59
        // to 66 are in view.
        keyboard.setLowestVisibleKey (48);
        const auto image = qvtest::snapshot (keyboard, c.name);

        for (const auto note : c.tinted)
            EXPECT_TRUE (qvtest::nearlyEqual (keyPixel (image, keyboard, note, false), white.overlaidWith (c.tint.withAlpha (0.75f)), 2))
                << c.name << " " << note;

        // The neighbours just outside the range get the same overlay in white.
        for (const auto note : { 59, 65 })
            EXPECT_TRUE (qvtest::nearlyEqual (keyPixel (image, keyboard, note, false), white.overlaidWith (juce::Colours::white.withAlpha (0.75f)), 2))
                << c.name << " " << note;

        // Black keys show a third of the tint, rounded down: 0xff / 3 = 0x55 for the red, and
        // 0xad, 0xd8, 0xe6 become 0x39, 0x48, 0x4c for the blue. Untinted keys are a third of
        // white, 0x555555.
        for (const auto note : { 61, 63 })
            EXPECT_EQ (keyPixel (image, keyboard, note, true), c.blackTint) << c.name << " " << note;

        EXPECT_EQ (keyPixel (image, keyboard, 66, true), juce::Colour (0xff555555)) << c.name;
    }

    // Colouring the keys of a preset without a `keyboard` element adds none to it.
    EXPECT_FALSE (processor->getInstrument().uiTree.getChildWithName (QVIdentifiers::keyboard).isValid());
    // Tinting is display only: the preset does not count as changed, and there is nothing to undo.
    EXPECT_FALSE (processor->getInstrument().hasUnsavedChanges);
    EXPECT_FALSE (processor->getUndoManager().canUndo());
}

TEST_F (PlayerFixture, KeyboardCentresOnTheCentreNoteOrTheSoundingRange)
{
    editor->setSize (812, 375);
    auto& keyboard = screen().getKeyboard();
    keyboard.setKeyWidth (34.0f);   // the wheels take 34 too: 714 / 34, 21 whole white keys
    const auto lowest = [&keyboard] { return keyboard.getLowestVisibleKey(); };

    struct Case { const char* ui; int lo, hi, expected; };

    // 21 white keys are three octaves, 36 semitones. Centre note 60 gives 60 - 18 = 42. The range
    // 50 to 62 is one octave, so the two octaves left over are split: 50 - 12 = 38. The range 20
    // to 100 does not fit and starts at its lowest note.
    for (const auto c : { Case { "<ui><keyboard centerNote=\"60\"/></ui>", 0, 127, 42 },
                          Case { "<ui/>", 50, 62, 50 - (int) ((3.0f - 1.0f) * 12.0f) / 2 },
                          Case { "<ui/>", 20, 100, 20 } })
    {
        load (c.lo, c.hi, c.ui);
        EXPECT_EQ (lowest(), c.expected) << c.ui << " " << c.lo;
    }

    // A centre note beyond the keys counts as the top key.
    load (0, 127, "<ui><keyboard centerNote=\"127\"/></ui>");
    const auto top = lowest();
    // Moves the keyboard away first, so that the second load has to bring it back to the same
    // place.
    keyboard.setLowestVisibleKey (0);
    load (0, 127, "<ui><keyboard centerNote=\"200\"/></ui>");
    EXPECT_EQ (lowest(), top);
    EXPECT_GT (top, 60);

    // One sounding note leaves the keyboard where it is.
    keyboard.setLowestVisibleKey (33);
    load (70, 70, "<ui/>");
    EXPECT_EQ (lowest(), 33);
}

TEST_F (PlayerFixture, BackgroundIsFoundDecodedOnceBlurredAndPaintedUnderTheInterface)
{
    editor->setSize (812, 375);
    juce::Image picture (juce::Image::RGB, 812, 375, false);
    picture.clear (picture.getBounds(), juce::Colours::darkgreen);
    // Orange on the left and green on the right, with a sharp edge at x = 406 that makes blurring
    // visible.
    picture.clear ({ 0, 0, 406, 375 }, juce::Colours::orange);
    juce::PNGImageFormat png;

    for (const auto* name : { "Images/bg.png", "Other/same.png" })
    {
        (folder / name).getParentDirectory().createDirectory();
        // The stream closes at the end of each round, so both files are complete before the preset
        // is loaded.
        juce::FileOutputStream out (folder / name);
        png.writeImageToStream (picture, out);
    }

    auto& player = screen();
    // The path is written with a backslash and must still find Images/bg.png.
    load (0, 127, "<ui width=\"812\" height=\"375\" bgImage=\"Images\\bg.png\" bgColor=\"FF202020\"><tab/></ui>");
    ASSERT_TRUE (player.getBackgroundImage().isValid());
    EXPECT_EQ (player.getNumBackgroundDecodes(), 1);
    // Six pixels from the edge, the blur has already mixed some green into the orange.
    EXPECT_NE (player.getBlurredBackground().getPixelAt (400, 100), juce::Colour (juce::Colours::orange));

    auto image = qvtest::snapshot (player, "player-background");
    // The sharp copy covers the blurred one exactly where the interface stands.
    for (const auto x : { 100, 300, 400 })
        EXPECT_EQ (juce::Colour (qvtest::argbAt (image, x, 100)), juce::Colour (juce::Colours::orange)) << x;

    for (const auto x : { 410, 500, 700 })
        EXPECT_EQ (juce::Colour (qvtest::argbAt (image, x, 100)), juce::Colour (juce::Colours::darkgreen)) << x;

    // The same bytes under another path are not decoded again; a background that goes and
    // comes back is.
    auto ui = processor->getInstrument().uiTree;
    // The screen reacts to the property at once, so the counter can be read without handling
    // messages in between.
    ui.setProperty (QVIdentifiers::bgImage, "Other/same.png", nullptr);
    EXPECT_EQ (player.getNumBackgroundDecodes(), 1);
    ui.setProperty (QVIdentifiers::bgImage, "", nullptr);
    EXPECT_FALSE (player.getBackgroundImage().isValid());
    ui.setProperty (QVIdentifiers::bgImage, "Images/bg.png", nullptr);
    EXPECT_EQ (player.getNumBackgroundDecodes(), 2);
    EXPECT_TRUE (player.getBlurredBackground().isValid());

    player.hideBackground = true;
    image = qvtest::snapshot (player, "player-background-hidden");
    // Fully transparent: hiding the background leaves out the colour as well as the picture.
    EXPECT_EQ (qvtest::argbAt (image, 100, 100), 0u);
    player.hideBackground = false;

    // Without a picture the colour alone fills the screen.
    ui.setProperty (QVIdentifiers::bgImage, "Images/missing.png", nullptr);
    image = qvtest::snapshot (player, "player-background-colour");
    EXPECT_EQ (qvtest::argbAt (image, 100, 100), 0xff202020u);
}

TEST (QVMainViewScreenFadeTest, TheLastTwoHundredRowsOfAShortImageFadeOut)
{
    // firstFading is the first row that is no longer opaque. If it equals the image height,
    // nothing fades.
    struct Case { int imageHeight, screenHeight, firstFading; };

    // 375 - 200 = 175 is where the fade begins. An image of 100 rows is shorter than the fade and
    // starts inside it, at row 0. An image as high as the screen stays as it is.
    for (const auto c : { Case { 375, 600, 175 }, Case { 100, 600, 0 }, Case { 375, 375, 375 } })
    {
        juce::Image image (juce::Image::ARGB, 4, c.imageHeight, false);
        image.clear (image.getBounds(), juce::Colours::white);
        QVMainViewScreen::fadeBottomRows (image, c.screenHeight);

        auto alpha = [&image] (int row) { return image.getPixelAt (2, row).getAlpha(); };

        // With a fade from row 0 there is no row above it to check.
        if (c.firstFading > 0)
        {
            EXPECT_EQ (alpha (c.firstFading - 1), 255) << c.imageHeight;
        }

        if (c.firstFading < c.imageHeight)
        {
            // The steps round down as whole numbers. For 375 rows, row 175 gives 255 * 256 / 256 =
            // 255 and the last row 255 * 2 / 256 = 1. For 100 rows, row 0 gives 255 * 128 / 256 =
            // 127, so a short image begins half transparent.
            const auto expected = [&] (int row) { return 255 * ((int) (255.0f * (float) (c.imageHeight - row) / 200.0f) + 1) / 256; };
            EXPECT_EQ (alpha (c.firstFading), expected (c.firstFading)) << c.imageHeight;
            EXPECT_EQ (alpha (c.imageHeight - 1), expected (c.imageHeight - 1)) << c.imageHeight;
            EXPECT_LE (alpha (c.imageHeight - 1), 2);
        }
    }
}

TEST_F (PlayerFixture, ThePerformanceViewGrowsWithItsParentAndScrollsWhenSmaller)
{
    load (0, 127, "<ui width=\"812\" height=\"375\"><tab/></ui>");
    auto& player = screen();
    auto& view = player.getPerformanceView();
    ASSERT_EQ (view.getNumTabs(), 1);

    player.setSize (1624, 750);
    EXPECT_EQ (view.getUiScale(), 2.0f);

    player.setSize (800, 600);
    // Smaller than the design width of 812, yet the scale does not drop below 1. The content keeps
    // its 812 pixels and is scrolled instead.
    EXPECT_EQ (view.getUiScale(), 1.0f);
    view.getTab (0)->resized();
    EXPECT_EQ (view.getTab (0)->getContentComponent().getBounds().getWidth(), 812);
    EXPECT_EQ (view.getTab (0)->getContentComponent().getHeight(), 286);

    // Element placement: vertical positions scale about a point 50 pixels above the tab.
    struct Case { const char* xml; float scale; Rect expected; };

    // The first case gives y = (20 + 50) * 2 - 50 = 90, while x is simply doubled. A knob without
    // attributes is 110 x 130 at the origin. The line gets two pixels of room on each side for its
    // thickness, so 10 to 110 becomes 8 to 112.
    for (const auto& c : { Case { "<knob x=\"10\" y=\"20\" width=\"110\" height=\"130\"/>", 2.0f, { 20, 90, 220, 260 } },
                           Case { "<knob/>", 1.0f, { 0, 0, 110, 130 } },
                           Case { "<line x1=\"10\" y1=\"10\" x2=\"110\" y2=\"10\" lineThickness=\"3\"/>", 1.0f, { 8, 8, 104, 4 } } })
        EXPECT_EQ (QVPerformanceViewTab::boundsForElement (juce::ValueTree::fromXml (c.xml), c.scale), c.expected) << c.xml;

    // A `ui` element without children: no tab, and the design size stays.
    load (0, 127, "<ui width=\"1000\" height=\"500\"/>");
    EXPECT_EQ (view.getNumTabs(), 0);
    // Not the 1000 from the preset: without a tab the earlier width stays, and the view still
    // counts as built.
    EXPECT_EQ (view.getUiWidth(), 812);
    EXPECT_TRUE (view.isBuilt());
}
