/*
 * Tests the preferences dialog with its General and Engine pages, from pixels and geometry up to
 * what reaches the settings, the log and the sampler. The General page acts at once: a click or a
 * confirmed folder is stored and used while the dialog is open. The Engine page holds its changes
 * back until the dialog closes, so its tests play a note first, change controls, close, and then
 * render another block to hear whether the note survived. Messages appear on top of the same modal
 * manager and have to be closed before the next step, and some tests restore process-wide state
 * such as the log level or the working directory.
 */
#include "plugin/preferences/QVEnginePreferencesScreen.h"
#include "plugin/preferences/QVGeneralPreferencesScreen.h"
#include "plugin/preferences/QVPerInstrumentUserSettingsModal.h"
#include "plugin/preferences/QVPreferencesModal.h"

#include "QVTestEnvironment.h"
#include "plugin/preferences/QVPreferencesTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "shared/QVDesktop.h"
#include "shared/QVDesktopTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/QVEditorTestHelpers.h"

namespace
{
    struct PreferencesFixture : qvtest::SettingsDialogFixture
    {
        // Opening is left to the tests, since several must set the folder or the engine first for
        // the page to show it.
        QVPreferencesModal& open()
        {
            modal = QVPreferencesModal::show (*processor, dialogs.manager);
            return *modal;
        }

        // The click has to come first: closing is what applies the engine page, and the dialog
        // must still exist then. Letting go of the pointer afterwards allows it to be destroyed.
        void close()
        {
            qvtest::clickAndDispatch (modal->getCloseButton());
            modal.reset();
        }

        void showPage (const juce::String& name)
        {
            qvtest::clickAndDispatch (*modal->getPanel().getPageButton (name));
        }

        // Fails the test when another page is showing, so a bare call serves as a check of the
        // current page.
        QVGeneralPreferencesScreen& general()
        {
            auto* page = dynamic_cast<QVGeneralPreferencesScreen*> (modal->getPanel().getCurrentPage());
            EXPECT_NE (page, nullptr);
            return *page;
        }

        QVEnginePreferencesScreen& engine()
        {
            auto* page = dynamic_cast<QVEnginePreferencesScreen*> (modal->getPanel().getCurrentPage());
            EXPECT_NE (page, nullptr);
            return *page;
        }

        // Typing as the user does: the field tells its listeners from the message loop.
        void type (const juce::String& text)
        {
            // The change message is posted and not sent directly, so without the pump the Set
            // button would still be in its old state.
            general().getFolderField().setText (text, true);
            pump();
        }

        std::shared_ptr<QVPreferencesModal> modal;
    };
}

