/*
 * Times rebuilds of the editor's main menu over a prepared user home. The benchmark function
 * creates one Player on its first call and keeps it, because Google Benchmark may call the
 * function again with more iterations until the minimum time is reached. Menu contents are checked
 * before the timed loop starts. JUCE's message system has to be up before the Player exists and
 * still be up when it is destroyed, so main controls both.
 */
#include "QVBenchHome.h"
#include "plugin/QVAudioProcessor.h"
#include "library/database/QVDatabase.h"
#include "shared/QVLogger.h"
#include "ui/performance/QVAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <memory>

// The main menu is rebuilt whole at every notification it follows (a load, a favourite, a
// login, MIDI learn) and before it is shown: with 500 favourite presets whose files exist
// and 10 recent files, a rebuild takes at most 20 ms of the message thread.

namespace
{
    struct Player
    {
        Player()
        {
            processor = std::make_unique<QVAudioProcessor>();
            processor->stopTimer();
            auto* settings = processor->getUserSettings();
            settings->setValue ("welcomeScreenAlreadyShown", true);
            settings->setValue ("dontQueryForUpdate", true);

            const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Favourites");
            auto& database = processor->getDatabase();

            // The remainder spreads the presets over ten bundles of 50: presets 0, 10, ... 490 go
            // to "Lib 0".
            for (int i = 0; i < 500; ++i)
            {
                const auto preset = folder.getChildFile ("Lib " + juce::String (i % 10) + ".qvbundle")
                                        .getChildFile ("Preset " + juce::String (i) + ".qvpreset");
                preset.getParentDirectory().createDirectory();
                preset.replaceWithText ("<Quorvantelisk/>");

                int libraryId = -1;
                const auto id = database.addPresetAndLibrary (preset, preset.getFileNameWithoutExtension(), {}, libraryId, {});
                database.togglePresetFavorite (id);
            }

            auto& recent = processor->getFileManager().getRecentFiles();

            // Adds list entries alone; no files r0 to r9 are written here.
            for (int i = 0; i < 10; ++i)
                recent.addRecentFile ("Recent " + juce::String (i), juce::URL (folder.getChildFile ("r" + juce::String (i))), {});

            editor.reset (dynamic_cast<QVAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        }

        // The processor must forget its active editor while both still exist, and the editor must
        // go before the processor it refers to.
        ~Player()
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
            processor.reset();
        }

        std::unique_ptr<QVAudioProcessor> processor;
        std::unique_ptr<QVAudioProcessorEditor> editor;
    };

    // As a global it would otherwise outlive the JUCE initialiser in main, which therefore resets
    // it by hand.
    std::unique_ptr<Player> player;
}

static void rebuildMainMenu (benchmark::State& state)
{
    if (player == nullptr)
        player = std::make_unique<Player>();

    auto& screen = player->editor->getMainViewScreen();
    screen.rebuildMainMenu();

    int favourites = 0;

    // The iterator starts before the first item, so next() both advances it and ends the loop.
    // Without a "Favorites" submenu the count stays 0 and the check below fails.
    for (juce::PopupMenu::MenuItemIterator top (screen.getMainMenu().getMenu()); top.next();)
        if (top.getItem().text == "Favorites" && top.getItem().subMenu != nullptr)
            favourites = top.getItem().subMenu->getNumItems();

    if (favourites != 500)
    {
        state.SkipWithError ("the favourites did not all appear");
        return;
    }

    for (auto _ : state)
        screen.rebuildMainMenu();
}
BENCHMARK (rebuildMainMenu)->Unit (benchmark::kMillisecond)->MinTime (1.0);

int main (int argc, char** argv)
{
    const QVBenchHome home;

    if (! home.isValid())
        return 2;

    {
        const juce::ScopedJuceInitialiser_GUI gui;

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        // Has to stay inside this scope: the editor and processor are torn down while JUCE is
        // still initialised.
        player.reset();
        QVLogger::deleteInstance();
    }

    return 0;
}
