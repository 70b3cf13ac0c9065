#include "QVBenchHome.h"
#include "plugin/QVAudioProcessor.h"
#include "engine/voice/QVMPESampler.h"
#include "engine/voice/QVWavePlayer.h"
#include "model/QVGroup.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The cost of wave-player voices: a looping 16-bit stereo sample at 44.1 kHz rendered at
// 48 kHz in blocks of 256, from memory and streamed, with every per-voice step the voice
// takes (buffer clear, frame parameters, envelope, reading, group gain, mix into a bus).
// Either every voice plays one shared sample (at 16 places, so that memory voices read
// frames the cache holds) or each voice plays a sample of its own, as a chord of a
// multi-sampled instrument does: then memory voices, like streamed ones (each always reads
// its own ring), read frames the cache does not hold.
// Between two timed blocks a streamed voice's refills run, and the thread that renders hands
// them over through the kernel. A block that follows a stay in the kernel runs slower than
// one that follows another block (on some machines far slower: entering the kernel may
// empty the core's address translation cache, and the kernel's own work displaces what the
// caches held), and an audio thread meets every block that way, after its wait for the
// callback. Memory voices are measured both ways (kernelBetweenBlocks): without, as a thread
// that renders block after block; with the same untimed hand-over as streamed voices, so that
// the two sources are compared under the same conditions.
// Also: 128 voices streaming 128 different 60-second files in real time, counting late
// buffers.
//
// Shared machines are noisy: besides the mean, each case reports the median block.
namespace
{
    constexpr double outputRate = 48000.0;
    constexpr double fileRate = 44100.0;
    constexpr int blockSize = 256;

    juce::File benchFolder()
    {
        // Inside the run's private HOME: two runs side by side must not write the same files.
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("qv-voice-bench");
    }