TEST_F (PreferencesFixture, TheDialogsGeometryColoursAndPageSwitching)
{
    auto& dialog = open();
    ASSERT_EQ (dialogs.manager.getNumModals(), 1);
    EXPECT_EQ (dialog.getBounds().getWidth(), 650);
    EXPECT_EQ (dialog.getBounds().getHeight(), 260);
    EXPECT_TRUE (dialog.closesOnOutsideClick());

    auto& panel = dialog.getPanel();
    ASSERT_EQ (panel.getNumPageButtons(), 2);
    EXPECT_EQ (panel.getPageButton ("General")->getBounds(), juce::Rectangle<int> (0, 0, 70, 70));
    EXPECT_EQ (panel.getPageButton ("Engine")->getBounds(), juce::Rectangle<int> (0, 70, 70, 70));
    EXPECT_EQ (dialog.getCloseButton().getBounds(), juce::Rectangle<int> (622, 10, 18, 18));
    // Starting at 75 and 575 wide, the page reaches the dialog's right edge at 650.
    EXPECT_EQ (panel.getCurrentPage()->getBounds(), juce::Rectangle<int> (75, 0, 575, 260));

    // It opens on General, with its button on.
    EXPECT_EQ (panel.getCurrentPageName(), "General");
    EXPECT_TRUE (panel.getPageButton ("General")->getToggleState());
    EXPECT_FALSE (panel.getPageButton ("Engine")->getToggleState());
    general();

    const auto image = qvtest::snapshot (dialog, "preferences-general");
    // The dividing line must be solid both near the top and near the bottom; one pixel to its left
    // the slightly transparent background shows.
    EXPECT_EQ (qvtest::argbAt (image, 72, 200), 0xff808080u);
    EXPECT_EQ (qvtest::argbAt (image, 72, 5), 0xff808080u);
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (71, 200), juce::Colour (0xff555555).withAlpha (0.97f)));
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (400, 250), juce::Colour (0xff555555).withAlpha (0.97f)));
    EXPECT_EQ (image.getPixelAt (0, 259).getAlpha(), 0) << "rounded corners";
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colours::white, { 622, 10, 18, 18 })) << "the white close cross";
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colours::white, { 0, 0, 70, 70 })) << "the page icon";

    // Engine replaces the general page, which is gone.
    juce::Component::SafePointer<juce::Component> generalPage (panel.getCurrentPage());
    showPage ("Engine");
    EXPECT_EQ (generalPage.getComponent(), nullptr);
    EXPECT_EQ (panel.getCurrentPageName(), "Engine");
    EXPECT_TRUE (panel.getPageButton ("Engine")->getToggleState());
    EXPECT_FALSE (panel.getPageButton ("General")->getToggleState());
    qvtest::snapshot (dialog, "preferences-engine");

    // The shown page's button changes nothing: the same page stays.
    auto* enginePage = &engine();
    showPage ("Engine");
    EXPECT_EQ (panel.getCurrentPage(), enginePage);
    EXPECT_TRUE (panel.getPageButton ("Engine")->getToggleState());

    close();
    EXPECT_EQ (dialogs.manager.getNumModals(), 0);
}

TEST_F (PreferencesFixture, PreferencesOpenOverTheDialogsAlreadyOpen)
{
    dialogs.manager.showMessage ("Something else");
    open();
    ASSERT_EQ (dialogs.manager.getNumModals(), 2);
    EXPECT_EQ (dialogs.manager.getTopModal(), modal.get());
}

TEST_F (PreferencesFixture, SetAppearsWhileTheTypedFolderDiffersFromTheStoredOne)
{
    const qvtest::TempFolder folder;
    // Stored before the dialog opens, so that the field starts out equal to the setting and the
    // Set button is hidden.
    processor->getFileManager().setSampleLibraryDirectory (folder.get().getFullPathName(), {});
    open();
    auto& page = general();
    EXPECT_EQ (page.getFolderField().getText(), folder.get().getFullPathName());
    EXPECT_FALSE (page.getSetButton().isVisible());
    // Measured while the button is hidden. The button takes 40 and a gap takes 10, so the field is
    // 50 narrower while it shows.
    const auto fieldWidth = page.getFolderField().getWidth();

    type (folder.get().getFullPathName() + "x");
    EXPECT_TRUE (page.getSetButton().isVisible());
    EXPECT_EQ (page.getSetButton().getWidth(), 40);
    EXPECT_EQ (page.getFolderField().getWidth(), fieldWidth - 50);

    // Typing the stored name again is no longer a difference, so the button goes and the field
    // gets its width back.
    type (folder.get().getFullPathName());
    EXPECT_FALSE (page.getSetButton().isVisible());
    EXPECT_EQ (page.getFolderField().getWidth(), fieldWidth);
}

