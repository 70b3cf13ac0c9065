#include "QVBenchHome.h"
#include "engine/effects/QVBitCrusherProcessor.h"
#include "engine/effects/QVChorusProcessor.h"
#include "engine/effects/QVCompressorProcessor.h"
#include "engine/effects/QVConvolutionProcessor.h"
#include "engine/effects/QVDelayProcessor.h"
#include "engine/effects/QVEQProcessor.h"
#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVFilterProcessor.h"
#include "engine/effects/QVGainProcessor.h"
#include "engine/effects/QVOnePoleLowPassFilterProcessor.h"
#include "engine/effects/QVPhaserProcessor.h"
#include "engine/effects/QVReverbProcessor.h"
#include "engine/effects/QVStereoSimulatorProcessor.h"
#include "engine/effects/QVStkPitchShiftProcessor.h"
#include "engine/effects/QVStutterProcessor.h"
#include "engine/effects/QVWaveFolderProcessor.h"
#include "engine/effects/QVWaveShaperProcessor.h"
#include "engine/modulation/QVLFOModulator.h"
#include "engine/modulation/QVModulatorSet.h"
#include "engine/oscillators/FM6OperatorOscillator.h"
#include "engine/oscillators/FormantOscillator.h"
#include "engine/oscillators/GayageumPluckOscillator.h"
#include "engine/oscillators/HarmonicOscillator.h"
#include "engine/oscillators/HarmonicSnapshotOscillator.h"
#include "engine/oscillators/QVOscillatorBank.h"
#include "plugin/QVAudioProcessor.h"
#include "engine/voice/QVEffectChain.h"
#include "model/QVEffectSetting.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"
#include "snapshot/QVImpulseResponse.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include "QVBenchWatch.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    constexpr int blockSize = 256;
    constexpr int numGains = 8;

    QVAudioProcessor* processor = nullptr;

    // The benchmark library reads the thread's CPU clock (a system call) as its loop starts
    // and ends: a watch counts inside each iteration only, the work an audio thread does.
    class WatchedIteration
    {
    public:
        explicit WatchedIteration (qvwatch::AudioThreadWatch& watchToUse) noexcept : watch (watchToUse)  { watch.resume(); }
        ~WatchedIteration()  { watch.pause(); }

        WatchedIteration (const WatchedIteration&) = delete;
        WatchedIteration& operator= (const WatchedIteration&) = delete;

    private:
        qvwatch::AudioThreadWatch& watch;
    };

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
        QVEffectChain::Settings parameters;

        for (const auto& setting : settings)
            parameters.push_back (setting->getParameters());

        chain.updateFromSettings (parameters);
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

//==============================================================================
// Every effect type, made by the factory as a chain makes it, over stereo 256-sample blocks
// of noise at 48 kHz: per stereo sample, without modulation and with a frame every 64
// samples that moves every parameter the effect takes modulation for. "allocations" counts
// the heap allocations made by the timed processing (there must be none).
namespace
{
    constexpr double effectRate = 48000.0;

