/*
 * Tests what QVWaveCacheFile reports and delivers once it has opened a file: format, loop, root
 * note, cue points, spans of samples and the copy in memory. The tests write their files to a
 * temporary folder, many with a signal whose value at each frame is known, so that a shifted or
 * swapped read shows up. Opening comes first: before it, spans are silent and nothing can be
 * loaded into memory. The last test assembles WAV files byte by byte to give them very large
 * metadata chunks, and also checks the log.
 */
#include "model/QVWaveCacheFile.h"

#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
    // Records how often, for which file and on which thread it was called. It has no lock, so a
    // test must join the opening thread before it looks at the fields.
    struct CountingListener : public QVWaveCacheFile::Listener
    {
        void waveCacheFileLoaded (QVWaveCacheFile* file) override
        {
            ++calls;
            reported = file;
            thread = std::this_thread::get_id();
        }

        int calls = 0;
        QVWaveCacheFile* reported = nullptr;
        // Stays the id of no thread until the first call.
        std::thread::id thread;
    };

    // The one line printed for a refused file, newline included, as a std::string to match what
    // gtest captures.
    std::string unrecognizableLine (const juce::File& file)
    {
        return ("File " + file.getFullPathName() + " is an unrecognizable format.\n").toStdString();
    }
}

TEST (QVWaveCacheFileTest, ReadsLoopRootNoteAndSortedCuePointsFromAWav)
{
    qvtest::TempFolder temp;

    auto metadata = qvtest::wavLoopMetadata (100, 899, 64);
    // Given out of order on purpose: 300, 100, 200 must come back as 100, 200, 300.
    qvtest::addCuePoints (metadata, { 300, 100, 200 });
    const auto wav = qvtest::writeIndexWav (temp / "loop.wav", 1000, 2, 44100.0, metadata);

    QVWaveCacheFile file (nullptr, "loop.wav");
    EXPECT_FALSE (file.loaded);

    ASSERT_TRUE (file.open (wav));
    EXPECT_TRUE (file.loaded);
    EXPECT_TRUE (file.usesMemoryMappedReader);
    EXPECT_EQ (file.numChannels, 2);
    EXPECT_EQ (file.sampleRate, 44100.0);
    EXPECT_EQ (file.lengthInSamples, 1000);
    EXPECT_EQ (file.loopStart, 100);
    // The loop end comes back exactly as it was stored in the metadata, with no 1 added.
    EXPECT_EQ (file.loopEnd, 899);
    EXPECT_EQ (file.rootNote, 64);
    EXPECT_EQ (file.cuePoints, (std::vector<std::int32_t> { 100, 200, 300 }));
    EXPECT_EQ (file.getResolvedFile(), wav);
}

TEST (QVWaveCacheFileTest, AWavWithoutSamplerChunkHasNoLoopRootNoteOrCues)
{
    qvtest::TempFolder temp;
    const auto wav = qvtest::writeIndexWav (temp / "plain.wav", 500, 1);

    QVWaveCacheFile file (nullptr, "plain.wav");
    ASSERT_TRUE (file.open (wav));

    EXPECT_EQ (file.numChannels, 1);
    EXPECT_EQ (file.lengthInSamples, 500);
    // Two zeros stand for no loop, while a missing root note is -1, because 0 is a valid MIDI
    // note.
    EXPECT_EQ (file.loopStart, 0);
    EXPECT_EQ (file.loopEnd, 0);
    EXPECT_EQ (file.rootNote, -1);
    EXPECT_TRUE (file.cuePoints.empty());
}

