/*
 * Checks that writing loop points into a WAV file, or copying a range of its frames, changes the
 * bytes it should and no others. The helpers build chunk bodies, RiffBuilder joins them into whole
 * files, and most tests compare the file on disk with a second image built by hand. Where the
 * expected loop chunk differs from what smplBody gives, its fields are patched at fixed offsets.
 * Other tests cover installed files, refused files, symbolic links and the conversion of frames to
 * numbers and back.
 */
#include "editor/tools/QVSampleFileRewrite.h"

#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace
{
    using qvtest::RiffBuilder;

    // A failed load leaves the block empty, which shows up as a mismatch with the expected image.
    juce::MemoryBlock fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Takes the bytes up to the terminating zero and leaves that out, so it cannot carry data with
    // zero bytes in it.
    juce::MemoryBlock ascii (const char* s)
    {
        return juce::MemoryBlock (s, std::strlen (s));
    }

    juce::MemoryBlock le32s (std::initializer_list<std::uint32_t> values)
    {
        juce::MemoryOutputStream out;

        // writeInt puts the lowest byte first, as RIFF wants; the cast keeps the bits of values
        // above the int range, such as 0x80000000.
        for (auto v : values)
            out.writeInt ((int) v);

        return out.getMemoryBlock();
    }

    // A `smpl` body: the 36-byte header, the loops (start, end pairs) and the sampler's data.
    juce::MemoryBlock smplBody (std::uint32_t unityNote, std::vector<std::pair<std::uint32_t, std::uint32_t>> loops,
                                const juce::MemoryBlock& samplerData = {}, std::uint32_t manufacturer = 0)
    {
        // Nine fields of four bytes make the 36-byte header: the sample period is at offset 8, the
        // root note at 12, the pitch fraction at 16 and the loop count at 28. Period and fraction
        // are not zero, so a test can see whether a rewrite keeps them.
        auto body = le32s ({ manufacturer, 0, 22675, unityNote, 0x80000000u, 0, 0, (std::uint32_t) loops.size(),
                             (std::uint32_t) samplerData.getSize() });

        // Each loop takes 24 bytes, the first at offset 36. Identifier 7 tells a loop that was
        // there before from one the tool writes, which has 0.
        for (const auto& [start, end] : loops)
            body.append (le32s ({ 7, 0, start, end, 0, 0 }).getData(), 24);

        body.append (samplerData.getData(), samplerData.getSize());
        return body;
    }

    // A count, then 24 bytes for each point. Identifiers run from 1 and the first lies at offset
    // 4; the frame offset stands in each point twice, as position and as sample offset.
    juce::MemoryBlock cueBody (std::initializer_list<std::uint32_t> offsets)
    {
        auto body = le32s ({ (std::uint32_t) offsets.size() });
        std::uint32_t id = 1;

        for (auto offset : offsets)
            body.append (le32s ({ id++, offset, 0x61746164 /* "data" */, 0, 0, offset }).getData(), 24);

        return body;
    }

    // The body of a LIST/INFO chunk whose strings have odd sizes, so each carries a pad byte.
    juce::MemoryBlock infoList()
    {
        const auto list = RiffBuilder ("INFO", false, "LIST").chunk ("IENG", ascii ("Ann Engineer"))
                                                             .chunk ("INAM", ascii ("Warm Pad C3"))
                                                             .chunk ("ISFT", ascii ("Recorder 2.1")).build();
        // build returns a whole LIST with its identifier and size. chunk writes those eight bytes
        // itself, so only what follows them is returned.
        return juce::MemoryBlock (static_cast<const char*> (list.getData()) + 8, list.getSize() - 8);
    }

    juce::MemoryBlock pcm16 (int frames, int channels)
    {
        juce::MemoryOutputStream out;

        // The cast wraps large values. As 377 is odd, no value repeats within 65536 samples, so
        // frames that were shifted or swapped cannot compare equal.
        for (int i = 0; i < frames * channels; ++i)
            out.writeShort ((short) (i * 377 - 9000));

        return out.getMemoryBlock();
    }

    // Returns the file so that a test can write and name it in one statement. A failed write is
    // reported but does not stop the test.
    juce::File writeFileBytes (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // A rewrite leaves no temporary file beside the sample, whatever came of it.
    void expectNoTemporaryBeside (const juce::File& file)
    {
        // The search for a temporary name gives the plain one, "take_qvtmp.wav" for "take.wav",
        // only while no file has it; a leftover would push it to another name.
        EXPECT_EQ (findRewriteSibling (file), file.getSiblingFile (file.getFileNameWithoutExtension() + "_qvtmp.wav"))
            << "a temporary was left beside " << file.getFileName();
    }
}

//==============================================================================
// Each case is a file before and the exact bytes expected after a loop 100..900 was written.
TEST (SampleFileRewrite, WritingLoopPointsChangesOnlyTheLoopChunk)
{
    qvtest::TempFolder folder;
    const auto fmt = RiffBuilder::wavFormat (1, 2, 44100, 16);
    const auto audio = pcm16 (1000, 2);

    struct Case
    {
        const char* name;
        juce::MemoryBlock before, after;
    };

    std::vector<Case> cases;

    // Its header (root note 64, sampler data of an odd size, so a pad follows) is kept; its
    // two loops become the one written.
    const auto samplerData = ascii ("xyz");
    // The loop chunk shrinks from 36 + 48 + 3 = 87 bytes to 63, both odd and so both padded; the
    // chunks behind it must move up by 24 bytes unharmed.
    cases.push_back ({ "ReplacesTheLoopChunkAmongOthers",
                       RiffBuilder().chunk ("fmt ", fmt).chunk ("LIST", infoList()).chunk ("cue ", cueBody ({ 10, 500 }))
                                    .chunk ("smpl", smplBody (64, { { 5, 50 }, { 60, 70 } }, samplerData, 0x47))
                                    .chunk ("data", audio).chunk ("JUNK", ascii ("odd")).build(),
                       RiffBuilder().chunk ("fmt ", fmt).chunk ("LIST", infoList()).chunk ("cue ", cueBody ({ 10, 500 }))
                                    .chunk ("smpl", [&] {
                                        // Manufacturer, root note, period, fraction and sampler
                                        // data are the same as before; only the loop count and the
                                        // loops differ.
                                        auto body = smplBody (64, { { 100, 900 } }, samplerData, 0x47);
                                        // A loop the tool writes has identifier 0.
                                        QVRiff::writeU32 (static_cast<char*> (body.getData()) + 36, 0);
                                        return body; }())
                                    .chunk ("data", audio).chunk ("JUNK", ascii ("odd")).build() });

    // The chunk expected where the file had none: root note 60 and one loop. The other three cases
    // share it.
    auto added = smplBody (60, { { 100, 900 } });
    QVRiff::writeU32 (static_cast<char*> (added.getData()) + 8, 0);      // no sample period
    QVRiff::writeU32 (static_cast<char*> (added.getData()) + 16, 0);     // no pitch fraction
    QVRiff::writeU32 (static_cast<char*> (added.getData()) + 36, 0);

    cases.push_back ({ "AddsALoopChunkAfterTheOthers",
                       RiffBuilder().chunk ("fmt ", fmt).chunk ("data", audio).chunk ("LIST", infoList()).build(),
                       RiffBuilder().chunk ("fmt ", fmt).chunk ("data", audio).chunk ("LIST", infoList()).chunk ("smpl", added).build() });

    // A last chunk of odd size without its pad byte gets it before the new chunk.
    {
        auto cut = RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 8000, 8)).chunk ("data", ascii ("abcde")).build();
        // Drops the pad byte that the builder put after the five data bytes.
        cut.setSize (cut.getSize() - 1);
        // The RIFF size counts all bytes after the first eight. It has to shrink too, or the file
        // would be refused as shorter than its header says.
        QVRiff::writeU32 (static_cast<char*> (cut.getData()) + 4, (std::uint32_t) cut.getSize() - 8);
        cases.push_back ({ "PadsALastChunkThatLacksIt", cut,
                           RiffBuilder().chunk ("fmt ", RiffBuilder::wavFormat (1, 1, 8000, 8)).chunk ("data", ascii ("abcde"))
                                        .chunk ("smpl", added).build() });
    }

    // Bytes after the RIFF (a tag some programs append) stay after it.
    {
        auto before = RiffBuilder().chunk ("fmt ", fmt).chunk ("data", audio).build();
        auto after = RiffBuilder().chunk ("fmt ", fmt).chunk ("data", audio).chunk ("smpl", added).build();
        // Added after building, so the RIFF size does not count these four bytes and the new chunk
        // has to go in before them.
        before.append ("TAG+", 4);
        after.append ("TAG+", 4);
        cases.push_back ({ "KeepsBytesAfterTheRiff", before, after });
    }

    for (const auto& c : cases)
    {
        const auto file = writeFileBytes (folder / (juce::String (c.name) + ".wav"), c.before);
        const auto edit = writeLoopPointsIntoWav (file, 100, 900);

        EXPECT_TRUE (edit.done) << c.name << ": " << edit.problem;
        EXPECT_EQ (fileBytes (file), c.after) << c.name;
        expectNoTemporaryBeside (file);
    }
}

