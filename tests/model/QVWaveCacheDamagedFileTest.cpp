/*
 * Gives QVWaveCacheFile damaged audio files and checks that it refuses them or reads them within
 * bounds. A table pairs each kind of damage with a function that builds the bytes; the first test
 * writes them to a temporary folder and expects a refusal, one printed line and silence. The
 * second test opens sound files made by the same builders, which shows that the refusals come from
 * the damage and not from the way the files are built. The last test alters a file written by
 * JUCE, using a fixed seed.
 */
#include "model/QVWaveCacheFile.h"

#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using qvtest::RiffBuilder;

    // The terminating zero is left out, and content with a zero byte inside would end there.
    juce::MemoryBlock text (const char* content)
    {
        return juce::MemoryBlock (content, std::strlen (content));
    }

    // Mono 16-bit at 1 kHz, 100 frames.
    RiffBuilder validWav()
    {
        RiffBuilder wav;
        wav.chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 1000, 16));
        // 200 bytes at 2 bytes per frame give the 100 frames that the well-formed files are
        // checked for.
        wav.chunk ("data", RiffBuilder::zeros (200));
        return wav;
    }

    // Writes all 32-bit words before the 16-bit ones, so it cannot mix the two sizes; aiffCommon
    // needs a short before its first word and therefore fills its own stream. AIFF numbers are
    // big-endian, unlike those of WAV.
    juce::MemoryBlock bigEndian (std::initializer_list<std::uint32_t> words, std::initializer_list<std::uint16_t> shorts = {})
    {
        juce::MemoryOutputStream out;

        for (auto w : words)
            out.writeIntBigEndian ((int) w);

        for (auto s : shorts)
            out.writeShortBigEndian ((short) s);

        return out.getMemoryBlock();
    }

    // COMM of a mono 16-bit AIFF with the given frame count at 1 kHz.
    juce::MemoryBlock aiffCommon (std::uint32_t frames)
    {
        juce::MemoryOutputStream out;
        // The order is fixed by the format: channels, frames, bits per sample, then the rate, 18
        // bytes in all.
        out.writeShortBigEndian (1);
        out.writeIntBigEndian ((int) frames);
        out.writeShortBigEndian (16);
        const std::uint8_t rate1000[10] = { 0x40, 0x08, 0xfa, 0, 0, 0, 0, 0, 0, 0 };   // 80-bit 1000.0
        out.write (rate1000, sizeof (rate1000));
        return out.getMemoryBlock();
    }

    juce::MemoryBlock aiffSound (size_t bytes)
    {
        // An SSND body starts with an offset and a block size, both zero here, so the samples
        // follow at once. For 200 sample bytes the body is 208 bytes long.
        auto block = bigEndian ({ 0, 0 });
        block.append (RiffBuilder::zeros (bytes).getData(), bytes);
        return block;
    }

    // One row of the table. The bytes come from a function, so they are built when the test
    // reaches the row and not during static initialization.
    struct DamagedFile
    {
        const char* what;
        // The extension matters, since a file is also refused for its name: each row needs one
        // that the cache reads, or the damage would not be what is tested.
        const char* fileName;
        std::function<juce::MemoryBlock()> bytes;
    };

    // A third argument to chunk is the size its header claims instead of the true one:
    // truncated.wav claims 200 bytes of data and holds 100. In cut.wav, 30 bytes cover the 12-byte
    // RIFF header, the 8-byte chunk header and 10 bytes of the format. In truncated.aif all sizes
    // agree, but COMM promises 100 frames (200 bytes) and SSND has samples for 50. In an RF64 file
    // the size 0xffffffff refers the reader to a ds64 chunk, which nods64.wav lacks.
    const DamagedFile damagedFiles[] = {
        { "an empty file", "empty.wav", [] { return juce::MemoryBlock(); } },
        { "a RIFF header alone", "header.wav", [] { return RiffBuilder().build(); } },
        { "a data chunk cut short", "truncated.wav",
          [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 1000, 16)).chunk ("data", RiffBuilder::zeros (100), 200).build(); } },
        { "a file cut inside its header", "cut.wav", [] { auto b = validWav().build(); b.setSize (30); return b; } },
        { "a data chunk of almost 4 GB", "hugedata.wav",
          [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 1000, 16)).chunk ("data", RiffBuilder::zeros (200), 0xfffffff0).build(); } },
        { "a sampler chunk of 2 GB", "hugesmpl.wav",
          [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 1000, 16)).chunk ("smpl", RiffBuilder::zeros (60), 0x7ffffff0)
                                   .chunk ("data", RiffBuilder::zeros (200)).build(); } },
        { "a LIST chunk running past the end", "hugelist.wav",
          [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 1000, 16)).chunk ("data", RiffBuilder::zeros (200))
                                   .chunk ("LIST", text ("INFOINAM"), 0x10000).build(); } },
        { "no format chunk", "nofmt.wav", [] { return RiffBuilder().chunk ("data", RiffBuilder::zeros (200)).build(); } },
        { "no data chunk", "nodata.wav", [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 1000, 16)).build(); } },
        { "a format chunk too short", "shortfmt.wav",
          [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::zeros (8)).chunk ("data", RiffBuilder::zeros (200)).build(); } },
        { "zero channels", "nochannels.wav",
          [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 0, 1000, 16)).chunk ("data", RiffBuilder::zeros (200)).build(); } },
        { "12-bit samples", "12bit.wav",
          [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 1000, 12)).chunk ("data", RiffBuilder::zeros (200)).build(); } },
        { "a sample rate of 0", "norate.wav",
          [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 0, 16)).chunk ("data", RiffBuilder::zeros (200)).build(); } },
        { "compressed samples", "adpcm.wav",
          [] { return RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (2, 1, 1000, 16)).chunk ("data", RiffBuilder::zeros (200)).build(); } },
        { "an RF64 file without ds64", "nods64.wav",
          [] { return RiffBuilder ("WAVE", false, "RF64").chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 1000, 16))
                                                         .chunk ("data", RiffBuilder::zeros (200), 0xffffffff).build(); } },
        { "text named .wav", "text.wav", [] { return text ("This is not audio at all, just text.\n"); } },
        { "an AIFF whose sound data is cut short", "truncated.aif",
          [] { return RiffBuilder ("AIFF", true).chunk ("COMM", aiffCommon (100)).chunk ("SSND", aiffSound (100)).build(); } },
        { "an AIFF with a COMM chunk of 4 GB", "hugecomm.aiff",
          [] { return RiffBuilder ("AIFF", true).chunk ("COMM", aiffCommon (100), 0xffffff00).chunk ("SSND", aiffSound (200)).build(); } },
        { "an AIFF without sound data", "nossnd.aiff", [] { return RiffBuilder ("AIFF", true).chunk ("COMM", aiffCommon (100)).build(); } },
        { "text named .aiff", "text.aiff", [] { return text ("FORM? no, just text"); } },
        { "text named .flac", "text.flac", [] { return text ("fLaC but not really FLAC data"); } },
        { "text named .ogg", "text.ogg", [] { return text ("OggS and then nothing that makes sense"); } },
    };
}

