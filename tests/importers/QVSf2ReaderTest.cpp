/*
 * Checks the SF2 reader from raw bytes to sample zones. The tests let Sf2Writer build a small
 * bank, change its records or bytes, write it to a temporary folder and read one preset, which
 * yields a list of regions and writes the samples as WAV files. Region values are compared with
 * those worked out from the bank's generators, and damaged files must end in a known failure text.
 * Further down, the regions go through the converter into a preset tree, and a bank is opened
 * straight from its file.
 */
#include "importers/QVPresetConverter.h"
#include "importers/QVSf2Import.h"
#include "importers/QVInstrumentImport.h"
#include "shared/QVIdentifiers.h"

#include "QVTestEnvironment.h"
#include "importers/QVImporterTestHelpers.h"
#include "importers/QVSf2TestWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using qvtest::Sf2Writer;

namespace
{
    struct Sf2Read
    {
        bool ok = false;
        QVSf2ImportResult result;
        juce::String reason;
    };

    // Each call overwrites the same bank.sf2 and extracts into the same Samples folder, so WAV
    // files of an earlier read are still there for the next one. The reuse test builds on that.
    Sf2Read readBytes (const qvtest::TempFolder& folder, const std::vector<std::uint8_t>& bytes, int presetIndex = 0)
    {
        const auto file = qvtest::writeBytes (folder / "bank.sf2", bytes);
        Sf2Read read;
        read.ok = readSf2Preset (file, presetIndex, folder / "Samples", read.result, read.reason);
        return read;
    }

    Sf2Read readWriter (const qvtest::TempFolder& folder, const Sf2Writer& writer, int presetIndex = 0)
    {
        return readBytes (folder, writer.build(), presetIndex);
    }
}

TEST (QVSf2Reader, ExtractsSamplesAsExactMono16BitWavFiles)
{
    qvtest::TempFolder folder;
    auto writer = Sf2Writer::simple();
    writer.samples[0].sampleRate = 22050;
    const auto read = readWriter (folder, writer);

    ASSERT_TRUE (read.ok) << read.reason;
    EXPECT_EQ (read.result.presetName, "Piano");
    ASSERT_EQ (read.result.regions.size(), 1u);

    const auto& region = read.result.regions[0];
    EXPECT_EQ (region.name, "Piano C4");
    EXPECT_EQ (juce::File (region.path), folder / "Samples/Piano_C4_0.wav");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (region.path)), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 22050.0);
    ASSERT_EQ (reader->lengthInSamples, 1000);

    juce::AudioBuffer<float> audio (1, 1000);
    reader->read (&audio, 0, 1000, 0, true, false);

    // JUCE reads 16-bit points as value / 32768. A float holds each 16-bit value exactly, so
    // scaling back must give the written number, with no tolerance.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ ((int) std::lround (audio.getSample (0, i) * 32768.0f), (int) writer.samples[0].points[(size_t) i]) << i;

    EXPECT_FALSE (reader->metadataValues.containsKey ("Loop0Start"));
}