TEST (QVWaveCacheFileTest, AnAiffGivesRootNoteAndCuesButNoLoopPoints)
{
    qvtest::TempFolder temp;

    juce::StringPairArray metadata;
    metadata.set ("MidiUnityNote", "62");
    // With a loop type set, the zeros expected for the loop points below show that no loop is
    // taken from an AIFF.
    metadata.set ("Loop0Type", "1");
    qvtest::addCuePoints (metadata, { 700, 250 });

    const auto aiff = qvtest::writeAudioFile (juce::AiffAudioFormat(), temp / "cues.aif",
                                              qvtest::makeIndexSignal (2, 1000), 48000.0, 24, metadata);

    QVWaveCacheFile file (nullptr, "cues.aif");
    ASSERT_TRUE (file.open (aiff));

    EXPECT_TRUE (file.usesMemoryMappedReader);
    EXPECT_EQ (file.lengthInSamples, 1000);
    EXPECT_EQ (file.sampleRate, 48000.0);
    EXPECT_EQ (file.rootNote, 62);
    EXPECT_EQ (file.cuePoints, (std::vector<std::int32_t> { 250, 700 }));
    EXPECT_EQ (file.loopStart, 0);
    EXPECT_EQ (file.loopEnd, 0);

    juce::AudioBuffer<float> span (2, 4);
    file.readSpan (span, 4, 500, true);
    // One step of 24-bit audio is about 1.2e-7, so the tolerance leaves room for rounding but not
    // for a wrong frame.
    EXPECT_NEAR (span.getSample (0, 0), qvtest::leftValueOf (500), 1.0e-6);
    EXPECT_NEAR (span.getSample (1, 3), qvtest::rightValueOf (503), 1.0e-6);
}

TEST (QVWaveCacheFileTest, FlacAndOggVorbisAreDecodedFromAStreamWithoutSampleMetadata)
{
    qvtest::TempFolder temp;
    const auto signal = qvtest::makeIndexSignal (2, 3000);

    // The writer is handed a loop and a root note, yet the opened FLAC file must report neither.
    const auto flac = qvtest::writeAudioFile (juce::FlacAudioFormat(), temp / "a.flac", signal, 44100.0, 24,
                                              qvtest::wavLoopMetadata (10, 20, 70));
    // The capital extension checks that case does not matter when the format is chosen.
    const auto ogg = qvtest::writeAudioFile (juce::OggVorbisAudioFormat(), temp / "b.OGG", signal, 44100.0, 16, {}, 5);

    QVWaveCacheFile flacFile (nullptr, "a.flac");
    ASSERT_TRUE (flacFile.open (flac));
    EXPECT_FALSE (flacFile.usesMemoryMappedReader);
    EXPECT_EQ (flacFile.lengthInSamples, 3000);
    EXPECT_EQ (flacFile.numChannels, 2);
    EXPECT_EQ (flacFile.loopStart, 0);
    EXPECT_EQ (flacFile.loopEnd, 0);
    EXPECT_EQ (flacFile.rootNote, -1);
    EXPECT_TRUE (flacFile.cuePoints.empty());

    juce::AudioBuffer<float> span (2, 8);
    // Starts in the middle, so the stream has to be positioned at frame 2000 and not just read
    // from its beginning.
    flacFile.readSpan (span, 8, 2000, true);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR (span.getSample (0, i), qvtest::leftValueOf (2000 + i), 1.0e-6);
        EXPECT_NEAR (span.getSample (1, i), qvtest::rightValueOf (2000 + i), 1.0e-6);
    }

    QVWaveCacheFile oggFile (nullptr, "b.OGG");
    ASSERT_TRUE (oggFile.open (ogg));
    EXPECT_FALSE (oggFile.usesMemoryMappedReader);
    EXPECT_EQ (oggFile.sampleRate, 44100.0);
    EXPECT_EQ (oggFile.numChannels, 2);
    // Vorbis is lossy, so no sample values are compared here, and the length may differ by up to
    // 64 frames.
    EXPECT_NEAR (oggFile.lengthInSamples, 3000, 64);
    EXPECT_EQ (oggFile.rootNote, -1);
    EXPECT_TRUE (oggFile.cuePoints.empty());
}

