#include "QVBenchHome.h"
#include "plugin/QVAudioProcessor.h"
#include "library/browser/QVFileBrowser.h"
#include "library/browser/QVLibraryBrowser.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/performance/QVAudioProcessorEditor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <string>

// The library screen over a generated folder of 10,000 presets (10 folders x 10 libraries x
// 100 presets, every row recorded and indexed), all on the message thread:
//  - the screen first shown (editor switched to it and painted) <= 150 ms;
//  - a library opened <= 150 ms, or <= 400 ms when its presets are recorded on the way;
//  - a search matching 100 presets <= 100 ms, matching all 10,000 <= 1 s;
//  - one scroll step of the fully opened tree repainted <= 8 ms.

namespace
{
    constexpr int folderCount = 10, librariesPerFolder = 10, presetsPerLibrary = 100;

    juce::String libraryName (int folder, int library)
    {
        return "Library " + juce::String (folder * librariesPerFolder + library).paddedLeft ('0', 3);
    }

    // "Tone-037-05": the middle part names the library, so "Tone-037-" finds its 100 presets.
    juce::String presetName (int folder, int library, int preset)
    {
        return "Tone-" + juce::String (folder * librariesPerFolder + library).paddedLeft ('0', 3) + "-"
               + juce::String (preset).paddedLeft ('0', 2);
    }

    struct Fixture
    {
        Fixture()
        {
            processor->stopTimer();
            libraryFolder.createDirectory();
            processor->getFileManager().sampleLibraryDirectory = libraryFolder;

            for (int f = 0; f < folderCount; ++f)
            {
                const auto folder = libraryFolder.getChildFile ("Folder " + juce::String (f));

                for (int l = 0; l < librariesPerFolder; ++l)
                {
                    const auto library = folder.getChildFile (libraryName (f, l) + ".qvbundle");
                    library.createDirectory();

                    for (int p = 0; p < presetsPerLibrary; ++p)
                        library.getChildFile (presetName (f, l, p) + ".qvpreset").replaceWithText ("<Quorvantelisk/>");
                }

                // Records the libraries and presets and indexes them.
                processor->getDatabase().addToSearchIndex (folder, folder, folder.getFileName(), QVDatabase::folderKind);
            }

            dialogs.setSize (1000, 700);
        }

        juce::File libraryFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Libraries");
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVModalManager dialogs;
    };

    std::unique_ptr<Fixture> fixture;

    Fixture& getFixture()
    {
        if (fixture == nullptr)
            fixture = std::make_unique<Fixture>();

        return *fixture;
    }

    QVFileBrowserTreeViewItem* findRow (juce::TreeViewItem& parent, const juce::String& shown)
    {
        for (int i = 0; i < parent.getNumSubItems(); ++i)
            if (auto* item = dynamic_cast<QVFileBrowserTreeViewItem*> (parent.getSubItem (i)); item != nullptr && item->getName() == shown)
                return item;

        return nullptr;
    }

    struct EditorCloser
    {
        void operator() (QVAudioProcessorEditor* editor) const
        {
            editor->getAudioProcessor()->editorBeingDeleted (editor);
            delete editor;
        }
    };
}

