/*
 * Checks the size the editor takes as the player (screen 1), the library screen (2) and the preset
 * editor (3). The fixture's tests open an editor on one processor while a faked display answers
 * for the real one, change the design size, the stored settings or the screen, and compare the
 * result in pixels. The screen number and the screens' sizes are kept in the processor, so they
 * outlive an editor and shape the next one. After a change of design size the tests call
 * updateForCurrentPreset(), which fits the open window to it.
 */
#include "ui/performance/QVAudioProcessorEditor.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "ui/performance/QVEditorDisplay.h"
#include "ui/performance/QVEditorTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // One display of a chosen size at scale 1, without a window frame.
    struct FakeDisplay : QVEditorDisplay
    {
        // Both area queries ignore their argument and answer with userArea, so a test chooses its
        // display by assigning that field before it opens an editor.
        std::optional<juce::Rectangle<int>> getUserArea (const juce::Component&) const override  { return userArea; }
        std::optional<juce::Rectangle<int>> getUserAreaFor (juce::Rectangle<int>) const override  { return userArea; }
        float getScaleFactor (const juce::Component&) const override                              { return 1.0f; }
        juce::BorderSize<int> getFrame (const juce::Component&) const override                     { return {}; }

        std::optional<juce::Rectangle<int>> userArea = juce::Rectangle<int> (1920, 1080);
    };

    struct EditorSizing : ::testing::Test
    {
        qvtest::OpenEditor open()  { return qvtest::openEditor (processor); }

        void setDesignSize (int width, int height)
        {
            // A juce::ValueTree is a handle to shared data, so writing through this copy changes
            // the instrument's own tree. The null undo manager keeps the change out of the undo
            // history.
            auto ui = processor.getInstrument().uiTree;
            ui.setProperty (QVIdentifiers::width, width, nullptr);
            ui.setProperty (QVIdentifiers::height, height, nullptr);
        }

        void TearDown() override
        {
            // These are the keys the tests store. Without the removal a scale or size left by one
            // test could decide the opening size in another.
            for (auto key : { "defaultWindowScale", "sampleEditorWidth", "sampleEditorHeight" })
                processor.getUserSettings()->removeValue (key);
        }

        // The order of these members matters: they are destroyed in reverse, so the processor goes
        // while the override and the display it relies on still exist. Editors are locals of the
        // tests and close earlier still, as their deleter calls the processor.
        FakeDisplay display;
        QVEditorDisplay::ScopedOverride displayInUse { display };
        QVAudioProcessor processor;
    };

    // The position is left at 0, 0, so that comparisons see the size alone, wherever the editor
    // lies in its parent.
    juce::Rectangle<int> sizeOf (const juce::Component& c)  { return { c.getWidth(), c.getHeight() }; }
}

TEST (QVEditorDisplayArea, LeavesRoomForTheDesktopAndDividesByTheScale)
{
    struct Case { std::optional<juce::Rectangle<int>> userArea; float scale; juce::Rectangle<int> expected; };

    // The area loses 40 pixels of width and 120 of height before it is divided by the scale: 2560
    // x 1440 at 2 gives 2520 / 2 = 1260 by 1320 / 2 = 660. A display smaller than these margins,
    // such as 30 x 100, yields 1 x 1 rather than a negative size. Without a known display the
    // result is 1920 x 1080, with nothing taken off.
    const Case cases[] = {
        { juce::Rectangle<int> (1366, 768), 1.0f, { 1326, 648 } },
        { juce::Rectangle<int> (1920, 1080), 1.0f, { 1880, 960 } },
        { juce::Rectangle<int> (2560, 1440), 2.0f, { 1260, 660 } },
        { juce::Rectangle<int> (1366, 768), 0.5f, { 1326, 648 } },     // below 1 counts as 1
        { juce::Rectangle<int> (30, 100), 1.0f, { 1, 1 } },
        { std::nullopt, 1.0f, { 1920, 1080 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVEditorDisplay::availableArea (c.userArea, c.scale), c.expected) << c.expected.toString();
}

TEST_F (EditorSizing, ThePlayerOpensAtItsDefaultSizeAndScalesFromTheBaseSize)
{
    auto editor = open();
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (812, 375));
    EXPECT_EQ (editor->getBaseSize(), juce::Point<int> (812, 375));
    EXPECT_EQ (processor.currentScreen, 1);

    // 187.5 rounds to the even neighbour.
    editor->setWindowScale (0.5f);
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (406, 188));

    // The window keeps the preset's ratio while it is resized.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 812.0 / 375.0);
}