    void writeSineFile (const juce::File& file, double seconds, double frequency)
    {
        if (file.existsAsFile())
            return;

        file.getParentDirectory().createDirectory();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat format;
        juce::StringPairArray metadata;

        // A loop over most of the file, so that long holds keep looping.
        const auto frames = (int) (seconds * fileRate);
        metadata.set ("MidiUnityNote", "60");
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Type", "0");
        metadata.set ("Loop0Start", juce::String (frames / 10));
        metadata.set ("Loop0End", juce::String (frames - frames / 10));

        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), fileRate, 2, 16, metadata, 0));

        if (writer == nullptr)
            return;

        stream.release();
        juce::AudioBuffer<float> chunk (2, 44100);

        for (int done = 0; done < frames; done += chunk.getNumSamples())
        {
            const auto n = juce::jmin (chunk.getNumSamples(), frames - done);

            for (int i = 0; i < n; ++i)
            {
                const auto t = (double) (done + i) / fileRate;
                chunk.setSample (0, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * t));
                chunk.setSample (1, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * 1.01 * t));
            }

            writer->writeFromAudioSampleBuffer (chunk, 0, n);
        }
    }

    // Loads a preset of one group with one zone per file and reads their audio.
    juce::Array<QVSamplerSound*> loadZones (QVAudioProcessor& processor, const juce::StringArray& files,
                                            bool streaming, const juce::String& attributes)
    {
        processor.getFileManager().presetFolder = benchFolder();

        juce::String xml = "<Quorvantelisk><groups><group>";

        for (const auto& file : files)
            xml << "<sample path=\"" << file << "\" rootNote=\"60\" loopEnabled=\"true\" " << attributes << "/>";

        xml << "</group></groups></Quorvantelisk>";

        auto& instrument = processor.getInstrument();
        auto& sampler = processor.getSampler();
        instrument.clear();
        processor.getPresetTree() = juce::ValueTree::fromXml (xml);
        instrument.loadFromValueTree (processor.getPresetTree());

        sampler.sampleEngineMode = streaming ? diskStreamingMode : ramMode;
        juce::Array<QVSamplerSound*> sounds;
        auto& samplerSounds = processor.getSamplerSounds();

        for (auto* sound : instrument.groups[0]->sampleZones)
        {
            sound->applyProperty (QVIdentifiers::path, true);
            sound->handleUpdateNowIfNeeded();
            samplerSounds.prepareSoundForPlayback (*sound);
            samplerSounds.addSound (sound);
            sounds.add (sound);
        }

        samplerSounds.compileSnapshot();
        return sounds;
    }

    // Sets a player up as note start does.
    void startPlayer (QVMPESampler& sampler, QVWavePlayer& player, QVSamplerSound& sound, bool streaming)
    {
        player.sampleRate = outputRate;
        player.prepareBuffers (blockSize);
        const auto& state = sampler.getPlayState();
        const auto* zone = state->snapshot->findZone (sound.zoneId);

        if (zone == nullptr)
            return;

        player.note = 60;
        player.zone = zone;
        player.startPlaying (state, zone->group);
        player.source = streaming ? QVWavePlayer::streaming : QVWavePlayer::inMemory;
        player.prepareBuffers (player.blockSize);
        player.position = zone->audio.getEffectiveStart();
        player.ampEnvEnabled = true;
        player.envelope.setSampleRate (outputRate);
        player.envelope.attack = 0.01f;
        player.envelope.decay = 0.0f;
        player.envelope.sustain = 1.0f;
        player.envelope.release = 0.3f;
        player.envelope.updateParameters();
        player.envelope.noteOn();
        player.resetRamps();
        player.groupGainSmoother.setCurrentAndTargetValue (0.0f);

        if (streaming)
        {
            player.initPreloadBuffer (sampler.diskStreamingReadBufferSize.load());
            player.sampleLoader.startSound (&zone->audio, player.playState.keepAlive());
        }
    }

    // One voice's share of a block, as the voice renders it: a player that can adds its
    // sound straight into the mix; any other has its buffer cleared, rendered and mixed.
    inline void renderVoice (QVWavePlayer& player, juce::AudioBuffer<float>& mix)
    {
        if (player.canRenderStraight())
            player.setStraightOutput (mix.getWritePointer (0), mix.getWritePointer (1));
        else
            player.outputBuffer.clear();

        player.render (0, blockSize);

        if (! player.hasRenderedStraight())
        {
            mix.addFrom (0, 0, player.outputBuffer, 0, 0, blockSize);
            mix.addFrom (1, 0, player.outputBuffer, 1, 0, blockSize);
        }
    }

    // Runs the refills a set of streamed voices asks for, between blocks and untimed, on a
    // thread of its own as the sampler's streaming thread does: on a machine (or a taskset)
    // with a second core the frames are written there and the core that renders keeps its
    // cache; with one core it is the same as running them in turn. The rendering thread
    // waits for them without sleeping: on a virtual machine an idle core may be handed to
    // other work, which would leave the next timed block with a cold cache.
    class RefillRunner
    {
    public:
        RefillRunner() : thread ([this] { run(); }) {}

        ~RefillRunner()
        {
            {
                const std::lock_guard<std::mutex> hold (lock);
                quit = true;
            }

            wake.notify_all();
            thread.join();
        }

        std::shared_ptr<QVStreamingThread> getStreamer() const  { return streamer; }

        // Runs every refill asked for so far and returns when they are done.
        void runRefills()
        {
            long ask;

            {
                const std::lock_guard<std::mutex> hold (lock);
                ask = ++asked;
            }

            wake.notify_all();

            while (done.load (std::memory_order_acquire) != ask)
                std::this_thread::yield();
        }

    private:
        void run()
        {
            std::unique_lock<std::mutex> hold (lock);

            for (;;)
            {
                wake.wait (hold, [this] { return quit || done.load (std::memory_order_relaxed) != asked; });

                if (quit)
                    return;

                const auto ask = asked;
                hold.unlock();
                streamer->serviceQueue();
                done.store (ask, std::memory_order_release);
                hold.lock();
            }
        }

        const std::shared_ptr<QVStreamingThread> streamer = std::make_shared<QVStreamingThread> (false);
        std::mutex lock;
        std::condition_variable wake;
        long asked = 0;
        std::atomic<long> done { 0 };
        bool quit = false;
        std::thread thread;
    };

    // Every voice's share of one block, kept out of line so that callgrind can count exactly
    // it (bench/voice_instructions.sh collects inside this function only).
    [[gnu::noinline]] void renderVoices (const juce::ReferenceCountedArray<QVWavePlayer>& players, juce::AudioBuffer<float>& mix)
    {
        for (auto* player : players)
            renderVoice (*player, mix);
    }

    // One block of every voice into a cleared mix; returns the nanoseconds it took (a clock
    // finer than the high-resolution ticks' microseconds: a block of a few voices takes a few).
    std::int64_t renderTimedBlock (const juce::ReferenceCountedArray<QVWavePlayer>& players, juce::AudioBuffer<float>& mix)
    {
        const auto start = std::chrono::steady_clock::now();
        mix.clear();
        renderVoices (players, mix);

        benchmark::DoNotOptimize (mix.getReadPointer (0));
        return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
    }

    // The per-voice cost of the timed blocks, and the voices one core could play at that
    // cost; any voice that stopped spoils the figure.
    void reportVoiceCost (benchmark::State& state, const std::vector<std::int64_t>& blockNanoseconds, int voices,
                          const juce::ReferenceCountedArray<QVWavePlayer>& players)
    {
        const auto perVoiceSample = [voices] (double blockTime)  { return blockTime / ((double) blockSize * voices); };

        auto sorted = blockNanoseconds;
        std::sort (sorted.begin(), sorted.end());
        auto total = 0.0;

        for (const auto time : sorted)
            total += (double) time;

        const auto nanoseconds = perVoiceSample (total / (double) juce::jmax ((size_t) 1, sorted.size()));
        state.counters["ns/voice-sample"] = nanoseconds;
        state.counters["medianBlockNs/voice-sample"] = sorted.empty() ? 0.0 : perVoiceSample ((double) sorted[sorted.size() / 2]);
        state.counters["voices/core"] = 1.0e9 / outputRate / nanoseconds;
        state.counters["voiceSamples"] = (double) state.iterations() * blockSize * voices;

        for (auto* player : players)
            if (player->note < 0)
                state.SkipWithError ("a voice stopped while it should loop");
    }
}

