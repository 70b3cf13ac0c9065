// A seeded fuzz test of every kind of file the program opens. Real and generated files are
// mutated (bits flipped, sizes and counts made extreme, pieces cut, doubled or inserted)
// and opened the way the program opens them, most through the whole loading road and a
// render. It fails on a crash or a sanitizer report (the process dies), on a hang (a
// watchdog aborts the process, naming the input), and on output that is not finite or
// leaves full scale.
//
// Each kind runs for QV_FUZZ_SECONDS seconds (default 2) from the seed QV_FUZZ_SEED
// (default fixed), so a run is repeatable; a failing input is kept in "fuzz-failures"
// below the working folder.

#include "plugin/QVApplicationProperties.h"
#include "plugin/preferences/QVMPECurvePresets.h"
#include "editor/panels/QVDX7BankTestHelpers.h"
#include "editor/panels/QVDX7Import.h"
#include "editor/tools/QVMidiSequenceReader.h"
#include "importers/QVExsTestWriter.h"
#include "importers/QVImporterTestHelpers.h"
#include "importers/QVInstrumentImport.h"
#include "importers/QVSf2Import.h"
#include "importers/QVSf2TestWriter.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "model/QVWaveCacheFile.h"
#include "shared/QVHelpers.h"
#include "model/QVOscillatorSound.h"
#include "model/QVSnapshotFileTestHelpers.h"
#include "model/QVStartupNotices.h"
#include "model/QVWavetableFile.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    double secondsPerKind()
    {
        const auto text = juce::SystemStats::getEnvironmentVariable ("QV_FUZZ_SECONDS", "2");
        // Text that is not a number reads as 0 and is raised to 0.1, so a mistyped variable gives
        // a very short run instead of none.
        return juce::jlimit (0.1, 3600.0, text.getDoubleValue());
    }

    std::uint32_t baseSeed()
    {
        // Read as 64 bits and cut to 32, so a seed above 4294967295 wraps around; text without a
        // number gives 0.
        return (std::uint32_t) juce::SystemStats::getEnvironmentVariable ("QV_FUZZ_SEED", "20240523").getLargeIntValue();
    }

    Bytes toBytes (const juce::MemoryBlock& block)
    {
        // The two pointers select the vector's range constructor; an empty block gives an empty
        // vector.
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        return { data, data + block.getSize() };
    }

    Bytes toBytes (const juce::String& text)
    {
        // The UTF-8 bytes without the terminating zero, just as a text file would hold them.
        return { text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() };
    }

    Bytes readBytes (const juce::File& file)
    {
        // A file that cannot be read yields no bytes, which mutate() accepts as a seed.
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return toBytes (block);
    }

    //==============================================================================
    // Mutations that find the faults readers of binary and text formats have: bits, the
    // boundary values of counts and sizes, and missing, doubled or foreign pieces.
    class Mutator
    {
    public:
        // The engine is the only source of chance, and fuzz() draws from it too when it picks a
        // seed file. One draw more or less anywhere shifts every later input, so a changed
        // mutation makes older iteration numbers meaningless.
        explicit Mutator (std::uint32_t seed) : random (seed) {}

        // A number from 0 to n - 1. For n of 0 or less it returns 0 without drawing, which lets
        // callers pass the size of empty data.
        int below (int n)  { return n <= 0 ? 0 : (int) (random() % (std::uint32_t) n); }

        // Applies one to four random changes, each to the result of the one before, so a cut can
        // be followed by an insertion in the same input. The seed itself is left as it was and can
        // be used again.
        Bytes mutate (const Bytes& seed)
        {
            auto data = seed;
            const auto steps = 1 + below (4);

            for (int s = 0; s < steps; ++s)
            {
                const auto size = (int) data.size();
                // A valid index when there is data, and 0 when an earlier step emptied it. Cases
                // that write to data[at] therefore test size first; the others work with ranges,
                // which may be empty.
                const auto at = below (juce::jmax (1, size));

                switch (below (9))
                {
                    case 0:
                        // Flips a single bit: with a draw of 5 the mask is 0x20, which turns 'a'
                        // (0x61) into 'A' (0x41).
                        if (size > 0)
                            data[(size_t) at] ^= (std::uint8_t) (1 << below (8));
                        break;

                    case 1:
                    {
                        // The quoted characters delimit XML tags and attributes, so one byte is
                        // enough to break the structure of a preset.
                        static constexpr std::uint8_t interesting[] = { 0x00, 0xff, 0x7f, 0x80, 0x01, 0x20, '<', '>', '"', '=' };

                        if (size > 0)
                            data[(size_t) at] = interesting[below ((int) std::size (interesting))];
                        break;
                    }

                    case 2:
                    {
                        static constexpr std::uint32_t interesting[] = { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu,
                                                                          0xfffffffeu, 0x8000u, 0x10000u, 84u, 104u };
                        // One time in three a random 32-bit value, otherwise one from the table.
                        const auto value = below (3) == 0 ? (std::uint32_t) random() : interesting[below ((int) std::size (interesting))];

                        // Stops at the end of the data: with 10 bytes and at = 8 only bytes 8 and
                        // 9 are overwritten. The size does not change.
                        for (int b = 0; b < 4 && at + b < size; ++b)
                            data[(size_t) (at + b)] = (std::uint8_t) (value >> (8 * (below (2) == 0 ? b : 3 - b)));
                        break;
                    }

                    case 3:
                        // Only ever shortens: the new size lies between 0 and the present one, so
                        // an empty file is a possible input.
                        data.resize ((size_t) below (size + 1));
                        break;

                    case 4:
                    {
                        // The length runs from 0 to whatever is left after at, with 4096 as the
                        // most; the + 1 makes that upper end reachable.
                        const auto length = below (juce::jmin (size - at, 4096) + 1);
                        // Copied out first, because a vector must not be given a range of its own
                        // elements to insert.
                        const Bytes piece (data.begin() + at, data.begin() + at + length);
                        // size + 1 possible places, so the piece can also be appended at the very
                        // end.
                        data.insert (data.begin() + below (size + 1), piece.begin(), piece.end());
                        break;
                    }

                    case 5:
                    {
                        // The same limit as for doubling keeps at + length within the data; a
                        // length of 0 erases nothing.
                        const auto length = below (juce::jmin (size - at, 4096) + 1);
                        data.erase (data.begin() + at, data.begin() + at + length);
                        break;
                    }

                    case 6:
                    {
                        // 1 to 64 bytes. The round brackets make this a count; braces would build
                        // a vector of one element.
                        Bytes noise ((size_t) below (64) + 1);

                        for (auto& b : noise)
                            b = (std::uint8_t) random();

                        data.insert (data.begin() + below (size + 1), noise.begin(), noise.end());
                        break;
                    }

                    case 7:
                    {
                        // A decimal number in a text made extreme.
                        static const char* const numbers[] = { "-1", "0", "999999999999", "-2147483648", "1e308", "nan", "inf", "-0" };
                        const auto* text = numbers[below ((int) std::size (numbers))];
                        // Inserted between the bytes without its terminating zero, not put in
                        // place of a number: "-1" placed inside "64" gives "6-14".
                        data.insert (data.begin() + below (size + 1), text, text + std::strlen (text));
                        break;
                    }

                    default:
                        // Repeats of a piece: deep nesting, long lines, many records.
                        if (size > 0)
                        {
                            // Here at lies within the data, so at least one byte is left and the
                            // length is between 1 and 32.
                            const auto length = 1 + below (juce::jmin (size - at, 32));
                            const Bytes piece (data.begin() + at, data.begin() + at + length);
                            const auto times = 1 + below (2000);

                            // One step adds at most 2000 x 32 = 64000 bytes. The size is tested
                            // before each insertion, so the limit can be passed by at most 31
                            // bytes, and a seed that is already larger gets no repeats.
                            for (int t = 0; t < times && data.size() < 4000000; ++t)
                                data.insert (data.begin() + at, piece.begin(), piece.end());
                        }
                        break;
                }
            }

            return data;
        }

        std::mt19937 random;
    };

    //==============================================================================
    // Aborts the whole process when a step runs past its limit: a hang is a failure that
    // nothing else would report.
    class Watchdog
    {
    public:
        // The thread starts in the constructor and sleeps between checks. One watchdog serves a
        // whole fuzz() call, with begin() and end() around each input; between them it is idle.
        explicit Watchdog (double limitSeconds) : limit (limitSeconds), thread ([this] { run(); }) {}

        ~Watchdog()
        {
            {
                // The lock is held only for the flag. Joining while holding it would hang, because
                // run() must take the mutex again before it can see the flag and leave.
                const std::lock_guard<std::mutex> lock (mutex);
                stopping = true;
            }

            wake.notify_all();
            thread.join();
        }

        void begin (const juce::String& description)
        {
            // Description, start time and flag change under one lock, so run() cannot pair a new
            // input with the start time of the last one. Each call gives the full limit again.
            const std::lock_guard<std::mutex> lock (mutex);
            what = description;
            started = std::chrono::steady_clock::now();
            active = true;
        }

        void end()
        {
            // Must follow each begin() once the step returns, or the time spent outside the step
            // would count against the limit.
            const std::lock_guard<std::mutex> lock (mutex);
            active = false;
        }

    private:
        void run()
        {
            std::unique_lock<std::mutex> lock (mutex);

            while (! stopping)
            {
                // The mutex is released while waiting, so begin() and end() are not held up.
                // Waking early does no harm, as both conditions are tested again; a hang is
                // noticed about 200 ms after the limit at the latest.
                wake.wait_for (lock, std::chrono::milliseconds (200));

                if (active && std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count() > limit)
                {
                    std::fprintf (stderr, "fuzz: no answer after %.0f s: %s\n", limit, what.toRawUTF8());
                    // abort() does not promise to flush open streams, and this line is the only
                    // record of which input hung.
                    std::fflush (stderr);
                    std::abort();
                }
            }
        }

        const double limit;
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false, active = false;
        juce::String what;
        std::chrono::steady_clock::time_point started;
        // Must stay the last member: run() starts at once and uses the mutex, the flags and the
        // limit, which have to be initialised by then.
        std::thread thread;
    };

    //==============================================================================
    struct Seed
    {
        juce::String fileName;   // the extension tells the program what the file is
        Bytes bytes;
    };
}