TEST (SampleFileRewrite, RealLoopedFilesKeepEverythingButTheirLoop)
{
    const juce::File data ("/usr/share/doc/chuck-data/examples/data");
    // Without the package the loop below would find no files and pass without checking anything.
    ASSERT_TRUE (data.getChildFile ("kick.wav").existsAsFile()) << "install the package chuck-data (scripts/setup.sh does)";

    qvtest::TempFolder folder;
    juce::WavAudioFormat wav;

    for (const auto& original : data.findChildFiles (juce::File::findFiles, false, "*.wav"))
    {
        const auto copy = folder / original.getFileName();
        ASSERT_TRUE (original.copyFileTo (copy));

        // The reader takes ownership of the released stream; true has it deleted if no reader can
        // be made.
        std::unique_ptr<juce::AudioFormatReader> before (wav.createReaderFor (original.createInputStream().release(), true));
        ASSERT_NE (before, nullptr);

        ASSERT_TRUE (writeLoopPointsIntoWav (copy, 100, 2000).done) << original.getFileName();

        std::unique_ptr<juce::AudioFormatReader> after (wav.createReaderFor (copy.createInputStream().release(), true));
        ASSERT_NE (after, nullptr);
        EXPECT_EQ (after->metadataValues["Loop0Start"], "100");
        EXPECT_EQ (after->metadataValues["Loop0End"], "2000");
        EXPECT_EQ (after->metadataValues["NumSampleLoops"], "1");

        // Every value the reader gives, but the loops, is as it was: tags, root note, ...
        for (const auto& key : before->metadataValues.getAllKeys())
            if (! key.startsWith ("Loop") && key != "NumSampleLoops")
            {
                // A key that was lost reads as an empty string, so a dropped value shows as a
                // difference.
                EXPECT_EQ (after->metadataValues[key], before->metadataValues[key]) << original.getFileName() << " " << key;
            }

        // ... and every byte outside the loop chunk and the RIFF size.
        juce::String reason;
        const auto oldLayout = QVWaveFileLayout::read (original, reason);
        const auto newLayout = QVWaveFileLayout::read (copy, reason);
        ASSERT_TRUE (oldLayout.has_value() && newLayout.has_value());
        // Chunks are compared by index, so their order must be kept too. Equal counts also mean
        // that each original already had a loop chunk, as one would otherwise have been added.
        ASSERT_EQ (oldLayout->chunks.size(), newLayout->chunks.size());

        const auto oldBytes = fileBytes (original), newBytes = fileBytes (copy);

        for (size_t i = 0; i < oldLayout->chunks.size(); ++i)
        {
            const auto& o = oldLayout->chunks[i];
            const auto& n = newLayout->chunks[i];
            ASSERT_EQ (o.id, n.id);

            if (o.id != "smpl")
            {
                // The span starts at the chunk's header, so identifier and size are compared as
                // well. The two offsets may differ, since the loop chunk can change its length and
                // move what follows.
                EXPECT_EQ (std::memcmp (oldBytes.begin() + o.headerOffset, newBytes.begin() + n.headerOffset, (size_t) (o.end() - o.headerOffset)), 0)
                    << original.getFileName() << " " << o.id;
            }
        }

        EXPECT_EQ (QVRiff::readU32 (newBytes.begin() + 4), newBytes.getSize() - 8);
    }
}