// bending: the pitch bend moves every block, as while a wheel moves, so that the first frame
// of each block ramps its step. ownSamples: each voice plays a sample of its own.
// kernelBetweenBlocks: between blocks, untimed, the thread hands over to the refill thread
// and waits for it, as streamed voices always do (memory voices then have nothing to refill).
static void runVoiceBlock (benchmark::State& state, int voices, bool streaming, bool bending, bool ownSamples,
                           bool kernelBetweenBlocks = false)
{
    juce::StringArray files;

    if (ownSamples)
    {
        // Two seconds each: a voice's frames then take as much memory as a streamed voice's
        // ring does with the default buffer sizes.
        for (int v = 0; v < voices; ++v)
        {
            files.add ("own" + juce::String (v) + ".wav");
            writeSineFile (benchFolder().getChildFile (files[v]), 2.0, 220.0 + (double) v);
        }
    }
    else
    {
        files.add ("voice.wav");
        writeSineFile (benchFolder().getChildFile (files[0]), 20.0, 441.0);
    }

    QVAudioProcessor processor;
    auto& sampler = processor.getSampler();
    const auto sounds = loadZones (processor, files, streaming, {});

    // The refills run between the blocks, untimed, on a thread of their own: only the
    // rendering is measured.
    RefillRunner refills;
    juce::ReferenceCountedArray<QVWavePlayer> players;

    for (int v = 0; v < voices; ++v)
    {
        auto* player = players.add (new QVWavePlayer (sampler, sampler.getTuningManager(), sampler.getTempoManager(),
                                                     refills.getStreamer(), v + 1));
        startPlayer (sampler, *player, *sounds[ownSamples ? v : 0], streaming);
        // Voices at different places of the sample (within the preloaded frames, where a
        // streaming voice's loader expects its start).
        player->position += (double) ((v % 16) * 997);
    }

    juce::AudioBuffer<float> mix (2, blockSize);

    // Streaming runs far faster than real time here, so between blocks (untimed) the refills
    // asked for are run, as real time would give them the time to: the warm-up blocks too,
    // since a voice placed near its preload's end reaches it within them.
    const auto waitForRefills = [&]
    {
        if (streaming)
            refills.runRefills();
    };

    for (int i = 0; i < 8; ++i)
    {
        for (auto* player : players)
            renderVoice (*player, mix);

        waitForRefills();
    }

    // Only the rendering counts.
    std::vector<std::int64_t> blockTimes;
    blockTimes.reserve (1 << 16);
    auto block = 0;

    for (auto _ : state)
    {
        if (bending)
        {
            const auto bend = 0.5 * std::sin (0.05 * (double) block++);

            for (auto* player : players)
                player->pitchBend = bend;
        }

        blockTimes.push_back (renderTimedBlock (players, mix));

        if (streaming || kernelBetweenBlocks)
        {
            state.PauseTiming();
            refills.runRefills();
            state.ResumeTiming();
        }
    }

    juce::int64 late = 0;

    for (auto* player : players)
        late += player->sampleLoader.getLateFrameCount();

    reportVoiceCost (state, blockTimes, voices, players);
    state.counters["lateFrames"] = (double) late;

    players.clear();
}