TEST (QVWaveCacheFileTest, OtherFilesAreRefusedAsUnrecognizableAndMissingOnesSilently)
{
    qvtest::TempFolder temp;

    // Real audio under a name the cache does not read, and names without audio.
    const auto renamedWav = qvtest::writeIndexWav (temp / "audio.mp3", 100);
    const auto noExtension = qvtest::writeIndexWav (temp / "audio", 100);
    const auto text = temp / "notes.txt";
    ASSERT_TRUE (text.replaceWithText ("hello"));

    // The first two hold valid WAV data, so it is their names that get them refused.
    for (const auto& candidate : { renamedWav, noExtension, text })
    {
        QVWaveCacheFile file (nullptr, candidate.getFileName());

        testing::internal::CaptureStdout();
        EXPECT_FALSE (file.open (candidate));
        EXPECT_EQ (testing::internal::GetCapturedStdout(), unrecognizableLine (candidate));
        EXPECT_FALSE (file.loaded);
    }

    // A missing file and a folder also make open return false, but print nothing, unlike a file
    // that exists and cannot be read.
    QVWaveCacheFile missing (nullptr, "gone.wav");
    testing::internal::CaptureStdout();
    EXPECT_FALSE (missing.open (temp / "gone.wav"));
    EXPECT_FALSE (missing.open (temp.get()));
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
}

TEST (QVWaveCacheFileTest, ListenersAreToldOnceOnTheOpeningThread)
{
    qvtest::TempFolder temp;
    const auto wav = qvtest::writeIndexWav (temp / "a.wav", 100);

    QVWaveCacheFile file (nullptr, "a.wav");
    CountingListener early, late;
    // Has to be added before open, because listeners are told during that call.
    file.listeners.add (&early);

    std::thread opener ([&] { EXPECT_TRUE (file.open (wav)); });
    // Must be read before join, after which the thread object no longer has the id of the thread
    // that ran.
    const auto openerId = opener.get_id();
    opener.join();

    EXPECT_EQ (early.calls, 1);
    EXPECT_EQ (early.reported, &file);
    EXPECT_EQ (early.thread, openerId);
    EXPECT_TRUE (file.listenersNotified);

    // Opening again changes nothing; a sound registering now sees `loaded` instead.
    file.listeners.add (&late);
    EXPECT_TRUE (file.open (wav));
    EXPECT_EQ (early.calls, 1);
    EXPECT_EQ (late.calls, 0);

    // The file holds plain pointers, and the listeners are destroyed before it because they were
    // declared later, so they are taken out first.
    file.listeners.remove (&early);
    file.listeners.remove (&late);
}

TEST (QVWaveCacheFileTest, SpansOutsideTheFileReadAsSilence)
{
    qvtest::TempFolder temp;
    const auto wav = qvtest::writeIndexWav (temp / "a.wav", 100);

    QVWaveCacheFile unopened (nullptr, "a.wav");
    juce::AudioBuffer<float> span (2, 10);
    span.clear();
    // A sample that is not zero beforehand proves that readSpan writes silence and does not simply
    // leave the buffer alone.
    span.setSample (0, 0, 1.0f);
    unopened.readSpan (span, 10, 0, true);
    EXPECT_EQ (span.getMagnitude (0, 10), 0.0f);

    QVWaveCacheFile file (nullptr, "a.wav");
    ASSERT_TRUE (file.open (wav));

    // Starting 5 frames before the file puts frame 0 at index 5; the five places before it must be
    // silent.
    file.readSpan (span, 10, -5, true);

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (span.getSample (0, i), i < 5 ? 0.0f : qvtest::leftValueOf (i - 5)) << i;
        EXPECT_EQ (span.getSample (1, i), i < 5 ? 0.0f : qvtest::rightValueOf (i - 5)) << i;
    }

    // Frames 95 to 99 fill the first half, and the rest lies past the end.
    file.readSpan (span, 10, 95, true);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (span.getSample (0, i), i < 5 ? qvtest::leftValueOf (95 + i) : 0.0f) << i;

    // Asking for more than the destination holds fills only the destination.
    juce::AudioBuffer<float> small (2, 3);
    // The arguments are the place in the destination, the count and the frame in the file. From
    // place 1 only two of the 50 frames fit, so places 1 and 2 get frames 10 and 11.
    file.read (small, 1, 50, 10, true);
    EXPECT_EQ (small.getSample (0, 1), qvtest::leftValueOf (10));
    EXPECT_EQ (small.getSample (0, 2), qvtest::leftValueOf (11));

    // Without the right channel JUCE's reader copies the left one into the second channel.
    file.readSpan (span, 4, 20, false);
    // Index 2 of a span that starts at frame 20 is frame 22, here taken from the left channel.
    EXPECT_EQ (span.getSample (1, 2), qvtest::leftValueOf (22));
}

