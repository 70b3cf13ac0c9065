/*
 * Writes audio files, damages some of them in one chosen way, and checks the reason
 * QVAudioFileCheck gives for refusing each, or that it gives none. The helpers first make a valid
 * AIFF, FLAC, Ogg or WAV file and then append a chunk, cut the file, overwrite bytes or flip a
 * bit, so that a case differs from a good file in one respect. A second test opens an AIFF with
 * the largest possible marker count through QVWaveCacheFile and checks its slice points and the
 * time taken.
 */
#include "model/QVAudioFileCheck.h"

#include "loading/QVAudioFileTestHelpers.h"
#include "loading/QVHostileFileHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "model/QVWaveCacheFile.h"

#include <gtest/gtest.h>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
    juce::AudioBuffer<float> checkedSine()
    {
        // Two channels of 24,000 frames, half a second at 48 kHz. A step of 0.0575 radians a frame
        // is a tone of about 439 Hz, and the peak of 0.5 stays clear of clipping.
        juce::AudioBuffer<float> audio (2, 24000);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.5f * std::sin ((float) i * 0.0575f));

        return audio;
    }

    juce::File aiff (const juce::File& file)  { return qvtest::writeAudioFile (juce::AiffAudioFormat(), file, checkedSine(), 48000.0, 16); }
    juce::File flac (const juce::File& file)  { return qvtest::writeAudioFile (juce::FlacAudioFormat(), file, checkedSine(), 48000.0, 16); }
    juce::File ogg (const juce::File& file)   { return qvtest::writeAudioFile (juce::OggVorbisAudioFormat(), file, checkedSine(), 48000.0, 16, {}, 2); }

    // The body of an AIFF marker chunk with the given markers, each at its index, unnamed.
    std::vector<std::uint8_t> markerChunk (int count)
    {
        // AIFF numbers have their high byte first: a count of 258 is written as 1, 2.
        std::vector<std::uint8_t> body { (std::uint8_t) (count >> 8), (std::uint8_t) count };

        for (int i = 0; i < count; ++i)
        {
            // Eight bytes a marker: a 2-byte id, a 4-byte position and an empty name with its pad
            // byte. Id and position are both i, so marker 258 is 1, 2, 0, 0, 1, 2, 0, 0.
            const std::uint8_t marker[] { (std::uint8_t) (i >> 8), (std::uint8_t) i, 0, 0, (std::uint8_t) (i >> 8), (std::uint8_t) i, 0, 0 };

            for (const auto byte : marker)
                body.push_back (byte);
        }

        return body;
    }

    // A mono 16-bit FLAC of a sine, 48,000 frames in blocks of 1,152, with a seek point
    // every 4,096 frames, as common encoders write it.
    juce::File flacWithSeekTable (const juce::File& file)
    {
        // The encoder opens the file by its path and does not create missing folders.
        file.getParentDirectory().createDirectory();
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, 1);
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
        FLAC__stream_encoder_set_sample_rate (encoder, 48000);
        // 48,000 frames make 41 full blocks and a last one of 768. The encoder takes its settings
        // only before it is initialised.
        FLAC__stream_encoder_set_blocksize (encoder, 1152);
        FLAC__stream_encoder_set_total_samples_estimate (encoder, 48000);

        auto* table = FLAC__metadata_object_new (FLAC__METADATA_TYPE_SEEKTABLE);
        // Asks for points at 0, 4096 and so on up to 45056, twelve in all. They are only
        // placeholders until the encoder fills in where the frame holding each sample lies.
        FLAC__metadata_object_seektable_template_append_spaced_points_by_samples (table, 4096, 48000);
        FLAC__metadata_object_seektable_template_sort (table, true);
        FLAC__StreamMetadata* metadata[] { table };
        // The encoder keeps a pointer to the table and does not copy it, so the table must live
        // until encoding has finished.
        FLAC__stream_encoder_set_metadata (encoder, metadata, 1);
        FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr);

        std::vector<FLAC__int32> samples (48000);

        // The peak of 12,000 lies well inside the 16-bit range.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (FLAC__int32) (12000.0 * std::sin ((double) i * 0.0575));

        const FLAC__int32* channels[] { samples.data() };
        FLAC__stream_encoder_process (encoder, channels, (unsigned) samples.size());
        // Finishing writes the last block and goes back to fill in the header and the seek table;
        // only after that may the table be deleted.
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);
        FLAC__metadata_object_delete (table);
        return file;
    }

    // Flips one bit of a seek point in a FLAC's seek table (byte 0-7 its frame number,
    // 8-15 its offset into the audio, 16-17 its frame's length, each first byte the highest).
    juce::File flipSeekPointBit (const juce::File& file, int point, int byte, int bit)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* data = static_cast<const std::uint8_t*> (bytes.getData());

        // Walks the metadata blocks that follow the 4-byte "fLaC" mark. Each has a 4-byte header:
        // the type in the low seven bits of the first byte, then a 24-bit length, high byte first.
        for (size_t at = 4; at + 4 <= bytes.getSize();)
        {
            const auto length = (size_t) ((data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3]);

            if ((data[at] & 0x7f) == FLAC__METADATA_TYPE_SEEKTABLE)
            {
                // A seek point takes 18 bytes and the first follows the block header, so point 0,
                // byte 15 lies at + 19. The block keeps its size, so no other block moves.
                bytes[at + 4 + (size_t) (18 * point + byte)] ^= (char) (1 << bit);
                file.replaceWithData (bytes.getData(), bytes.getSize());
                return file;
            }

            // The top bit marks the last metadata block. Audio frames follow it, and reading them
            // as block headers would give meaningless lengths.
            if ((data[at] & 0x80) != 0)
                break;

            at += 4 + length;
        }

        // Records a failure without ending the test; the file is returned unchanged.
        ADD_FAILURE() << "no seek table in " << file.getFullPathName();
        return file;
    }

    // A mono WAV of 32-bit floating-point samples, a quiet sine with one sample set.
    juce::File floatWav (const juce::File& file, float oddSample)
    {
        juce::AudioBuffer<float> audio (1, 4800);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.25f * std::sin ((float) i * 0.0575f));

        // Sample 3000 of 4800 lies past the middle, so a check of the first samples alone would
        // miss it. The cases set 1.5, which passes although it is over full scale, values that are
        // not finite, and 1.0e38, which is finite and so needs a reason of its own.
        audio.setSample (0, 3000, oddSample);
        return qvtest::writeAudioFile (juce::WavAudioFormat(), file, audio, 48000.0, 32);
    }

    struct CheckCase
    {
        const char* name;
        std::function<juce::File (const juce::File&)> make;
        const char* reason;   // empty: the file passes
    };
}

