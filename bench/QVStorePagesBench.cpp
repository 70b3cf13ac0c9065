#include "QVBenchHome.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVLogger.h"
#include "online/QVStoreProduct.h"
#include "online/ui/QVSampleStoreTileGrid.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <string>

// The store page over a catalogue of 1,000 products: a keystroke in the search box (filter,
// sort, up to 30 tiles refilled, page controls) and each sort order must stay under 5 ms,
// and a page may start no more than 30 cover loads.

namespace
{
    constexpr int productCount = 1000;

    juce::Array<std::shared_ptr<QVStoreProduct>> makeProducts()
    {
        juce::Array<std::shared_ptr<QVStoreProduct>> products;

        for (int i = 1; i <= productCount; ++i)
        {
            auto product = std::make_shared<QVStoreProduct>();
            product->id = juce::String (i);
            product->title = "Library " + juce::String ((i * 7919) % productCount);
            product->publisherName = "Publisher " + juce::String (i % 25);
            product->price = "$" + juce::String (i % 90) + ".99";
            product->priceRaw = (float) (i % 90) + 0.99f;
            product->releaseDate = 1700000000000LL + (juce::int64) ((i * 104729) % productCount) * 3600000;
            product->sortOrder = (i * 31) % productCount;
            product->version = QVVersion (1, i % 7, 2);

            // A port nothing listens on: a cover load ends at once without a picture.
            product->thumbnailUrl = "http://127.0.0.1:9/covers/" + juce::String (i) + ".jpg";
            products.add (product);
        }

        return products;
    }

    std::unique_ptr<QVAudioProcessor> benchProcessor;
    std::unique_ptr<QVSampleStoreTileGrid> benchGrid;

    QVSampleStoreTileGrid& getGrid()
    {
        if (benchGrid == nullptr)
        {
            benchProcessor = std::make_unique<QVAudioProcessor>();
            benchProcessor->stopTimer();
            benchGrid = std::make_unique<QVSampleStoreTileGrid> (benchProcessor->getOnlineManager());
            benchGrid->setSize (1200, 800);
            benchGrid->allProducts = makeProducts();
            benchGrid->refresh();
        }

        return *benchGrid;
    }

    int countCoverLoads (const QVSampleStoreTileGrid& grid)
    {
        int loading = 0;

        for (const auto& product : grid.allProducts)
            loading += product->imageLoading.load() ? 1 : 0;

        return loading;
    }

    // The loads running for the products of the page shown.
    int countPageCoverLoads (const QVSampleStoreTileGrid& grid)
    {
        int loading = 0;
        const auto first = grid.pageIndex * QVSampleStoreTileGrid::tilesPerPage;

        for (int i = first; i < juce::jmin (grid.shownProducts.size(), first + QVSampleStoreTileGrid::tilesPerPage); ++i)
            loading += grid.shownProducts[i]->imageLoading.load() ? 1 : 0;

        return loading;
    }

    // Lets the cover loads of the last page end, so that the next page starts its own.
    void waitForCoverLoads (const QVSampleStoreTileGrid& grid)
    {
        for (int i = 0; i < 100 && countCoverLoads (grid) > 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

// One keystroke in the search box: every product matches, so all 1,000 are filtered and
// sorted, and the first 30 fill the tiles.
static void searchKeystroke (benchmark::State& state)
{
    auto& grid = getGrid();
    const juce::String texts[] = { "l", "li" };
    int next = 0;
    int mostLoads = 0;

    for (auto _ : state)
    {
        grid.getSearchBox().setText (texts[next], false);
        grid.textEditorTextChanged (grid.getSearchBox());
        next = 1 - next;

        state.PauseTiming();
        mostLoads = juce::jmax (mostLoads, countCoverLoads (grid));
        waitForCoverLoads (grid);
        state.ResumeTiming();
    }

    state.counters["coverLoadsStarted"] = mostLoads;

    if (grid.QVTileGrid::getNumTiles() != 30 || grid.shownProducts.size() != productCount)
        state.SkipWithError ("the search did not keep every product");
}
BENCHMARK (searchKeystroke)->Unit (benchmark::kMillisecond)->Iterations (50);

// One sort order chosen from the menu.
static void sortOrder (benchmark::State& state)
{
    auto& grid = getGrid();
    grid.getSearchBox().setText ({}, false);
    grid.textEditorTextChanged (grid.getSearchBox());

    for (auto _ : state)
    {
        state.PauseTiming();
        grid.sortId = 0;
        state.ResumeTiming();

        grid.applySortChoice ((int) state.range (0));
    }

    if (grid.sortId != (int) state.range (0))
        state.SkipWithError ("the order was not applied");
}
BENCHMARK (sortOrder)->Unit (benchmark::kMillisecond)->Iterations (30)->DenseRange (-7, -1);

// Paging to the next page: the covers of the page left are dropped and the new page's loads
// start (loads of earlier pages may still be on their way; only the page's own are counted).
static void nextPage (benchmark::State& state)
{
    auto& grid = getGrid();
    grid.getSearchBox().setText ({}, false);
    grid.textEditorTextChanged (grid.getSearchBox());
    int mostLoads = 0;

    for (auto _ : state)
    {
        grid.setPage ((grid.pageIndex + 1) % grid.getNumPages());

        state.PauseTiming();
        mostLoads = juce::jmax (mostLoads, countPageCoverLoads (grid));
        waitForCoverLoads (grid);
        state.ResumeTiming();
    }

    state.counters["coverLoadsStarted"] = mostLoads;
}
BENCHMARK (nextPage)->Unit (benchmark::kMillisecond)->Iterations (30);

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

        benchGrid.reset();
        benchProcessor.reset();
        QVLogger::deleteInstance();
    }

    return 0;
}