TEST_F (PreferencesFixture, ATypedFolderIsStoredOnlyWhenItExists)
{
    const qvtest::TempFolder work;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    (work / "relative/libs").createDirectory();
    // The home token has to lead to a folder that exists, or the first case would be refused.
    home.getChildFile ("Libraries").createDirectory();

    // Changes the working directory for this test alone and puts it back however the test ends. It
    // is declared after the temporary folder and destroyed before it, so the process has left the
    // folder by the time it goes.
    struct WorkingDirectory
    {
        explicit WorkingDirectory (const juce::File& folder)  { folder.setAsCurrentWorkingDirectory(); }
        ~WorkingDirectory()                                   { previous.setAsCurrentWorkingDirectory(); }
        // Member initialisers run before the constructor's body, so this records the directory
        // from before the change.
        const juce::File previous = juce::File::getCurrentWorkingDirectory();
    } workingDirectory (work.get());

    // What is typed, what must be stored as text, and the folder that text must lead to; for the
    // home token these differ.
    struct Case { juce::String typed; juce::String stored; juce::File folder; };
    const Case cases[] = {
        // The home token stays as typed, so the setting follows the user's home.
        { "%USERPROFILE%/Libraries", "%USERPROFILE%/Libraries", home.getChildFile ("Libraries") },
        // A relative name is kept as the folder it named here and now.
        { "relative/libs", (work / "relative/libs").getFullPathName(), work / "relative/libs" },
        { (work / "relative").getFullPathName(), (work / "relative").getFullPathName(), work / "relative" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Starts each case from a folder other than the typed one; otherwise there would be no
        // difference and no Set button to click.
        processor->getFileManager().setSampleLibraryDirectory (work.get().getFullPathName(), {});
        open();
        type (c.typed);
        qvtest::clickAndDispatch (general().getSetButton());

        EXPECT_EQ (savedValue ("sampleLibraryDirectory"), c.stored);
        EXPECT_EQ (processor->getFileManager().getSampleLibraryDirectory(), c.folder);
        EXPECT_EQ (general().getFolderField().getText(), c.stored);
        EXPECT_FALSE (general().getSetButton().isVisible());
        EXPECT_EQ (dialogs.manager.getNumModals(), 1) << "no message";
        close();
    }

    // A folder that is not there: the message, the old value back, nothing stored.
    for (const auto* missing : { "%USERPROFILE%/Nowhere", "relative/nowhere", "/definitely/not/a/folder" })
    {
        SCOPED_TRACE (missing);
        processor->getFileManager().setSampleLibraryDirectory (work.get().getFullPathName(), {});
        open();
        type (missing);
        // Confirms with the Return key where the cases above used the Set button, so both ways of
        // confirming are covered.
        general().textEditorReturnKeyPressed (general().getFolderField());

        EXPECT_EQ (topMessage(), "The directory you entered does not exist. Reverting to previous value.");
        EXPECT_EQ (general().getFolderField().getText(), work.get().getFullPathName());
        EXPECT_FALSE (general().getSetButton().isVisible());
        EXPECT_EQ (savedValue ("sampleLibraryDirectory"), work.get().getFullPathName());
        // Closes the message and the dialog below it together, then lets go of the dialog so that
        // the next pass opens a new one.
        dialogs.manager.closeAllModals();
        modal.reset();
    }
}

TEST_F (PreferencesFixture, UseDefaultStoresTheDefaultFolderEvenBeforeItExists)
{
    open();
    qvtest::clickAndDispatch (general().getUseDefaultButton());
    // The rule that a folder must exist holds for typed names; the default is accepted as it is.
    const auto folder = getDefaultSampleLibraryDirectory();
    EXPECT_EQ (savedValue ("sampleLibraryDirectory"), folder.getFullPathName());
    EXPECT_EQ (processor->getFileManager().getSampleLibraryDirectory(), folder);
    EXPECT_EQ (general().getFolderField().getText(), folder.getFullPathName());
    EXPECT_FALSE (general().getSetButton().isVisible());
}

TEST_F (PreferencesFixture, TheKeyboardToggleReachesTheOpenPlayerAtOnce)
{
    // The player has a modal manager of its own, while the dialog opens in the fixture's. What the
    // two share is the processor, so the toggle has to reach the keyboard by way of it.
    auto editor = qvtest::openEditor (*processor);
    auto& keyboard = editor->getMainViewScreen().getKeyboard();
    ASSERT_TRUE (keyboard.isComputerKeyboardEnabled());
    // keyPressed() returns true when the key was used, which is how the test tells a playing
    // letter from a silent one.
    EXPECT_TRUE (keyboard.keyPressed (juce::KeyPress ('a'))) << "a letter plays a note";

    open();
    EXPECT_TRUE (general().getComputerKeyboardToggle().getToggleState());
    qvtest::clickAndDispatch (general().getComputerKeyboardToggle());
    EXPECT_FALSE (keyboard.isComputerKeyboardEnabled());
    EXPECT_EQ (savedValue ("onscreenKeyboardShouldRespondToComputerKeyboard"), "0");

    // A letter now plays nothing.
    EXPECT_FALSE (keyboard.keyPressed (juce::KeyPress ('a')));

    qvtest::clickAndDispatch (general().getComputerKeyboardToggle());
    EXPECT_TRUE (keyboard.isComputerKeyboardEnabled());
    EXPECT_EQ (savedValue ("onscreenKeyboardShouldRespondToComputerKeyboard"), "1");
    close();
}

TEST_F (PreferencesFixture, DetailedLoggingLetsInformationLinesIntoTheLogAndMidiOutputFollowsItsToggle)
{
    auto* logger = QVLogger::getInstance();
    ASSERT_NE (logger, nullptr);
    // The logger is shared by the whole run, and the toggles below change its level.
    const auto previousLevel = logger->minimumLevel.load();
    open();

    qvtest::clickAndDispatch (general().getDetailedLoggingToggle());
    EXPECT_EQ (savedValue ("detailedLoggingEnabled"), "1");
    // Written while detailed logging is on. The two lines after the second click are written while
    // it is off, and only the warning of those may reach the file.
    logger->logInfo ("preferences-info-while-detailed");

    qvtest::clickAndDispatch (general().getDetailedLoggingToggle());
    EXPECT_EQ (savedValue ("detailedLoggingEnabled"), "0");
    logger->logInfo ("preferences-info-while-quiet");
    logger->logWarning ("preferences-warning-while-quiet");

    // Read once after the three lines, so a line missing here was filtered out and not just late
    // in the test.
    const auto log = logger->getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("preferences-info-while-detailed"));
    EXPECT_FALSE (log.contains ("preferences-info-while-quiet"));
    EXPECT_TRUE (log.contains ("preferences-warning-while-quiet"));

    EXPECT_FALSE (general().getMidiOutputToggle().getToggleState());
    qvtest::clickAndDispatch (general().getMidiOutputToggle());
    EXPECT_TRUE (processor->isMidiOutputEnabled());
    EXPECT_EQ (savedValue ("midiOutputEnabled"), "1");

    // Puts the shared logger back, so later tests log at the level they would have had without
    // this one.
    logger->minimumLevel = previousLevel;
}

