/*
 * Measures how long the online manager takes to apply a catalogue of generated products and to
 * reload it from the database. One JSON string and one processor are built on first use and shared
 * by the three benchmarks, so the product table and the manager's list carry over from one to the
 * next. Each benchmark therefore first brings the table into the state it needs, outside the timed
 * part. After its loop it checks the product count and reports an error if products are missing.
 * The processor needs JUCE running, so main() creates it and destroys it within JUCE's lifetime.
 */
#include "QVBenchHome.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVLogger.h"
#include "online/QVOnlineManager.h"
#include "online/QVStoreProduct.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <string>

// The store's catalogue at a realistic size: applying a reply of 1,000 products (parse,
// merge into the list, write the table, tell the listeners) must stay well under 250 ms,
// and restoring 1,000 stored products at start-up under 50 ms.

namespace
{
    constexpr int productCount = 1000;

    juce::String makeCatalogue (int count)
    {
        juce::Array<juce::var> products;

        for (int i = 1; i <= count; ++i)
        {
            // The raw pointer is reference-counted: wrapping it in a juce::var further down takes
            // ownership, so nothing here deletes it.
            auto* product = new juce::DynamicObject();
            product->setProperty ("id", i);
            product->setProperty ("title", "Library " + juce::String (i));
            // Both price fields come from the same remainder and must agree: product 95 gives 95 %
            // 90 = 5, so "$5.99" here and 5.99 below.
            product->setProperty ("price", "$" + juce::String (i % 90) + ".99");
            product->setProperty ("price_raw", (i % 90) + 0.99);
            product->setProperty ("thumbnail", "https://cdn.halvorind.example/covers/" + juce::String (i) + ".jpg");
            product->setProperty ("short_description", juce::String::repeatedString ("A warm, detailed instrument. ", 4));
            product->setProperty ("long_description", juce::String::repeatedString ("Recorded in a quiet room with care. ", 30));
            product->setProperty ("long_description_markdown", juce::String::repeatedString ("## Section\nRecorded *with* care.\n", 30));
            product->setProperty ("url", "https://www.halvorind.example/products/" + juce::String (i));
            product->setProperty ("version", "1." + juce::String (i % 7) + ".2");
            product->setProperty ("publisher_name", "Publisher " + juce::String (i % 25));
            product->setProperty ("publisher_id", i % 25);
            // Still fits an int at the last product: 1700000000 + 1000 * 3600 = 1703600000. A much
            // larger productCount would overflow.
            product->setProperty ("release_date", 1700000000 + i * 3600);
            product->setProperty ("installation_directory", i % 3 == 0 ? "Vendor" : "");
            product->setProperty ("preserve_archive_hierarchy", i % 5 == 0);
            product->setProperty ("sort_order", i);

            juce::Array<juce::var> tracks;

            for (int t = 0; t < 3; ++t)
            {
                auto* track = new juce::DynamicObject();
                track->setProperty ("title", "Demo " + juce::String (t + 1));
                track->setProperty ("url", "https://cdn.halvorind.example/demos/" + juce::String (i) + "-" + juce::String (t) + ".ogg");
                tracks.add (juce::var (track));
            }

            product->setProperty ("demo_tracks", tracks);
            products.add (juce::var (product));
        }

        // The second argument puts the JSON on one line, without indentation.
        return juce::JSON::toString (juce::var (products), true);
    }

    std::unique_ptr<QVAudioProcessor> benchProcessor;

    QVAudioProcessor& getProcessor()
    {
        // Created on demand rather than as a static object, because static initialisation runs
        // before main() has set up JUCE.
        if (benchProcessor == nullptr)
        {
            benchProcessor = std::make_unique<QVAudioProcessor>();
            benchProcessor->stopTimer();
        }

        return *benchProcessor;
    }

    const juce::String& getCatalogue()
    {
        // Generated on the first call and kept, so repeated calls do not build the JSON again.
        static const auto catalogue = makeCatalogue (productCount);
        return catalogue;
    }

    void emptyProductsTable (QVDatabase& database)
    {
        for (const auto& row : database.getAllProducts())
            database.removeProduct (row.product_id);
    }
}

// A catalogue reply applied to a manager that already lists every product: the usual
// hourly refresh (every row is updated).
static void catalogueReplyUpdatingEveryProduct (benchmark::State& state)
{
    auto& manager = getProcessor().getOnlineManager();
    // The untimed first reply puts every product in place, so the timed ones find nothing new to
    // add.
    manager.handleCatalogReply (getCatalogue(), {});

    for (auto _ : state)
        manager.handleCatalogReply (getCatalogue(), {});

    if (manager.getProducts().size() != productCount)
        state.SkipWithError ("the list does not hold every product");
}
BENCHMARK (catalogueReplyUpdatingEveryProduct)->Unit (benchmark::kMillisecond)->Iterations (10);

// The first catalogue on a new installation: every product is new and every row inserted.
static void catalogueReplyAddingEveryProduct (benchmark::State& state)
{
    auto& processor = getProcessor();
    auto& manager = processor.getOnlineManager();

    for (auto _ : state)
    {
        state.PauseTiming();
        // The order matters: the table is emptied first, then the manager reloads from it and
        // drops its list too. The other way round, the list would be refilled from the old rows.
        emptyProductsTable (processor.getDatabase());
        manager.restoreProductsFromDatabase();
        state.ResumeTiming();

        manager.handleCatalogReply (getCatalogue(), {});
    }

    // Counts the table's rows rather than the manager's list, to show that the products were
    // written.
    if (processor.getDatabase().getAllProducts().size() != productCount)
        state.SkipWithError ("the table does not hold every product");
}
BENCHMARK (catalogueReplyAddingEveryProduct)->Unit (benchmark::kMillisecond)->Iterations (10);

// The start-up restore of the product list from 1,000 rows.
static void restoreThousandProducts (benchmark::State& state)
{
    auto& processor = getProcessor();
    auto& manager = processor.getOnlineManager();
    // Fills the table even when this benchmark is run alone through a filter.
    manager.handleCatalogReply (getCatalogue(), {});

    for (auto _ : state)
        manager.restoreProductsFromDatabase();

    // The list is already full before each restore, so an exact count also shows that repeated
    // restores add no duplicates.
    if (manager.getProducts().size() != productCount)
        state.SkipWithError ("not every row was restored");
}
BENCHMARK (restoreThousandProducts)->Unit (benchmark::kMillisecond)->Iterations (20);

int main (int argc, char** argv)
{
    // Declared outside the inner block, so it outlives JUCE and everything the benchmarks create.
    const QVBenchHome home;
    if (! home.isValid())
        return 2;

    // Nor into the user's desktop secret store.
    setenv ("DBUS_SESSION_BUS_ADDRESS", (std::string ("unix:path=") + home.getPath() + "/no-session-bus").c_str(), 1);

    {
        const juce::ScopedJuceInitialiser_GUI gui;

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        // A global would otherwise be destroyed after main() returns, when the JUCE set-up of this
        // block is gone.
        benchProcessor.reset();
        QVLogger::deleteInstance();
    }

    return 0;
}
