#include "QVBenchHome.h"
#include "library/database/QVDatabase.h"
#include "shared/QVLogger.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <map>
#include <memory>

// The search index of a large library folder: scanning it into the index (which also
// records every library and preset) must grow in proportion to the number of presets,
// and searching and stepping must stay quick once it is built.

namespace
{
    constexpr int vendors = 4, librariesPerVendor = 5, categories = 5, subCategories = 4;

    juce::File benchFolder;

    const char* const words[] { "Warm", "Bright", "Pad", "Lead", "Piano", "Strings", "Bass", "Choir" };

    // Vendors (plain folders) holding libraries (folders with an information file), each
    // with categories and sub-categories; one preset in twenty lies at a library's top.
    juce::File makeLibraryTree (int presetCount)
    {
        const auto root = benchFolder.getChildFile ("Libraries " + juce::String (presetCount));

        if (root.isDirectory())
            return root;

        constexpr int leaves = vendors * librariesPerVendor * categories * subCategories;

        for (int i = 0; i < presetCount; ++i)
        {
            const auto leaf = i % leaves;
            const auto library = root.getChildFile ("Vendor " + juce::String (leaf % vendors))
                                     .getChildFile ("Library " + juce::String ((leaf / vendors) % librariesPerVendor));

            if (! library.getChildFile ("QVLibraryInfo.xml").existsAsFile())
            {
                library.createDirectory();
                library.getChildFile ("QVLibraryInfo.xml")
                       .replaceWithText ("<QuorvanteliskLibraryInfo name=\"" + library.getFileName() + "\"/>");
            }

            auto folder = library;

            if (i % 20 != 0)
                folder = library.getChildFile ("Category " + juce::String ((leaf / (vendors * librariesPerVendor)) % categories))
                                .getChildFile ("Sub " + juce::String (leaf / (vendors * librariesPerVendor * categories)));

            folder.createDirectory();
            folder.getChildFile (juce::String (words[i % 8]) + " " + words[(i / 8) % 8] + " " + juce::String (i) + ".qvpreset")
                  .create();
        }

        return root;
    }

    void deleteDatabase()
    {
        const auto file = QVDatabase::getDatabaseFile();

        for (const auto& sibling : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + "*"))
            sibling.deleteFile();
    }

    // Posts a rebuild and waits, delivering its notifications, until it has switched.
    void rebuildAndWait (QVDatabase& database)
    {
        const auto target = database.getCurrentSearchIndex() == 1 ? 2 : 1;
        database.scanSampleLibrariesForPresets();

        while (database.getCurrentSearchIndex() != target)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    std::unique_ptr<QVDatabase> makeDatabase (const juce::File& root)
    {
        return std::make_unique<QVDatabase> ([root] { return root; });
    }

    void destroy (std::unique_ptr<QVDatabase>& database)
    {
        database.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

// A first scan: every library and preset is new.
static void searchIndexFirstScan (benchmark::State& state)
{
    const auto root = makeLibraryTree (static_cast<int> (state.range (0)));

    for (auto _ : state)
    {
        state.PauseTiming();
        deleteDatabase();
        auto database = makeDatabase (root);
        state.ResumeTiming();

        rebuildAndWait (*database);

        state.PauseTiming();
        destroy (database);
        state.ResumeTiming();
    }

    state.counters["presets"] = static_cast<double> (state.range (0));
    state.counters["us_per_preset"] = benchmark::Counter (static_cast<double> (state.range (0)) * static_cast<double> (state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (searchIndexFirstScan)->Arg (2500)->Arg (5000)->Arg (10000)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();

// A later scan: the rows exist and are brought up to date; the other generation is
// cleared and refilled.
static void searchIndexRescan (benchmark::State& state)
{
    const auto root = makeLibraryTree (static_cast<int> (state.range (0)));
    deleteDatabase();
    auto database = makeDatabase (root);
    rebuildAndWait (*database);

    for (auto _ : state)
        rebuildAndWait (*database);

    destroy (database);
    state.counters["presets"] = static_cast<double> (state.range (0));
}
BENCHMARK (searchIndexRescan)->Arg (2500)->Arg (10000)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();

namespace
{
    // One database holding the index of 10,000 presets, shared by the query benchmarks;
    // main() destroys it while JUCE is still set up.
    std::unique_ptr<QVDatabase> sharedDatabase;

    QVDatabase& indexedDatabase()
    {
        if (sharedDatabase == nullptr)
        {
            deleteDatabase();
            sharedDatabase = makeDatabase (makeLibraryTree (10000));
            rebuildAndWait (*sharedDatabase);
        }

        return *sharedDatabase;
    }
}

// 1,000 searches by name over the whole library folder.
static void searchIndexThousandNameSearches (benchmark::State& state)
{
    auto& database = indexedDatabase();
    const auto root = makeLibraryTree (10000);
    const juce::StringArray texts { "piano", "Warm Pad", "12", "choir bass 99", "nothing like it", "%", "_", "" };
    size_t found = 0;

    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            found += static_cast<size_t> (database.searchIndexedPresets (texts[i % texts.size()], QVDatabase::presetKind, root).size());

    benchmark::DoNotOptimize (found);
    state.counters["searches"] = 1000;
}
BENCHMARK (searchIndexThousandNameSearches)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();

// 1,000 steps to the next preset, as the next-preset command takes them.
static void searchIndexThousandSteps (benchmark::State& state)
{
    auto& database = indexedDatabase();
    const auto first = database.getNextIndexedPreset (juce::File ("/"));

    for (auto _ : state)
    {
        auto current = first;

        for (int i = 0; i < 1000 && current != juce::File(); ++i)
            current = database.getNextIndexedPreset (current);

        benchmark::DoNotOptimize (current);
    }
}
BENCHMARK (searchIndexThousandSteps)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();

int main (int argc, char** argv)
{
    const QVBenchHome home;
    if (! home.isValid())
        return 2;

    {
        // Notifications of the background scan go to the message thread, this one.
        juce::ScopedJuceInitialiser_GUI juce;
        QVLogger::getInstance()->minimumLevel = QVLogger::warning;
        benchFolder = home.getFolder().getChildFile ("bench");

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        if (sharedDatabase != nullptr)
            destroy (sharedDatabase);
    }

    QVLogger::deleteInstance();
    return 0;
}