TEST (QVSf2Reader, MapsGeneratorsOntoRegions)
{
    // One row of the table: the generators of a preset zone and an instrument zone, and the change
    // they make to a default region. The last three fields go into the sample's record, and their
    // defaults are middle C, no correction and no loop.
    struct Case
    {
        const char* what;
        Sf2Writer::Generators presetZone, instrumentZone;
        std::function<void (QVSf2Region&)> expect;   // applied to a default region, then compared
        int originalPitch = 60;
        int pitchCorrection = 0;
        std::pair<std::uint32_t, std::uint32_t> loop { 0, 0 };
    };

    // Attenuation counts in tenths of a decibel and adds up: 15 + 30 gives -4.5 dB. Pan runs from
    // -500 to 500 and is scaled to -100 to 100, so 250 becomes 50, and 300 + 300 stops at 100.
    // Tuning joins coarse semitones, fine cents and the sample's correction: 1 - 0.50 + 0.10 =
    // 0.6. A coarse offset of 1 is 32768 points, far past the 1000 here, so start stops at 999. A
    // loop end of 600 becomes 599, since the file names the point after the loop.
    const std::vector<Case> cases {
        { "key ranges intersect", { Sf2Writer::keyRange (0, 60) }, { Sf2Writer::keyRange (48, 72) },
          [] (QVSf2Region& r) { r.loNote = 48; r.hiNote = 60; } },
        { "range bytes above 127 count as 127", {}, { Sf2Writer::keyRange (200, 255) },
          [] (QVSf2Region& r) { r.loNote = 127; r.hiNote = 127; } },
        { "velocity ranges intersect", { Sf2Writer::velRange (10, 100) }, { Sf2Writer::velRange (50, 127) },
          [] (QVSf2Region& r) { r.loVel = 50; r.hiVel = 100; } },
        { "attenuation in tenths of a decibel", {}, { { 48, 60 } },
          [] (QVSf2Region& r) { r.volume = -6.0f; } },
        { "attenuation summed over both levels", { { 48, 15 } }, { { 48, 30 } },
          [] (QVSf2Region& r) { r.volume = -4.5f; } },
        { "pan covers the full range", {}, { { 17, 250 } },
          [] (QVSf2Region& r) { r.pan = 50.0f; } },
        { "pan summed and limited", { { 17, 300 } }, { { 17, 300 } },
          [] (QVSf2Region& r) { r.pan = 100.0f; } },
        { "pan left", {}, { { 17, -500 } },
          [] (QVSf2Region& r) { r.pan = -100.0f; } },
        { "coarse, fine and pitch correction", { { 51, 1 } }, { { 52, -50 } },
          [] (QVSf2Region& r) { r.tuning = 0.6f; }, 60, 10 },
        { "overriding root key", {}, { { 58, 64 } },
          [] (QVSf2Region& r) { r.rootNote = 64; } },
        { "root key -1 keeps the original pitch", {}, { { 58, -1 } },
          [] (QVSf2Region& r) { r.rootNote = 67; }, 67 },
        { "root key generator only counts in the instrument", { { 58, 40 } }, {},
          [] (QVSf2Region& r) { r.rootNote = 67; }, 67 },
        { "unpitched sample plays on middle C", {}, {},
          [] (QVSf2Region& r) { r.rootNote = 60; }, 255 },
        { "scale tuning 0 stops key tracking", {}, { { 56, 0 } },
          [] (QVSf2Region& r) { r.pitchKeyTrack = false; } },
        { "scale tuning 100 keeps it", {}, { { 56, 100 } },
          [] (QVSf2Region&) {} },
        { "start offset beyond the sample", {}, { { 0, 2000 } },
          [] (QVSf2Region& r) { r.start = 999; r.end = 999; } },
        { "start and end offsets", {}, { { 0, 10 }, { 1, -100 } },
          [] (QVSf2Region& r) { r.start = 10; r.end = 899; } },
        { "coarse offsets", {}, { { 4, 1 } },
          [] (QVSf2Region& r) { r.start = 999; r.end = 999; } },
        { "end never before start", {}, { { 0, 500 }, { 1, -900 } },
          [] (QVSf2Region& r) { r.start = 500; r.end = 500; } },
        { "loop end is the point before the standard's end", {}, { { 54, 1 } },
          [] (QVSf2Region& r) { r.loopEnabled = true; r.loopStart = 100; r.loopEnd = 599; }, 60, 0, { 100, 600 } },
        { "loop until release counts as a loop", {}, { { 54, 3 } },
          [] (QVSf2Region& r) { r.loopEnabled = true; r.loopStart = 100; r.loopEnd = 599; }, 60, 0, { 100, 600 } },
        { "no loop without the sample mode", {}, {},
          [] (QVSf2Region&) {}, 60, 0, { 100, 600 } },
        { "loop end limited to the end", {}, { { 54, 1 }, { 1, -500 } },
          [] (QVSf2Region& r) { r.end = 499; r.loopEnabled = true; r.loopStart = 100; r.loopEnd = 499; }, 60, 0, { 100, 600 } },
        { "later generator replaces earlier", {}, { { 48, 100 }, { 48, 20 } },
          [] (QVSf2Region& r) { r.volume = -2.0f; } },
    };

    // A fresh folder and bank for each row keep samples of one row from being reused by the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        qvtest::TempFolder folder;
        auto writer = Sf2Writer::simple (c.presetZone, c.instrumentZone);
        writer.samples[0].originalPitch = (std::uint8_t) c.originalPitch;
        writer.samples[0].pitchCorrection = (std::int8_t) c.pitchCorrection;
        writer.samples[0].loopStart = c.loop.first;
        writer.samples[0].loopEnd = c.loop.second;

        const auto read = readWriter (folder, writer);
        ASSERT_TRUE (read.ok) << read.reason;
        ASSERT_EQ (read.result.regions.size(), 1u);

        QVSf2Region expected;
        // The root starts as the sample's own pitch, so a row that says nothing of it expects that
        // value. The row with 255, which means unpitched, sets it to 60 itself.
        expected.rootNote = c.originalPitch;
        // End is the index of the last point, not a count: 1000 points give 999.
        expected.end = 999;
        c.expect (expected);
        const auto& actual = read.result.regions[0];

        EXPECT_EQ (actual.rootNote, expected.rootNote);
        EXPECT_EQ (actual.loNote, expected.loNote);
        EXPECT_EQ (actual.hiNote, expected.hiNote);
        EXPECT_EQ (actual.loVel, expected.loVel);
        EXPECT_EQ (actual.hiVel, expected.hiVel);
        EXPECT_FLOAT_EQ (actual.tuning, expected.tuning);
        EXPECT_FLOAT_EQ (actual.pan, expected.pan);
        EXPECT_FLOAT_EQ (actual.volume, expected.volume);
        EXPECT_EQ (actual.pitchKeyTrack, expected.pitchKeyTrack);
        EXPECT_EQ (actual.start, expected.start);
        EXPECT_EQ (actual.end, expected.end);
        EXPECT_EQ (actual.loopEnabled, expected.loopEnabled);

        // Without a loop the stored loop points do not matter, so they are not compared.
        if (expected.loopEnabled)
        {
            EXPECT_EQ (actual.loopStart, expected.loopStart);
            EXPECT_EQ (actual.loopEnd, expected.loopEnd);
        }
    }
}