// What each kind of damage is called, and that sound files pass.
TEST (QVAudioFileCheckTest, DamagedAudioIsNamedBeforeAReaderSeesIt)
{
    qvtest::TempFolder temp;

    // The FLAC kept to 42 bytes ends exactly after its first metadata block: 4 bytes of mark, 4 of
    // block header and 34 of stream information, with no audio. The text file named a.wav expects
    // no reason: only damage to audio is reported here, not that a file is no audio at all.
    const std::vector<CheckCase> cases {
        { "Aiff", [] (const juce::File& f) { return aiff (f.getChildFile ("a.aif")); }, "" },
        { "AiffWithTwoMarkers", [] (const juce::File& f) { return qvtest::appendAiffChunk (aiff (f.getChildFile ("a.aif")), "MARK", markerChunk (2)); }, "" },
        { "AiffWhoseMarkersDoNotFit", [] (const juce::File& f)
          {
              auto body = markerChunk (3);
              // Changes the low byte of the count from 3 to 200. The chunk still holds 26 bytes,
              // where 200 markers need at least 2 + 200 * 8 = 1602.
              body[1] = 200;
              return qvtest::appendAiffChunk (aiff (f.getChildFile ("a.aif")), "MARK", body);
          },
          "the file is damaged: its MARK chunk claims 200 markers, more than it holds" },
        { "AiffWhoseCommentsDoNotFit", [] (const juce::File& f)
          {
              // The count 0x1000 is 4096, but the body has room for one comment header, whose text
              // length of 0xffff also runs past the end.
              return qvtest::appendAiffChunk (aiff (f.getChildFile ("a.aif")), "COMT", { 0x10, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff });
          },
          "the file is damaged: its COMT chunk claims 4096 comments, more than it holds" },
        { "AiffWithAHugeInstrumentChunk", [] (const juce::File& f)
          {
              return qvtest::appendAiffChunk (aiff (f.getChildFile ("a.aif")), "INST", std::vector<std::uint8_t> (17 * 1024 * 1024));
          },
          "the file is damaged: its INST chunk is larger than 16 MB" },
        { "Flac", [] (const juce::File& f) { return flac (f.getChildFile ("a.flac")); }, "" },
        { "FlacHeaderOnly", [] (const juce::File& f) { return qvtest::keepFirstBytes (flac (f.getChildFile ("a.flac")), 42); },
          "the file is damaged" },
        { "FlacCutInTheMiddle", [] (const juce::File& f)
          {
              const auto file = flac (f.getChildFile ("a.flac"));
              return qvtest::keepFirstBytes (file, file.getSize() / 2);
          },
          "the file is damaged" },
        { "FlacWithDamagedFrames", [] (const juce::File& f)
          {
              const auto file = flac (f.getChildFile ("a.flac"));
              return qvtest::overwriteBytes (file, file.getSize() / 2, 400, 0x55);
          },
          "the file is damaged" },
        { "FlacWithASeekTable", [] (const juce::File& f) { return flacWithSeekTable (f.getChildFile ("a.flac")); }, "" },
        // The first seek point sends the decoder one byte into its frame: the file decodes
        // whole from its start, but a reader that seeks anywhere before the second point
        // finds nothing there and plays silence.
        { "FlacWhoseFirstSeekPointIsOneByteOff", [] (const juce::File& f)
          {
              // Byte 15 is the lowest of the offset. The first frame starts at offset 0, so
              // flipping bit 0 makes it 1.
              return flipSeekPointBit (flacWithSeekTable (f.getChildFile ("a.flac")), 0, 15, 0);
          },
          "the file is damaged: playback cannot find its audio from frame 0 on (its seek table is wrong)" },
        { "FloatWav", [] (const juce::File& f) { return floatWav (f.getChildFile ("a.wav"), 1.5f); }, "" },
        { "FloatWavWithNaN", [] (const juce::File& f) { return floatWav (f.getChildFile ("a.wav"), std::numeric_limits<float>::quiet_NaN()); },
          "the file is damaged: it holds samples that are not finite numbers" },
        { "FloatWavWithInfinity", [] (const juce::File& f) { return floatWav (f.getChildFile ("a.wav"), -std::numeric_limits<float>::infinity()); },
          "the file is damaged: it holds samples that are not finite numbers" },
        { "FloatWavWithAHugeSample", [] (const juce::File& f) { return floatWav (f.getChildFile ("a.wav"), 1.0e38f); },
          "the file is damaged: it holds samples far beyond full scale" },
        { "Ogg", [] (const juce::File& f) { return ogg (f.getChildFile ("a.ogg")); }, "" },
        { "OggMissingItsLastBytes", [] (const juce::File& f)
          {
              const auto file = ogg (f.getChildFile ("a.ogg"));
              // Takes away the end of the last Ogg page, while the start of the file stays intact.
              return qvtest::keepFirstBytes (file, file.getSize() - 200);
          },
          "the file is damaged" },
        { "Fifo", [] (const juce::File& f) { return qvtest::makeFifo (f.getChildFile ("a.wav")); },
          "the file is a pipe, device or socket, not a regular file" },
        { "Text", [] (const juce::File& f) { return qvtest::writeTextFile (f.getChildFile ("a.wav"), "not audio"); }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto why = QVAudioFileCheck::whyNotReadable (c.make (temp / c.name), -1);

        // An empty reason needs a branch of its own: any text starts with an empty string, so a
        // good file that was refused would pass the other check.
        if (juce::String (c.reason).isEmpty())
            EXPECT_TRUE (why.isEmpty()) << why;
        else
            EXPECT_TRUE (why.startsWith (c.reason)) << why;
    }
}

// An AIFF that really holds 65,535 markers loads with all of them as slice points (looking
// each one up among the file's values took many minutes; the bound is far above what a
// loaded machine takes now, so that only that fault trips it).
TEST (QVAudioFileCheckTest, TheMostMarkersAChunkCanCountAllLoad)
{
    qvtest::TempFolder temp;
    // 65,535 is the largest count the chunk's 16-bit field can hold; the body comes to 2 + 65535 *
    // 8 = 524,282 bytes.
    const auto file = qvtest::appendAiffChunk (aiff (temp / "marked.aif"), "MARK", markerChunk (65535));

    QVWaveCacheFile::Ptr cached (new QVWaveCacheFile (nullptr, file.getFullPathName()));
    const auto started = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (cached->open (file)) << cached->getFailureReason();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 180000.0);
    // Must end the test on a mismatch, since front() and back() need a list that is not empty. The
    // positions run from 0 to 65534 although the audio has only 24,000 frames, so markers past its
    // end must load too.
    ASSERT_EQ (cached->cuePoints.size(), 65535u);
    EXPECT_EQ (cached->cuePoints.front(), 0);
    EXPECT_EQ (cached->cuePoints.back(), 65534);
}