// A new editor switched to the library screen for the first time, and painted.
static void screenFirstShown (benchmark::State& state)
{
    auto& f = getFixture();
    f.processor->getUserSettings()->setValue ("welcomeScreenAlreadyShown", true);

    for (auto _ : state)
    {
        state.PauseTiming();
        f.processor->currentScreen = 1;
        std::unique_ptr<QVAudioProcessorEditor, EditorCloser> editor (
            dynamic_cast<QVAudioProcessorEditor*> (f.processor->createEditorIfNeeded()));
        state.ResumeTiming();

        editor->setCurrentScreen (2, false);
        benchmark::DoNotOptimize (editor->createComponentSnapshot (editor->getLocalBounds()));

        state.PauseTiming();
        if (editor->getLibraryBrowser() == nullptr)
            state.SkipWithError ("no library screen");
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (screenFirstShown)->Unit (benchmark::kMillisecond)->Iterations (5);

// Opening one library of 100 presets: with its rows in the database, or recorded on the way.
static void openLibrary (benchmark::State& state)
{
    auto& f = getFixture();
    const auto recordFirst = state.range (0) != 0;
    QVFileBrowser browser (f.dialogs, f.processor->getDatabase(), f.processor->getFileManager());
    browser.setSize (1000, 700);

    auto* folder = findRow (browser.getRootItem(), "Folder 3");
    folder->setOpen (true);
    auto* library = findRow (*folder, libraryName (3, 7) + " [Sample Library]");
    const auto libraryId = library->getId();

    for (auto _ : state)
    {
        state.PauseTiming();
        library->setOpen (false);

        if (recordFirst)
            for (const auto& preset : f.processor->getDatabase().getPresetsBySampleLibraryId (libraryId))
                f.processor->getDatabase().removePreset (preset.preset_id);

        state.ResumeTiming();

        library->setOpen (true);

        state.PauseTiming();
        if (library->getNumSubItems() != presetsPerLibrary)
            state.SkipWithError ("the library did not list its presets");
        state.ResumeTiming();
    }
}
BENCHMARK (openLibrary)->Unit (benchmark::kMillisecond)->Iterations (10)->Arg (0)->Arg (1);

// A search on Return: 100 or all 10,000 presets match. The two texts alternate in letter case
// only, which the search ignores, so every press searches again for the same rows.
static void search (benchmark::State& state)
{
    auto& f = getFixture();
    const auto all = state.range (0) != 0;
    QVFileBrowser browser (f.dialogs, f.processor->getDatabase(), f.processor->getFileManager());
    browser.setSize (1000, 700);

    const juce::String texts[] = { all ? "Tone-" : "Tone-037-", all ? "tone-" : "tone-037-" };
    int next = 0;

    for (auto _ : state)
    {
        browser.getSearchBox().setText (texts[next], false);
        browser.textEditorReturnKeyPressed (browser.getSearchBox());
        next = 1 - next;
    }

    state.counters["matchedLibraries"] = browser.getMatchedLibraries().size();

    if (browser.getMatchedLibraries().size() != (all ? folderCount * librariesPerFolder : 1))
        state.SkipWithError ("the search matched other libraries than expected");
}
BENCHMARK (search)->Unit (benchmark::kMillisecond)->Iterations (10)->Arg (0)->Arg (1);

// One scroll step (a row of 20 pixels, three at a time as a wheel notch does) of the tree with
// every folder and library open, repainted.
static void scrollStep (benchmark::State& state)
{
    auto& f = getFixture();
    QVFileBrowser browser (f.dialogs, f.processor->getDatabase(), f.processor->getFileManager());
    browser.setSize (1000, 700);

    auto& root = browser.getRootItem();

    for (int i = 0; i < root.getNumSubItems(); ++i)
    {
        auto* folder = root.getSubItem (i);
        folder->setOpen (true);

        for (int j = 0; j < folder->getNumSubItems(); ++j)
            folder->getSubItem (j)->setOpen (true);
    }

    auto& tree = browser.getTree();
    auto* viewport = tree.getViewport();
    int y = 0;

    for (auto _ : state)
    {
        y += 60;
        viewport->setViewPosition (0, y);
        benchmark::DoNotOptimize (tree.createComponentSnapshot (tree.getLocalBounds()));
    }

    state.counters["rows"] = tree.getNumRowsInTree();

    if (tree.getNumRowsInTree() < folderCount * librariesPerFolder * presetsPerLibrary)
        state.SkipWithError ("the tree is not fully open");
}
BENCHMARK (scrollStep)->Unit (benchmark::kMillisecond)->Iterations (100);

int main (int argc, char** argv)
{
    const QVBenchHome home;
    if (! home.isValid())
        return 2;

    setenv ("DBUS_SESSION_BUS_ADDRESS", (std::string ("unix:path=") + home.getPath() + "/no-session-bus").c_str(), 1);

    {
        const juce::ScopedJuceInitialiser_GUI gui;

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        fixture.reset();
        QVLogger::deleteInstance();
    }

    return 0;
}