    // A three-second stereo response of decaying noise at 48 kHz, written once into the
    // bench's temporary home, for the convolution to read as a preset would.
    const juce::File& hallResponse()
    {
        static const juce::File file = []
        {
            juce::Random random (2);
            juce::AudioBuffer<float> response (2, 3 * 48000);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < response.getNumSamples(); ++i)
                    response.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-4.0f * (float) i / (float) response.getNumSamples()));

            const auto f = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("hall.wav");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
            return f;
        }();

        return file;
    }

    struct EffectKind
    {
        const char* name;
        const char* type;
        std::vector<std::pair<const char*, juce::var>> attributes;
        std::vector<int> parameters;   // the codes the effect is modulated by
        float inputLevel = 0.5f;       // peak of the noise fed in
    };

    const std::vector<EffectKind>& effectKinds()
    {
        static const std::vector<EffectKind> kinds {
            { "gain",            "gain",        { { "levelUnit", "linear" }, { "level", 0.8 } },
              { QVGainProcessor::levelParameter } },
            { "filter",          "lowpass",     { { "frequency", 2000 }, { "resonance", 1.0 } },
              { QVFilterProcessor::frequencyParameter, QVFilterProcessor::resonanceParameter } },
            { "bandpass",        "bandpass",    { { "frequency", 2000 }, { "resonance", 1.0 } },
              { QVFilterProcessor::frequencyParameter, QVFilterProcessor::resonanceParameter } },
            { "highpass",        "highpass",    { { "frequency", 2000 }, { "resonance", 1.0 } },
              { QVFilterProcessor::frequencyParameter, QVFilterProcessor::resonanceParameter } },
            { "onePole",         "lowpass_1pl", { { "frequency", 2000 } },
              { QVOnePoleLowPassFilterProcessor::frequencyParameter } },
            { "eq",              "peak",        { { "frequency", 1000 }, { "q", 1.0 }, { "gain", 2.0 } },
              { QVEQProcessor::frequencyParameter, QVEQProcessor::qParameter, QVEQProcessor::gainParameter } },
            { "notch",           "notch",       { { "frequency", 1000 }, { "q", 1.0 }, { "gain", 2.0 } },
              { QVEQProcessor::frequencyParameter, QVEQProcessor::qParameter, QVEQProcessor::gainParameter } },
            { "lowShelf",        "low_shelf",   { { "frequency", 300 }, { "q", 0.7 }, { "gain", 2.0 } },
              { QVEQProcessor::frequencyParameter, QVEQProcessor::qParameter, QVEQProcessor::gainParameter } },
            { "highShelf",       "high_shelf",  { { "frequency", 5000 }, { "q", 0.7 }, { "gain", 0.5 } },
              { QVEQProcessor::frequencyParameter, QVEQProcessor::qParameter, QVEQProcessor::gainParameter } },
            { "delay",           "delay",       { { "delayTime", 0.3 }, { "stereoOffset", 0.02 }, { "wetLevel", 0.5 },
                                                  { "feedback", 0.5 }, { "feedbackCutoff", 5000 } },
              { QVDelayProcessor::wetParameter, QVDelayProcessor::timeParameter, QVDelayProcessor::offsetParameter,
                QVDelayProcessor::feedbackParameter, QVDelayProcessor::cutoffParameter } },
            { "chorus",          "chorus",      { { "mix", 0.5 }, { "modDepth", 0.3 }, { "modRate", 0.5 } },
              { QVChorusProcessor::mixParameter, QVChorusProcessor::depthParameter, QVChorusProcessor::rateParameter } },
            { "phaser",          "phaser",      {},
              { QVPhaserProcessor::centreFrequencyParameter, QVPhaserProcessor::mixParameter, QVPhaserProcessor::rateParameter } },
            { "reverb",          "reverb",      { { "wetLevel", 0.3 }, { "roomSize", 0.7 }, { "damping", 0.3 } },
              { QVReverbProcessor::wetParameter, QVReverbProcessor::roomSizeParameter, QVReverbProcessor::dampingParameter } },
            { "convolution",     "convolution", { { "irFile", hallResponse().getFullPathName() }, { "mix", 0.5 } },
              {} },
            { "waveShaper",      "wave_shaper", { { "drive", 2.0 }, { "outputLevel", 1.0 }, { "driveBoost", 0.5 } },
              { QVWaveShaperProcessor::driveParameter, QVWaveShaperProcessor::levelParameter, QVWaveShaperProcessor::boostParameter } },
            { "waveShaper4x",    "wave_shaper", { { "drive", 2.0 }, { "outputLevel", 1.0 }, { "driveBoost", 0.5 }, { "highQuality", true } },
              { QVWaveShaperProcessor::driveParameter, QVWaveShaperProcessor::levelParameter, QVWaveShaperProcessor::boostParameter } },
            { "waveFolder",      "wave_folder", { { "drive", 2.0 }, { "threshold", 0.5 } },
              { QVWaveFolderProcessor::driveParameter, QVWaveFolderProcessor::thresholdParameter } },
            { "bitCrusher",      "bit_crusher", { { "bitDepth", 8 }, { "sampleRateReduction", 2.5 }, { "mix", 0.7 } },
              { QVBitCrusherProcessor::bitDepthParameter, QVBitCrusherProcessor::rateReductionParameter, QVBitCrusherProcessor::mixParameter } },
            { "compressor",      "compressor",  {},
              { QVCompressorProcessor::thresholdParameter, QVCompressorProcessor::ratioParameter, QVCompressorProcessor::inputGainParameter },
              1.0f },
            { "gate",            "stutter",     {},
              { QVStutterProcessor::amountParameter, QVStutterProcessor::mixParameter } },
            { "pitchShift",      "pitch_shift", { { "pitchShift", 7 }, { "mix", 0.8 } },
              { QVStkPitchShiftProcessor::shiftParameter, QVStkPitchShiftProcessor::mixParameter } },
            { "stereoLauridsen", "stereo_simulator", { { "algorithm", "lauridsen" } },
              { QVStereoSimulatorProcessor::widthParameter, QVStereoSimulatorProcessor::delayParameter } },
            { "stereoSchroeder", "stereo_simulator", { { "algorithm", "schroeder" } },
              { QVStereoSimulatorProcessor::widthParameter, QVStereoSimulatorProcessor::delayParameter } },
            { "stereoAdt",       "stereo_simulator", { { "algorithm", "adt" } },
              { QVStereoSimulatorProcessor::widthParameter, QVStereoSimulatorProcessor::delayParameter,
                QVStereoSimulatorProcessor::rateParameter, QVStereoSimulatorProcessor::depthParameter } },
        };

        return kinds;
    }

    std::shared_ptr<QVEffectSetting> settingFor (const EffectKind& kind)
    {
        juce::ValueTree tree (QVIdentifiers::effect);
        tree.setProperty (QVIdentifiers::type, kind.type, nullptr);

        for (const auto& [name, value] : kind.attributes)
            tree.setProperty (juce::Identifier (name), value, nullptr);

        return std::make_shared<QVEffectSetting> (processor->getFileManager(), tree);
    }

    // Every frame multiplies every parameter by 0.95 or 1.05 in turn, so the values keep moving.
    std::shared_ptr<QVModulationData> movingModulation (const EffectKind& kind)
    {
        const int frames = QVModulationData::getNumFramesForBlockSize (blockSize);
        auto data = std::make_shared<QVModulationData> (frames, juce::jmax (1, (int) kind.parameters.size()));

        for (int h = 0; h < frames; ++h)
        {
            for (const int parameter : kind.parameters)
            {
                QVModulationOutput output;
                output.level = 3;
                output.type = 5;
                output.parameter = parameter;
                output.effectIndex = 0;
                output.behaviour = QVModulationOutput::multiply;
                output.value = (h % 2 == 0) ? 0.95 : 1.05;
                data->addOutput (h, output);
            }
        }

        return data;
    }

    juce::AudioBuffer<float> noiseBlocks (int count, float level = 0.5f)
    {
        juce::Random random (1);
        juce::AudioBuffer<float> buffer (2, blockSize * count);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));

        return buffer;
    }

    enum class EffectInput { noise, noiseModulated, silenceAfterIdle };

    void runEffectKind (benchmark::State& state, const EffectKind& kind, EffectInput input)
    {
        const auto setting = settingFor (kind);
        auto effect = QVEffectFactory::createProcessor (setting->typeCode, processor->getTempoManager());

        if (effect == nullptr)
        {
            state.SkipWithError ("the factory makes no processor of this type");
            return;
        }

        effect->setEffectSetting (setting->getParameters());
        effect->prepareToPlay (effectRate, blockSize);

        auto data = input == EffectInput::noiseModulated ? movingModulation (kind) : std::shared_ptr<QVModulationData>();
        constexpr int sourceBlocks = 64;
        const auto source = noiseBlocks (sourceBlocks, kind.inputLevel);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int block = 0;

        const auto fill = [&]
        {
            if (input == EffectInput::silenceAfterIdle)
            {
                buffer.clear();
                return;
            }

            const int offset = (block++ % sourceBlocks) * blockSize;

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, offset, blockSize);
        };

        // Two seconds of silence in and out first, so that the effect idles from then on;
        // otherwise the first blocks settle what a prepare leaves for them. Counting starts
        // after either.
        const auto settlingBlocks = input == EffectInput::silenceAfterIdle ? (int) (2 * effectRate) / blockSize : 8;

        for (int i = 0; i < settlingBlocks; ++i)
        {
            fill();
            effect->processWithModulation (buffer, midi, data, 3, -1, 0, nullptr, 0);
        }

        qvwatch::AudioThreadWatch allocations;
        allocations.pause();

        for (auto _ : state)
        {
            const WatchedIteration watched (allocations);
            fill();
            effect->processWithModulation (buffer, midi, data, 3, -1, 0, nullptr, 0);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        qvbench::report (state, allocations);
        reportPerSample (state, blockSize);
    }

    // What a note start does to a player's group chain, laid out for the group's effect
    // kinds beforehand: the chain is pointed at the group's settings and reset.
    // Microseconds per note start, and the allocations it made.
    void runNoteStart (benchmark::State& state, const EffectKind& kind)
    {
        QVEffectChain chain (processor->getTempoManager(), 0);
        const auto setting = settingFor (kind);
        const QVEffectChain::Settings settings { setting->getParameters() };
        chain.setLayout ({ QVEffectFactory::getProcessorKind (setting->typeCode) });
        chain.prepare (blockSize, 2, true, effectRate);
        chain.select (settings, 0, nullptr, 0);

        // The effect has played before this note.
        auto buffer = noiseBlocks (1);
        juce::MidiBuffer midi;
        std::shared_ptr<QVModulationData> none;
        chain.process (buffer, midi, none);

        qvwatch::AudioThreadWatch allocations;
        allocations.pause();

        for (auto _ : state)
        {
            const WatchedIteration watched (allocations);
            chain.select (settings, 0, nullptr, 0);
            chain.resetProcessors();
        }

        qvbench::report (state, allocations);
        chain.deselect();
    }

    // The work of one block, kept out of line so that callgrind can count exactly it
    // (bench/effect_instructions.sh collects inside this function only).
    [[gnu::noinline]] void processCountedBlock (QVModulatableProcessorBase& effect, juce::AudioBuffer<float>& buffer,
                                                juce::MidiBuffer& midi, std::shared_ptr<QVModulationData>& data)
    {
        effect.processWithModulation (buffer, midi, data, 3, -1, 0, nullptr, 0);
    }

    // A fixed number of stereo frames of noise through one effect alone, the same blocks in
    // the same order on every run, so that an instruction count divided by "frames" gives
    // the effect's instructions per frame whatever the machine's load.
    constexpr int countedBlocks = 400;

    void runCountedFrames (benchmark::State& state, const EffectKind& kind, EffectInput input)
    {
        const auto setting = settingFor (kind);
        auto effect = QVEffectFactory::createProcessor (setting->typeCode, processor->getTempoManager());
        effect->setEffectSetting (setting->getParameters());
        effect->prepareToPlay (effectRate, blockSize);

        auto data = input == EffectInput::noiseModulated ? movingModulation (kind) : std::shared_ptr<QVModulationData>();
        constexpr int sourceBlocks = 64;
        const auto source = noiseBlocks (sourceBlocks, kind.inputLevel);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int block = 0;

        for (auto _ : state)
        {
            const int offset = (block++ % sourceBlocks) * blockSize;

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, offset, blockSize);

            processCountedBlock (*effect, buffer, midi, data);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["frames"] = (double) state.iterations() * blockSize;
        reportPerSample (state, blockSize);
    }

    void registerEffectBenchmarks()
    {
        for (const auto& kind : effectKinds())
        {
            const auto prefix = juce::String ("effect/") + kind.name;

            benchmark::RegisterBenchmark ((prefix + "/unmodulated").toRawUTF8(),
                                          [&kind] (benchmark::State& state) { runEffectKind (state, kind, EffectInput::noise); });

            if (! kind.parameters.empty())
                benchmark::RegisterBenchmark ((prefix + "/modulated").toRawUTF8(),
                                              [&kind] (benchmark::State& state) { runEffectKind (state, kind, EffectInput::noiseModulated); });

            if (juce::String (kind.type) == "chorus" || juce::String (kind.type) == "reverb")
                benchmark::RegisterBenchmark ((prefix + "/idle").toRawUTF8(),
                                              [&kind] (benchmark::State& state) { runEffectKind (state, kind, EffectInput::silenceAfterIdle); });

            if (juce::String (kind.type) == "chorus" || juce::String (kind.type) == "reverb")
            {
                benchmark::RegisterBenchmark ((juce::String ("countedFrames/") + kind.name + "/unmodulated").toRawUTF8(),
                                              [&kind] (benchmark::State& state) { runCountedFrames (state, kind, EffectInput::noise); })
                    ->Iterations (countedBlocks);
                benchmark::RegisterBenchmark ((juce::String ("countedFrames/") + kind.name + "/modulated").toRawUTF8(),
                                              [&kind] (benchmark::State& state) { runCountedFrames (state, kind, EffectInput::noiseModulated); })
                    ->Iterations (countedBlocks);
            }

            benchmark::RegisterBenchmark ((juce::String ("noteStart/") + kind.name).toRawUTF8(),
                                          [&kind] (benchmark::State& state) { runNoteStart (state, kind); })
                ->Unit (benchmark::kMicrosecond);
        }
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

namespace
{
    using Attributes = std::initializer_list<std::pair<const char*, juce::var>>;

    std::shared_ptr<QVEffectSetting> effectSetting (const char* type, Attributes attributes)
    {
        juce::ValueTree tree (QVIdentifiers::effect);
        tree.setProperty (QVIdentifiers::type, type, nullptr);

        for (const auto& [name, value] : attributes)
            tree.setProperty (juce::Identifier (name), value, nullptr);

        return std::make_shared<QVEffectSetting> (processor->getFileManager(), tree);
    }

    // Successive blocks of one second of noise, each a fresh copy (about 0.1 ns per sample),
    // as a chain would hand them to an effect.
    struct NoiseFeed
    {
        explicit NoiseFeed (float level) : source (noiseBlocks (48000 / blockSize, level)) {}

        juce::AudioBuffer<float>& next()
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, position, blockSize);

            position = position + 2 * blockSize <= source.getNumSamples() ? position + blockSize : 0;
            return buffer;
        }

        juce::AudioBuffer<float> source;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        int position = 0;
    };
}


