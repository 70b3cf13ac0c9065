/*
 * Measures an oscilloscope element alone and against a running processor. The first benchmark
 * paints from fixed sine buffers whose lock nobody else takes, giving paint and copy times without
 * contention. The second loads a generated sine preset and plays it on an audio thread while the
 * message thread paints from the same rings, lock and write index. A block that leaves the write
 * index short of its expected place counts as a miss.
 */
#include "QVBenchHome.h"
#include "QVBenchWatch.h"
#include "plugin/QVAudioProcessor.h"
#include "loading/QVFileManager.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "ui/performance/elements/QVOscilloscopeUIElement.h"

#include <atomic>
#include <cmath>
#include <thread>

// The oscilloscope element (run under an X display, Xvfb will do):
//  - one paint 300 pixels wide (the copy under the rings' lock, the path, the stroke): at most
//    0.3 ms, the lock held at most 20 us, nothing allocated by the element;
//  - a note playing in real time while the element repaints twenty times a second: the audio
//    thread, which only tries the lock, misses it in at most 1 block in 1,000.

namespace
{
    constexpr int ringSize = QVAudioProcessor::oscilloscopeSize;

    // Hands out its own lock, arrays and a lambda holding its address, so it must stay in place
    // and outlive the element that reads it.
    struct SineRings
    {
        SineRings()
        {
            // A cycle lasts about 126 samples on the left (2 pi / 0.05) and about 203 on the
            // right, so the two channels draw different curves.
            for (int i = 0; i < ringSize; ++i)
            {
                left[i] = 0.8f * (float) std::sin (0.05 * i);
                right[i] = 0.6f * (float) std::sin (0.031 * i);
            }
        }

        QVOscilloscopeUIElement::Rings source()
        {
            return { lock, left, right, [this] { return writeIndex.load(); }, ringSize };
        }

        juce::CriticalSection lock;
        float left[ringSize], right[ringSize];
        std::atomic<int> writeIndex { 1234 };
    };
}

static void oscilloscopePaint300 (benchmark::State& state)
{
    bool boxes = false;
    SineRings rings;
    QVOscilloscopeUIElement scope (boxes, rings.source());
    scope.setValueTree (juce::ValueTree::fromXml (R"(<oscilloscope showCenterLine="1"/>)"));
    scope.setSize (300, 100);

    juce::Image image (juce::Image::ARGB, 300, 100, true);
    juce::Graphics g (image);

    // The first paint sizes the element's own buffers.
    scope.paintEntireComponent (g, true);

    // Paused at once, then resumed just around each paint, so the setup above and the separate
    // copy below stay out of the allocation count.
    qvwatch::AudioThreadWatch watch;
    watch.pause();
    double worstPaint = 0.0, worstLock = 0.0, lockTotal = 0.0;

    for (auto _ : state)
    {
        // The clock starts before resume() and stops after pause(), so the paint figure includes
        // the small cost of both calls.
        const auto start = juce::Time::getHighResolutionTicks();
        watch.resume();
        scope.paintEntireComponent (g, true);
        watch.pause();
        const auto paint = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        worstPaint = juce::jmax (worstPaint, paint);

        // The part of a paint that holds the lock, timed on its own.
        const auto lockStart = juce::Time::getHighResolutionTicks();
        // This extra copy is part of the iteration, so the benchmark's own time covers a paint
        // plus a copy; worst_paint_us covers the paint.
        benchmark::DoNotOptimize (scope.copyNewest (300));
        const auto held = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - lockStart);
        worstLock = juce::jmax (worstLock, held);
        lockTotal += held;
    }

    // A double keeps fractions visible: 10 allocations over 2000 paints show as 0.005. Likewise a
    // lockTotal of 0.01 s gives 5 us a copy.
    const auto paints = (double) state.iterations();
    const auto allocations = watch.getAllocations();
    qvbench::report (state, watch);
    state.counters["allocs/paint"] = (double) allocations / paints;
    state.counters["worst_paint_us"] = worstPaint * 1.0e6;
    state.counters["lock_us"] = lockTotal / paints * 1.0e6;
    state.counters["worst_lock_us"] = worstLock * 1.0e6;
}
BENCHMARK (oscilloscopePaint300)->Unit (benchmark::kMicrosecond)->Iterations (2000);