TEST (QVWaveCacheFileTest, MemoryHoldsAtMostOneHundredSecondsAndFourSilentFrames)
{
    qvtest::TempFolder temp;

    // 150 seconds at 100 Hz: the first 10,000 frames are kept.
    const auto longWav = qvtest::writeIndexWav (temp / "long.wav", 15000, 1, 100.0);
    QVWaveCacheFile longFile (nullptr, "long.wav");
    EXPECT_EQ (longFile.getFramesKeptInMemory(), 0);
    EXPECT_FALSE (longFile.loadIntoMemory());

    ASSERT_TRUE (longFile.open (longWav));
    EXPECT_EQ (longFile.getFramesKeptInMemory(), 10000);
    // Opening alone makes no copy in memory; that takes a call to loadIntoMemory.
    EXPECT_EQ (longFile.getInMemoryAudio(), nullptr);

    ASSERT_TRUE (longFile.loadIntoMemory());
    EXPECT_TRUE (longFile.fullyInMemory);

    const auto audio = longFile.getInMemoryAudio();
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->getNumChannels(), 1);
    // The silent guard frames come on top of the kept ones: 10,000 + 4 = 10,004.
    EXPECT_EQ (audio->getNumSamples(), 10000 + QVWaveCacheFile::inMemoryGuardFrames);
    EXPECT_EQ (audio->getSample (0, 0), qvtest::leftValueOf (0));
    EXPECT_EQ (audio->getSample (0, 1234), qvtest::leftValueOf (1234));
    EXPECT_EQ (audio->getSample (0, 9999), qvtest::leftValueOf (9999));
    EXPECT_EQ (audio->getMagnitude (0, 10000, 4), 0.0f);

    // Loading again keeps the copy; releasing it leaves holders with theirs.
    EXPECT_TRUE (longFile.loadIntoMemory());
    // The same pointer shows that the second call did not build a new copy.
    EXPECT_EQ (longFile.getInMemoryAudio(), audio);
    longFile.releaseMemory();
    EXPECT_FALSE (longFile.fullyInMemory);
    EXPECT_EQ (longFile.getInMemoryAudio(), nullptr);
    // The pointer obtained earlier shares ownership, so the samples stay valid after the file has
    // let go of them.
    EXPECT_EQ (audio->getSample (0, 9999), qvtest::leftValueOf (9999));

    // A short stereo file is kept whole, two channels.
    const auto shortWav = qvtest::writeIndexWav (temp / "short.wav", 300, 2, 44100.0);
    QVWaveCacheFile shortFile (nullptr, "short.wav");
    ASSERT_TRUE (shortFile.open (shortWav));
    ASSERT_TRUE (shortFile.loadIntoMemory());

    const auto stereo = shortFile.getInMemoryAudio();
    EXPECT_EQ (stereo->getNumChannels(), 2);
    // All 300 frames and the 4 guard frames.
    EXPECT_EQ (stereo->getNumSamples(), 304);
    EXPECT_EQ (stereo->getSample (1, 299), qvtest::rightValueOf (299));
}