//==============================================================================
class QVFileFuzzTest : public qvtest::PresetLoadingFixture
{
protected:
    void SetUp() override
    {
        // Comes first, since the steps below use the folder, the file manager and the processor of
        // the fixture.
        PresetLoadingFixture::SetUp();
        // Moves the library folder into the test's own folder, because openAndPlay() deletes it
        // after each input.
        fileManager.sampleLibraryDirectory = folder / "Libraries";
        fileManager.sampleLibraryDirectory.createDirectory();
        // The block size matches the 256 frames that expectCleanOutput() renders at a time.
        processor->prepareToPlay (48000.0, 256);

        qvtest::writeSineWav (folder / "Samples/sine.wav", 440.0, 0.3);
        // A full path, so that presets written to any of the input folders find this intact
        // sample.
        sinePath = (folder / "Samples/sine.wav").getFullPathName();
    }

    // Mutates the seeds for the kind's time and hands each input, written to a file of
    // the seed's name in a fresh folder, to open().
    void fuzz (const juce::String& kind, const std::vector<Seed>& seeds, const std::function<void (const juce::File&)>& open)
    {
        // With no seeds the pick below would index an empty vector.
        ASSERT_FALSE (seeds.empty());

        // Mixing in the kind's name gives each kind its own series of inputs from one base seed.
        // Renaming a kind therefore changes all its inputs.
        const auto seed = baseSeed() ^ (std::uint32_t) kind.hashCode();
        Mutator mutator (seed);
        // Twice the 30 seconds that openAndPlay() waits, so a load that merely never finishes is
        // reported as a test failure with its input kept, before the process is aborted.
        Watchdog watchdog (60.0);
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + secondsPerKind() * 1000.0;
        int iteration = 0;

        // At least ten inputs are tried even when the time is already up, for instance when a
        // single load takes longer than the kind's share. How many run depends on the machine, but
        // input number n is the same for the same seeds.
        while (juce::Time::getMillisecondCounterHiRes() < deadline || iteration < 10)
        {
            const auto& source = seeds[(size_t) mutator.below ((int) seeds.size())];
            const auto input = mutator.mutate (source.bytes);

            // Four folders are used in turn: iteration 5 clears and fills Input1 again. Files that
            // open() wrote beside the input go with it.
            const auto place = folder / ("Input" + juce::String (iteration % 4));
            place.deleteRecursively();
            const auto file = place.getChildFile (source.fileName);
            qvtest::writeBytes (file, input);

            // Set before open() runs, as the checks inside it use these members to name and keep
            // the input.
            currentKind = kind;
            currentIteration = iteration;
            currentInput = kind + " input " + juce::String (iteration) + " (seed " + juce::String (seed) + ", QV_FUZZ_SEED "
                         + juce::String (baseSeed()) + "): " + file.getFullPathName();
            const auto& description = currentInput;

            watchdog.begin (description);
            open (file);
            watchdog.end();

            // Stops at the first failure of any kind, which also keeps the current input from
            // being replaced by later ones.
            if (::testing::Test::HasFailure())
                return;

            ++iteration;
        }

        std::printf ("fuzz: %s: %d inputs\n", kind.toRawUTF8(), iteration);
    }