namespace
{
    // Returns the path even when no writer could be made; loadSine then notices through its count
    // of loaded sounds.
    juce::File sineFile()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bench-audio/sine.wav");
        file.getParentDirectory().createDirectory();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));

        if (writer == nullptr)
            return file;

        // The writer owns the stream from here on and deletes it, so the unique_ptr has to let go.
        // This comes after the null check because without a writer the stream is still ours to
        // free.
        stream.release();
        // 30 seconds are 1,440,000 samples, more than the 1,024,000 played below (4000 blocks of
        // 256), so the held note does not run out of sample.
        juce::AudioBuffer<float> audio (1, 48000 * 30);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0));

        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    // The one-zone sine preset, opened as a user opens it.
    bool loadSine (QVAudioProcessor& processor)
    {
        // The preset sits beside the recording because its sample path is relative. Root note 69
        // is the note played later, so the sine needs no transposing.
        const auto preset = sineFile().getSiblingFile ("Sine.qvpreset");
        preset.replaceWithText ("<Quorvantelisk><groups><group><sample path=\"sine.wav\" loNote=\"0\" hiNote=\"127\" rootNote=\"69\"/>"
                                "</group></groups></Quorvantelisk>");

        auto& files = processor.getFileManager();
        files.loadLibraryOrPresetFromUrl (juce::URL (preset), false, false, QVFileManager::LoadState::userRequest);
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;

        // Dispatching messages while waiting lets loading steps that need this thread run. Both
        // conditions must clear: the state says loaded and the loading lock is free. After 30
        // seconds the wait gives up, and the sound count decides the result.
        while ((files.loadState.status != QVFileManager::LoadState::loaded || files.isLoadingLockHeld())
               && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return processor.getSamplerSounds().getNumSounds() == 1;
    }
}

// Real time: 256-sample blocks at 48 kHz on a thread of their own, a note held from the first
// block, while this (the message) thread paints a 300 x 100 element every 50 ms. A block
// whose samples did not reach the rings found the lock taken.
static void oscilloscopeLockMissesWhilePlaying (benchmark::State& state)
{
    // 4000 blocks of 256 samples at 48 kHz last about 21.3 seconds. One miss is 0.25 per 1000, so
    // the limit of 1 per 1000 allows four.
    constexpr int blockSize = 256, blocks = 4000;
    constexpr double sampleRate = 48000.0;

    QVAudioProcessor processor;
    processor.stopTimer();

    if (! loadSine (processor))
        state.SkipWithError ("the preset did not load");

    // Must precede the audio thread, whose first action on the processor is to run blocks.
    processor.prepareToPlay (sampleRate, blockSize);

    bool boxes = false;
    auto& source = processor;
    // Declared after the processor so that it is destroyed first; it refers to the processor's
    // lock and rings.
    QVOscilloscopeUIElement scope (boxes, { source.getOscilloscopeLock(), source.getOscilloscopeRing (0), source.getOscilloscopeRing (1),
                                            [&source] { return source.getOscilloscopeWriteIndex(); }, ringSize });
    scope.setValueTree (juce::ValueTree::fromXml ("<oscilloscope/>"));
    scope.setSize (300, 100);
    juce::Image image (juce::Image::ARGB, 300, 100, true);
    juce::Graphics g (image);

    for (auto _ : state)
    {
        // Shared with the audio thread by reference, so the thread must be joined before they go
        // out of scope.
        std::atomic<bool> done { false };
        std::atomic<int> missed { 0 };
        std::atomic<float> loudest { 0.0f };
        int paints = 0;

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto period = blockSize / sampleRate;
            auto next = juce::Time::getMillisecondCounterHiRes();

            for (int b = 0; b < blocks; ++b)
            {
                midi.clear();

                if (b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

                // Comparing positions needs no hook in the processor. The remainder handles the
                // wrap: from ringSize - 100, a block of 256 should end at 156.
                const auto before = processor.getOscilloscopeWriteIndex();
                processor.processBlock (buffer, midi);

                if (processor.getOscilloscopeWriteIndex() != (before + blockSize) % ringSize)
                    ++missed;

                // Load and store are separate steps, which is fine because this thread is the sole
                // writer.
                loudest = juce::jmax (loudest.load(), buffer.getMagnitude (0, 0, blockSize));
                // The next start is counted from the schedule, not from waking up, so errors do
                // not add up. A period is 5.33 ms and sleep takes whole milliseconds: the lost
                // fraction is made up in later blocks, and a late block sleeps 0.
                next += period * 1000.0;
                juce::Thread::sleep (juce::jmax (0, (int) (next - juce::Time::getMillisecondCounterHiRes())));
            }

            done = true;
        });

        while (! done)
        {
            scope.paintEntireComponent (g, true);
            ++paints;
            juce::Thread::sleep (QVOscilloscopeUIElement::refreshIntervalMs);
        }

        // Also makes the counters final before they are read below.
        audio.join();

        // Silence would mean the misses were counted without the note playing, so the figures are
        // rejected.
        if (loudest < 0.01f)
            state.SkipWithError ("the note did not sound");

        state.counters["blocks"] = blocks;
        state.counters["missed"] = missed.load();
        state.counters["missed_per_1000"] = 1000.0 * missed.load() / blocks;
        state.counters["paints"] = paints;
    }
}
// One iteration already plays the whole run of blocks.
BENCHMARK (oscilloscopeLockMissesWhilePlaying)->Unit (benchmark::kMillisecond)->Iterations (1);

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

        // Done before the initialiser leaves scope and shuts JUCE down.
        QVLogger::deleteInstance();
    }

    return 0;
}