namespace
{
    // Writes the lowest byte first: 48000 (0xbb80) in 4 bytes becomes 80 bb 00 00. Higher bytes
    // that do not fit are dropped, and bytes must not exceed 4, as the shift would then reach the
    // width of the value.
    void appendLittleEndian (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.writeByte ((char) ((value >> (8 * i)) & 0xff));
    }

    // A mono 16-bit WAV of `frames` frames followed by the given chunks (id, body).
    juce::File writeWavWithChunks (const juce::File& file, int frames, const std::vector<std::pair<const char*, juce::MemoryBlock>>& chunks)
    {
        // The body is built first because the RIFF header needs its size, which counts from "WAVE"
        // to the end of the last chunk.
        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);
        body.write ("fmt ", 4);
        appendLittleEndian (body, 16, 4);
        appendLittleEndian (body, 1, 2);
        appendLittleEndian (body, 1, 2);
        // These fields must agree: 48000 frames per second at 2 bytes per frame make 96000 bytes
        // per second.
        appendLittleEndian (body, 48000, 4);
        appendLittleEndian (body, 96000, 4);
        appendLittleEndian (body, 2, 2);
        appendLittleEndian (body, 16, 2);
        body.write ("data", 4);
        // Two bytes per frame keep the size even, so this chunk needs no pad byte.
        appendLittleEndian (body, (juce::uint32) frames * 2, 4);

        // The values stay below 20000 and so are positive in 16 bits.
        for (int i = 0; i < frames; ++i)
            appendLittleEndian (body, (juce::uint32) (i * 37 % 20000), 2);

        for (const auto& [id, data] : chunks)
        {
            body.write (id, 4);
            appendLittleEndian (body, (juce::uint32) data.getSize(), 4);
            body.write (data.getData(), data.getSize());

            // RIFF chunks start at even offsets. The pad byte is not counted in the size written
            // above, and without it the next chunk id would be read one byte off.
            if (data.getSize() % 2 != 0)
                body.writeByte (0);
        }

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        appendLittleEndian (out, (juce::uint32) body.getDataSize(), 4);
        out.write (body.getData(), body.getDataSize());
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    // Truthful cue points at offsets 10, 11, 12, ...
    juce::MemoryBlock cueChunk (int points)
    {
        juce::MemoryOutputStream out;
        appendLittleEndian (out, (juce::uint32) points, 4);

        // Each point takes 24 bytes, so 200,000 of them make a chunk of 4,800,004 bytes.
        for (int i = 0; i < points; ++i)
        {
            appendLittleEndian (out, (juce::uint32) i, 4);
            appendLittleEndian (out, 0, 4);
            out.write ("data", 4);
            appendLittleEndian (out, 0, 4);
            appendLittleEndian (out, 0, 4);
            // The offset is the only place where a point differs besides its id. In a large chunk
            // the offsets run far past the 100 frames of the file, and such points still count
            // towards the expected number.
            appendLittleEndian (out, (juce::uint32) (10 + i), 4);
        }

        return out.getMemoryBlock();
    }

    // Truthful loops, the first from 20 to 80, the rest elsewhere; root note 61.
    juce::MemoryBlock samplerChunk (int loops)
    {
        juce::MemoryOutputStream out;

        // The nine fixed fields of a smpl chunk: the third is the sample period in nanoseconds
        // (1e9 / 48000 is about 20833), the fourth the root note and the eighth the number of
        // loops that follow.
        for (const juce::uint32 field : { 0u, 0u, 20833u, 61u, 0u, 0u, 0u, (juce::uint32) loops, 0u })
            appendLittleEndian (out, field, 4);

        // A loop takes 24 bytes: id, type, start, end, fraction and play count. All but the first
        // run from 5 to 9, so using the wrong one shows up at once.
        for (int i = 0; i < loops; ++i)
            for (const juce::uint32 field : { (juce::uint32) i, 0u, i == 0 ? 20u : 5u, i == 0 ? 80u : 9u, 0u, 0u })
                appendLittleEndian (out, field, 4);

        return out.getMemoryBlock();
    }