TEST (SampleFileRewrite, FilesThatCannotBeRewrittenSafelyAreLeftAlone)
{
    qvtest::TempFolder folder;
    const auto fmt = RiffBuilder::wavFormat (1, 1, 44100, 16);
    const auto good = RiffBuilder().chunk ("fmt ", fmt).chunk ("data", pcm16 (100, 1)).build();

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        // Only a part of the message, looked for with contains, so the rest of the wording may
        // change.
        const char* reason;
        // File permissions in octal; only the last case takes the write permission away.
        int mode = 0644;
    };

    auto cut = good;
    // The header still counts the ten bytes that are gone.
    cut.setSize (cut.getSize() - 10);

    // The last argument is the size written in the chunk header: 100000 for a body of 200 bytes.
    auto overlong = RiffBuilder().chunk ("fmt ", fmt).chunk ("data", pcm16 (100, 1), 100000).build();

    const Case cases[] {
        { "NotRiff", ascii ("OggS and then something else entirely"), "not a RIFF WAVE file" },
        { "BigEndian", RiffBuilder ("WAVE", true, "RIFX").chunk ("fmt ", fmt).chunk ("data", pcm16 (10, 1)).build(), "not a RIFF WAVE file" },
        { "Cut", cut, "shorter than its RIFF header says" },
        { "ChunkPastTheEnd", overlong, "runs past the end of the file" },
        { "TwoLoopChunks", RiffBuilder().chunk ("fmt ", fmt).chunk ("smpl", smplBody (60, {})).chunk ("data", pcm16 (10, 1))
                                        .chunk ("smpl", smplBody (61, {})).build(), "more than one loop chunk" },
        { "NoData", RiffBuilder().chunk ("fmt ", fmt).build(), "one format and one data chunk" },
        { "ReadOnly", good, "read-only", 0444 },
    };

    for (const auto& c : cases)
    {
        // Written before the mode is set, since a read-only file could not be filled afterwards.
        const auto file = writeFileBytes (folder / (juce::String (c.name) + ".wav"), c.bytes);
        ::chmod (file.getFullPathName().toRawUTF8(), (mode_t) c.mode);

        const auto edit = writeLoopPointsIntoWav (file, 10, 20);

        EXPECT_FALSE (edit.done) << c.name;
        EXPECT_TRUE (edit.problem.contains (c.reason)) << c.name << ": " << edit.problem;
        // A refusal must leave the content as it was, down to the byte.
        EXPECT_EQ (fileBytes (file), c.bytes) << c.name;
        expectNoTemporaryBeside (file);
    }
}

