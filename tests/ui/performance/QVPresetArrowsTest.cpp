// The player's preset arrows: each step starts from the preset loaded now, whatever way it
// was opened, and while a preset loads the arrows are shown inactive and take no click.

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "plugin/QVAudioProcessor.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVEditorTestHelpers.h"
#include "ui/performance/QVMainViewScreen.h"

#include <gtest/gtest.h>

namespace
{
    struct PresetArrows : ::testing::Test, QVFileManager::Listener
    {
        PresetArrows()
        {
            files().sampleLibraryDirectory = folder / "Libraries";
            qvtest::writeSineWav (library.getChildFile ("Samples/sine.wav"), 440.0, 0.5);

            for (int i = 1; i <= 12; ++i)
                presets.add (qvtest::writeTextFile (library.getChildFile ("P" + juce::String (i).paddedLeft ('0', 2) + ".qvpreset"),
                                                    qvtest::presetWithZones ({ "Samples/sine.wav" })));

            // Before the window: the file manager tells its listeners newest first, so the
            // player hears of a load before this test looks at its arrows.
            files().addListener (this);
            editor = qvtest::openEditor (processor);
        }

        ~PresetArrows() override  { files().removeListener (this); }

        void sampleLibraryLoadingBegins (const juce::String&) override
        {
            // The player heard of the load first: its arrows are as the user sees them now.
            arrowsActiveAtLoadStart.push_back (arrow (true).isEnabled() || arrow (false).isEnabled());
        }

        void fileDownloaded (const juce::File&) override  {}
        void sampleLibraryDirectoryChanged (const juce::File&) override  {}
        void presetLoaded() override  {}
        void sampleLibraryLoadingEnded() override  {}

        QVFileManager& files()  { return processor.getFileManager(); }
        QVMainViewScreen& player()  { return editor->getMainViewScreen(); }

        juce::Button& arrow (bool next)
        {
            auto& box = player().getFileNameBox();
            return next ? (juce::Button&) box.getRightArrowButton() : (juce::Button&) box.getLeftArrowButton();
        }

        bool settled()
        {
            return ! player().isLoadingPreset() && files().loadState.status == QVFileManager::LoadState::loaded
                   && ! processor.getSamplerSounds().isCompilePending();
        }

        void open (const juce::File& preset)
        {
            ASSERT_TRUE (files().loadLibraryOrPresetFromUrl (juce::URL (preset), false, false, QVFileManager::LoadState::userRequest).loaded);
            ASSERT_TRUE (qvtest::pumpUntil ([this] { return settled(); }, 30000));
        }

        // Clicks the arrow as soon as it is active and waits until its load has ended.
        juce::String click (bool next)
        {
            EXPECT_TRUE (qvtest::pumpUntil ([this, next] { return settled() && arrow (next).isEnabled(); }, 30000));
            const auto before = files().presetUrl;
            arrow (next).triggerClick();
            qvtest::pumpUntil ([this, &before] { return files().presetUrl != before && settled(); }, 30000);
            qvtest::pumpUntil ([this, next] { return arrow (next).isEnabled() || ! arrow (next).isVisible(); }, 30000);
            return files().presetUrl.getLocalFile().getFileNameWithoutExtension();
        }

        QVAudioProcessor processor;
        qvtest::TempFolder folder;
        juce::File library = folder / "Libraries/Lib.qvbundle";
        juce::Array<juce::File> presets;
        std::vector<bool> arrowsActiveAtLoadStart;
        qvtest::OpenEditor editor;
    };
}

// A library opened through its first preset keeps that preset's address as the library's;
// a preset picked from the name menu afterwards is where the arrows step from.
TEST_F (PresetArrows, AfterAPickFromTheNameMenuTheArrowsStepFromThePickedPreset)
{
    open (presets[0]);
    ASSERT_EQ (files().relatedPresets.size(), 12);

    files().loadLibraryPresetAtIndex (5);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return settled() && files().presetUrl == juce::URL (presets[5]); }, 30000));

    EXPECT_EQ (click (true), "P07");
    EXPECT_EQ (click (false), "P06");
    EXPECT_EQ (click (false), "P05");
}

// Every load shows the arrows inactive from its start to its end; every click they take
// steps one preset on from the preset loaded, none is lost.
TEST_F (PresetArrows, WhileAPresetLoadsTheArrowsAreInactiveAndEveryClickTheyTakeSteps)
{
    open (presets[0]);
    arrowsActiveAtLoadStart.clear();

    for (int i = 2; i <= 11; ++i)
        EXPECT_EQ (click (true), "P" + juce::String (i).paddedLeft ('0', 2));

    EXPECT_EQ (arrowsActiveAtLoadStart, std::vector<bool> (10, false));
    EXPECT_TRUE (arrow (true).isEnabled());
    EXPECT_TRUE (arrow (false).isEnabled());

    // A click that arrives while a load runs is not taken. A button's click is a message of
    // its own: posted before the load starts, it is handled while the load runs however soon
    // the load ends (posted after, it could follow the message that ends a quick load).
    arrow (true).triggerClick();
    files().loadLibraryOrPresetFromUrl (juce::URL (presets[2]), false, false, QVFileManager::LoadState::userRequest);
    ASSERT_TRUE (player().isLoadingPreset());
    EXPECT_FALSE (arrow (true).isEnabled());
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return settled() && arrow (true).isEnabled(); }, 30000));
    qvtest::dispatchPosted();
    EXPECT_EQ (files().presetUrl, juce::URL (presets[2]));
}