    // A failing input is copied below the working folder, for whoever repeats the failure
    // (after a hang the watchdog names the input where it lies).
    void keepCurrentInput (const juce::File& input)
    {
        // For example "sfz-17-a.sfz" for iteration 17 of that kind. The file name comes last so
        // that the extension, by which the program tells the formats apart, is preserved.
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile ("fuzz-failures")
                                .getChildFile (currentKind + "-" + juce::String (currentIteration) + "-" + input.getFileName());
        target.getParentDirectory().createDirectory();
        input.copyFileTo (target);
        // Extends the text that failures print, so callers keep the input first and build their
        // message afterwards.
        currentInput << ", kept as " << target.getFullPathName();
    }

    // The whole road: open, wait for the samples, play a note; the output must be finite
    // and within full scale.
    void openAndPlay (const juce::File& file)
    {
        // The load state lives as long as the fixture; messages of the previous input must not
        // carry over to this one.
        fileManager.loadState.clearMessages();
        const auto result = fileManager.loadLibraryOrPresetFromUrl (juce::URL (file), false, false,
                                                                    QVFileManager::LoadState::userRequest);

        // Being refused is a proper answer to a damaged file. Such an input skips the wait but is
        // still followed by a render, because the refusal must leave the processor able to play.
        if (result.loaded)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

            // Any one of the three means that work is still under way; rendering earlier would
            // test a half-loaded instrument.
            const auto busy = [this] { return fileManager.loadInProgress || fileManager.isLoadingLockHeld()
                                              || fileManager.isOpeningInBackground(); };

            // Runs the message loop in steps of 2 ms instead of sleeping, since this thread has to
            // deliver the messages that a load may be waiting for.
            while (busy() && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

            // Asks for the state again instead of the time, so a load that ends right at the
            // deadline still counts as finished.
            if (busy())
            {
                keepCurrentInput (file);
                ADD_FAILURE() << "loading never finished: " << currentInput;
                return;
            }
        }

        expectCleanOutput (file);
        // Empties the library folder so that whatever this input put there cannot be found by the
        // next. The early return above skips this, but after a failure fuzz() ends anyway.
        fileManager.sampleLibraryDirectory.deleteRecursively();
        fileManager.sampleLibraryDirectory.createDirectory();
    }