TEST (QVSf2Reader, GlobalZonesApplyToEveryZoneOfTheirLevel)
{
    qvtest::TempFolder folder;
    auto writer = Sf2Writer::simple();

    // A preset global zone (no instrument), then two preset zones.
    writer.presets[0].zones = { { { 48, 30 } },
                                { Sf2Writer::keyRange (0, 59), Sf2Writer::instrument (0) },
                                { Sf2Writer::keyRange (60, 127), { 48, 10 }, Sf2Writer::instrument (0) } };

    // An instrument global zone setting the pan, then two sample zones.
    writer.instruments[0].zones = { { { 17, 100 } },
                                    { Sf2Writer::velRange (0, 63), Sf2Writer::sampleId (0) },
                                    { Sf2Writer::velRange (64, 127), { 17, -100 }, Sf2Writer::sampleId (0) } };

    const auto read = readWriter (folder, writer);
    ASSERT_TRUE (read.ok) << read.reason;
    // Two playing preset zones times two playing instrument zones make four regions; the global
    // zones add none of their own.
    ASSERT_EQ (read.result.regions.size(), 4u);

    // Preset-zone order, then instrument-zone order.
    const std::vector<std::tuple<int, int, int, float, float>> expected {
        { 0, 59, 0, -3.0f, 20.0f }, { 0, 59, 64, -3.0f, -20.0f }, { 60, 127, 0, -1.0f, 20.0f }, { 60, 127, 64, -1.0f, -20.0f } };

    // A zone's own value replaces the global one of its level: preset attenuation 30 gives -3.0 dB
    // in the first zone, while the second sets 10 and gets -1.0, not -4.0. Pan 100 becomes 20, and
    // the zone with -100 gets -20.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& [lo, hi, loVel, volume, pan] = expected[i];
        const auto& region = read.result.regions[i];
        EXPECT_EQ (region.loNote, lo) << i;
        EXPECT_EQ (region.hiNote, hi) << i;
        EXPECT_EQ (region.loVel, loVel) << i;
        EXPECT_FLOAT_EQ (region.volume, volume) << i;
        EXPECT_FLOAT_EQ (region.pan, pan) << i;
    }
}