TEST_F (PreferencesFixture, OpenLogFolderStartsTheDesktopsOpenerWithTheFolderAsOneArgument)
{
    // Stands in for the desktop's own program, so no window opens and the arguments can be read
    // back.
    qvtest::StubFolderOpener opener;
    open();
    qvtest::clickAndDispatch (general().getOpenLogFolderButton());

    const auto arguments = opener.waitForArguments();
    // Two entries are expected: the text "1" and then the folder's path whole, not split at a
    // blank.
    ASSERT_EQ (arguments.size(), 2);
    EXPECT_EQ (arguments[0], "1");
    EXPECT_EQ (juce::File (arguments[1]), QVLogger::getInstance()->getLogFile().getParentDirectory());
}

TEST_F (PreferencesFixture, OpenLogFolderWithoutAnOpenerSaysSoAndWhereTheFolderIs)
{
    qvtest::TempFolder emptyPath;
    // With PATH leading to an empty folder there is no program to be found, whatever the machine
    // has installed.
    qvtest::ScopedEnvironmentVariable path ("PATH", emptyPath.get().getFullPathName());
    open();
    qvtest::clickAndDispatch (general().getOpenLogFolderButton());

    const auto folder = QVLogger::getInstance()->getLogFile().getParentDirectory().getFullPathName();
    EXPECT_TRUE (topMessage().startsWith ("No program to open folders with is installed")) << topMessage();
    EXPECT_TRUE (topMessage().contains (folder));

    // The message shows whole, also with a longer folder than this run's: its lines lie in
    // the text's place above the button, none over another, and no word (nor a folder's
    // name) is cut at a line's end.
    const juce::String longFolder ("/home/a-musician-with-a-long-name/.config/Quorvantelisk/Sample Libraries of the Studio");

    for (const auto& shown : { folder, longFolder })
    {
        SCOPED_TRACE (shown);

        // In the first pass the message from the button click is already on top. The second pass
        // puts another one over it, made by the same function but for the longer path.
        if (shown != folder)
            modal->showMessage (QVDesktop::describeMissingFolderOpener (juce::File (shown)));

        auto* message = dynamic_cast<QVSimpleMessageModal*> (dialogs.manager.getTopModal());
        ASSERT_NE (message, nullptr);
        qvtest::snapshot (*message, shown == folder ? "open-log-folder-message" : "open-log-folder-message-long-path");

        auto& label = message->getMessageLabel();
        // The label draws its text inside its border, so that smaller area is what the text has to
        // fit.
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
        const auto font = label.getFont();

        // Laid out as the label draws it.
        juce::GlyphArrangement glyphs;
        // The number of lines allowed is the number that fits the height, and at least one: an
        // area 60 high with a font 15 high allows four.
        glyphs.addFittedText (font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              label.getJustificationType(), juce::jmax (1, (int) (area.getHeight() / font.getHeight())), 0.0f);
        ASSERT_GT (glyphs.getNumGlyphs(), 0);

        // A count of -1 takes in the glyphs up to the end, and false leaves out blanks, which may
        // hang over at a line's end unseen. Half a pixel is allowed for rounding.
        EXPECT_TRUE (area.expanded (0.5f).contains (glyphs.getBoundingBox (0, -1, false))) << "the text runs out of its place";
        EXPECT_LE (label.getBottom(), message->getButton().getY());
        EXPECT_TRUE (dialogs.manager.getLocalBounds().contains (message->getBounds()));

        // Line by line, the words are the text's words: none was cut in two.
        juce::StringArray words;
        juce::String line;
        // Glyphs with the same baseline are on the same line, so a change of baseline marks where
        // the next line starts.
        auto baseline = glyphs.getGlyph (0).getBaselineY();

        // Goes one step past the last glyph, so that the last line is split into words as well.
        for (int i = 0; i <= glyphs.getNumGlyphs(); ++i)
        {
            if (i == glyphs.getNumGlyphs() || glyphs.getGlyph (i).getBaselineY() != baseline)
            {
                // A word broken between two lines ends up as two entries: "Stu" and "dio" would
                // not match the text's "Studio".
                words.addTokens (line, " \n", {});
                line.clear();

                // There is no glyph at this index, so the loop must end before one is asked for.
                if (i == glyphs.getNumGlyphs())
                    break;

                baseline = glyphs.getGlyph (i).getBaselineY();
            }

            // Comes after the check above, so the first character of a new line is added to the
            // emptied string and not to the line before.
            line << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        }

        auto textWords = juce::StringArray::fromTokens (label.getText(), " \n", {});
        // Line breaks and neighbouring blanks leave empty entries, in numbers that depend on the
        // layout; with them removed, the two lists compare word by word.
        textWords.removeEmptyStrings();
        words.removeEmptyStrings();
        EXPECT_EQ (words, textWords);
    }
}