    // Renders 12 blocks of 256 frames, 3072 frames or 64 ms at 48 kHz. The notes start in the
    // first block and end in the ninth, so four blocks also cover the release.
    void expectCleanOutput (const juce::File& file)
    {
        juce::AudioBuffer<float> block (2, 256);

        for (int b = 0; b < 12; ++b)
        {
            juce::MidiBuffer midi;

            // Four keys spread over the range at the highest velocity, to reach several zones at
            // once and drive the output towards full scale.
            if (b == 0)
                for (const auto note : { 36, 60, 69, 96 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);

            if (b == 8)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

            // Without this the previous block's output would be handed to the processor as input.
            block.clear();

            {
                // Taken as a host's audio callback would hold it, so that code on other threads
                // that changes the processor under this lock cannot run in the middle of a block.
                const juce::ScopedLock sl (processor->getCallbackLock());
                processor->processBlock (block, midi);
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (const auto x = block.getSample (ch, i); ! std::isfinite (x) || std::abs (x) > 1.0f)
                    {
                        // Leaves at the first bad sample; one broken input would otherwise report
                        // thousands of failures. The isfinite() test is needed beside the
                        // comparison, because NaN is not greater than 1. A sample of exactly 1
                        // passes.
                        keepCurrentInput (file);
                        ADD_FAILURE() << "output sample " << x << ": " << currentInput;
                        return;
                    }
        }
    }

    // A preset playing the given file on every key.
    juce::String presetFor (const juce::String& path) const
    {
        return qvtest::presetWithZones ({ path });
    }

    juce::String sinePath;
    // Written by fuzz() for each input; keepCurrentInput() reads the kind and extends the
    // description.
    juce::String currentKind, currentInput;
    int currentIteration = 0;
};

//==============================================================================
TEST_F (QVFileFuzzTest, Presets)
{
    // Controls, bindings, effects, modulators and note sequences, so that mutations reach the
    // readers of these elements and not only those of groups and samples.
    const juce::String knobs ("<ui width=\"800\" height=\"300\"><tab name=\"main\">"
                              "<labeled-knob label=\"Cut\" minValue=\"0\" maxValue=\"1\" value=\"0.5\">"
                              "<binding type=\"effect\" level=\"instrument\" position=\"0\" parameter=\"FX_MIX\"/></labeled-knob>"
                              "<xyPad label=\"Pad\" xValue=\"0.2\" yValue=\"0.7\"/></tab></ui>"
                              "<effects><effect type=\"gain\" gain=\"-6dB\"/></effects>"
                              "<modulators><lfo frequency=\"2\"><binding type=\"amp\" level=\"instrument\" parameter=\"AMP_VOLUME\"/></lfo></modulators>"
                              "<noteSequences><sequence name=\"s\"><note note=\"60\" start=\"0\" length=\"1\"/></sequence></noteSequences>");

    // The second seed is made from the first by text replacement, which relies on
    // presetWithZones() writing bare <groups> and <group> tags: where a tag is not found,
    // replace() changes nothing and the seed silently loses that part. The sample itself stays
    // intact here; only the preset text is mutated.
    const std::vector<Seed> seeds {
        { "a.qvpreset", toBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + presetFor (sinePath)) },
        { "b.qvpreset", toBytes (presetFor (sinePath).replace ("</Quorvantelisk>", knobs + "</Quorvantelisk>")
                                     .replace ("<groups>", "<groups volume=\"-3dB\" globalTuning=\"0.5\" pitchBendRange=\"12\">")
                                     .replace ("<group>", "<group attack=\"0.01\" release=\"0.2\" loopEnabled=\"true\" loopStart=\"100\" loopEnd=\"4000\""
                                                          " loopCrossfade=\"50\" seqMode=\"round_robin\" seqLength=\"2\" tuning=\"-0.3\">")) },
        { "c.qvproduct", toBytes ("<Quorvantelisk limiterStyle=\"brickwall\" tuningSclFile=\"nothing.scl\">"
                                  "<groups><group><sample path=\"" + sinePath + "\" start=\"10\" end=\"9000\" sampleMode=\"slice_stretch\""
                                  " slices=\"100 200 300\" beats=\"4\"/><oscillator waveform=\"sine\"/></group></groups></Quorvantelisk>") },
    };

    fuzz ("preset", seeds, [this] (const juce::File& file) { openAndPlay (file); });
}

TEST_F (QVFileFuzzTest, SampleFiles)
{
    // Every format a zone plays, with the metadata each carries.
    auto metadata = qvtest::wavLoopMetadata (100, 5000, 62);
    // The cue points are handed over out of order on purpose.
    qvtest::addCuePoints (metadata, { 300, 100, 200 });
    // Each channel gets its own frequency (0.05 radians per frame, then 0.10), so the two channels
    // of a stereo file hold different data.
    const auto signal = [] (int channels, int frames)
    {
        juce::AudioBuffer<float> audio (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample (c, i, 0.4f * std::sin ((float) i * 0.05f * (float) (c + 1)));

        return audio;
    };

    const auto seedsFolder = folder / "SampleSeeds";
    std::vector<Seed> seeds;
    // Reads the written file back into memory. Mutations work on these bytes, and the files in the
    // seed folder stay whole.
    const auto add = [&seeds] (const juce::File& file) { seeds.push_back ({ file.getFileName(), readBytes (file) }); };

    add (qvtest::writeAudioFile (juce::WavAudioFormat(), seedsFolder.getChildFile ("s16.wav"), signal (2, 3000), 44100.0, 16, metadata));
    add (qvtest::writeAudioFile (juce::WavAudioFormat(), seedsFolder.getChildFile ("f32.wav"), signal (1, 3000), 48000.0, 32, metadata));
    add (qvtest::writeAudioFile (juce::WavAudioFormat(), seedsFolder.getChildFile ("s24.wav"), signal (2, 2000), 96000.0, 24));
    add (qvtest::writeAudioFile (juce::AiffAudioFormat(), seedsFolder.getChildFile ("a.aiff"), signal (2, 3000), 44100.0, 16, metadata));
    add (qvtest::writeAudioFile (juce::FlacAudioFormat(), seedsFolder.getChildFile ("f.flac"), signal (2, 3000), 44100.0, 16));
    add (qvtest::writeAudioFile (juce::OggVorbisAudioFormat(), seedsFolder.getChildFile ("o.ogg"), signal (2, 6000), 44100.0, 16, {}, 2));

    // A real recording: the first sample of the bank Debian ships, as the SF2 import writes it.
    const juce::File bank ("/usr/share/sounds/sf2/TimGM6mb.sf2");

    // The bank is optional. Since it adds a seed, the picks differ between machines with and
    // without it, and a failure repeats only where the bank is present or absent in the same way.
    if (bank.existsAsFile())
    {
        QVSf2ImportResult result;
        juce::String reason;

        // A bank that cannot be read, or gives no regions, simply adds no seed.
        if (readSf2Preset (bank, 0, folder / "RealSamples", result, reason) && ! result.regions.empty())
            add (juce::File (result.regions.front().path));
    }

    int round = 0;

    fuzz ("sample", seeds, [this, &round] (const juce::File& file)
    {
        // Mostly the file alone, read through as the players read it; now and then the whole road.
        if (++round % 8 == 0)
        {
            openAndPlay (qvtest::writeTextFile (file.getSiblingFile ("p.qvpreset"), presetFor (file.getFullPathName())));
            return;
        }

        QVWaveCacheFile::Ptr cacheFile (new QVWaveCacheFile (nullptr, file.getFullPathName()));

        // Refusing the file is an accepted result; only what opens has to read well.
        if (! cacheFile->open (file))
            return;

        juce::AudioBuffer<float> buffer (2, 4096);
        // The length comes from a header that may have been mutated to a huge value, so at most
        // 1048576 frames are read.
        const auto length = juce::jmin ((juce::int64) cacheFile->lengthInSamples, (juce::int64) 1 << 20);

        // Starts before the first frame and goes on past the last, since reads outside the file
        // must give finite values too. A file of 3000 frames takes one pass, from -100 to 3995;
        // one of 6000 takes two, the second starting at 3996.
        for (juce::int64 position = -100; position < length + 100; position += 4096)
        {
            cacheFile->read (buffer, 0, 4096, position, true);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4096; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                    {
                        keepCurrentInput (file);
                        ADD_FAILURE() << "a sample read as " << buffer.getSample (ch, i) << ": " << currentInput;
                        return;
                    }
        }

        // Tries the second way of reading the same file. Nothing is compared afterwards: this only
        // has to return without a crash or a hang.
        cacheFile->loadIntoMemory();
    });
}

// The files an instrument's oscillators and effects name, and the files the editor and the
// settings read: each is read as the program reads it, and a preset that uses it plays.
TEST_F (QVFileFuzzTest, SnapshotWavetableAndImpulseResponseFiles)
{
    const auto seedsFolder = folder / "OscillatorSeeds";
    seedsFolder.createDirectory();
    std::vector<Seed> seeds;

    {
        // 4 x 2 x 64 = 512 values, the product of the three counts passed to writeSnapshotFile();
        // change the loops and the call together. The values fall from 0.5 and start a little
        // lower in each of the four rounds.
        std::vector<float> body;

        for (int f = 0; f < 4; ++f)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 64; ++k)
                    body.push_back (0.5f / (float) (k + 1 + f));

        seeds.push_back ({ "s.hsshot", readBytes (qvtest::writeSnapshotFile (seedsFolder.getChildFile ("s.hsshot"), "SSHOT001", 4, 64, 2, body)) });
    }

    {
        // Four frames of 256 samples. The step of 0.0245 is close to 2 pi / 256, so each frame
        // holds about one cycle of the sine.
        juce::AudioBuffer<float> table (1, 4 * 256);

        for (int i = 0; i < table.getNumSamples(); ++i)
            table.setSample (0, i, std::sin ((float) i * 0.0245f));

        const auto wavetable = qvtest::writeAudioFile (juce::WavAudioFormat(), seedsFolder.getChildFile ("t.wav"), table, 48000.0, 16);
        seeds.push_back ({ "t.wav", readBytes (wavetable) });

        // An impulse of 1 at the start, followed by a decaying tail that runs twice as fast in the
        // second channel. At i = 0 the sine is 0, so the first sample is exactly 1.
        juce::AudioBuffer<float> response (2, 2000);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < response.getNumSamples(); ++i)
                response.setSample (c, i, (i == 0 ? 1.0f : 0.0f) + 0.2f * std::exp (-(float) i / 300.0f) * std::sin ((float) i * (float) (c + 1)));

        seeds.push_back ({ "r.aiff", readBytes (qvtest::writeAudioFile (juce::AiffAudioFormat(), seedsFolder.getChildFile ("r.aiff"), response, 48000.0, 24)) });
        seeds.push_back ({ "r.flac", readBytes (qvtest::writeAudioFile (juce::FlacAudioFormat(), seedsFolder.getChildFile ("r.flac"), response, 48000.0, 16)) });
    }