TEST (QVWaveCacheDamagedFileTest, DamagedFilesAreRefusedAsUnrecognizable)
{
    qvtest::TempFolder temp;

    for (const auto& damaged : damagedFiles)
    {
        SCOPED_TRACE (damaged.what);

        const auto file = temp / damaged.fileName;
        const auto bytes = damaged.bytes();

        // (JUCE deletes a file that is replaced with nothing.)
        ASSERT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));

        QVWaveCacheFile cacheFile (nullptr, damaged.fileName);

        // gtest allows one capture at a time, so each round must fetch its output before the next
        // one starts.
        testing::internal::CaptureStdout();
        EXPECT_FALSE (cacheFile.open (file));
        // Comparing the whole output also proves that nothing else is printed.
        EXPECT_EQ (testing::internal::GetCapturedStdout(),
                   ("File " + file.getFullPathName() + " is an unrecognizable format.\n").toStdString());

        EXPECT_FALSE (cacheFile.loaded);
        EXPECT_FALSE (cacheFile.loadIntoMemory());

        // JUCE does not clear a new buffer, so the silence expected below has to be written by
        // readSpan, even for a file that was refused.
        juce::AudioBuffer<float> span (2, 16);
        cacheFile.readSpan (span, 16, 0, true);
        EXPECT_EQ (span.getMagnitude (0, 16), 0.0f);
    }
}

