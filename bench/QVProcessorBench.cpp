#include "QVBenchHome.h"
#include "QVBenchWatch.h"
#include "plugin/QVAudioProcessor.h"
#include "engine/voice/QVWavePlayer.h"
#include "model/QVGroup.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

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

    using MidiSource = std::function<void (juce::MidiBuffer&, int block)>;

    // Renders blocks with the MIDI the source gives each block (none without a source),
    // counting the allocations and lock waits of every timed block.
    // In the app the audio thread sleeps between callbacks while the message thread, the
    // audio server and other programs run: it wakes to caches that hold little of its code
    // and data. Writing over more memory than the second-level cache holds between blocks
    // (untimed) gives the bench that wake-up.
    enum class Caches { warm, cold };

    void evictCaches()
    {
        static std::vector<char> scratch (8 << 20);

        for (size_t i = 0; i < scratch.size(); i += 64)
            scratch[i] = (char) (scratch[i] + 1);

        benchmark::DoNotOptimize (scratch.data());
    }

    void renderBlocks (benchmark::State& state, QVAudioProcessor& processor, const MidiSource& source = {},
                       Caches caches = Caches::warm)
    {
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        int block = 0;

        const auto nextMidi = [&]
        {
            midi.clear();

            if (source)
                source (midi, block);

            ++block;
        };

        // The first blocks may size what the host's first blocks size; count from then on.
        for (int i = 0; i < 8; ++i)
        {
            nextMidi();
            processor.processBlock (buffer, midi);
        }

        qvwatch::AudioThreadWatch watch;
        watch.pause();
        juce::int64 ticks = 0;

        for (auto _ : state)
        {
            if (caches == Caches::cold)
            {
                state.PauseTiming();
                evictCaches();
                state.ResumeTiming();
            }

            nextMidi();

            const auto start = juce::Time::getHighResolutionTicks();
            watch.resume();
            processor.processBlock (buffer, midi);
            watch.pause();
            ticks += juce::Time::getHighResolutionTicks() - start;

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto blocks = (double) state.iterations();
        const auto allocations = watch.getAllocations();
        qvbench::report (state, watch);
        state.counters["allocs/block"] = (double) allocations / blocks;

        // The share of one core this processing takes when it runs in real time.
        state.counters["core%"] = 100.0 * juce::Time::highResolutionTicksToSeconds (ticks) / (blocks * blockSize / sampleRate);
        state.counters["blockUs"] = 1e6 * juce::Time::highResolutionTicksToSeconds (ticks) / blocks;
    }

    // A note-on, a controller and a note-off in every block, as the host delivers them.
    void noteEveryBlock (juce::MidiBuffer& midi, int)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 10), 64);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 128);
    }

    juce::File benchFolder()
    {
        // Inside the run's private HOME, which goes when the run ends.
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bench-audio");
    }

    // A mono sine long enough to stream well past its preload.
    juce::File sineFile (const juce::String& name, double frequency, double seconds)
    {
        const auto file = benchFolder().getChildFile (name);

        if (file.existsAsFile())
            return file;

        file.getParentDirectory().createDirectory();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));

        if (writer == nullptr)
            return file;

        stream.release();
        juce::AudioBuffer<float> audio (1, (int) (seconds * 44100.0));

        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / 44100.0));

        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    // Loads a preset and reads its zones' audio (streamed or into memory) before any block.
    void loadWithAudio (QVAudioProcessor& processor, const juce::String& xml, bool streaming)
    {
        auto& instrument = processor.getInstrument();
        auto& sampler = processor.getSampler();
        processor.getFileManager().presetFolder = benchFolder();
        instrument.clear();
        processor.getPresetTree() = juce::ValueTree::fromXml (xml);
        instrument.loadFromValueTree (processor.getPresetTree());
        sampler.sampleEngineMode = streaming ? diskStreamingMode : ramMode;
        sampler.rebuildEffectsAndModulators();

        auto& sounds = processor.getSamplerSounds();

        for (auto* group : instrument.groups)
        {
            for (auto* sound : group->sampleZones)
            {
                sound->applyProperty (QVIdentifiers::path, true);
                sound->handleUpdateNowIfNeeded();
                sounds.prepareSoundForPlayback (*sound);
                sounds.addSound (sound);
            }
        }

        sounds.compileSnapshot();
    }

    // What a player plays with: voice and global modulators bound to group and instrument
    // effects, two tagged groups with effects of their own, zones streamed from disk, and
    // MPE expression and controllers between the notes.
    juce::String realPreset()
    {
        const auto low = sineFile ("low.wav", 110.0, 4.0).getFileName();
        const auto high = sineFile ("high.wav", 440.0, 4.0).getFileName();

        return "<Quorvantelisk>"
               "<tags><tag name='pads' polyphony='6'/><tag name='keys'/></tags>"
               "<effects><effect type='gain' level='0.8'/><effect type='reverb'/></effects>"
               "<groups>"
               "<group tags='pads'><effects><effect type='lowpass' frequency='2000'/><effect type='gain'/></effects>"
               "<sample path='" + low + "' loNote='0' hiNote='63' rootNote='45' tags='pads'/>"
               "<sample path='" + high + "' loNote='64' hiNote='127' rootNote='69' tags='pads'/>"
               "</group>"
               "<group tags='keys'><effects><effect type='delay'/></effects>"
               "<sample path='" + high + "' loNote='0' hiNote='127' rootNote='69' loVel='64' tags='keys'/>"
               "</group>"
               "</groups>"
               "<modulators>"
               "<envelope scope='voice' attack='0.01' release='0.2'>"
               "<binding type='effect' level='group' effectIndex='0' parameter='FX_FILTER_FREQUENCY'/></envelope>"
               "<mpePressure scope='voice'><binding type='effect' level='group' effectIndex='1' parameter='LEVEL'/></mpePressure>"
               "<midiCC controller='1'><binding type='effect' level='instrument' effectIndex='0' parameter='LEVEL'/></midiCC>"
               "<random scope='voice'><binding type='amp' level='group' parameter='VOLUME'/></random>"
               "</modulators>"
               "</Quorvantelisk>";
    }

    // Notes starting and ending on four channels, with pressure, pitch bend and two
    // controllers moving between them.
    void performance (juce::MidiBuffer& midi, int block)
    {
        const auto channel = 2 + block % 4;
        const auto note = 36 + (block * 7) % 60;

        if (block % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (20 + block % 100)), 0);

        midi.addEvent (juce::MidiMessage::channelPressureChange (channel, block % 128), 32);
        midi.addEvent (juce::MidiMessage::pitchWheel (channel, (block * 97) % 16384), 64);
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, block % 128), 96);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (block * 3) % 128), 128);

        if (block % 3 == 2)
            midi.addEvent (juce::MidiMessage::noteOff (2 + (block - 2) % 4, 36 + ((block - 2) * 7) % 60), 200);
    }
}