TEST (SampleFileRewrite, AnRf64FileGetsItsSizeInItsDs64Chunk)
{
    qvtest::TempFolder folder;
    const auto fmt = RiffBuilder::wavFormat (1, 2, 48000, 16);
    const auto audio = pcm16 (50, 2);

    // Builds the file both without and with the loop chunk, so the two images cannot differ in
    // anything else.
    const auto rf64 = [&] (bool withLoop)
    {
        RiffBuilder builder ("WAVE", false, "RF64");
        // The seven words of ds64 are three 64-bit numbers, low half first, and an empty table's
        // length: the RIFF size, filled in below, the data size and the 50 frames. The 0xffffffff
        // in the data header sends a reader to ds64 for the size.
        builder.chunk ("ds64", le32s ({ 0, 0, (std::uint32_t) audio.getSize(), 0, 50, 0, 0 })).chunk ("fmt ", fmt)
               .chunk ("data", audio, 0xffffffff);

        if (withLoop)
        {
            auto body = smplBody (60, { { 3, 40 } });
            QVRiff::writeU32 (static_cast<char*> (body.getData()) + 8, 0);
            QVRiff::writeU32 (static_cast<char*> (body.getData()) + 16, 0);
            QVRiff::writeU32 (static_cast<char*> (body.getData()) + 36, 0);
            builder.chunk ("smpl", body);
        }

        auto bytes = builder.build();
        auto* b = static_cast<char*> (bytes.getData());
        QVRiff::writeU32 (b + 4, 0xffffffff);
        // Offset 20 is the 12-byte file header plus ds64's own 8-byte header. It is written last
        // because it needs the finished length.
        QVRiff::writeU64 (b + 20, bytes.getSize() - 8);   // ds64's RIFF size
        return bytes;
    };

    const auto file = writeFileBytes (folder / "long.wav", rf64 (false));
    ASSERT_TRUE (writeLoopPointsIntoWav (file, 3, 40).done);
    // The new chunk takes 8 + 36 + 24 = 68 bytes, so the size in ds64 must grow by 68 while both
    // 0xffffffff fields stay.
    EXPECT_EQ (fileBytes (file), rf64 (true));
}