    // A LIST chunk of labels, one per cue point.
    juce::MemoryBlock labelChunk (int labels)
    {
        juce::MemoryOutputStream out;
        out.write ("adtl", 4);

        for (int i = 0; i < labels; ++i)
        {
            out.write ("labl", 4);
            // The 8 bytes are the 4-byte cue id and the text.
            appendLittleEndian (out, 8, 4);
            appendLittleEndian (out, (juce::uint32) i, 4);
            // Four bytes take in the terminating zero of the literal, which a label must have and
            // which keeps the size even.
            out.write ("cue", 4);
        }

        return out.getMemoryBlock();
    }
}

// Metadata the program does not use is not parsed, and what it uses is read up to what it
// can use, with a log line: the first cue points in the file, the first loop.
TEST (QVWaveCacheFileTest, MetadataIsReadOnlyAsFarAsItIsUsed)
{
    // One file to build and what opening it must give. The loop, the root note and the length are
    // the same in all cases and therefore are checked in the loop itself.
    struct Case
    {
        const char* name;
        // Written in this order, so the cases cover cue points before the sampler chunk and after
        // it.
        std::vector<std::pair<const char*, juce::MemoryBlock>> chunks;
        size_t cuePoints;
        const char* logged;   // a part of the log line; empty for none
    };

    const int many = 200000;
    // The first case goes over the limit for cue points and puts a large LIST chunk before the
    // sampler chunk, which must still be found. The second has too many loops but few cue points.
    // The third stays within the limits and adds a bext chunk that is to be skipped.
    const Case cases[] {
        { "cue points and labels", { { "cue ", cueChunk (many) }, { "LIST", labelChunk (many) }, { "smpl", samplerChunk (1) } },
          65536, " claims 200000 cue points; the first 65536 are used as slice points." },
        { "loops", { { "smpl", samplerChunk (100000) }, { "cue ", cueChunk (3) } }, 3, " holds 100000 sample loops; the first is used." },
        { "few", { { "bext", juce::MemoryBlock (602, true) }, { "cue ", cueChunk (2) }, { "smpl", samplerChunk (1) } }, 2, "" },
    };

    qvtest::TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Created anew for each case, so that the count at the end concerns the messages of this
        // case.
        qvtest::FreshLogger logger (QVLogger::info);
        const auto wav = writeWavWithChunks (temp / "metadata.wav", 100, c.chunks);

        QVWaveCacheFile file (nullptr, "metadata.wav");
        ASSERT_TRUE (file.open (wav));

        EXPECT_EQ (file.lengthInSamples, 100);
        EXPECT_EQ (file.loopStart, 20);
        EXPECT_EQ (file.loopEnd, 80);
        EXPECT_EQ (file.rootNote, 61);
        ASSERT_EQ (file.cuePoints.size(), c.cuePoints);
        // The points are stored in rising order from 10, so a first value of 10 shows that the
        // kept ones come from the start of the chunk.
        EXPECT_EQ (file.cuePoints.front(), 10);
        EXPECT_TRUE (std::is_sorted (file.cuePoints.begin(), file.cuePoints.end()));

        const auto lines = logger.messages();
        // Only the end of a line is compared, as what stands before it is not part of the expected
        // text. Every line ends with an empty text, so that case is excluded first and counts 0.
        const auto named = std::count_if (lines.begin(), lines.end(), [&c] (const juce::String& line) {
            return juce::String (c.logged).isNotEmpty() && line.endsWith (c.logged);
        });
        // Exactly one line is wanted, not one for each surplus cue point or loop.
        EXPECT_EQ (named, juce::String (c.logged).isNotEmpty() ? 1 : 0) << lines.joinIntoString ("\n");
    }
}