// An empty processor with no preset: the cost of an idle instrument.
static void processorIdleBlock (benchmark::State& state)
{
    QVAudioProcessor processor;
    renderBlocks (state, processor);
}
BENCHMARK (processorIdleBlock)->Unit (benchmark::kNanosecond);

// What the player idles with: a one-zone preset loaded (its audio in memory), nothing
// sounding. The audio thread's whole cost while the app waits for a note; with cold caches
// as the app's audio thread meets it (blockUs is what the target of 10 us applies to).
static void processorIdleOneZoneBlock (benchmark::State& state)
{
    QVAudioProcessor processor;
    const auto sine = sineFile ("idle.wav", 440.0, 2.0).getFileName();
    loadWithAudio (processor, "<Quorvantelisk><groups><group><sample path='" + sine
                                  + "' loNote='0' hiNote='127' rootNote='69'/></group></groups></Quorvantelisk>",
                   false);

    if (processor.getSamplerSounds().getNumSounds() != 1)
        state.SkipWithError ("the preset's zone did not load");

    renderBlocks (state, processor, {}, state.range (0) != 0 ? Caches::cold : Caches::warm);
}
BENCHMARK (processorIdleOneZoneBlock)->ArgName ("coldCaches")->Arg (0)->Arg (1)->Unit (benchmark::kNanosecond);