TEST (QVSf2Reader, DropsZonesThatCannotPlay)
{
    qvtest::TempFolder folder;
    auto writer = Sf2Writer::simple();
    auto empty = writer.samples[0];
    empty.name = "Empty";
    // Start and end at the same point make a sample of length zero.
    empty.rawStartEnd = std::make_pair (5u, 5u);
    writer.samples.push_back (empty);

    // The first zone covers keys 0 to 40 and the preset 48 to 72, so nothing is left of it; the
    // last zone's 50 to 70 lies inside and comes through whole.
    writer.instruments[0].zones = { { Sf2Writer::keyRange (0, 40), Sf2Writer::sampleId (0) },   // misses the preset's range
                                    { Sf2Writer::sampleId (1) },                                 // no audio
                                    { Sf2Writer::sampleId (7) },                                 // no such sample
                                    { Sf2Writer::keyRange (50, 70), Sf2Writer::sampleId (0) } };
    writer.presets[0].zones = { { Sf2Writer::keyRange (48, 72), Sf2Writer::instrument (0) },
                                { Sf2Writer::instrument (9) } };                                 // no such instrument

    const auto read = readWriter (folder, writer);
    ASSERT_TRUE (read.ok) << read.reason;
    ASSERT_EQ (read.result.regions.size(), 1u);
    EXPECT_EQ (read.result.regions[0].loNote, 50);
    EXPECT_EQ (read.result.regions[0].hiNote, 70);

    EXPECT_TRUE ((folder / "Samples/Piano_C4_0.wav").existsAsFile());
    EXPECT_FALSE ((folder / "Samples/Empty_1.wav").exists());
}

TEST (QVSf2Reader, ResolvesThePresetOfTheIndexLoweredToTheLast)
{
    qvtest::TempFolder folder;
    auto writer = Sf2Writer::simple();
    writer.presets.push_back ({ "Strings", { { Sf2Writer::keyRange (10, 20), Sf2Writer::instrument (0) } } });

    const auto second = readWriter (folder, writer, 1);
    ASSERT_TRUE (second.ok);
    EXPECT_EQ (second.result.presetName, "Strings");
    EXPECT_EQ (second.result.regions[0].loNote, 10);

    // Index 12 is past the two presets and is lowered to the last, index 1, instead of failing.
    const auto beyond = readWriter (folder, writer, 12);
    ASSERT_TRUE (beyond.ok);
    EXPECT_EQ (beyond.result.presetName, "Strings");

    const auto first = readWriter (folder, writer, 0);
    EXPECT_EQ (first.result.presetName, "Piano");
    EXPECT_EQ (first.result.regions[0].loNote, 0);
}

TEST (QVSf2Reader, NamesSampleFilesFromTheirHeaders)
{
    // Outer spaces are trimmed first, then each inner space becomes an underscore, so two in a row
    // give two. Letters, digits, - and _ stay, while other characters, such as the slash or an
    // accented letter, are dropped. When nothing is left the name becomes "sample". The index at
    // the end keeps samples of the same name in files of their own.
    const std::vector<std::tuple<const char*, int, const char*>> cases {
        { "Piano C4", 12, "Piano_C4_12.wav" },
        { "", 3, "sample_3.wav" },
        { "  a/b*c:d  ", 0, "abcd_0.wav" },
        { "***", 1, "sample_1.wav" },
        { "Grand  Piano-1_x", 7, "Grand__Piano-1_x_7.wav" },
        { "Caf\xc3\xa9", 2, "Caf_2.wav" },
    };

    // The name goes in as UTF-8 explicitly, because a juce::String made from a plain char pointer
    // expects ASCII.
    for (const auto& [name, index, expected] : cases)
        EXPECT_EQ (QVSf2Bank::sampleFileName (juce::String (juce::CharPointer_UTF8 (name)), index), juce::String (expected)) << name;
}