    fuzz ("oscillator", seeds, [this] (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        // Stays empty for the .aiff and .flac seeds, which marks them as impulse responses further
        // down.
        juce::String uses;

        if (file.hasFileExtension ("hsshot"))
        {
            // Read directly first, with the result ignored, so the reader is exercised even if the
            // preset never gets as far as this file.
            QVOscillatorSound::readSnapshotFile (file);
            uses = "<oscillator waveform=\"harmonic_snapshot\" snapshotFile=\"" + path + "\"/>";
        }
        else if (file.hasFileExtension ("wav"))
        {
            QVWavetableFile::load (file, 256);
            uses = "<oscillator waveform=\"wavetable\" wavetableFile=\"" + path + "\" wavetableFrameSize=\"256\"/>";
        }

        // The sine zone stays in the preset, so there is something to hear when the damaged file
        // is refused, and the convolution has an input. The pattern does not match </groups>, as
        // its bracket follows the p directly.
        auto preset = presetFor (sinePath).replace ("</group>", uses + "</group>");

        if (uses.isEmpty())
            preset = preset.replace ("</Quorvantelisk>", "<effects><effect type=\"convolution\" mix=\"0.7\" irFile=\"" + path
                                                             + "\"/></effects></Quorvantelisk>");

        openAndPlay (qvtest::writeTextFile (file.getSiblingFile ("p.qvpreset"), preset));
    });
}