//==============================================================================
namespace
{
    // The preferences over a processor playing a sine preset, to hear whether closing the
    // engine page silences it.
    struct EnginePageFixture : PreferencesFixture
    {
        // The delegate is a member of this fixture and is destroyed before the processor in its
        // base, so TearDown takes the pointer out again while both still exist.
        void SetUp() override     { processor->getFileManager().setDelegate (&headless); }
        void TearDown() override  { processor->getFileManager().setDelegate (nullptr); }

        // Starts a note; true when it is heard.
        bool playNote()
        {
            juce::MidiBuffer midi;
            // Note 69 is the A at 440 Hz, the same pitch as the recorded sine.
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.8f), 0);
            return rendersSound (midi);
        }

        // The next block holds sound. Voices silenced from the message thread let go of
        // their players in the block after.
        bool rendersSound (juce::MidiBuffer midi = {})
        {
            juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), 256);
            buffer.clear();
            processor->processBlock (buffer, midi);
            // Looks at the first channel alone; the small threshold keeps faint remains from
            // counting as sound.
            return buffer.getMagnitude (0, 0, 256) > 0.001f;
        }

        void loadSine()
        {
            const auto sine = qvtest::writeSineWav (folder / "sine.wav", 440.0, 2.0);
            const auto preset = folder / "sine.qvpreset";
            preset.replaceWithText (qvtest::presetWithZones ({ sine.getFullPathName() }));
            auto& files = processor->getFileManager();
            files.loadLibraryOrPresetFromUrl (juce::URL (preset), false, false, QVFileManager::LoadState::userRequest);
            // Loading goes on while the message loop is pumped. A loaded status is not enough: the
            // loading lock must be free and the compiled sounds in place before a note can be
            // expected to play.
            ASSERT_TRUE (qvtest::pumpUntil ([this, &files]
            {
                return files.loadState.status == QVFileManager::LoadState::loaded && ! files.isLoadingLockHeld()
                       && ! processor->getSamplerSounds().isCompilePending();
            }, 60000));
            // Uses the same block size of 256 that rendersSound() asks for.
            processor->prepareToPlay (48000.0, 256);
        }

        // The engine as an earlier session left it.
        void startWith (bool autoMode, QVSampleEnginePlaybackMode mode)
        {
            // Pools of the sizes the page shows (the settings hold none), so applying
            // resizes nothing.
            auto& sampler = processor->getSampler();
            // The sampler is set directly, without the settings, and before the page opens, so
            // that the page starts from these values and finds nothing to apply.
            sampler.setMaxVoices (100);
            sampler.setMaxOscillatorVoices (32);
            sampler.sampleEngineAutoMode = autoMode;
            sampler.setSampleEngineMode (mode);
            sampler.diskStreamingPreloadBufferSize = 8192;
            sampler.diskStreamingReadBufferSize = 8192;
        }

        void openEnginePage()
        {
            open();
            showPage ("Engine");
        }

        qvtest::TempFolder folder;
        QVFileManagerHeadlessDelegate headless;
    };
}