TEST_F (EditorSizing, TheStoredWindowScaleIsLimitedAndShrunkIntoTheDisplay)
{
    struct Case { const char* stored; juce::Rectangle<int> expected; };

    // "10" is taken as 4: 3248 x 1500 does not fit 1880 x 960 and shrinks keeping the ratio.
    // "0.3" is taken as 0.5, but the player then comes back to the preset's own size, below
    // which it never opens.
    const Case cases[] = { { "0.3", { 812, 375 } }, { "10", { 1880, 868 } }, { "1.5", { 1218, 562 } } };

    for (const auto& c : cases)
    {
        processor.getUserSettings()->setValue ("defaultWindowScale", c.stored);
        // The processor outlives the editor of each round. Clearing the flag and putting back the
        // player's size makes the next editor start from the stored scale, not from the 1880 x 868
        // that the round before may have left.
        processor.editorGeometryRestored = false;
        processor.playerScreenWidth = 812;
        processor.playerScreenHeight = 375;
        // The editor is a temporary that closes at the end of the comparison, so the next round
        // opens a new one. For "1.5" the height is 375 * 1.5 = 562.5, which rounds to the even
        // 562.
        EXPECT_EQ (sizeOf (*open()), c.expected) << c.stored;
    }
}

TEST_F (EditorSizing, ALargePresetShrinksIntoASmallDisplayKeepingItsRatio)
{
    display.userArea = juce::Rectangle<int> (1366, 768);
    auto editor = open();
    EXPECT_EQ (QVAudioProcessorEditor::getAvailableEditorArea (*editor), juce::Rectangle<int> (1326, 648));

    setDesignSize (1600, 800);
    editor->updateForCurrentPreset();
    // The tighter side decides: 1326 / 1600 is about 0.83 but 648 / 800 is 0.81, so both sides are
    // scaled by 0.81 to 1296 x 648. The base size stays at the unshrunk 1600 x 800.
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (1296, 648));
    EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), 2.0);
    EXPECT_EQ (editor->getBaseSize(), juce::Point<int> (1600, 800));
}

TEST_F (EditorSizing, APresetLoadedAfterTheUserEnlargedTheWindowKeepsTheWidth)
{
    auto editor = open();
    // 1200 wide at the ratio 812 : 375 is about 554 high, so this is a size a user could reach by
    // dragging.
    editor->setSize (1200, 554);

    setDesignSize (1000, 500);
    editor->updateForCurrentPreset();
    // The width stays at 1200 and the height follows the new 2 : 1 ratio, 1200 / 2 = 600.
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (1200, 600));
}

TEST_F (EditorSizing, ASizeOfZeroOrLessCountsAsAbsent)
{
    auto editor = open();

    for (const auto& [width, height] : { std::pair (0, 500), std::pair (1000, -4), std::pair (0, 0) })
    {
        setDesignSize (width, height);
        editor->updateForCurrentPreset();

        // Each side falls back on its own: 0 x 500 becomes 812 x 500, 1000 x -4 becomes 1000 x
        // 375, and 0 x 0 becomes the default 812 x 375.
        const auto expected = juce::Point<int> (width > 0 ? width : 812, height > 0 ? height : 375);
        EXPECT_EQ (editor->getBaseSize(), expected) << width << " x " << height;
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        // The cast comes before the division, as two ints would give 812 / 500 = 1 instead of
        // 1.624.
        EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), (double) expected.x / expected.y);
    }
}

TEST_F (EditorSizing, TheLibraryScreenResizesFreelyAndTheWayBackRestoresThePlayer)
{
    auto editor = open();
    // The library browser is built when its screen is first shown, so until then callers get null.
    EXPECT_EQ (editor->getLibraryBrowser(), nullptr);

    editor->setCurrentScreen (2, false);
    auto* browser = editor->getLibraryBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->getParentComponent(), editor.get());
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (812, 627));
    EXPECT_EQ (browser->getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (editor->keepsAspectRatio());
    // To JUCE's constrainer a ratio of 0 means that width and height may change independently.
    EXPECT_EQ (editor->getConstrainer()->getFixedAspectRatio(), 0.0);

    // Resized freely; the library screen remembers its own size.
    editor->setSize (1000, 700);
    EXPECT_EQ (processor.browserScreenWidth, 1000);
    EXPECT_EQ (processor.browserScreenHeight, 700);

    editor->showMainViewScreen();
    EXPECT_EQ (processor.currentScreen, 1);
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (812, 375));
    // Leaving the screen detaches the browser from the editor but does not delete it, so the
    // pointer taken above stays valid.
    EXPECT_EQ (browser->getParentComponent(), nullptr);
    EXPECT_EQ (editor->getLibraryBrowser(), browser);   // kept, not built again
    EXPECT_TRUE (editor->keepsAspectRatio());

    editor->setCurrentScreen (2, false);
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (1000, 700));
    EXPECT_EQ (editor->getLibraryBrowser(), browser);
}