TEST_F (QVFileFuzzTest, EditorAndSettingsFiles)
{
    const auto seedsFolder = folder / "EditorSeeds";
    std::vector<Seed> seeds;

    {
        qvtest::PackedVoice voice;
        voice.setName ("FUZZ");
        const auto bank = qvtest::makeBank ({ voice });
        seeds.push_back ({ "b.syx", Bytes (bank.begin(), bank.end()) });
    }

    {
        // Sixteen notes, 240 ticks apart and 200 long. At 480 ticks per quarter and 500000
        // microseconds per quarter that is one note every 0.25 seconds; the pitches run from 60 to
        // 71 and then begin again at 60.
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

        for (int i = 0; i < 16; ++i)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), i * 240.0);
            track.addEvent (juce::MidiMessage::noteOff (1, 60 + i % 12), i * 240.0 + 200.0);
        }

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        juce::MemoryOutputStream out;
        midi.writeTo (out, 1);
        seeds.push_back ({ "m.mid", toBytes (out.getMemoryBlock()) });
    }

    seeds.push_back ({ "c.qvmpecurvesettings", toBytes (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MPECurveSettings timbreSensitivity=\"20.0\" "
                                                                      "pressureSensitivity=\"-35.5\" timbreMin=\"0.1\" timbreMax=\"0.9\" "
                                                                      "pressureMin=\"0.0\" pressureMax=\"1.0\"/>\r\n")) });
    // The audioSetup value is itself an XML element in escaped form, so damage to it reaches a
    // second parse in getXmlValue() below.
    seeds.push_back ({ "s.settings", toBytes (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n"
                                                            "  <VALUE name=\"maxVoices\" val=\"64\"/>\r\n  <VALUE name=\"mpeEnabled\" val=\"1\"/>\r\n"
                                                            "  <VALUE name=\"sampleLibraryDirectory\" val=\"%USERPROFILE%/Samples\"/>\r\n"
                                                            "  <VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;ALSA&quot;/&gt;\"/>\r\n"
                                                            "</PROPERTIES>\r\n")) });

    // A file name of its own, so that neither the copying nor the deleting here touches other
    // settings in that folder.
    const auto settingsFile = getSettingsDirectory().getChildFile ("QVFuzzSettings.xml");

    fuzz ("editor", seeds, [&] (const juce::File& file)
    {
        if (file.hasFileExtension ("syx"))
        {
            juce::String problem;
            const auto voices = QVDX7::readBankFile (file, problem);

            // A refused bank gives no voices. Otherwise the first voice is applied to a bare
            // oscillator tree with its own undo manager, away from any loaded preset.
            if (! voices.isEmpty())
            {
                juce::ValueTree zone ("oscillator");
                juce::UndoManager undo;
                QVDX7::applyVoice ({ zone }, voices.getReference (0), undo);
            }
        }
        else if (file.hasFileExtension ("mid"))
        {
            // Every file is read with both settings, as the value of quantize can lead to
            // different handling of the same notes.
            for (const auto quantize : { 4, -1 })
                QVMidiSequenceReader::read (file, quantize);
        }
        else if (file.hasFileExtension ("qvmpecurvesettings"))
        {
            auto values = processor->getMpeCurveSettings();
            QVMPECurvePresets::read (file, values);
        }
        else
        {
            // Read where the program keeps its settings, as a start reads them.
            settingsFile.getSiblingFile ("QVFuzzSettings.xml.bak").deleteFile();
            file.copyFileTo (settingsFile);
            QVApplicationProperties store ("QVFuzzSettings.xml");

            if (auto* settings = store.getUserSettings())
            {
                // The values are dropped. Asking for them as a number, a text and XML runs the
                // conversions on damaged contents.
                settings->getIntValue ("maxVoices", 100);
                settings->getValue ("sampleLibraryDirectory");
                settings->getXmlValue ("audioSetup");
            }

            QVStartupNotices::take();
        }
    });

    // fuzz() comes back here after a failure as well, so the settings folder is cleaned up in
    // either case.
    settingsFile.deleteFile();
    settingsFile.getSiblingFile ("QVFuzzSettings.xml.bak").deleteFile();
}