TEST_F (EnginePageFixture, ClosingAnUntouchedPageWritesAndSilencesNothing)
{
    startWith (false, ramMode);
    loadSine();
    ASSERT_TRUE (playNote());

    openEnginePage();
    // A pointer passing over the effects toggle is no change.
    engine().getDisableEffectsToggle().setState (juce::Button::buttonOver);
    engine().getDisableEffectsToggle().setState (juce::Button::buttonNormal);
    // Checked while the page is still open, because this decides whether closing writes anything.
    EXPECT_FALSE (engine().hasUnappliedChanges());
    close();

    // Applying the engine settings could cut the voices, so a note that goes on sounding shows
    // that closing left the engine alone.
    EXPECT_TRUE (rendersSound());
    for (const auto* key : { "maxVoices", "maxOscillatorVoices", "sampleEngineAutoMode", "sampleEngineMode",
                             "diskStreamingReadBufferSize", "diskStreamingPreloadBufferSize", "disableEffectsWhenNotInUse" })
        EXPECT_FALSE (isSaved (key)) << key;
}

TEST_F (EnginePageFixture, VoiceCountsAndBufferSizesShowAsWholeNumbers)
{
    startWith (false, diskStreamingMode);
    // Makes the preload size differ from the read size, so that swapped sliders would be noticed.
    processor->getSampler().diskStreamingPreloadBufferSize = 16384;
    openEnginePage();

    struct Case { juce::Slider& slider; const char* shown; };

    for (const auto& c : { Case { engine().getMaxVoicesSlider(), "100" }, Case { engine().getMaxOscillatorVoicesSlider(), "32" },
                           Case { engine().getPreloadSlider(), "16384" }, Case { engine().getReadSlider(), "8192" } })
    {
        EXPECT_EQ (c.slider.getTextFromValue (c.slider.getValue()), c.shown);

        // The value box on the slider shows the same text.
        auto* box = dynamic_cast<juce::Label*> (c.slider.getChildComponent (0));
        for (int i = 0; box == nullptr && i < c.slider.getNumChildComponents(); ++i)
            box = dynamic_cast<juce::Label*> (c.slider.getChildComponent (i));
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), c.shown);
    }

    close();
}