TEST_F (EditorSizing, ThePresetEditorOpensAtItsStoredSizeAtLeast800By600)
{
    struct Case { int storedWidth, storedHeight; juce::Rectangle<int> expected; };
    // The first round stores nothing and gets the default 1024 x 768. The last shows the lower
    // limit, 640 x 480 being raised to 800 x 600.
    const Case cases[] = { { 0, 0, { 1024, 768 } }, { 1300, 900, { 1300, 900 } }, { 640, 480, { 800, 600 } } };

    for (const auto& c : cases)
    {
        if (c.storedWidth > 0)
        {
            processor.getUserSettings()->setValue ("sampleEditorWidth", c.storedWidth);
            processor.getUserSettings()->setValue ("sampleEditorHeight", c.storedHeight);
        }

        auto editor = open();
        editor->setCurrentScreen (3, false);
        EXPECT_EQ (sizeOf (*editor), c.expected) << c.storedWidth;
        EXPECT_EQ (editor->getPresetEditor().getParentComponent(), editor.get());
        EXPECT_EQ (editor->getConstrainer()->getFixedAspectRatio(), 0.0);

        // Leaving it goes back to the player at the player's size.
        editor->setCurrentScreen (1, false);
        EXPECT_EQ (processor.currentScreen, 1);
        EXPECT_EQ (editor->getPresetEditor().getParentComponent(), nullptr);
        EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (812, 375));
    }
}

TEST_F (EditorSizing, ANewEditorOpensOnTheScreenTheLastOneLeft)
{
    {
        // The inner scope closes the first editor before the second opens. createEditorIfNeeded()
        // returns an editor that is still active, so without the scope both smart pointers would
        // own the same one.
        auto editor = open();
        editor->setCurrentScreen (2, false);
    }

    auto editor = open();
    EXPECT_EQ (processor.currentScreen, 2);
    ASSERT_NE (editor->getLibraryBrowser(), nullptr);
    EXPECT_TRUE (editor->getLibraryBrowser()->isVisible());
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (812, 627));
}

TEST_F (EditorSizing, ThePresetEditorFitsASmallDisplayAndItsWindowMovesOntoIt)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test shards run under Xvfb)";

    // A laptop's display; the stand-alone program's window low on it, as the player left it.
    display.userArea = juce::Rectangle<int> (0, 0, 1366, 768);

    // The type applies to processors constructed after this call, so it is set just before the
    // stand-alone one and put back right after, or later processors would count as stand-alone
    // too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    QVAudioProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (standalone.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    auto editor = qvtest::openEditor (standalone);
    juce::ResizableWindow window ("Quorvantelisk", false);
    // The window does not own the editor but follows its size, as the second argument asks. At y =
    // 400 even the 375 pixels of the player reach 775, past the display's 768.
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (300, 400);
    window.addToDesktop (0);
    window.setVisible (true);

    editor->setCurrentScreen (3, false);
    // The move onto the display may come by a later message, so the loop is pumped until the
    // bottom edge fits. A timeout is not checked here, since the comparison below then fails and
    // prints the bounds.
    qvtest::pumpUntil ([&window] { return window.getScreenBounds().getBottom() <= 768; }, 3000);

    // 1024 x 768 does not fit below the desktop's bars: as much as fits, and all of it shown.
    EXPECT_EQ (sizeOf (*editor), juce::Rectangle<int> (1024, 648));
    // At a height of 648 the window must have moved up to y = 120 or less, while its width still
    // fits from x = 300, ending at 1324 of 1366.
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1366, 768).contains (window.getScreenBounds())) << window.getScreenBounds().toString();

    // The editor is detached while both it and the window exist, as the window holds a plain
    // pointer to it.
    window.clearContentComponent();
    window.removeFromDesktop();

    for (auto key : { "sampleEditorWidth", "sampleEditorHeight" })
        standalone.getUserSettings()->removeValue (key);
}