TEST_F (QVFileFuzzTest, SfzInstruments)
{
    const juce::String sine = sinePath;
    // The first seed mixes comments, every header level, note names and numbers, and a #define.
    // Its default_path keeps the closing slash, so that default_path and sine.wav together give
    // the full path of the intact sample; the second seed names that path directly.
    const std::vector<Seed> seeds {
        { "a.sfz", toBytes ("// a comment\n<control> default_path=" + sine.upToLastOccurrenceOf ("/", true, false) + "\n"
                            "<global> volume=-3 ampeg_release=0.3\n<master> group=1\n"
                            "<group> lovel=1 hivel=127 seq_length=2 group_label=Keys\n"
                            "<region> sample=sine.wav lokey=c2 hikey=b4 pitch_keycenter=a3 seq_position=1 loop_mode=loop_continuous loop_start=10 loop_end=9000\n"
                            "<region> sample=sine.wav key=c#5 tune=-50 lorand=0 hirand=0.5 off_by=1\n"
                            "/* block\ncomment */ <region> sample=sine.wav lokey=60 hikey=127 lorand=0.5 hirand=1\n"
                            "<curve> curve_index=3 v000=0 v127=1\n#define $X 60\n") },
        { "b.sfz", toBytes ("<region> sample=" + sine + " lokey=0 hikey=127 trigger=release amp_veltrack=100\n") },
    };

    int round = 0;

    fuzz ("sfz", seeds, [this, &round] (const juce::File& file)
    {
        // Every fourth input is opened and played, the others only go through the importer.
        // Without loading and rendering, more inputs fit into the kind's time.
        if (++round % 4 == 0)
            openAndPlay (file);
        else
            importSfzFile (file);
    });
}

TEST_F (QVFileFuzzTest, ExsInstruments)
{
    const auto sampleFolder = juce::File (sinePath).getParentDirectory().getFullPathName().toStdString();

    // Builds one instrument in either byte order. Both sample records name the same intact
    // sine.wav, so an undamaged reference leads to a file that exists.
    const auto build = [&sampleFolder] (bool bigEndian, std::uint32_t zoneBody)
    {
        qvtest::ExsWriter writer (bigEndian, 40000);
        writer.add (qvtest::ExsWriter::zone ("Low", 0, 0, zoneBody).byte (84, 0x08).byte (117, 0x03).word (104, 100).word (108, 9000).word (112, 10));
        writer.add (qvtest::ExsWriter::zone ("High", 1, 0));
        writer.add (qvtest::ExsWriter::group ("A", 1));
        writer.add (qvtest::ExsWriter::group ("B", 0));
        writer.add (qvtest::ExsWriter::sample ("Sine", sampleFolder, "sine.wav"));
        writer.add (qvtest::ExsWriter::sample ("Short", sampleFolder, "sine.wav", 336));
        return writer.build();
    };

    // Two seeds that differ in byte order and in the size given for the first zone, so that both
    // variants of the format are mutated.
    const std::vector<Seed> seeds { { "a.exs", build (false, 104) }, { "b.exs", build (true, 200) } };
    int round = 0;

    fuzz ("exs", seeds, [this, &round] (const juce::File& file)
    {
        if (++round % 4 == 0)
            openAndPlay (file);
        else
            importExsFile (file);
    });
}

TEST_F (QVFileFuzzTest, Sf2Banks)
{
    using Writer = qvtest::Sf2Writer;
    auto looped = Writer::simple ({ Writer::keyRange (0, 100), { 48, (std::int16_t) 60 } }, { { 54, (std::int16_t) 1 }, { 58, (std::int16_t) 64 } }, 3000);
    // Loop points are set on the writer's sample before build() turns everything into bytes;
    // changing them afterwards would have no effect on the seed.
    looped.samples[0].loopStart = 100;
    looped.samples[0].loopEnd = 2000;

    std::vector<Seed> seeds { { "a.sf2", Writer::simple ({}, {}, 4000).build() }, { "b.sf2", looped.build() } };

    // The real bank Debian ships (most mutations land in its sample data, which must be
    // harmless too).
    const juce::File bank ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    // As with the sample files, the optional bank changes which seeds are picked, so repeating a
    // failure needs the same set of seeds.
    if (bank.existsAsFile())
        seeds.push_back ({ "real.sf2", readBytes (bank) });

    int round = 0;

    fuzz ("sf2", seeds, [this, &round] (const juce::File& file)
    {
        // The real bank extracts hundreds of samples: only its reading is fuzzed.
        if (file.getSize() > 1000000)
        {
            QVSf2ImportResult result;
            juce::String reason;
            readSf2Preset (file, 0, folder / "RealBankSamples", result, reason);
            return;
        }

        // Every third small bank takes the whole road.
        if (++round % 3 == 0)
            openAndPlay (file);
        else
            importSf2File (file);
    });
}