TEST_F (EnginePageFixture, AutoStreamsWithSixteenKFrameBuffersAndSilencesOnlyWhenLeavingRam)
{
    // Both passes end in the same mode and with the same sizes; what differs is whether the note
    // survives.
    for (const auto previousMode : { ramMode, diskStreamingMode })
    {
        SCOPED_TRACE (previousMode);
        startWith (false, previousMode);
        loadSine();
        ASSERT_TRUE (playNote());

        openEnginePage();
        // A size set by hand before Auto is switched on. Auto replaces it: 16384 is stored, not
        // 131072.
        engine().getPreloadSlider().setValue (131072.0, juce::sendNotificationSync);
        qvtest::clickAndDispatch (engine().getAutoToggle());
        close();

        auto& sampler = processor->getSampler();
        EXPECT_EQ (sampler.sampleEngineMode.load(), diskStreamingMode);
        EXPECT_EQ (sampler.diskStreamingPreloadBufferSize.load(), 16384);
        EXPECT_EQ (sampler.diskStreamingReadBufferSize.load(), 16384);
        // The mode is stored as a number: 2 is disk streaming, and 1, as in the test below, is
        // RAM.
        EXPECT_EQ (savedValue ("sampleEngineMode"), "2");
        EXPECT_EQ (savedValue ("diskStreamingPreloadBufferSize"), "16384");
        EXPECT_EQ (savedValue ("diskStreamingReadBufferSize"), "16384");
        EXPECT_EQ (savedValue ("sampleEngineAutoMode"), "1");
        // Starting from RAM the mode changes and the note is cut. Starting from streaming the mode
        // stays, and the note goes on although the buffer sizes changed.
        EXPECT_EQ (rendersSound(), previousMode == diskStreamingMode);

        processor->getSampler().turnOffAllVoices (false);
        // Renders one block for its effect, so that the stopped voices let go of their players
        // before the next pass loads the preset again.
        rendersSound();
    }
}

TEST_F (EnginePageFixture, SwitchingFromStreamingToRamSilencesAtClose)
{
    startWith (false, diskStreamingMode);
    loadSine();
    ASSERT_TRUE (playNote());

    openEnginePage();
    qvtest::clickAndDispatch (engine().getRamToggle());
    EXPECT_TRUE (rendersSound()) << "nothing reaches the engine while the page is open";
    close();

    // The first block after closing must already be silent; the block rendered before closing
    // still had the note.
    EXPECT_FALSE (rendersSound());
    EXPECT_EQ (processor->getSampler().sampleEngineMode.load(), ramMode);
    EXPECT_EQ (savedValue ("sampleEngineMode"), "1");
    EXPECT_EQ (savedValue ("sampleEngineAutoMode"), "0");
}

