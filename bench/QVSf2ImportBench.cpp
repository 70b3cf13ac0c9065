#include "QVBenchHome.h"
#include "importers/QVSf2Import.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// Importing a large General MIDI bank into a bundle: the bank is read once, its samples
// written once, and every preset converted from memory. Needs Debian's fluid-soundfont-gm,
// which is not part of the build set-up; without it there is nothing to measure.
namespace
{
    const juce::File largeBank ("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    juce::File workFolder;

    QVSf2BundleImportCallbacks replacingCallbacks()
    {
        QVSf2BundleImportCallbacks callbacks;
        callbacks.showMessage = [] (const juce::String& text, int, int) { std::fprintf (stderr, "%s\n", text.toRawUTF8()); };
        callbacks.askYesNo = [] (const juce::String&, const juce::String&, const juce::String&, std::function<void (bool)> answer)
        {
            answer (true);
        };
        return callbacks;
    }

    // A new bundle: every sample is written.
    void bundleImportFresh (benchmark::State& state)
    {
        const auto bundle = workFolder.getChildFile ("Fresh.qvbundle");

        for (auto _ : state)
        {
            state.PauseTiming();
            bundle.deleteRecursively();
            state.ResumeTiming();

            if (! importSf2ToBundle (largeBank, bundle, replacingCallbacks()))
                state.SkipWithError ("the import failed");
        }

        state.counters["MB"] = (double) largeBank.getSize() / 1.0e6;
    }
    BENCHMARK (bundleImportFresh)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (3)->UseRealTime();

    // The same bank into the same bundle again: the presets are replaced, the samples reused.
    void bundleImportOverExisting (benchmark::State& state)
    {
        const auto bundle = workFolder.getChildFile ("Again.qvbundle");
        importSf2ToBundle (largeBank, bundle, replacingCallbacks());

        for (auto _ : state)
            if (! importSf2ToBundle (largeBank, bundle, replacingCallbacks()))
                state.SkipWithError ("the import failed");
    }
    BENCHMARK (bundleImportOverExisting)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (3)->UseRealTime();

    // Reading the bank and listing its presets, the part of the import that touches the file.
    void bankLoad (benchmark::State& state)
    {
        for (auto _ : state)
        {
            QVSf2Bank bank;
            juce::String reason;
            bank.loadFromFile (largeBank, reason);
            benchmark::DoNotOptimize (bank.getPresetHeaders().size());
        }
    }
    BENCHMARK (bankLoad)->Unit (benchmark::kMillisecond)->UseRealTime();
}

int main (int argc, char** argv)
{
    if (! largeBank.existsAsFile())
    {
        std::printf ("%s is not installed (Debian package fluid-soundfont-gm): nothing to measure.\n",
                     largeBank.getFullPathName().toRawUTF8());
        return 0;
    }

    const QVBenchHome home;
    if (! home.isValid())
        return 2;

    workFolder = home.getFolder();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    return 0;
}