TEST (QVWaveCacheDamagedFileTest, WellFormedHandMadeFilesStillOpen)
{
    qvtest::TempFolder temp;

    // The last chunk may lack its pad byte; unknown chunks are skipped.
    auto oddTail = validWav();
    // Three bytes are an odd length, so the builder adds a pad byte, which is then the last byte
    // of the file and is cut off below.
    oddTail.chunk ("junk", text ("abc"));
    auto bytes = oddTail.build();
    bytes.setSize (bytes.getSize() - 1);

    // Bytes after the end the RIFF header gives are not looked at.
    auto trailingJunk = validWav().build();
    // The twelve extra bytes look like a chunk with a huge size, which would fail if it were
    // parsed. The literal is split because "a" to "d" are hex digits and would otherwise be taken
    // into the \x7f escape.
    trailingJunk.append ("ZZZZ\xff\xff\xff\x7f" "abcd", 12);

    const auto aiff = RiffBuilder ("AIFF", true).chunk ("COMM", aiffCommon (100)).chunk ("SSND", aiffSound (200)).build();

    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "valid.wav", validWav().build() },
        { "oddtail.wav", bytes },
        { "trailing.wav", trailingJunk },
        { "valid.aiff", aiff },
    };

    for (const auto& [name, content] : files)
    {
        SCOPED_TRACE (name);
        const auto file = temp / name;
        ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));

        QVWaveCacheFile cacheFile (nullptr, name);
        ASSERT_TRUE (cacheFile.open (file));
        EXPECT_EQ (cacheFile.lengthInSamples, 100);
        EXPECT_EQ (cacheFile.sampleRate, 1000.0);
    }
}

// Random damage to a real file with sampler and cue chunks: whatever opens must read
// within its file, whatever does not is refused; nothing may read out of bounds (the
// sanitizers watch this test).
TEST (QVWaveCacheDamagedFileTest, RandomlyDamagedFilesNeverReadOutOfBounds)
{
    qvtest::TempFolder temp;

    auto metadata = qvtest::wavLoopMetadata (10, 90, 60);
    qvtest::addCuePoints (metadata, { 5, 50 });
    const auto original = qvtest::writeAudioFile (juce::WavAudioFormat(), temp / "original.wav",
                                                  qvtest::makeIndexSignal (2, 120), 8000.0, 16, metadata);
    juce::MemoryBlock pristine;
    ASSERT_TRUE (original.loadFileAsData (pristine));

    // The fixed seed repeats the same damage on every run, so a failing round can be replayed.
    // Adding or removing a draw changes all the rounds after it.
    juce::Random random (20240611);
    const auto damagedFile = temp / "damaged.wav";
    // Must end up above 0 and below 400, so that both the reading path and the refusal have been
    // exercised.
    int opened = 0;

    // Each refusal may print a line, so the output of all rounds is collected and dropped.
    testing::internal::CaptureStdout();

    for (int round = 0; round < 400; ++round)
    {
        // Each round starts from a fresh copy, so damage does not add up. The data pointer is used
        // only before setSize, which may move the block.
        auto bytes = pristine;
        auto* data = static_cast<std::uint8_t*> (bytes.getData());

        // Mostly the header and chunk sizes, sometimes anywhere; sometimes cut the file.
        const auto mutations = 1 + random.nextInt (6);

        for (int m = 0; m < mutations; ++m)
        {
            const auto limit = random.nextBool() ? juce::jmin (160, (int) bytes.getSize()) : (int) bytes.getSize();
            // Half of the writes use 0xff, which drives size fields towards their extremes. A byte
            // may be hit twice or get the value it already had.
            data[random.nextInt (limit)] = (std::uint8_t) (random.nextBool() ? 0xff : random.nextInt (256));
        }

        // One round in four is cut to a length from 0 to one byte less than the whole. At 0 JUCE
        // deletes the file, and open has to return false for a missing one.
        if (random.nextInt (4) == 0)
            bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize()));

        ASSERT_TRUE (damagedFile.replaceWithData (bytes.getData(), bytes.getSize()));

        // Lives for one round only, so it is gone before the next round replaces the file it has
        // open.
        QVWaveCacheFile cacheFile (nullptr, "damaged.wav");

        if (! cacheFile.open (damagedFile))
            continue;

        ++opened;
        EXPECT_GT (cacheFile.lengthInSamples, 0);
        // A sample takes at least one byte, so frames times channels cannot exceed the file size.
        // The product is formed in 64 bits because damaged headers may give large numbers.
        EXPECT_LE ((juce::int64) cacheFile.lengthInSamples * cacheFile.numChannels, (juce::int64) bytes.getSize());

        juce::AudioBuffer<float> span (2, 64);

        // Starts before the file and goes on past its end; spans of 64 at steps of 48 overlap by
        // 16. With 120 frames the starts are -16, 32, 80 and 128, the last one wholly outside.
        for (juce::int64 start = -16; start < cacheFile.lengthInSamples + 16; start += 48)
            cacheFile.readSpan (span, 64, start, true);

        // The result is ignored: loading may fail, but it must not read out of bounds.
        if (cacheFile.sampleRate < 100000.0)
            cacheFile.loadIntoMemory();
    }

    testing::internal::GetCapturedStdout();

    // Some damage leaves a file readable (a changed sample value, an unknown chunk), some not.
    EXPECT_GT (opened, 0);
    EXPECT_LT (opened, 400);
}