TEST (SampleFileRewrite, ALinkedSampleIsRewrittenWhereItLies)
{
    qvtest::TempFolder folder;
    // The sample lies in a folder of its own, so a temporary can be looked for beside the link and
    // beside the target separately.
    const auto target = qvtest::writeIndexWav (folder / "store/real.wav", 100, 1, 44100.0);
    const auto link = folder / "link.wav";
    std::filesystem::create_symlink (target.getFullPathName().toStdString(), link.getFullPathName().toStdString());

    ASSERT_TRUE (writeLoopPointsIntoWav (link, 10, 20).done);

    // Replacing the file under the link's own path would have turned the link into a plain file
    // and left the target without its loop.
    EXPECT_TRUE (link.isSymbolicLink());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["Loop0End"], "20");
    // The one file here is the link itself, and the one in the store is the sample: neither folder
    // holds a temporary.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ ((folder / "store").getNumberOfChildFiles (juce::File::findFiles), 1);
}

//==============================================================================
TEST (SampleFileRewrite, DecodedFramesEncodeToTheSameBytes)
{
    struct Case
    {
        // Format tag 1 is integer PCM and 3 is floating point.
        int formatTag, bits;
    };

    juce::Random random (42);

    for (const auto c : { Case { 1, 8 }, Case { 1, 16 }, Case { 1, 24 }, Case { 1, 32 }, Case { 3, 32 }, Case { 3, 64 } })
    {
        // Filled in by hand without reading a file: these four fields are all that the two
        // conversions are given.
        QVWaveFileLayout layout;
        layout.formatTag = c.formatTag;
        layout.numChannels = 2;
        layout.bitsPerSample = c.bits;
        // Bytes per frame, multiplied before dividing: 2 * 24 / 8 = 6.
        layout.blockAlign = 2 * c.bits / 8;
        ASSERT_TRUE (layout.framesCanBeDecoded());

        juce::MemoryBlock bytes ((size_t) (100 * layout.blockAlign));

        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);

        // Random floats may be NaNs, whose bits a conversion need not keep: real numbers only.
        if (c.formatTag == 3)
            for (int i = 0; i < 200; ++i)
            {
                if (c.bits == 32)
                {
                    const auto value = random.nextFloat() * 2.0f - 1.0f;
                    std::memcpy (static_cast<char*> (bytes.getData()) + i * 4, &value, 4);
                }
                else
                {
                    const auto value = random.nextDouble() * 2.0 - 1.0;
                    std::memcpy (static_cast<char*> (bytes.getData()) + i * 8, &value, 8);
                }
            }

        const auto values = layout.decodeFrames (bytes.getData(), 100);
        // Starts as zeros, so a value the encoder passes over shows as a difference.
        juce::MemoryBlock again (bytes.getSize(), true);
        layout.encodeFrames (values, 0, 100, again.getData());
        EXPECT_EQ (again, bytes) << c.formatTag << "/" << c.bits;
    }
}