// An empty processor receiving a note-on, a controller and a note-off in every block.
static void processorNotesBlock (benchmark::State& state)
{
    QVAudioProcessor processor;
    renderBlocks (state, processor, noteEveryBlock);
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

// The preset above played for 10,000 blocks: notes start and end, expression and
// controllers move, zones stream.
static void processorRealPresetBlock (benchmark::State& state)
{
    QVAudioProcessor processor;
    loadWithAudio (processor, realPreset(), true);

    if (processor.getSamplerSounds().getNumSounds() != 3)
        state.SkipWithError ("the preset's zones did not load");

    renderBlocks (state, processor, performance);
}
BENCHMARK (processorRealPresetBlock)->Unit (benchmark::kNanosecond)->Iterations (10000);

// A note-on in a preset of 4,224 zones (88 keys by 48 velocity layers, one zone each): the
// wall time of the block that starts the note (its rendering included), the worst of them
// as "worst_us". The note ends, and its release dies away, in untimed blocks between, so
// that the timed block costs the note start and one voice rather than the tails of the
// notes before it (which the voice benchmarks measure per voice-sample).
static bool isSounding (QVAudioProcessor& processor)
{
    for (auto* player : processor.getSampler().getWavePlayers())
        if (player->isPlaying())
            return true;

    return false;
}

static void processorNoteOnManyZones (benchmark::State& state)
{
    const auto file = sineFile ("short.wav", 220.0, 0.25).getFileName();
    juce::String xml = "<Quorvantelisk><groups><group>";

    for (int key = 21; key <= 108; ++key)
        for (int layer = 0; layer < 48; ++layer)
            xml << "<sample path='" << file << "' loNote='" << key << "' hiNote='" << key << "' rootNote='" << key
                << "' loVel='" << (1 + layer * 127 / 48) << "' hiVel='" << ((layer + 1) * 127 / 48) << "'/>";

    xml << "</group></groups></Quorvantelisk>";

    QVAudioProcessor processor;
    loadWithAudio (processor, xml, false);

    if (processor.getSamplerSounds().getNumSounds() != 88 * 48)
        state.SkipWithError ("the preset's zones did not load");

    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    double worst = 0.0;
    int n = 0;

    for (auto _ : state)
    {
        const auto key = 21 + (n * 37) % 88;
        const auto velocity = (juce::uint8) (1 + (n * 53) % 127);
        ++n;

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, key, velocity), 0);
        const auto start = juce::Time::getHighResolutionTicks();
        processor.processBlock (buffer, midi);
        const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        state.SetIterationTime (seconds);
        worst = juce::jmax (worst, seconds);

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
        processor.processBlock (buffer, midi);
        midi.clear();

        for (int tail = 0; tail < 1000 && isSounding (processor); ++tail)
            processor.processBlock (buffer, midi);
    }

    state.counters["worst_us"] = worst * 1.0e6;
}
BENCHMARK (processorNoteOnManyZones)->Unit (benchmark::kMicrosecond)->UseManualTime()->Iterations (2000);

int main (int argc, char** argv)
{
    const QVBenchHome home;
    if (! home.isValid())
        return 2;

    {
        const juce::ScopedJuceInitialiser_GUI gui;

        benchmark::Initialize (&argc, argv);

        // The blocks run on a thread of their own, as an audio device's callback does: on the
        // message thread the processor takes the paths of an offline render instead.
        std::thread audio ([] { benchmark::RunSpecifiedBenchmarks(); });
        audio.join();

        benchmark::Shutdown();

        QVLogger::deleteInstance();
    }

    return 0;
}
