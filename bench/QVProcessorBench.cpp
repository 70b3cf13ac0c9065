#include "QVBenchHome.h"
#include "engine/processor/QVAudioProcessor.h"
#include "model/QVLogger.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>

// Every heap allocation of the process goes through here, so the benchmark can report how
// many a block makes on the audio thread (there must be none).
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local bool countAllocations = false;
    thread_local long allocations = 0;
}

extern "C"
{
    void* malloc (size_t size)
    {
        if (countAllocations)
            ++allocations;

        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        if (countAllocations)
            ++allocations;

        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        if (countAllocations)
            ++allocations;

        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        __libc_free (pointer);
    }
}

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    void loadPreset (QVAudioProcessor& processor, const juce::String& xml)
    {
        auto& instrument = processor.getInstrument();
        instrument.clear();
        processor.getPresetTree() = juce::ValueTree::fromXml (xml);
        instrument.loadFromValueTree (processor.getPresetTree());
        processor.getSampler().rebuildEffectsAndModulators();
        processor.getSamplerSounds().compileSnapshot();
    }

    // Renders blocks of silence; with notes, every block carries a note-on, a controller
    // and a note-off, as the host delivers them.
    void renderBlocks (benchmark::State& state, QVAudioProcessor& processor, bool withNotes = false)
    {
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi, notes;
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        notes.addEvent (juce::MidiMessage::controllerEvent (1, 74, 10), 64);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60), 128);
        midi.ensureSize (1024);

        const auto nextMidi = [&]
        {
            midi.clear();

            if (withNotes)
                midi.addEvents (notes, 0, -1, 0);
        };

        // The first blocks may size what the host's first blocks size; count from then on.
        for (int i = 0; i < 8; ++i)
        {
            nextMidi();
            processor.processBlock (buffer, midi);
        }

        // The count must see an allocation, or a zero below would mean nothing.
        countAllocations = true;
        benchmark::DoNotOptimize (std::make_unique<juce::AudioBuffer<float>> (2, blockSize)->getReadPointer (0));
        countAllocations = false;

        if (allocations == 0)
            state.SkipWithError ("allocations are not being counted");

        allocations = 0;
        countAllocations = true;
        const auto start = juce::Time::getHighResolutionTicks();

        for (auto _ : state)
        {
            nextMidi();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        countAllocations = false;

        const auto blocks = (double) state.iterations();
        state.counters["allocs/block"] = (double) allocations / blocks;

        // The share of one core this processing takes when it runs in real time.
        state.counters["core%"] = 100.0 * seconds / (blocks * blockSize / sampleRate);
    }
}

// An empty processor with no preset: the cost of an idle instrument.
static void processorIdleBlock (benchmark::State& state)
{
    QVAudioProcessor processor;
    renderBlocks (state, processor);
}
BENCHMARK (processorIdleBlock)->Unit (benchmark::kNanosecond);

// An empty processor receiving a note-on, a controller and a note-off in every block.
static void processorNotesBlock (benchmark::State& state)
{
    QVAudioProcessor processor;
    renderBlocks (state, processor, true);
}
BENCHMARK (processorNotesBlock)->Unit (benchmark::kNanosecond);

// All 17 bus chains (the main bus and 16 internal buses) holding one gain effect each.
static void processorSeventeenGainChainsBlock (benchmark::State& state)
{
    QVAudioProcessor processor;

    juce::String buses;

    for (int i = 0; i < 16; ++i)
        buses << R"(<bus output1Target="MAIN_OUTPUT"><effects><effect type="gain" level="0.5"/></effects></bus>)";

    loadPreset (processor, R"(<Quorvantelisk><effects><effect type="gain" level="0.5"/></effects><buses>)"
                               + buses + "</buses></Quorvantelisk>");

    for (int bus = 0; bus < QVMPESampler::numBuses; ++bus)
        if (processor.getSampler().getBusChain (bus).getActiveCount() != 1)
            state.SkipWithError ("a bus chain does not hold its gain effect");

    renderBlocks (state, processor);
}
BENCHMARK (processorSeventeenGainChainsBlock)->Unit (benchmark::kNanosecond);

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

        QVLogger::deleteInstance();
    }

    return 0;
}