TEST (SampleFileRewrite, ACopyHoldsItsFramesAsTheSourceDoes)
{
    qvtest::TempFolder folder;

    // 24-bit stereo in the extensible format, with its loop, cue points, frame count and tags.
    juce::MemoryOutputStream extensible;
    // The basic 16 bytes, then an extension of 22: two for the valid bits, four for the channel
    // mask and 16 for the sub-format, whose length is given because it holds zero bytes.
    extensible.write (RiffBuilder::wavFormat (0xfffe, 2, 96000, 24).getData(), 16);
    extensible.writeShort (22);
    extensible.writeShort (24);
    extensible.writeInt (3);
    extensible.write ("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);

    // 40 frames of two channels with three bytes each.
    juce::MemoryBlock audio (40 * 6);

    for (size_t i = 0; i < audio.getSize(); ++i)
        audio[i] = (char) (i * 7 + 3);

    const auto source = writeFileBytes (folder / "take.wav",
                                    RiffBuilder().chunk ("fmt ", extensible.getMemoryBlock()).chunk ("fact", le32s ({ 40 }))
                                                 .chunk ("LIST", infoList()).chunk ("cue ", cueBody ({ 5, 15, 33 }))
                                                 .chunk ("smpl", smplBody (62, { { 10, 20 }, { 2, 39 } })).chunk ("data", audio).build());

    // Frames 8 to 30; frame 3 of the copy changed.
    std::vector<std::vector<double>> changed { { 0.5 }, { -0.25 } };
    // 23 frames from frame 8. The change counts from the start of the copy, so its frame 3 is
    // frame 11 of the source; it holds one list of values for each channel.
    const auto edit = writeWavCopy (source, "_trimmed", 8, 23, { { 3, changed } });
    ASSERT_TRUE (edit.done) << edit.problem;
    EXPECT_EQ (edit.file.getFileName(), "take_trimmed.wav");

    juce::MemoryBlock expectedAudio (audio.begin() + 8 * 6, 23 * 6);
    // 0.5 * 2^23 is 0x400000 and -0.25 * 2^23 is 0xe00000 in 24-bit two's complement, each stored
    // lowest byte first.
    std::memcpy (expectedAudio.begin() + 3 * 6, "\x00\x00\x40\x00\x00\xe0", 6);   // 0.5 and -0.25 in 24 bits

    // Of the points 5, 15 and 33 only 15 lies within frames 8 to 30, and it moves to 15 - 8 = 7.
    auto movedCue = cueBody ({ 7 });
    QVRiff::writeU32 (movedCue.begin() + 4, 2);        // the kept point is still the second

    // The loop 10 to 20 moves to 2 to 12 and keeps its identifier 7; the loop 2 to 39 reaches
    // beyond the range and is dropped. The frame count in fact goes from 40 to 23, and the tags
    // stay as they are.
    const auto expected = RiffBuilder().chunk ("fmt ", extensible.getMemoryBlock()).chunk ("fact", le32s ({ 23 }))
                                       .chunk ("LIST", infoList()).chunk ("cue ", movedCue)
                                       .chunk ("smpl", smplBody (62, { { 2, 12 } })).chunk ("data", expectedAudio).build();
    EXPECT_EQ (fileBytes (edit.file), expected);

    // The next copy takes the next free name; the source is untouched.
    EXPECT_EQ (writeWavCopy (source, "_trimmed", 0, 40).file.getFileName(), "take_trimmed2.wav");
    // This copy takes all 40 frames, so no cue point or loop falls away and its size equals the
    // source's.
    EXPECT_EQ (fileBytes (folder / "take_trimmed2.wav").getSize(), source.getSize());
}