static void voiceBlock (benchmark::State& state)
{
    runVoiceBlock (state, (int) state.range (0), state.range (1) != 0, false, state.range (2) != 0, state.range (3) != 0);
}

// Memory voices with and without the kernel between blocks; streamed voices always enter it.
static void voiceBlockCases (benchmark::internal::Benchmark* cases)
{
    for (const auto voices : { 1, 16, 64, 256 })
    {
        for (const auto streaming : { 0, 1 })
        {
            for (const auto ownSamples : { 0, 1 })
            {
                if (streaming == 0)
                    cases->Args ({ voices, streaming, ownSamples, 0 });

                cases->Args ({ voices, streaming, ownSamples, 1 });
            }
        }
    }
}
BENCHMARK (voiceBlock)->Apply (voiceBlockCases)->ArgNames ({ "voices", "streaming", "ownSamples", "kernelBetweenBlocks" })
                      ->Unit (benchmark::kMicrosecond);

// The memory cases of voiceBlock over a fixed number of blocks, for callgrind's count of
// instructions per voice-sample (bench/voice_instructions.sh), which the load does not change.
static void voiceBlockCounted (benchmark::State& state)
{
    runVoiceBlock (state, (int) state.range (0), false, false, state.range (1) != 0);
}
BENCHMARK (voiceBlockCounted)->ArgsProduct ({ { 16, 64, 256 }, { 0, 1 } })->ArgNames ({ "voices", "ownSamples" })
                             ->Iterations (64)->Unit (benchmark::kMicrosecond);

// Voices from memory whose pitch bend moves every block.
static void voiceBlockBent (benchmark::State& state)
{
    runVoiceBlock (state, (int) state.range (0), false, true, false);
}
BENCHMARK (voiceBlockBent)->Arg (64)->ArgName ("voices")->Unit (benchmark::kMicrosecond);

// Voices from memory holding a short loop with a long crossfade, as a sampled instrument
// often loops: 100 ms of loop, half of it crossfading, so that much of the time is spent in
// the crossfade. Equal-power (the default) or linear crossfade.
static void voiceBlockCrossfade (benchmark::State& state)
{
    const auto voices = (int) state.range (0);
    const auto linear = state.range (1) != 0;

    const auto file = benchFolder().getChildFile ("voice.wav");
    writeSineFile (file, 20.0, 441.0);

    QVAudioProcessor processor;
    auto& sampler = processor.getSampler();
    const juce::String attributes = juce::String (R"(loopStart="88200" loopEnd="92609" loopCrossfade="2205")")
                                    + (linear ? R"( loopCrossfadeMode="linear")" : "");
    const auto sounds = loadZones (processor, { file.getFileName() }, false, attributes);

    juce::ReferenceCountedArray<QVWavePlayer> players;

    for (int v = 0; v < voices; ++v)
    {
        auto* player = players.add (new QVWavePlayer (sampler, sampler.getTuningManager(), sampler.getTempoManager(),
                                                     sampler.getStreamingThread(), v + 1));
        startPlayer (sampler, *player, *sounds[0], false);
        // Voices at different places of the loop.
        player->position = 88200.0 + (double) ((v % 16) * 277);
    }

    juce::AudioBuffer<float> mix (2, blockSize);

    for (int i = 0; i < 8; ++i)
        for (auto* player : players)
            renderVoice (*player, mix);

    std::vector<std::int64_t> blockTimes;
    blockTimes.reserve (1 << 16);

    for (auto _ : state)
        blockTimes.push_back (renderTimedBlock (players, mix));

    reportVoiceCost (state, blockTimes, voices, players);

    players.clear();
}
BENCHMARK (voiceBlockCrossfade)->ArgsProduct ({ { 16, 64 }, { 0, 1 } })->ArgNames ({ "voices", "linear" })
                               ->Unit (benchmark::kMicrosecond);