TEST_F (EnginePageFixture, WhichModeControlsAreEnabledAndWhatAClickOnTheEffectsToggleWrites)
{
    startWith (true, diskStreamingMode);
    openEnginePage();
    // One reference serves the whole test, as the page is not switched until the dialog closes.
    auto& page = engine();

    // The buffer sizes share one flag, as both sliders matter for streaming and are enabled
    // together.
    struct Expected { bool ram, disk, buffers; };
    const auto check = [&page] (Expected e)
    {
        EXPECT_EQ (page.getRamToggle().isEnabled(), e.ram);
        EXPECT_EQ (page.getDiskStreamingToggle().isEnabled(), e.disk);
        EXPECT_EQ (page.getPreloadSlider().isEnabled(), e.buffers);
        EXPECT_EQ (page.getReadSlider().isEnabled(), e.buffers);
    };

    check ({ false, false, false });                  // Auto on
    qvtest::clickAndDispatch (page.getAutoToggle());
    check ({ true, true, true });                     // Auto off, streaming
    // RAM mode needs no stream buffers, so their sliders go off while the two mode toggles stay
    // usable.
    qvtest::clickAndDispatch (page.getRamToggle());
    check ({ true, true, false });                    // Auto off, RAM

    // Moved back to Disk Streaming, the effects toggle clicked: everything is written.
    qvtest::clickAndDispatch (page.getDiskStreamingToggle());
    // Beyond the slider's range: the value stored at the end is its limit of 1000.
    page.getMaxVoicesSlider().setValue (5000.0, juce::sendNotificationSync);
    qvtest::clickAndDispatch (page.getDisableEffectsToggle());
    close();

    EXPECT_EQ (savedValue ("disableEffectsWhenNotInUse"), "1");
    EXPECT_EQ (savedValue ("maxVoices"), "1000");
    // This slider was not touched, yet its value is written too: one change is enough for the page
    // to store its whole set.
    EXPECT_EQ (savedValue ("maxOscillatorVoices"), "32");
    EXPECT_EQ (savedValue ("sampleEngineMode"), "2");
    EXPECT_EQ (savedValue ("sampleEngineAutoMode"), "0");
    EXPECT_EQ (savedValue ("diskStreamingPreloadBufferSize"), "8192");
}

//==============================================================================
TEST_F (PreferencesFixture, TheMainMenuOpensBothDialogsOverTheOpenOnes)
{
    auto editor = qvtest::openEditor (*processor);
    auto& player = editor->getMainViewScreen();
    // The editor's own manager and not the fixture's: menu commands open their dialogs over the
    // player.
    auto& manager = editor->getModalManager();

    // Finds a command by its text and passes its id to the handler, as a choice from the open menu
    // would. The menu is rebuilt first, and a text that matches no item fails the test instead of
    // passing quietly.
    const auto choose = [&player] (const juce::String& text)
    {
        player.rebuildMainMenu();

        for (juce::PopupMenu::MenuItemIterator items (player.getMainMenu().getMenu()); items.next();)
            if (items.getItem().text == text)
                return player.handleMainMenuResult (items.getItem().itemID);

        ADD_FAILURE() << "no item " << text;
    };

    manager.showMessage ("Already open");
    choose ("Preferences...");
    // Each command adds one dialog on top and closes none: the message makes one, the preferences
    // two and the instrument settings three.
    ASSERT_EQ (manager.getNumModals(), 2);
    auto* preferences = dynamic_cast<QVPreferencesModal*> (manager.getTopModal());
    ASSERT_NE (preferences, nullptr);
    EXPECT_EQ (preferences->getWidth(), 650);
    EXPECT_EQ (preferences->getHeight(), 260);

    choose ("MIDI Input Settings...");
    ASSERT_EQ (manager.getNumModals(), 3);
    auto* instrument = dynamic_cast<QVPerInstrumentUserSettingsModal*> (manager.getTopModal());
    ASSERT_NE (instrument, nullptr);
    EXPECT_EQ (instrument->getWidth(), 570);
    EXPECT_EQ (instrument->getHeight(), 278);

    // Closes the three dialogs while the editor that holds their manager still exists.
    manager.closeAllModals();
}
