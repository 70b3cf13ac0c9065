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
        std::vector<std::uint8_t> body { (std::uint8_t) (count >> 8), (std::uint8_t) count };

        for (int i = 0; i < count; ++i)
        {
            const std::uint8_t marker[] { (std::uint8_t) (i >> 8), (std::uint8_t) i, 0, 0, (std::uint8_t) (i >> 8), (std::uint8_t) i, 0, 0 };

            for (const auto byte : marker)
                body.push_back (byte);
        }

        return body;
    }

    // The byte offset of each frame of a FLAC file, in order.
    std::vector<juce::int64> flacFrameOffsets (const juce::File& file)
    {
        std::vector<juce::int64> offsets;
        auto* decoder = FLAC__stream_decoder_new();
        const auto ignore = [] (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*)
        {
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };

        FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), ignore, nullptr,
                                        [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}, nullptr);
        FLAC__stream_decoder_process_until_end_of_metadata (decoder);

        for (;;)
        {
            FLAC__uint64 position = 0;
            FLAC__stream_decoder_get_decode_position (decoder, &position);
            FLAC__stream_decoder_process_single (decoder);

            if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                break;

            offsets.push_back ((juce::int64) position);
        }

        FLAC__stream_decoder_delete (decoder);
        return offsets;
    }

    // The file with two of its frames exchanged: each still whole, their order wrong.
    juce::File swapFlacFrames (const juce::File& file, size_t first)
    {
        const auto offsets = flacFrameOffsets (file);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);

        if (first + 2 >= offsets.size())
        {
            ADD_FAILURE() << "too few frames";
            return file;
        }

        const auto* data = static_cast<const char*> (bytes.getData());
        const auto a = (size_t) offsets[first], b = (size_t) offsets[first + 1], c = (size_t) offsets[first + 2];
        juce::MemoryBlock swapped (data, a);
        swapped.append (data + b, c - b);
        swapped.append (data + a, b - a);
        swapped.append (data + c, bytes.getSize() - c);
        file.replaceWithData (swapped.getData(), swapped.getSize());
        return file;
    }

    // A mono WAV of 32-bit floating-point samples, a quiet sine with one sample set.
    juce::File floatWav (const juce::File& file, float oddSample)
    {
        juce::AudioBuffer<float> audio (1, 4800);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.25f * std::sin ((float) i * 0.0575f));

        audio.setSample (0, 3000, oddSample);
        return qvtest::writeAudioFile (juce::WavAudioFormat(), file, audio, 48000.0, 32);
    }

    // 72,000 frames in 18 blocks with a seek point every 12,000 frames, one bit of a point
    // flipped (see qvtest::flipSeekPointBit).
    std::function<juce::File (const juce::File&)> damagedSeekPoint (int point, int byte, int bit)
    {
        return [=] (const juce::File& f)
        {
            return qvtest::flipSeekPointBit (qvtest::flacWithSeekTable (f.getChildFile ("a.flac"), 72000, 4000, 12000), point, byte, bit);
        };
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

    const std::vector<CheckCase> cases {
        { "Aiff", [] (const juce::File& f) { return aiff (f.getChildFile ("a.aif")); }, "" },
        { "AiffWithTwoMarkers", [] (const juce::File& f) { return qvtest::appendAiffChunk (aiff (f.getChildFile ("a.aif")), "MARK", markerChunk (2)); }, "" },
        { "AiffWhoseMarkersDoNotFit", [] (const juce::File& f)
          {
              auto body = markerChunk (3);
              body[1] = 200;
              return qvtest::appendAiffChunk (aiff (f.getChildFile ("a.aif")), "MARK", body);
          },
          "the file is damaged: its MARK chunk claims 200 markers, more than it holds" },
        { "AiffWhoseCommentsDoNotFit", [] (const juce::File& f)
          {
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
        { "FlacWithASeekTable", [] (const juce::File& f) { return qvtest::flacWithSeekTable (f.getChildFile ("a.flac")); }, "" },
        // The first seek point sends the decoder one byte into its frame: the file decodes
        // whole from its start, but a reader that seeks anywhere before the second point
        // finds nothing there and plays silence.
        { "FlacWhoseFirstSeekPointIsOneByteOff", [] (const juce::File& f)
          {
              return qvtest::flipSeekPointBit (qvtest::flacWithSeekTable (f.getChildFile ("a.flac")), 0, 15, 0);
          },
          "the file is damaged: playback cannot find its audio from frame 0 on (its seek table is wrong)" },
        // Seek points that name no frame's start and first sample, flipped as damage flips
        // them (a bit of a frame number, a byte of an offset): the decoder's seeks land
        // astray, or search without end, though the file decodes whole from its start.
        { "FlacWhoseSecondSeekPointNamesAnotherFrame", damagedSeekPoint (1, 6, 3),
          "the file is damaged: playback cannot find its audio from frame 9952 on (its seek table is wrong)" },
        { "FlacWhoseThirdSeekPointIsFarAway", damagedSeekPoint (2, 10, 0),
          "the file is damaged: playback cannot find its audio from frame 24000 on (its seek table is wrong)" },
        { "FlacWhoseLastSeekPointIsFarAway", damagedSeekPoint (5, 11, 7),
          "the file is damaged: playback cannot find its audio from frame 60000 on (its seek table is wrong)" },
        // The decoder's seek passes over a point of no length: a damaged length is no damage.
        { "FlacWhoseSeekPointLengthIsWrong", damagedSeekPoint (2, 16, 2), "" },
        { "FlacWithTwoFramesExchanged", [] (const juce::File& f) { return swapFlacFrames (flac (f.getChildFile ("a.flac")), 3); },
          "the file is damaged: its frames are not in order" },
        // The header's bits per sample say how loud a frame's numbers are.
        { "FlacWhoseHeaderPromises32BitsOver16BitFrames", [] (const juce::File& f)
          {
              const auto file = flac (f.getChildFile ("a.flac"));
              juce::MemoryBlock bytes;
              file.loadFileAsData (bytes);
              bytes[20] = (char) (bytes[20] | 1);   // the stream information's bits per sample, 16 to 32
              file.replaceWithData (bytes.getData(), bytes.getSize());
              return file;
          },
          "the file is damaged: its frames hold 16-bit samples where its header promises 32 bits" },
        { "FloatWav", [] (const juce::File& f) { return floatWav (f.getChildFile ("a.wav"), 1.5f); }, "" },
        { "FloatWavWithNaN", [] (const juce::File& f) { return floatWav (f.getChildFile ("a.wav"), std::numeric_limits<float>::quiet_NaN()); },
          "the file is damaged: it holds samples that are not finite numbers" },
        { "FloatWavWithInfinity", [] (const juce::File& f) { return floatWav (f.getChildFile ("a.wav"), -std::numeric_limits<float>::infinity()); },
          "the file is damaged: it holds samples that are not finite numbers" },
        { "FloatWavWithAHugeSample", [] (const juce::File& f) { return floatWav (f.getChildFile ("a.wav"), 1.0e38f); },
          "the file is damaged: it holds samples far beyond full scale" },
        // The chunks the reader plays, in the format it plays them: a file whose chunks could
        // be read two ways is damaged.
        { "WavWithASecondDataChunk", [] (const juce::File& f)
          {
              return qvtest::writeRiffWave (f.getChildFile ("a.wav"), { qvtest::wavFormat (3, 32),
                  { "data", qvtest::floatBytes (qvtest::chunkFileSine()) },
                  { "data", qvtest::floatBytes (std::vector<float> (4800, std::numeric_limits<float>::quiet_NaN())) } });
          },
          "the file is damaged: it holds more than one data chunk" },
        { "WavWithAnIntegerFormatAfterAFloatingPointOne", [] (const juce::File& f)
          {
              return qvtest::writeRiffWave (f.getChildFile ("a.wav"), { qvtest::wavFormat (3, 32), qvtest::wavFormat (1, 16),
                  { "data", qvtest::pcm16Bytes (qvtest::chunkFileSine()) } });
          },
          "the file is damaged: it holds more than one fmt chunk" },
        { "WavWithAFloatingPointFormatAfterItsData", [] (const juce::File& f)
          {
              return qvtest::writeRiffWave (f.getChildFile ("a.wav"), { qvtest::wavFormat (1, 16),
                  { "data", qvtest::floatBytes (std::vector<float> (4800, std::numeric_limits<float>::quiet_NaN())) },
                  qvtest::wavFormat (3, 32) });
          },
          "the file is damaged: it holds more than one fmt chunk" },
        { "WavWithItsDataBeforeItsFormat", [] (const juce::File& f)
          {
              return qvtest::writeRiffWave (f.getChildFile ("a.wav"), { { "data", qvtest::pcm16Bytes (qvtest::chunkFileSine()) },
                                                                          qvtest::wavFormat (1, 16) });
          },
          "the file is damaged: its data chunk comes before its fmt chunk" },
        { "WavOfAnExtensibleFormatOfFloatingPointNaN", [] (const juce::File& f)
          {
              return qvtest::writeRiffWave (f.getChildFile ("a.wav"), { qvtest::wavFormat (0xfffe, 32, 3),
                  { "data", qvtest::floatBytes (std::vector<float> (4800, std::numeric_limits<float>::quiet_NaN())) } });
          },
          "the file is damaged: it holds samples that are not finite numbers" },
        { "WavOfAnExtensibleFormatOfAnotherKind", [] (const juce::File& f)
          {
              return qvtest::writeRiffWave (f.getChildFile ("a.wav"), { qvtest::wavFormat (0xfffe, 16, 2),
                                                                          { "data", qvtest::pcm16Bytes (qvtest::chunkFileSine()) } });
          },
          "the file is damaged, or is not the kind of audio file its name says" },
        { "WavWithEmptyChunksBeforeItsData", [] (const juce::File& f)
          {
              return qvtest::writeRiffWave (f.getChildFile ("a.wav"), { qvtest::wavFormat (1, 16), { "junk", {} }, { "LIST", {} },
                                                                          { "data", qvtest::pcm16Bytes (qvtest::chunkFileSine()) } });
          },
          "" },
        { "AifcOfFloatingPointNaN", [] (const juce::File& f)
          {
              return qvtest::writeAiffForm (f.getChildFile ("a.aif"), "AIFC", { qvtest::aifcVersion(), qvtest::aiffCommon (4800, 32, "fl32"),
                  qvtest::aiffSound (qvtest::floatBytes (std::vector<float> (4800, std::numeric_limits<float>::quiet_NaN()), true)) });
          },
          "the file is damaged: it holds samples that are not finite numbers" },
        { "AifcOfFloatingPointFarBeyondFullScale", [] (const juce::File& f)
          {
              auto samples = qvtest::chunkFileSine (4800);
              samples[100] = 1.0e30f;
              return qvtest::writeAiffForm (f.getChildFile ("a.aif"), "AIFC", { qvtest::aifcVersion(), qvtest::aiffCommon (4800, 32, "FL32"),
                                                                                 qvtest::aiffSound (qvtest::floatBytes (samples, true)) });
          },
          "the file is damaged: it holds samples far beyond full scale" },
        { "AifcOfFloatingPoint", [] (const juce::File& f)
          {
              return qvtest::writeAiffForm (f.getChildFile ("a.aif"), "AIFC", { qvtest::aifcVersion(), qvtest::aiffCommon (4800, 32, "fl32"),
                  qvtest::aiffSound (qvtest::floatBytes (qvtest::chunkFileSine (4800), true)) });
          },
          "" },
        // The reader gives up on these before it has read how the samples are stored, and
        // JUCE's memory-mapped reader would copy that unset flag.
        { "AiffWithASampleRateTheReaderCannotRead", [] (const juce::File& f)
          {
              return qvtest::writeAiffForm (f.getChildFile ("a.aif"), "AIFF", { qvtest::aiffCommon (4800, 16, nullptr,
                                                                                     { 0x3f, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0 }),
                  qvtest::aiffSound (qvtest::pcm16Bytes (qvtest::chunkFileSine (4800), true)) });
          },
          "the file is damaged: its sample rate cannot be read" },
        { "AifcCompressedInAFormThatCannotBePlayed", [] (const juce::File& f)
          {
              return qvtest::writeAiffForm (f.getChildFile ("a.aif"), "AIFC", { qvtest::aifcVersion(), qvtest::aiffCommon (4800, 16, "ulaw"),
                  qvtest::aiffSound (qvtest::pcm16Bytes (qvtest::chunkFileSine (4800), true)) });
          },
          "the file holds audio compressed in a form that cannot be played" },
        { "AiffWithTwoMarkerChunks", [] (const juce::File& f)
          {
              return qvtest::appendAiffChunk (qvtest::appendAiffChunk (aiff (f.getChildFile ("a.aif")), "MARK", markerChunk (2)),
                                              "MARK", markerChunk (2));
          },
          "the file is damaged: it holds more than one MARK chunk" },
        { "Ogg", [] (const juce::File& f) { return ogg (f.getChildFile ("a.ogg")); }, "" },
        { "OggMissingItsLastBytes", [] (const juce::File& f)
          {
              const auto file = ogg (f.getChildFile ("a.ogg"));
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
    const auto file = qvtest::appendAiffChunk (aiff (temp / "marked.aif"), "MARK", markerChunk (65535));

    QVWaveCacheFile::Ptr cached (new QVWaveCacheFile (nullptr, file.getFullPathName()));
    const auto started = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (cached->open (file)) << cached->getFailureReason();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 180000.0);
    ASSERT_EQ (cached->cuePoints.size(), 65535u);
    EXPECT_EQ (cached->cuePoints.front(), 0);
    EXPECT_EQ (cached->cuePoints.back(), 65534);
}