namespace
{
    // The convolution of the hall response, read as a preset would.
    std::shared_ptr<QVEffectSetting> convolutionSetting()
    {
        return effectSetting ("convolution", { { "irFile", hallResponse().getFullPathName() }, { "mix", 0.5 } });
    }

    // The convolution of that response, prepared for 256-sample blocks as a bus plays it.
    struct PreparedConvolution
    {
        explicit PreparedConvolution (int rate = 48000)
        {
            effect.setEffectSetting (setting->getParameters());
            effect.prepareToPlay ((double) rate, blockSize);
        }

        // Tail jobs the audio thread did itself (no tail thread had taken them when due),
        // and tail blocks that played without the background stage (a job still running).
        double jobsDoneInPlace() const
        {
            const auto* voice = effect.getVoice();
            return voice != nullptr ? voice->left.getJobsDoneInPlace() + voice->right.getJobsDoneInPlace() : 0.0;
        }

        double lateJobs() const
        {
            const auto* voice = effect.getVoice();
            return voice != nullptr ? voice->left.getLateJobs() + voice->right.getLateJobs() : 0.0;
        }

        const std::shared_ptr<QVEffectSetting> setting = convolutionSetting();
        QVConvolutionProcessor effect;
    };

    // CPU time of the whole process, in seconds: the audio thread, the tail threads and
    // whatever else idles beside them.
    double processCpuNow()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    double threadCpuNow()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    // A short stereo cabinet response, a tenth of a second at 48 kHz: no background stage.
    const juce::File& cabinetResponse()
    {
        static const juce::File file = []
        {
            juce::Random random (5);
            juce::AudioBuffer<float> response (2, 4800);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < response.getNumSamples(); ++i)
                    response.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-30.0f * (float) i / (float) response.getNumSamples()));

            const auto f = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("cabinet.wav");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
            return f;
        }();

        return file;
    }
}