TEST_F (QVFileFuzzTest, ScaleFiles)
{
    // The scale mixes cents with ratios such as 5/4, and the mapping has x entries for unmapped
    // keys, so both ways of writing an entry are mutated.
    const std::vector<Seed> seeds {
        { "a.scl", toBytes ("! meantone.scl\n!\nQuarter-comma meantone\n 12\n!\n 76.04900\n 193.15686\n 310.26471\n 5/4\n 503.42157\n"
                            " 579.46569\n 696.57843\n 25/16\n 889.73529\n 1006.84314\n 1082.89216\n 2/1\n") },
        { "b.kbm", toBytes ("! a mapping with unmapped keys\n12\n0\n127\n60\n69\n432.0\n12\n0\nx\n2\n3\n4\n5\n6\n7\nx\n9\n10\n11\n") },
    };

    // One tuning manager serves all inputs. Each file meets whatever tuning the previous ones
    // left, and a refused file must leave a usable one.
    auto& tuning = processor->getTuningManager();

    fuzz ("scala", seeds, [&tuning] (const juce::File& file)
    {
        // A TuningError is the expected answer to a damaged file. Any other exception leaves
        // fuzz() and fails the test.
        try
        {
            if (file.hasFileExtension ("scl"))
                tuning.loadScaleFile (juce::URL (file));
            else
                tuning.loadKeyboardMappingFile (juce::URL (file));
        }
        catch (const Tunings::TuningError&)
        {
        }

        // Checked after a refusal as well as after a successful load. The loop goes on after a bad
        // note, so one report shows all the affected keys; fuzz() then stops.
        for (int note = 0; note < 128; ++note)
            if (! std::isfinite (tuning.getTunedNoteNumber (note)))
                ADD_FAILURE() << "note " << note << " tuned to " << tuning.getTunedNoteNumber (note);
    });
}

TEST_F (QVFileFuzzTest, LibraryArchives)
{
    // Names the sine by its full path, so the preset plays wherever the archive is unpacked.
    const auto preset = presetFor (sinePath);
    // The menu refers to both presets in the first archive, one of them in a subfolder, so that
    // the entries and the files can come apart under mutation.
    const juce::String info ("<?xml version=\"1.0\"?><QuorvanteliskLibraryInfo name=\"Lib\" productId=\"12\" version=\"1.2.3\">"
                             "<presetMenu><menu name=\"Keys\"><preset file=\"Keys/Main.qvpreset\"/></menu>"
                             "<preset file=\"Other.qvpreset\"/></presetMenu></QuorvanteliskLibraryInfo>");

    const auto seedsFolder = folder / "ArchiveSeeds";
    std::vector<Seed> seeds;

    // One archive is a library with an information file and nested folders, the other a plain zip
    // with a preset at its top level.
    for (const auto& [name, entries] : std::vector<std::pair<juce::String, std::vector<qvtest::ZipEntry>>> {
             { "a.qvlibrary", { { "Lib/QVLibraryInfo.xml", info }, { "Lib/Keys/Main.qvpreset", preset }, { "Lib/Other.qvpreset", preset } } },
             { "b.zip", { { "Main.qvpreset", preset }, { "readme.txt", "hello" } } } })
        seeds.push_back ({ name, readBytes (qvtest::writeZip (seedsFolder.getChildFile (name), entries)) });

    fuzz ("archive", seeds, [this] (const juce::File& file) { openAndPlay (file); });
}

TEST_F (QVFileFuzzTest, HostStates)
{
    ASSERT_TRUE (open (writePreset ("state.qvpreset", presetFor (sinePath))).loaded);
    // The state is taken only after the load has ended, so the seed describes a complete
    // instrument and not one on its way.
    ASSERT_TRUE (waitForLoad());

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const std::vector<Seed> seeds { { "state.bin", toBytes (state) } };

    fuzz ("state", seeds, [this] (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        // The processor is not reset between inputs: each state is applied on top of what the one
        // before left behind, as when a host recalls one state after another.
        processor->setStateInformation (data.getData(), (int) data.getSize());

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

        // The loop runs messages at least once before it looks at the flags, so work that the call
        // above left in the message queue gets its turn. After 30 seconds it stops waiting.
        do
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        while ((fileManager.loadInProgress || fileManager.isLoadingLockHeld()) && juce::Time::getMillisecondCounterHiRes() < deadline);

        // Whether the state was taken over or ignored, the processor must still render finite
        // output within full scale.
        expectCleanOutput (file);
    });
}
