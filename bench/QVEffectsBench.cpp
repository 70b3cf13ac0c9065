#include "engine/effects/QVGainProcessor.h"
#include "engine/modulation/QVModulatorSet.h"
#include "engine/processor/QVAudioProcessor.h"
#include "engine/voice/QVEffectChain.h"
#include "model/QVEffectSetting.h"
#include "model/QVIdentifiers.h"
#include "model/QVLogger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
    constexpr int blockSize = 256;
    constexpr int numGains = 8;

    QVAudioProcessor* processor = nullptr;

    // Seconds per sample, shown with its SI prefix ("1.2n" is 1.2 ns per sample).
    void reportPerSample (benchmark::State& state, int samplesPerIteration)
    {
        state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * samplesPerIteration,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    juce::Array<std::shared_ptr<QVEffectSetting>> gainSettings (int count)
    {
        juce::Array<std::shared_ptr<QVEffectSetting>> settings;

        for (int i = 0; i < count; ++i)
        {
            juce::ValueTree tree (QVIdentifiers::effect);
            tree.setProperty (QVIdentifiers::type, "gain", nullptr);
            tree.setProperty (QVIdentifiers::levelUnit, "linear", nullptr);
            tree.setProperty (QVIdentifiers::level, 1.0, nullptr);
            settings.add (std::make_shared<QVEffectSetting> (processor->getFileManager(), tree));
        }

        return settings;
    }

    // Every frame moves every gain's level, so each ramp is always running: the slow path.
    std::shared_ptr<QVModulationData> gainModulation (int count)
    {
        const int frames = QVModulationData::getNumFramesForBlockSize (blockSize);
        auto data = std::make_shared<QVModulationData> (frames, count);

        for (int h = 0; h < frames; ++h)
        {
            for (int slot = 0; slot < count; ++slot)
            {
                QVModulationOutput output;
                output.level = 3;
                output.type = 5;
                output.parameter = QVGainProcessor::levelParameter;
                output.effectIndex = slot;
                output.behaviour = QVModulationOutput::add;
                output.value = (h % 2 == 0) ? -0.1 : 0.1;
                data->addOutput (h, output);
            }
        }

        return data;
    }

    void runGainChain (benchmark::State& state, bool modulated)
    {
        QVEffectChain chain (processor->getTempoManager());
        const auto settings = gainSettings (numGains);
        chain.updateFromSettings (settings);
        chain.prepare (blockSize, 2, true, 48000.0);

        auto data = modulated ? gainModulation (numGains) : std::shared_ptr<QVModulationData>();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, blockSize);

        for (auto _ : state)
        {
            chain.process (buffer, midi, data);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportPerSample (state, blockSize);
    }
}

// Eight gain processors over stereo 256-sample blocks, every one modulated in every frame.
static void gainChainModulated (benchmark::State& state)    { runGainChain (state, true); }
BENCHMARK (gainChainModulated);

// The same chain without modulation data: one call per processor and block.
static void gainChainUnmodulated (benchmark::State& state)  { runGainChain (state, false); }
BENCHMARK (gainChainUnmodulated);

// A voice's set of eight modulators of six kinds, one binding each, rendering 256-sample blocks.
static void modulatorSetRender (benchmark::State& state)
{
    const auto modulators = juce::ValueTree::fromXml (R"(<modulators>
        <envelope scope="voice" attack="0.5" decay="0.5" sustain="0.5"><binding type="effect" level="group" parameter="LEVEL" effectIndex="0"/></envelope>
        <envelope scope="voice" attack="2" attackCurve="40"><binding type="effect" level="group" parameter="FX_MIX" effectIndex="1"/></envelope>
        <random scope="voice" mode="periodic" frequency="200"><binding type="effect" level="group" parameter="LEVEL" effectIndex="2"/></random>
        <random scope="voice" mode="periodic" frequency="50" seed="3"><binding type="effect" level="group" parameter="LEVEL" effectIndex="3"/></random>
        <midiCC scope="voice" number="1"><binding type="effect" level="group" parameter="LEVEL" effectIndex="4"/></midiCC>
        <midiVelocity scope="voice"><binding type="effect" level="group" parameter="LEVEL" effectIndex="5"/></midiVelocity>
        <mpePressure scope="voice" risingSmoothingTime="20" fallingSmoothingTime="50"><binding type="effect" level="group" parameter="LEVEL" effectIndex="6"/></mpePressure>
        <mpeTimbre scope="voice" risingSmoothingTime="20"><binding type="effect" level="group" parameter="LEVEL" effectIndex="7"/></mpeTimbre>
    </modulators>)");

    QVModulatorSet set (processor->getInstrument());
    set.createFromValueTree (modulators, QVModulatorSet::voiceScope, 48000.0);
    set.mpeInput = true;
    set.velocity = 0.8f;

    for (int i = 0; i < set.getNumModulators(); ++i)
        set.getModulator (i)->noteStarted();

    auto data = std::make_shared<QVModulationData> (QVModulationData::getNumFramesForBlockSize (blockSize),
                                                    set.getTotalNumBindings());
    int block = 0;

    for (auto _ : state)
    {
        // Moving expression, so the smoothing ramps keep working.
        set.pressure = (block * 97) % 16384;
        set.timbre = (block * 31) % 16384;
        ++block;

        data->resetForBlock();
        set.renderBlock (data, blockSize);
        benchmark::DoNotOptimize (data->getFrame (0));
    }

    reportPerSample (state, blockSize);
}
BENCHMARK (modulatorSetRender);

int main (int argc, char** argv)
{
    // Never write into the real user's settings folder.
    char folder[] = "/tmp/qvbench-home-XXXXXX";
    if (mkdtemp (folder) == nullptr)
        return 2;
    setenv ("HOME", folder, 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        auto owner = std::make_unique<QVAudioProcessor>();
        processor = owner.get();

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        processor = nullptr;
    }

    QVLogger::deleteInstance();
    juce::File (folder).deleteRecursively();
    return 0;
}