// The convolution as fast as it goes: audio-thread time per stereo sample. Blocks come far
// faster than in real time, so the tail threads rarely take a job before it is due and the
// audio thread does most tail jobs itself (counted): the cost of the whole convolution.
static void convolution (benchmark::State& state)
{
    PreparedConvolution convolution;
    NoiseFeed feed (0.5f);
    qvwatch::AudioThreadWatch watch (qvwatch::AudioThreadWatch::Threads::all);
    watch.pause();

    for (auto _ : state)
    {
        const WatchedIteration watched (watch);
        auto& buffer = feed.next();
        convolution.effect.process (buffer, 0, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    qvbench::report (state, watch);
    reportPerSample (state, blockSize);
    state.counters["jobs_done_in_place"] = convolution.jobsDoneInPlace();
    state.counters["late_jobs"] = convolution.lateJobs();
}
BENCHMARK (convolution);

// The convolution paced as an audio device would call it: 20 s of 256-sample blocks at
// 48 kHz, each started on its period. core% is the CPU of the whole process (the audio
// thread and the tail threads) over the audio's duration; worst_block% the slowest block's
// wall time over one period, worst_block_cpu% its CPU time on the audio thread (what is left
// when other programs take the core away from it). In real time the tail threads take
// every job in time: none is done in place and none is late.
static void convolutionRealTime (benchmark::State& state)
{
    PreparedConvolution convolution;
    NoiseFeed feed (0.5f);
    const auto period = std::chrono::duration<double> (blockSize / 48000.0);
    const int blocks = (int) (20.0 * 48000.0 / blockSize);

    for (auto _ : state)
    {
        const double processBefore = processCpuNow();
        const double audioBefore = threadCpuNow();
        double worst = 0.0, worstCpu = 0.0;
        auto next = std::chrono::steady_clock::now();
        qvwatch::AudioThreadWatch watch (qvwatch::AudioThreadWatch::Threads::all);
        watch.pause();

        for (int b = 0; b < blocks; ++b)
        {
            std::this_thread::sleep_until (next);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            auto& buffer = feed.next();

            const auto start = std::chrono::steady_clock::now();
            const double startCpu = threadCpuNow();

            {
                // The pacing's sleep and the clock reads are the device's part, not the block's.
                const WatchedIteration watched (watch);
                convolution.effect.process (buffer, 0, blockSize);
            }

            worstCpu = std::max (worstCpu, threadCpuNow() - startCpu);
            worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }

        qvbench::report (state, watch);
        const double audio = threadCpuNow() - audioBefore;
        const double process = processCpuNow() - processBefore;
        const double duration = blocks * period.count();

        state.counters["core%"] = 100.0 * process / duration;
        state.counters["audio_thread%"] = 100.0 * audio / duration;
        state.counters["worst_block%"] = 100.0 * worst / period.count();
        state.counters["worst_block_cpu%"] = 100.0 * worstCpu / period.count();
        state.counters["jobs_done_in_place"] = convolution.jobsDoneInPlace();
        state.counters["late_jobs"] = convolution.lateJobs();
    }
}
BENCHMARK (convolutionRealTime)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Making the three-second response ready to play, as a compiled snapshot does: from the
// file's samples at its own rate, and resampled to 44.1 kHz, cut for 256-sample blocks.
static void convolutionPrepare (benchmark::State& state, int rate)
{
    const auto setting = convolutionSetting();
    const auto response = setting->getParameters()->getLatest()->impulseResponse;

    for (auto _ : state)
        benchmark::DoNotOptimize (QVConvolutionResponse::make (*response, rate, blockSize));
}
BENCHMARK_CAPTURE (convolutionPrepare, at48k, 48000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (convolutionPrepare, resampledTo44k1, 44100)->Unit (benchmark::kMillisecond);

// A voice's note start on a group convolution, as the player does it on the audio thread,
// with the response made ready when the snapshot was compiled: its chain is pointed at the
// group's setting and reset, and plays the note's first block (the stream taken from the
// pool), then lets go of the setting (the stream goes back). Microseconds per note, and what
// the audio thread did meanwhile that it must not (there must be none). Argument 0: the
// short cabinet response; 1: the three-second hall (with its tail jobs handed out).
static void convolutionNoteStart (benchmark::State& state)
{
    const auto& file = state.range (0) == 0 ? cabinetResponse() : hallResponse();
    const auto setting = effectSetting ("convolution", { { "irFile", file.getFullPathName() }, { "mix", 0.5 } });
    const auto response = setting->getParameters()->getLatest()->impulseResponse;
    const auto cut = QVConvolutionResponse::make (*response, (int) effectRate, blockSize);
    const auto pool = std::make_shared<QVConvolutionVoicePool> (cut->getCapacity(), 2);
    QVConvolutionResponse::prepare (*response, (int) effectRate, blockSize, false, pool, cut);

    QVEffectChain chain (processor->getTempoManager(), 0);
    const QVEffectChain::Settings settings { setting->getParameters() };
    chain.setLayout ({ QVEffectFactory::getProcessorKind (setting->typeCode) });
    chain.prepare (blockSize, 2, true, effectRate);

    NoiseFeed feed (0.5f);
    juce::MidiBuffer midi;
    std::shared_ptr<QVModulationData> none;
    bool wet = true;
    qvwatch::AudioThreadWatch watch (qvwatch::AudioThreadWatch::Threads::all);
    watch.pause();

    for (auto _ : state)
    {
        const WatchedIteration watched (watch);
        chain.select (settings, 0, nullptr, 0);
        chain.resetProcessors();
        chain.process (feed.next(), midi, none);
        wet = wet && dynamic_cast<QVConvolutionProcessor*> (chain.getProcessor (0))->getVoice() != nullptr;
        chain.deselect();
    }

    qvbench::report (state, watch);
    state.counters["wet_from_first_block"] = wet ? 1.0 : 0.0;
    state.SetLabel (state.range (0) == 0 ? "cabinet 0.1 s" : "hall 3 s");
}
BENCHMARK (convolutionNoteStart)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

//==============================================================================
// The oscillators one voice runs, per sample at 48 kHz, 256-sample blocks; "allocations"
// counts the heap allocations of the timed rendering (there must be none).
namespace
{
    constexpr float oscillatorRate = 48000.0f;

    void runOscillator (benchmark::State& state, QVOscillator& oscillator, float hz)
    {
        oscillator.setFrequency (hz, oscillatorRate);
        oscillator.reset();
        oscillator.noteStarted (1.0f);

        std::vector<float> out ((size_t) blockSize);
        qvwatch::AudioThreadWatch allocations;
        allocations.pause();

        for (auto _ : state)
        {
            const WatchedIteration watched (allocations);
            for (auto& sample : out)
                sample = oscillator.getNextSample();

            benchmark::DoNotOptimize (out.data());
        }

        qvbench::report (state, allocations);
        reportPerSample (state, blockSize);
    }

    // 64 frames of 2,048 samples, each a sine with a few harmonics that grow frame by frame,
    // band-limited into nine levels the way a loaded file is.
    std::shared_ptr<QVWavetableLevels> benchWavetable()
    {
        constexpr int frames = 64, frameSize = 2048;
        auto levels = std::make_shared<QVWavetableLevels>();
        levels->frameSize = frameSize;

        for (int l = 0; l < QVWavetableLevels::numLevels; ++l)
        {
            auto& level = levels->levels[(size_t) l];
            level.frameLength = frameSize >> l;
            level.totalLength = frames * level.frameLength;
            level.samples.resize ((size_t) level.totalLength);

            for (int f = 0; f < frames; ++f)
                for (int i = 0; i < level.frameLength; ++i)
                {
                    const auto x = juce::MathConstants<double>::twoPi * i / level.frameLength;
                    const auto value = 0.6 * std::sin (x) + 0.3 * (f / 63.0) * std::sin (3.0 * x);
                    level.samples[(size_t) (f * level.frameLength + i)] = (juce::int16) (value * 32767.0);
                }
        }

        return levels;
    }
}

static void oscillatorSine (benchmark::State& state)
{
    WavetableOscillator sine (QVWaveformTables::getShared().sine);
    runOscillator (state, sine, 440.0f);
}
BENCHMARK (oscillatorSine);

// The saw, square and triangle share their oscillator; each reads its own table set.
static void oscillatorStepped (benchmark::State& state)
{
    const auto& tables = QVWaveformTables::getShared();
    const juce::OwnedArray<juce::AudioBuffer<float>>* const sets[] { &tables.saw, &tables.square, &tables.triangle };
    static const char* const names[] { "saw", "square", "triangle" };

    SteppedWavetableOscillator stepped (*sets[state.range (0)]);
    runOscillator (state, stepped, 440.0f);
    state.SetLabel (names[state.range (0)]);
}
BENCHMARK (oscillatorStepped)->DenseRange (0, 2);

static void oscillatorNoise (benchmark::State& state)
{
    WhiteNoiseOscillator noise;
    runOscillator (state, noise, 440.0f);
}
BENCHMARK (oscillatorNoise);

// Between two frames (position 0.37 of 64), blending them.
static void oscillatorUserWavetable (benchmark::State& state)
{
    static const auto levels = benchWavetable();
    UserWavetableOscillator user;
    user.setLevels (levels.get());
    user.setPosition (0.37f);
    user.setFrameInterpolation (true);
    runOscillator (state, user, 440.0f);
}
BENCHMARK (oscillatorUserWavetable);

namespace
{
    void runStereoOscillator (benchmark::State& state, QVOscillator& oscillator, float hz)
    {
        oscillator.setFrequency (hz, oscillatorRate);
        oscillator.reset();
        oscillator.noteStarted (1.0f);

        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        qvwatch::AudioThreadWatch allocations;
        allocations.pause();

        for (auto _ : state)
        {
            const WatchedIteration watched (allocations);
            for (size_t i = 0; i < left.size(); ++i)
                oscillator.getNextStereoSample (left[i], right[i]);

            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        qvbench::report (state, allocations);
        reportPerSample (state, blockSize);
    }

    // Six operators at audible levels, ADSR envelopes held at their sustain.
    QVOscillatorParameters fmZone (int algorithm)
    {
        QVOscillatorParameters zone;
        zone.waveformType = QVOscillatorParameters::fm;
        zone.fmAlgorithm = algorithm;
        const float levels[] { 1.0f, 0.5f, 1.0f, 0.5f, 0.5f, 0.3f };

        for (int k = 0; k < 6; ++k)
        {
            zone.fmOperators[k].level = levels[k];
            zone.fmOperators[k].envelope = { 0.01f, 0.2f, 0.7f, 0.5f, -100.0f, 100.0f, 100.0f };
        }

        zone.fmOperators[5].feedback = 0.4f;
        return zone;
    }

    // 64 harmonics at 100 Hz, all below half the rate, ramping between 200 frames.
    std::shared_ptr<QVHarmonicSnapshotData> benchSnapshot()
    {
        auto data = std::make_shared<QVHarmonicSnapshotData>();
        data->analysisSampleRate = 48000.0f;
        data->hopSize = 480;
        data->frameCount = 200;
        data->loopStartFrame = 50;
        data->loopEndFrame = 150;
        data->releaseFrame = 160;
        data->channelCount = 2;

        for (auto& channel : data->frames)
        {
            channel.resize (200);

            for (int f = 0; f < 200; ++f)
                for (int k = 0; k < QVHarmonicSnapshotData::numHarmonics; ++k)
                    channel[(size_t) f][(size_t) k] = 0.5f / (float) (k + 1) * (1.0f + 0.3f * std::sin (0.1f * (float) (f + k)));
        }

        return data;
    }
}

static void oscillatorFmAlgorithm (benchmark::State& state)
{
    const auto algorithm = (int) state.range (0);
    const auto zone = fmZone (algorithm);
    FM6OperatorOscillator fm;
    fm.setUp (zone);
    runOscillator (state, fm, 440.0f);
    state.SetLabel ("algorithm " + std::to_string (algorithm));
}
BENCHMARK (oscillatorFmAlgorithm)->Arg (32)->Arg (1);

static void oscillatorHarmonic (benchmark::State& state)
{
    QVOscillatorParameters zone;
    zone.numPartials = 64;

    for (int n = 0; n < QVOscillatorParameters::maxPartials; ++n)
        zone.partialLevels[n] = 1.0f / (float) (n + 1);

    HarmonicOscillator harmonic;
    harmonic.setUp (zone);
    runOscillator (state, harmonic, 100.0f);
}
BENCHMARK (oscillatorHarmonic);

static void oscillatorHarmonicSnapshot (benchmark::State& state)
{
    static const auto data = benchSnapshot();
    QVOscillatorParameters zone;
    zone.snapshotData = data;
    HarmonicSnapshotOscillator snapshot;
    snapshot.setUp (zone);
    runStereoOscillator (state, snapshot, 100.0f);
}
BENCHMARK (oscillatorHarmonicSnapshot);

static void oscillatorFormant (benchmark::State& state)
{
    QVOscillatorParameters zone;
    zone.vowel = 3;
    FormantOscillator formant;
    formant.setUp (zone);
    runOscillator (state, formant, 220.0f);
}
BENCHMARK (oscillatorFormant);

// One working out of the three resonators and the loudness: microseconds per computation.
static void oscillatorFormantFilter (benchmark::State& state)
{
    FormantOscillator formant;
    formant.setUp (QVOscillatorParameters {});
    formant.setFrequency (220.0f, oscillatorRate);
    qvwatch::AudioThreadWatch allocations;
    allocations.pause();

    for (auto _ : state)
    {
        const WatchedIteration watched (allocations);
        formant.recomputeFilterNow();
        benchmark::DoNotOptimize (formant.getLoudnessGain());
    }

    qvbench::report (state, allocations);
}
BENCHMARK (oscillatorFormantFilter)->Unit (benchmark::kMicrosecond);

// A string kept ringing: plucked again every 64 blocks (about a third of a second), the
// pluck's time included.
static void oscillatorPluck (benchmark::State& state)
{
    QVOscillatorParameters zone;
    zone.damping = 1.0f;
    GayageumPluckOscillator pluck;
    pluck.setUp (zone);
    pluck.setFrequency (220.0f, oscillatorRate);
    pluck.reset();

    std::vector<float> out ((size_t) blockSize);
    qvwatch::AudioThreadWatch allocations;
    allocations.pause();
    int blocks = 0;

    for (auto _ : state)
    {
        const WatchedIteration watched (allocations);
        if (blocks++ % 64 == 0)
            pluck.noteStarted (1.0f);

        for (auto& sample : out)
            sample = pluck.getNextSample();

        benchmark::DoNotOptimize (out.data());
    }

    qvbench::report (state, allocations);
    reportPerSample (state, blockSize);
}
BENCHMARK (oscillatorPluck);

// What the modulator set asks of an LFO for one 64-sample frame: a skip of 63 samples and
// one value, at a slow, a usual and a very fast rate, in each shape.
static void lfoChunk (benchmark::State& state)
{
    static const char* const shapes[] { "sine", "saw", "square", "triangle" };
    const auto hz = (double) state.range (0);
    const auto shape = shapes[state.range (1)];

    QVModulatorSet set (processor->getInstrument());
    set.createFromValueTree (juce::ValueTree::fromXml ("<modulators><lfo scope=\"voice\" frequency=\"" + juce::String (hz)
                                                       + "\" shape=\"" + shape + "\"/></modulators>"),
                             QVModulatorSet::voiceScope, oscillatorRate);
    auto* lfo = set.getModulator (0);
    lfo->noteStarted();
    float sum = 0.0f;

    qvwatch::AudioThreadWatch allocations;
    allocations.pause();

    for (auto _ : state)
    {
        const WatchedIteration watched (allocations);
        lfo->skipSamples (63);
        sum += lfo->getNextValue();
    }

    benchmark::DoNotOptimize (sum);
    qvbench::report (state, allocations);
    state.SetLabel (juce::String (hz) .toStdString() + " Hz " + shape);
}
BENCHMARK (lfoChunk)->ArgsProduct ({ { 0, 10, 5000 }, { 0, 1, 2, 3 } });

namespace
{
    // Four zones of a group, eight held notes: 32 players through the processor's whole
    // block (note start is done first), the main bus and the output stage.
    // "per_voice_sample" is the block's time over 32 × 256, "core_percent" the share of
    // one core that real-time playback at 48 kHz takes.
    void runPlayers (benchmark::State& state, const juce::String& zones)
    {
        auto owner = std::make_unique<QVAudioProcessor>();
        auto& player = *owner;
        const auto xml = "<Quorvantelisk><groups><group>" + zones + "</group></groups></Quorvantelisk>";

        player.getPresetTree() = juce::ValueTree::fromXml (xml);
        player.getInstrument().loadFromValueTree (player.getPresetTree());
        player.getSamplerSounds().compileSnapshot();
        player.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int n = 0; n < 8; ++n)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 3 * n, (juce::uint8) 100), 0);

        buffer.clear();
        player.processBlock (buffer, midi);
        midi.clear();

        const auto players = player.getStatistics().oscillatorPlayersInUse.load();
        qvwatch::AudioThreadWatch allocations;
        allocations.pause();

        for (auto _ : state)
        {
            const WatchedIteration watched (allocations);
            buffer.clear();
            player.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        qvbench::report (state, allocations);
        state.counters["players"] = (double) players;
        state.counters["per_voice_sample"] = benchmark::Counter ((double) state.iterations() * blockSize * juce::jmax (1, (int) players),
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["core_percent"] = benchmark::Counter ((double) state.iterations() * blockSize / 48000.0 / 100.0,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        player.releaseResources();
    }
}

static void oscillatorPlayers32 (benchmark::State& state)
{
    runPlayers (state, R"(<oscillator ampVelTrack="0"/><oscillator ampVelTrack="0" tuning="0.1"/>
                          <oscillator ampVelTrack="0" tuning="-0.1"/><oscillator ampVelTrack="0" tuning="7"/>)");
}
BENCHMARK (oscillatorPlayers32);

// Algorithm 1 with all six operators sounding under their ADSR envelopes.
static void fmPlayers32 (benchmark::State& state)
{
    juce::String zones;

    for (const auto* tuning : { "0", "0.1", "-0.1", "7" })
        zones << "<oscillator waveform=\"fm\" fmAlgorithm=\"1\" ampVelTrack=\"0\" tuning=\"" << tuning << "\" "
              << "fmOp2Level=\"0.5\" fmOp3Level=\"1\" fmOp4Level=\"0.5\" fmOp5Level=\"0.5\" fmOp6Level=\"0.3\" "
              << "fmOp6Feedback=\"0.4\" fmOp1Release=\"0.5\" fmOp3Release=\"0.5\"/>";

    runPlayers (state, zones);
}
BENCHMARK (fmPlayers32);

int main (int argc, char** argv)
{
    const QVBenchHome home;
    if (! home.isValid())
        return 2;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        auto owner = std::make_unique<QVAudioProcessor>();
        processor = owner.get();

        registerEffectBenchmarks();
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        processor = nullptr;
    }

    QVLogger::deleteInstance();
    return 0;
}