// The same over a fixed number of blocks, for callgrind (bench/voice_instructions.sh).
BENCHMARK (voiceBlockCrossfade)->Name ("voiceBlockCrossfadeCounted")->ArgsProduct ({ { 16, 64 }, { 0, 1 } })
                               ->ArgNames ({ "voices", "linear" })->Iterations (64)->Unit (benchmark::kMicrosecond);

// 128 voices, each streaming its own 60-second file with the default buffer sizes, rendered
// block by block at the pace of a real audio device. Set QV_STREAM_SECONDS to play less.
static void streamingRealTime (benchmark::State& state)
{
    constexpr int voices = 128;
    const auto fileSeconds = 60.0;
    const auto playSeconds = juce::jlimit (1.0, fileSeconds, std::getenv ("QV_STREAM_SECONDS") != nullptr
                                                               ? std::atof (std::getenv ("QV_STREAM_SECONDS")) : fileSeconds);

    juce::StringArray files;

    for (int v = 0; v < voices; ++v)
    {
        const auto name = "stream" + juce::String (v) + ".wav";
        writeSineFile (benchFolder().getChildFile (name), fileSeconds, 110.0 + 7.0 * v);
        files.add (name);
    }

    for (auto _ : state)
    {
        QVAudioProcessor processor;
        auto& sampler = processor.getSampler();
        // One pass through each file: no loop.
        const auto sounds = loadZones (processor, files, true, "loopEnabled=\"false\"");

        juce::ReferenceCountedArray<QVWavePlayer> players;

        for (int v = 0; v < voices; ++v)
        {
            auto* player = players.add (new QVWavePlayer (sampler, sampler.getTuningManager(), sampler.getTempoManager(),
                                                         sampler.getStreamingThread(), v + 1));
            startPlayer (sampler, *player, *sounds[v], true);
        }

        juce::AudioBuffer<float> mix (2, blockSize);
        const auto blocks = (int) (playSeconds * outputRate / blockSize);
        const auto blockTicks = juce::Time::secondsToHighResolutionTicks (blockSize / outputRate);
        auto deadline = juce::Time::getHighResolutionTicks();
        std::vector<double> blockSeconds;
        blockSeconds.reserve ((size_t) blocks);

        for (int b = 0; b < blocks; ++b)
        {
            const auto begin = juce::Time::getHighResolutionTicks();
            mix.clear();

            for (auto* player : players)
                renderVoice (*player, mix);

            blockSeconds.push_back (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - begin));
            deadline += blockTicks;

            while (juce::Time::getHighResolutionTicks() < deadline)
                juce::Thread::sleep (1);
        }

        juce::int64 late = 0;
        auto playing = 0;

        for (auto* player : players)
        {
            late += player->sampleLoader.getLateFrameCount();
            playing += player->note >= 0 ? 1 : 0;
        }

        state.counters["lateFrames"] = (double) late;
        state.counters["playing"] = playing;
        // Shares of the block's duration: on average, at the 99.9th percentile and at worst.
        const auto blockDuration = blockSize / outputRate;
        auto total = 0.0;

        for (const auto t : blockSeconds)
            total += t;

        std::sort (blockSeconds.begin(), blockSeconds.end());
        state.counters["averageBlock%"] = 100.0 * total / (double) juce::jmax ((size_t) 1, blockSeconds.size()) / blockDuration;
        state.counters["p99.9Block%"] = blockSeconds.empty() ? 0.0 : 100.0 * blockSeconds[(size_t) ((double) (blockSeconds.size() - 1) * 0.999)] / blockDuration;
        state.counters["worstBlock%"] = blockSeconds.empty() ? 0.0 : 100.0 * blockSeconds.back() / blockDuration;
        players.clear();
    }

    for (const auto& name : files)
        benchFolder().getChildFile (name).deleteFile();
}
BENCHMARK (streamingRealTime)->Iterations (1)->Unit (benchmark::kSecond);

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

    benchFolder().deleteRecursively();
    return 0;
}