TEST (QVSf2Reader, ReusesOnlyMatchingSampleFiles)
{
    qvtest::TempFolder folder;
    const auto writer = Sf2Writer::simple();
    ASSERT_TRUE (readWriter (folder, writer).ok);

    const auto wavFile = folder / "Samples/Piano_C4_0.wav";
    const juce::Time past (2001, 1, 1, 0, 0);
    // An old time serves as a mark: a file that is written again gets a new one.
    ASSERT_TRUE (wavFile.setLastModificationTime (past));

    // A file that matches is used as it is.
    ASSERT_TRUE (readWriter (folder, writer).ok);
    EXPECT_EQ (wavFile.getLastModificationTime(), past);

    // Files of another rate, length, depth or channel count, or no WAV at all, are replaced.
    const std::vector<std::function<void()>> spoilers {
        [&] { qvtest::writeWav (wavFile, 48000, 1000); },
        [&] { qvtest::writeWav (wavFile, 44100, 999); },
        [&] { qvtest::writeWav (wavFile, 44100, 1000, 2); },
        [&] { qvtest::writeWav (wavFile, 44100, 1000, 1, 24); },
        [&] { wavFile.replaceWithText ("not audio"); },
    };

    // Each round begins with the good file left by the one before, then spoils it. The bank's
    // sample has 1000 points at 44100 Hz, mono, 16 bit, so 999 frames is a mismatch by a single
    // point.
    for (size_t i = 0; i < spoilers.size(); ++i)
    {
        spoilers[i]();
        ASSERT_TRUE (readWriter (folder, writer).ok);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
        ASSERT_NE (reader, nullptr) << i;
        EXPECT_EQ (reader->sampleRate, 44100.0) << i;
        EXPECT_EQ (reader->lengthInSamples, 1000) << i;
        EXPECT_EQ (reader->numChannels, 1u) << i;
        EXPECT_EQ (reader->bitsPerSample, 16u) << i;
    }

    // No temporary files are left behind.
    EXPECT_EQ ((folder / "Samples").getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (QVSf2Reader, GivesTheFailureTexts)
{
    qvtest::TempFolder folder;

    auto noSampleAudio = Sf2Writer::simple();
    // An empty point range leaves the bank's one sample without audio, so the read ends with the
    // message about audio and not the one about regions.
    noSampleAudio.samples[0].rawStartEnd = std::make_pair (10u, 10u);

    auto noRegions = Sf2Writer::simple();
    // Preset keys 0 to 10 and instrument keys 20 to 30 have nothing in common, so the sample is
    // good but no region comes of it.
    noRegions.presets[0].zones = { { Sf2Writer::keyRange (0, 10) , Sf2Writer::instrument (0) } };
    noRegions.instruments[0].zones = { { Sf2Writer::keyRange (20, 30), Sf2Writer::sampleId (0) } };

    auto missingShdr = Sf2Writer::simple().build();
    // findChunkData gives the start of the chunk's data. Its id lies 8 bytes before, ahead of a
    // 4-byte size, so changing that letter hides the chunk from the reader while the lengths still
    // add up.
    missingShdr[Sf2Writer::findChunkData (missingShdr, "shdr") - 8] = 'x';

    // A RIFF size of 4 covers just the form type sfbk, so this file has a proper header and no
    // chunks.
    std::vector<std::uint8_t> riffOnly { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k' };
    auto wrongForm = Sf2Writer::simple().build();
    wrongForm[8] = 'W';

    // The first entry has 11 bytes, one fewer than the 12 of a RIFF header with its form type.
    const std::vector<std::pair<std::vector<std::uint8_t>, const char*>> cases {
        { { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 's', 'f', 'b' }, "Invalid SF2 file header." },
        { wrongForm, "Invalid SF2 file header." },
        { riffOnly, "SF2 is missing required pdta/sdta chunks." },
        { missingShdr, "SF2 is missing required pdta/sdta chunks." },
        { noSampleAudio.build(), "No usable sample audio could be extracted from SF2." },
        { noRegions.build(), "SF2 parsed, but no playable regions were produced." },
    };

    for (const auto& [bytes, reason] : cases)
    {
        const auto read = readBytes (folder, bytes);
        EXPECT_FALSE (read.ok) << reason;
        EXPECT_EQ (read.reason, juce::String (reason));
        EXPECT_TRUE (read.result.regions.empty());
    }

    QVSf2ImportResult result;
    juce::String reason;
    EXPECT_FALSE (readSf2Preset (folder / "absent.sf2", 0, folder / "Samples", result, reason));
    EXPECT_EQ (reason, "Unable to read SF2 file from disk. The file does not exist.");
}

TEST (QVSf2Reader, DropsZonesWhoseIndicesPointOutsideTheirLists)
{
    qvtest::TempFolder folder;
    auto writer = Sf2Writer::simple();
    // The second preset gives the damages below a second phdr record to change; the read still
    // asks for the first preset.
    writer.presets.push_back ({ "Second", { { Sf2Writer::instrument (0) } } });
    const auto good = writer.build();

    // The offsets below count from these chunk starts. A phdr record takes 38 bytes with its bag
    // index at byte 24, an inst record has its bag index at byte 20, and a pbag or ibag record
    // begins with its generator index.
    const auto phdr = Sf2Writer::findChunkData (good, "phdr");
    const auto pbag = Sf2Writer::findChunkData (good, "pbag");
    const auto ibag = Sf2Writer::findChunkData (good, "ibag");
    const auto inst = Sf2Writer::findChunkData (good, "inst");

    // A zone list runs from a record's own index up to the next record's. Setting the second
    // preset's index to 0 and the first one's to 1 makes the first list run from 1 to 0, which
    // must count as empty and not as a huge length.
    const std::vector<std::pair<const char*, std::function<void (std::vector<std::uint8_t>&)>>> damages {
        { "preset bag index past the bags", [&] (auto& b) { Sf2Writer::set16 (b, phdr + 24, 900); } },
        { "preset bags run backwards", [&] (auto& b) { Sf2Writer::set16 (b, phdr + 38 + 24, 0); Sf2Writer::set16 (b, phdr + 24, 1); } },
        { "bag generator index past the generators", [&] (auto& b) { Sf2Writer::set16 (b, pbag, 4000); } },
        { "instrument bag index past the bags", [&] (auto& b) { Sf2Writer::set16 (b, inst + 20, 777); } },
        { "instrument bag generator index past the generators", [&] (auto& b) { Sf2Writer::set16 (b, ibag, 65535); } },
    };

    for (const auto& [what, damage] : damages)
    {
        auto bytes = good;
        damage (bytes);
        const auto read = readBytes (folder, bytes);

        // The damaged zone is dropped; the first preset has no other zone.
        EXPECT_FALSE (read.ok) << what;
        EXPECT_EQ (read.reason, "SF2 parsed, but no playable regions were produced.") << what;
    }
}

TEST (QVSf2Reader, SurvivesTruncatedAndRandomFiles)
{
    qvtest::TempFolder folder;
    auto writer = Sf2Writer::simple ({}, {}, 200);
    writer.presets.push_back ({ "Second", { { Sf2Writer::instrument (0) } } });
    const auto good = writer.build();

    const juce::StringArray knownReasons { "Unable to read SF2 file from disk.", "Invalid SF2 file header.", "SF2 is missing required pdta/sdta chunks.",
                                           "SF2 file has no usable presets/instruments/samples.",
                                           "No usable sample audio could be extracted from SF2.",
                                           "SF2 parsed, but no playable regions were produced." };

    for (size_t length = 0; length < good.size(); length += 7)
    {
        const auto read = readBytes (folder, std::vector<std::uint8_t> (good.begin(), good.begin() + (std::ptrdiff_t) length));

        // Some cuts or damages may leave a readable bank, so success is allowed; what counts is
        // that the reader returns, and that a failure has one of the known texts.
        if (! read.ok)
        {
            // At length 0 no file is left, because JUCE's replaceWithData deletes the file when
            // given no bytes. The reason then goes on after its first sentence with "The file does
            // not exist.", hence the test on the start of the text.
            EXPECT_TRUE (knownReasons.contains (read.reason) || read.reason.startsWith (knownReasons[0]))
                << length << ": " << read.reason;
        }
    }

    // The fixed seed gives the same byte sequence on each run, so the round number in a failure is
    // enough to find it again.
    std::mt19937 random (17);

    for (int round = 0; round < 200; ++round)
    {
        auto bytes = good;

        // Random bytes over the records, or a random file behind a valid header.
        if (round % 2 == 0)
        {
            for (int i = 0; i < 8; ++i)
                bytes[12 + random() % (bytes.size() - 12)] = (std::uint8_t) random();
        }
        else
        {
            // The size is 64 to 2063 bytes, so both copies below stay inside. They set the RIFF id
            // and the form type, and leave the size field in bytes 4 to 7 random.
            bytes = qvtest::randomBytes (random, 64 + random() % 2000);
            std::memcpy (bytes.data(), "RIFF", 4);
            std::memcpy (bytes.data() + 8, "sfbk", 4);
        }

        const auto read = readBytes (folder, bytes);

        if (! read.ok)
        {
            EXPECT_TRUE (knownReasons.contains (read.reason)) << round << ": " << read.reason;
        }
    }
}

TEST (QVSf2Reader, ReadsPresetHeadersWithoutTheTerminalRecord)
{
    auto writer = Sf2Writer::simple();
    writer.presets.push_back ({ "  Strings  ", { { Sf2Writer::instrument (0) } }, 48, 1 });
    const auto bytes = writer.build();
    const auto phdr = Sf2Writer::findChunkData (bytes, "phdr");

    // Three records of 38 bytes, two presets and the terminal one, plus 20 bytes that do not make
    // a full record and are left out.
    const auto headers = readSf2PresetHeaders (bytes.data() + phdr, 38 * 3 + 20);
    ASSERT_EQ (headers.size(), 2u);
    EXPECT_EQ (headers[0].name, "Piano");
    EXPECT_EQ (headers[1].name, "Strings");
    EXPECT_EQ (headers[1].preset, 48);
    EXPECT_EQ (headers[1].bank, 1);
    EXPECT_EQ (headers[1].bagIndex, 1);
    // A lone record is the terminal one, so no preset is left.
    EXPECT_TRUE (readSf2PresetHeaders (bytes.data() + phdr, 38).empty());
}

//==============================================================================
TEST (QVSf2Convert, WritesTheRegionsAsSampleZones)
{
    QVSf2ImportResult sf2;
    sf2.presetName = "Piano";

    QVSf2Region plain;
    plain.path = "/x/a.wav";

    QVSf2Region full;
    full.name = "B";
    full.path = "/x/b.wav";
    full.rootNote = 64;
    full.loNote = 60;
    full.hiNote = 70;
    full.loVel = 1;
    full.hiVel = 99;
    full.tuning = 0.25f;
    full.pan = -30.0f;
    full.volume = -4.5f;
    full.pitchKeyTrack = false;
    full.start = 5;
    full.end = 900;
    full.loopEnabled = true;
    full.loopStart = 100;
    full.loopEnd = 800;

    // Copied from the plain region; a loop whose start and end are the same point is enabled here,
    // and the converter must leave it out.
    QVSf2Region emptyLoop = plain;
    emptyLoop.loopEnabled = true;
    emptyLoop.loopStart = emptyLoop.loopEnd = 50;

    sf2.regions = { plain, full, emptyLoop };

    QVPresetConverter converter;
    converter.convertSf2 (sf2);

    ASSERT_TRUE (converter.preset.hasType (QVIdentifiers::Quorvantelisk));
    const auto group = converter.preset.getChildWithName (QVIdentifiers::groups).getChild (0);
    EXPECT_EQ (group[QVIdentifiers::name].toString(), "Piano");
    ASSERT_EQ (group.getNumChildren(), 3);

    const auto a = group.getChild (0);
    EXPECT_EQ (a.getNumProperties(), 6) << a.toXmlString();   // path and the four ranges and the root
    EXPECT_EQ (a[QVIdentifiers::path].toString(), "/x/a.wav");
    EXPECT_EQ ((int) a[QVIdentifiers::rootNote], 60);
    EXPECT_FALSE (a.hasProperty (QVIdentifiers::end));

    const auto b = group.getChild (1);
    EXPECT_EQ (b[QVIdentifiers::name].toString(), "B");
    // A false flag is written as 0, not left out, because key tracking is on by default.
    EXPECT_EQ ((int) b[QVIdentifiers::pitchKeyTrack], 0);
    EXPECT_EQ ((int) b[QVIdentifiers::loNote], 60);
    EXPECT_EQ ((int) b[QVIdentifiers::hiVel], 99);
    EXPECT_DOUBLE_EQ ((double) b[QVIdentifiers::tuning], 0.25);
    EXPECT_DOUBLE_EQ ((double) b[QVIdentifiers::pan], -30.0);
    EXPECT_EQ (b[QVIdentifiers::volume].toString(), "-4.5dB");
    EXPECT_EQ ((int) b[QVIdentifiers::start], 5);
    EXPECT_EQ ((int) b[QVIdentifiers::end], 900);
    EXPECT_TRUE ((bool) b[QVIdentifiers::loopEnabled]);
    EXPECT_EQ ((int) b[QVIdentifiers::loopStart], 100);
    EXPECT_EQ ((int) b[QVIdentifiers::loopEnd], 800);

    EXPECT_FALSE (group.getChild (2).hasProperty (QVIdentifiers::loopEnabled));

    // No regions: no group at all.
    converter.convertSf2 ({ "Empty", {} });
    // The same converter is used again, so the group of the first conversion must be gone as well.
    EXPECT_EQ (converter.preset.getChildWithName (QVIdentifiers::groups).getNumChildren(), 0);
}

TEST (QVSf2Convert, OpensTheFirstPresetBesideTheFile)
{
    qvtest::TempFolder folder;
    auto writer = Sf2Writer::simple();
    writer.presets.push_back ({ "Strings", { { Sf2Writer::keyRange (10, 20), Sf2Writer::instrument (0) } } });
    // The space in the file name shows how the sample folder is named: "My Bank.sf2" becomes "My
    // Bank_sf2", with the space kept and the dot replaced.
    const auto file = qvtest::writeBytes (folder / "My Bank.sf2", writer.build());

    qvtest::CapturedConsole console;
    const auto imported = importSf2File (file);
    console.take();

    ASSERT_NE (imported.xml, nullptr) << imported.failureMessage;
    EXPECT_TRUE (imported.failureMessage.isEmpty());
    EXPECT_TRUE (imported.xml->hasTagName ("Quorvantelisk"));

    const auto* group = imported.xml->getChildByName ("groups")->getChildByName ("group");
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (group->getStringAttribute ("name"), "Piano");

    const auto* sample = group->getChildByName ("sample");
    // The path is relative to the folder of the bank, not absolute as in the reader's regions.
    EXPECT_EQ (sample->getStringAttribute ("path"), "Samples/My Bank_sf2/Piano_C4_0.wav");
    EXPECT_TRUE ((folder / "Samples/My Bank_sf2/Piano_C4_0.wav").existsAsFile());

    const auto bad = importSf2File (qvtest::writeBytes (folder / "bad.sf2", { 1, 2, 3 }));
    EXPECT_EQ (bad.xml, nullptr);
    EXPECT_EQ (bad.failureMessage, "SF2 import failed: Invalid SF2 file header.");
}

// A bank opened from a file reads a sample's points when that sample is written out, from
// the file as it is then: the first preset's sample comes out exact, and a sample whose
// points the file no longer holds (it shrank since it was opened) is not written.
TEST (QVSf2Reader, ReadsEachSamplesPointsWhenItIsWrittenOut)
{
    qvtest::TempFolder folder;
    auto writer = Sf2Writer::simple ({}, {}, 3000);
    auto second = writer.samples[0];
    second.name = "Strings C4";

    // Halving and turning the sign makes the second sample differ from the first, so points read
    // from the wrong place would show.
    for (auto& point : second.points)
        point = (std::int16_t) (-point / 2);

    writer.samples.push_back (second);
    writer.instruments.push_back ({ "Strings Inst", { { Sf2Writer::sampleId (1) } } });
    writer.presets.push_back ({ "Strings", { { Sf2Writer::instrument (1) } } });

    const auto bytes = writer.build();
    const auto file = qvtest::writeBytes (folder / "bank.sf2", bytes);

    QVSf2Bank bank;
    juce::String reason;
    ASSERT_TRUE (bank.loadFromFile (file, reason)) << reason;

    // The file now ends inside the second sample's points.
    const auto smpl = std::search (bytes.begin(), bytes.end(), std::begin ("smpl"), std::end ("smpl") - 1) - bytes.begin();
    // 8 bytes of chunk header, then 3000 points and the 46 zero points the standard puts after a
    // sample, 2 bytes each: 8 + 3046 * 2 = 6100 bytes past the start of the chunk's id.
    const auto firstEnd = (size_t) smpl + 8 + (3000 + 46) * 2;
    ASSERT_LT (firstEnd + 100, bytes.size());
    // 100 bytes more leave 50 points of the second sample, so its read begins inside the file and
    // comes up short.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (firstEnd + 100)), 0);

    QVSf2ImportResult first;
    ASSERT_TRUE (bank.readPreset (0, folder / "Samples", first, reason, QVSf2Bank::SampleExtraction::presetSamplesOnly)) << reason;
    ASSERT_EQ (first.regions.size(), 1u);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (first.regions[0].path)), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 3000);
    juce::AudioBuffer<float> audio (1, 3000);
    reader->read (&audio, 0, 3000, 0, true, false);

    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ ((int) std::lround (audio.getSample (0, i) * 32768.0f), (int) writer.samples[0].points[(size_t) i]) << i;

    QVSf2ImportResult strings;
    EXPECT_FALSE (bank.readPreset (1, folder / "Samples", strings, reason, QVSf2Bank::SampleExtraction::presetSamplesOnly));
    EXPECT_EQ (reason, "No usable sample audio could be extracted from SF2.");
    // A sample that cannot be read in full leaves no file, not even a partial one that a later
    // read might find.
    EXPECT_FALSE ((folder / "Samples/Strings_C4_1.wav").exists());
}
