/*
 * Tests the EXS parser and the converter that turns its result into a preset. The parser tests
 * build files in memory with ExsWriter, and read puts them on disk and parses them back; the chain
 * tests call computeSequencePositions directly on bare groups. Two converter tests fill an
 * instrument by hand and inspect the groups tree that convert returns, while the last test runs
 * importExsFile with sample files on disk.
 */
#include "importers/QVExsParser.h"
#include "importers/QVInstrumentImport.h"
#include "importers/QVPresetConverter.h"
#include "shared/QVIdentifiers.h"

#include "QVTestEnvironment.h"
#include "importers/QVExsTestWriter.h"
#include "importers/QVImporterTestHelpers.h"

#include <gtest/gtest.h>

using qvtest::ExsWriter;

namespace
{
    // Both members matter after a failure too: for a damaged file parse returns false but leaves
    // the chunks it read before the damage in the instrument.
    struct ExsRead
    {
        bool ok = false;
        QVExsInstrument instrument;
    };

    // Goes through a real file, as parse takes a file and not bytes. The name is the same on each
    // call, so loops over many inputs reuse one file in their folder.
    ExsRead read (const qvtest::TempFolder& folder, const std::vector<std::uint8_t>& bytes)
    {
        const auto file = qvtest::writeBytes (folder / "test.exs", bytes);
        ExsRead result;
        result.ok = QVExsParser::parse (file, result.instrument);
        return result;
    }

    // A zone setting every field the parser reads.
    ExsWriter::Chunk fullZone()
    {
        // A body of 104 bytes is the smallest a zone is accepted with; 103 fails in the damaged
        // files test. With the 84 bytes before it the chunk ends at 188, which leaves room for the
        // sample index at 176 to 179.
        auto zone = ExsWriter::zone ("Zone One", 0, 0, 104);
        // Offsets 87, 88 and 164 hold signed bytes: 0xC0 is 192 - 256 = -64 for the pan, 0xFA is
        // -6 for the volume and 0xFF is -1 for the coarse tune.
        zone.byte (84, 0x02 | 0x08)         // pitch fixed, velocity range on
            .byte (85, 64).byte (86, 50).byte (87, 0xC0).byte (88, 0xFA)
            .byte (90, 40).byte (91, 80).byte (93, 10).byte (94, 100)
            .word (96, 100).word (100, 44100).word (104, 1000).word (108, 2000).word (112, 25)
            .byte (117, 0x03).byte (164, 0xFF);
        return zone;
    }

    // Runs the converter alone and returns the groups node of its preset. The tree is a counted
    // reference to shared data, so it outlives the local converter. The console is captured around
    // the conversion, and its out text is handed to callers that check warnings.
    juce::ValueTree convert (const QVExsInstrument& instrument, std::string* out = nullptr)
    {
        QVPresetConverter converter;
        qvtest::CapturedConsole console;
        converter.convertExs (instrument);
        console.take();

        if (out != nullptr)
            *out = console.out;

        return converter.preset.getChildWithName (QVIdentifiers::groups);
    }
}

// One list of expectations serves both byte orders. A field read in the wrong order would stand
// out: the loop start 1000 is 0x000003E8 and would become 0xE8030000.
TEST (QVExsParser, ReadsTheSameZoneInBothByteOrders)
{
    qvtest::TempFolder folder;

    for (const auto bigEndian : { false, true })
    {
        SCOPED_TRACE (bigEndian ? "big-endian" : "little-endian");
        ExsWriter writer (bigEndian);
        writer.add (fullZone()).add (ExsWriter::group ("Group A", 5)).add (ExsWriter::sample ("S", "/Users/me/Samples", "Piano C4.aif"));

        const auto result = read (folder, writer.build());
        // ASSERT rather than EXPECT, since the lines below index these vectors and must not run
        // when they are empty.
        ASSERT_TRUE (result.ok);
        ASSERT_EQ (result.instrument.zones.size(), 1u);
        ASSERT_EQ (result.instrument.groups.size(), 1u);
        ASSERT_EQ (result.instrument.samples.size(), 1u);

        const auto& zone = result.instrument.zones[0];
        EXPECT_EQ (zone.name, "Zone One");
        EXPECT_FALSE (zone.pitchTracking);
        EXPECT_TRUE (zone.velocityRangeOn);
        EXPECT_EQ (zone.rootKey, 64);
        EXPECT_EQ (zone.fineTune, 50);
        EXPECT_EQ (zone.pan, -64);
        EXPECT_EQ (zone.volume, -6.0f);
        EXPECT_EQ (zone.lowKey, 40);
        EXPECT_EQ (zone.highKey, 80);
        EXPECT_EQ (zone.lowVelocity, 10);
        EXPECT_EQ (zone.highVelocity, 100);
        EXPECT_EQ (zone.sampleStart, 100);
        EXPECT_EQ (zone.sampleEnd, 44100);
        EXPECT_EQ (zone.loopStart, 1000);
        EXPECT_EQ (zone.loopEnd, 2000);
        EXPECT_EQ (zone.loopCrossfade, 25);
        EXPECT_TRUE (zone.loopOn);
        EXPECT_TRUE (zone.equalPowerCrossfade);
        EXPECT_EQ (zone.coarseTune, -1);
        EXPECT_EQ (zone.groupIndex, 0);
        EXPECT_EQ (zone.sampleIndex, 0);

        EXPECT_EQ (result.instrument.groups[0].name, "Group A");
        EXPECT_EQ (result.instrument.groups[0].sequenceLink, 5);
        EXPECT_EQ (result.instrument.samples[0].folder, "/Users/me/Samples");
        EXPECT_EQ (result.instrument.samples[0].fileName, "Piano C4.aif");
    }
}

TEST (QVExsParser, TakesTheFloatVolumeOfLongZones)
{
    qvtest::TempFolder folder;

    for (const auto bigEndian : { false, true })
    {
        ExsWriter writer (bigEndian);
        writer.add (fullZone());
        // A body of 128 makes the chunk 84 + 128 = 212 bytes long, so the float at 208 to 211 is
        // its last four. The volume byte says -6 as well, to show that the float wins where both
        // exist; the first zone ends at 188 and has only the byte.
        auto longZone = ExsWriter::zone ("Long", 0, 0, 128);
        longZone.byte (88, 0xFA).real (208, -3.5f);
        writer.add (longZone);

        const auto result = read (folder, writer.build());
        ASSERT_EQ (result.instrument.zones.size(), 2u);
        EXPECT_EQ (result.instrument.zones[0].volume, -6.0f);
        EXPECT_EQ (result.instrument.zones[1].volume, -3.5f);
    }
}

TEST (QVExsParser, SubtractsTheLargeSizeOffset)
{
    qvtest::TempFolder folder;

    // Header value above 32768: a zone size field of 32868 means a body of 100 bytes,
    // too short for a zone.
    {
        // The header's size field is 32808 though its body has 40 bytes. The group's size of 104
        // still reads as it stands, so the group is kept, while the zone's becomes 32868 - 32768 =
        // 100, four short of what a zone needs, and the parse fails.
        ExsWriter writer (false, 32768 + 40);
        writer.add (ExsWriter::group ("Before"));
        auto zone = ExsWriter::zone ("Z", 0, 0, 100);
        zone.sizeField = 32868;
        writer.add (zone);

        const auto result = read (folder, writer.build());
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.instrument.groups.size(), 1u);
        EXPECT_TRUE (result.instrument.zones.empty());
    }

    // Otherwise the size is taken as it is.
    {
        // With 40 in the header, 32868 is the true body length and the writer adds that many
        // bytes. Subtracting here would leave 100 and lose the zone.
        ExsWriter writer (true, 40);
        writer.add (ExsWriter::zone ("Z", 0, 0, 32868));
        const auto result = read (folder, writer.build());
        EXPECT_TRUE (result.ok);
        EXPECT_EQ (result.instrument.zones.size(), 1u);
    }
}

TEST (QVExsParser, ReadsSampleChunksOfEachSize)
{
    qvtest::TempFolder folder;
    ExsWriter writer (false);
    // A body of 336 ends the chunk at 84 + 336 = 420, just where the file name field would begin.
    // The writer therefore leaves out ignored.wav, and the parser must fall back to the chunk's
    // name. The larger sizes hold the field, which then goes before the chunk's name.
    writer.add (ExsWriter::sample ("Short Name.wav", "/a", "ignored.wav", 336))
          .add (ExsWriter::sample ("Name", "/b", "Long.wav", 592))
          .add (ExsWriter::sample ("Name", "/c", "Longer.wav", 600))
          .add (ExsWriter::sample ("Name", "", "Longest.wav", 1624));

    const auto result = read (folder, writer.build());
    ASSERT_TRUE (result.ok);
    ASSERT_EQ (result.instrument.samples.size(), 4u);
    EXPECT_EQ (result.instrument.samples[0].fileName, "Short Name.wav");
    EXPECT_EQ (result.instrument.samples[1].fileName, "Long.wav");
    EXPECT_EQ (result.instrument.samples[2].fileName, "Longer.wav");
    EXPECT_EQ (result.instrument.samples[3].fileName, "Longest.wav");
    EXPECT_EQ (result.instrument.samples[1].folder, "/b");
}

TEST (QVExsParser, FailsOnDamagedFilesKeepingWhatCameBefore)
{
    qvtest::TempFolder folder;

    // Puts the given chunk behind two good groups, so each case can check both the failure and
    // that what came before it is kept.
    const auto withSecondChunk = [] (const ExsWriter::Chunk& chunk)
    {
        ExsWriter writer (false);
        writer.add (ExsWriter::group ("G", 0)).add (ExsWriter::group ("H", 0)).add (chunk);
        return writer.build();
    };

    auto negative = ExsWriter::group ("N");
    // As a signed 32-bit number this is -256, which would move a reader that added it back over
    // chunks it had already read.
    negative.sizeField = 0xFFFFFF00u;

    auto overrun = ExsWriter::group ("O");
    // The body really has 104 bytes and ends the file, so 5000 points past the end.
    overrun.sizeField = 5000;

    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases {
        { "short zone", withSecondChunk (ExsWriter::zone ("Z", 0, 0, 103)) },
        { "sample of another size", withSecondChunk (ExsWriter::sample ("S", "", "", 400)) },
        { "negative size", withSecondChunk (negative) },
        { "chunk past the end", withSecondChunk (overrun) },
    };

    for (const auto& [what, bytes] : cases)
    {
        const auto result = read (folder, bytes);
        EXPECT_FALSE (result.ok) << what;
        ASSERT_EQ (result.instrument.groups.size(), 2u) << what;

        // The chain of the two groups is not computed after a failure.
        EXPECT_EQ (result.instrument.groups[0].sequencePosition, 0) << what;
    }

    auto notExs = withSecondChunk (ExsWriter::group ("X"));
    // Offset 16 of the file lies in the header chunk, where the byte order mark stands. Without
    // the mark the file is refused outright, so not even the good groups are kept, unlike in the
    // cases above.
    std::memcpy (notExs.data() + 16, "RIFF", 4);
    const auto refused = read (folder, notExs);
    EXPECT_FALSE (refused.ok);
    EXPECT_TRUE (refused.instrument.groups.empty());

    QVExsInstrument instrument;
    // Zones left from earlier use must be gone even when the file doesn't exist, or a caller could
    // take them for the result.
    instrument.zones.resize (3);
    EXPECT_FALSE (QVExsParser::parse (folder / "absent.exs", instrument));
    EXPECT_TRUE (instrument.zones.empty());

    EXPECT_FALSE (read (folder, { 1, 2, 3 }).ok);
}

// Asks only that parsing and converting come to an end and still give a groups node. The value of
// ok is not checked, as some changes, such as one in a name, leave a readable file.
TEST (QVExsParser, SurvivesTruncatedAndRandomFiles)
{
    qvtest::TempFolder folder;

    for (const auto bigEndian : { false, true })
    {
        ExsWriter writer (bigEndian);
        writer.add (fullZone()).add (ExsWriter::group ("G", 0)).add (ExsWriter::sample ("S", "/x", "a.wav"))
              .add (ExsWriter::zone ("Second", 0, 0, 128));
        const auto good = writer.build();

        // The file has 124 + 188 + 188 + 676 + 212 = 1388 bytes, so the cuts run from 0 to 1385
        // and fall in the heads and bodies of chunks, never at the full length.
        for (size_t length = 0; length <= good.size(); length += 5)
        {
            const auto result = read (folder, std::vector<std::uint8_t> (good.begin(), good.begin() + (std::ptrdiff_t) length));
            const auto groups = convert (result.instrument);
            EXPECT_TRUE (groups.isValid());
        }

        // Fixed seeds make a failing round repeatable.
        std::mt19937 random (bigEndian ? 3 : 4);

        for (int round = 0; round < 300; ++round)
        {
            auto bytes = good;

            if (round % 3 == 0)
            {
                bytes = qvtest::randomBytes (random, 20 + random() % 3000);
                // The mark lets random data past the first check, which would otherwise refuse
                // nearly all of it. There are at least 20 bytes, so the four at offset 16 fit.
                std::memcpy (bytes.data() + 16, bigEndian ? "SOBT" : "TBOS", 4);
            }
            else
            {
                // A few changed bytes leave most of the structure intact, so the damage also
                // reaches sizes, indices and fields deep in the file.
                for (int i = 0; i < 6; ++i)
                    bytes[random() % bytes.size()] = (std::uint8_t) random();
            }

            const auto result = read (folder, bytes);
            const auto groups = convert (result.instrument);
            EXPECT_TRUE (groups.isValid());
        }
    }
}

TEST (QVExsParser, ComputesRoundRobinChains)
{
    struct Case
    {
        const char* what;
        std::vector<int> links;
        std::vector<int> positions;
    };

    // A position counts the groups from that one to the end of its chain, itself included, so the
    // head has the highest number: links 1, 2, -1 give 3, 2, 1. A group that neither links on nor
    // is linked to has 0, and so has one linking to itself. For two groups in a circle the count
    // starts at group 0 and stops on coming back to it, which gives 2 and 1.
    const std::vector<Case> cases {
        { "a chain of three", { 1, 2, -1 }, { 3, 2, 1 } },
        { "two groups linking to each other", { 1, 0 }, { 2, 1 } },
        { "a group linking to itself", { 0, -1 }, { 0, 0 } },
        { "no links", { -1, -1, -1 }, { 0, 0, 0 } },
        { "a link outside the groups goes on with group 0", { -1, 7 }, { 1, 2 } },
        { "a chain listed backwards", { -1, 0, 1 }, { 1, 2, 3 } },
        { "two chains", { 2, 3, -1, -1 }, { 2, 2, 1, 1 } },
    };

    for (const auto& c : cases)
    {
        std::vector<QVExsGroup> groups (c.links.size());

        for (size_t i = 0; i < groups.size(); ++i)
            groups[i].sequenceLink = c.links[i];

        QVExsParser::computeSequencePositions (groups);

        for (size_t i = 0; i < groups.size(); ++i)
            EXPECT_EQ (groups[i].sequencePosition, c.positions[i]) << c.what << ", group " << i;
    }
}

TEST (QVExsParser, ComputesChainsOfManyGroupsQuickly)
{
    // One long chain, and many groups all linking into one long tail.
    for (const auto shape : { 0, 1 })
    {
        std::vector<QVExsGroup> groups (200000);

        // Shape 0 is a chain 200000 deep, which could exhaust the stack of a recursive walk. In
        // shape 1 the first 100000 groups all link to group 100000, the head of a tail just as
        // long; walking that tail anew for each would take 100000 times 100000 steps.
        for (size_t i = 0; i < groups.size(); ++i)
            groups[i].sequenceLink = shape == 0 ? (i + 1 < groups.size() ? (int) i + 1 : -1)
                                                : (i < 100000 ? 100000 : (i + 1 < groups.size() ? (int) i + 1 : -1));

        const auto start = juce::Time::getMillisecondCounter();
        QVExsParser::computeSequencePositions (groups);
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 20000u);

        if (shape == 0)
        {
            EXPECT_EQ (groups.front().sequencePosition, 200000);
            EXPECT_EQ (groups.back().sequencePosition, 1);
        }
    }
}

//==============================================================================
TEST (QVExsConvert, WritesZonesGroupsAndSamples)
{
    QVExsInstrument exs;
    QVExsZone zone;
    zone.name = "Z";
    zone.pitchTracking = false;
    zone.velocityRangeOn = true;
    zone.rootKey = 64;
    zone.lowKey = 40;
    zone.highKey = 80;
    zone.lowVelocity = 10;
    zone.highVelocity = 100;
    zone.fineTune = 50;
    zone.coarseTune = -1;
    zone.pan = -64;
    zone.volume = -6.0f;
    zone.sampleStart = 100;
    zone.sampleEnd = 44100;
    zone.loopOn = true;
    zone.loopStart = 1000;
    zone.loopEnd = 2000;
    zone.loopCrossfade = 25;
    zone.equalPowerCrossfade = true;
    zone.groupIndex = 0;
    zone.sampleIndex = 0;

    // Leaves most fields at their defaults, to show which attributes are then left out. Its
    // velocity bounds are set without velocityRangeOn, so they must not reach the preset.
    QVExsZone plain;
    plain.name = "P";
    plain.lowVelocity = 30;
    plain.highVelocity = 40;
    plain.loopOn = true;
    plain.groupIndex = 0;
    plain.sampleIndex = 1;

    exs.zones = { zone, plain };
    exs.groups = { { "Group A", -3, 20, -1, 0 } };
    exs.samples = { { "S", "/Users/me", "a.wav" }, { "T", "", "b.wav" } };

    const auto groups = convert (exs);
    ASSERT_EQ (groups.getNumChildren(), 1);

    const auto group = groups.getChild (0);
    EXPECT_EQ (group[QVIdentifiers::name].toString(), "Group A");
    EXPECT_EQ (group[QVIdentifiers::volume].toString(), "-3dB");
    EXPECT_EQ ((int) group[QVIdentifiers::pan], 20);
    EXPECT_FALSE (group.hasProperty (QVIdentifiers::seqPosition));

    const auto a = group.getChild (0);
    EXPECT_EQ (a[QVIdentifiers::path].toString(), "a.wav");
    EXPECT_EQ (a["_exsFilePath"].toString(), "/Users/me");
    EXPECT_EQ (a[QVIdentifiers::name].toString(), "Z");
    EXPECT_EQ ((int) a[QVIdentifiers::pitchKeyTrack], 0);
    EXPECT_EQ ((int) a[QVIdentifiers::rootNote], 64);
    EXPECT_EQ ((int) a[QVIdentifiers::loNote], 40);
    EXPECT_EQ ((int) a[QVIdentifiers::hiNote], 80);
    EXPECT_EQ ((int) a[QVIdentifiers::loVel], 10);
    EXPECT_EQ ((int) a[QVIdentifiers::hiVel], 100);
    // Coarse tune counts semitones and fine tune hundredths of one: -1 + 50 / 100 = -0.5.
    EXPECT_DOUBLE_EQ ((double) a[QVIdentifiers::tuning], -0.5);
    EXPECT_EQ ((int) a[QVIdentifiers::pan], -64);
    EXPECT_EQ (a[QVIdentifiers::volume].toString(), "-6dB");
    EXPECT_EQ ((int) a[QVIdentifiers::start], 100);
    // The EXS end lies one past the last sample, while the preset names the last sample itself;
    // the loop end differs in the same way.
    EXPECT_EQ ((int) a[QVIdentifiers::end], 44099);
    EXPECT_TRUE ((bool) a[QVIdentifiers::loopEnabled]);
    EXPECT_EQ ((int) a[QVIdentifiers::loopStart], 1000);
    EXPECT_EQ ((int) a[QVIdentifiers::loopEnd], 1999);
    // Still in milliseconds, as the sample rate is needed to count samples; the import replaces
    // this attribute once it has found the audio file.
    EXPECT_EQ ((int) a["loopCrossfadeMilliseconds"], 25);
    EXPECT_EQ (a[QVIdentifiers::loopCrossfadeMode].toString(), "equal_power");

    const auto b = group.getChild (1);
    EXPECT_FALSE (b.hasProperty ("_exsFilePath"));
    EXPECT_FALSE (b.hasProperty (QVIdentifiers::pitchKeyTrack));
    EXPECT_EQ ((int) b[QVIdentifiers::loVel], 0);     // the velocity range is off
    EXPECT_EQ ((int) b[QVIdentifiers::hiVel], 127);
    EXPECT_FALSE (b.hasProperty (QVIdentifiers::tuning) || b.hasProperty (QVIdentifiers::volume)
                  || b.hasProperty (QVIdentifiers::start) || b.hasProperty (QVIdentifiers::end));
    // Left unset in the zone, so taking one off must not turn it into -1.
    EXPECT_EQ ((int) b[QVIdentifiers::loopEnd], 0);
    EXPECT_FALSE (b.hasProperty ("loopCrossfadeMilliseconds"));
    EXPECT_EQ (b[QVIdentifiers::loopCrossfadeMode].toString(), "linear");
}

TEST (QVExsConvert, GroupsZonesWithPlaceholdersAndChains)
{
    QVExsInstrument exs;
    exs.samples = { { "S", "", "s.wav" } };
    // Links and positions are set by hand to form one chain of three, whose length each group must
    // carry as seqLength.
    exs.groups = { { "Zero", 0, 0, 1, 3 }, { "One", 0, 0, 2, 2 }, { "Two", 0, 0, -1, 1 } };

    const auto zoneIn = [] (int group, int sample = 0)
    {
        QVExsZone zone;
        zone.groupIndex = group;
        zone.sampleIndex = sample;
        return zone;
    };

    // The zone for group 5 comes first but its placeholder ends up last, so the output follows
    // group indices and not zone order. Index -1 leads to the unnamed group, which the zone with
    // -2 must not join. Index 150 gives the warning and no group, and the zones after it are still
    // converted.
    exs.zones = { zoneIn (5), zoneIn (-1), zoneIn (0), zoneIn (150), zoneIn (1), zoneIn (2), zoneIn (0, 4), zoneIn (-2) };

    std::string out;
    const auto groups = convert (exs, &out);
    EXPECT_EQ (out, "This zone's group index is greater than 100. This converter may not support this file.");

    // The unnamed group first, then groups 0, 1, 2 and the placeholder 5 (3 and 4 stay empty).
    ASSERT_EQ (groups.getNumChildren(), 5);
    EXPECT_FALSE (groups.getChild (0).hasProperty (QVIdentifiers::name));
    EXPECT_EQ (groups.getChild (0).getNumChildren(), 1);

    const std::vector<std::pair<const char*, int>> expected { { "Zero", 3 }, { "One", 2 }, { "Two", 1 } };

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto group = groups.getChild ((int) i + 1);
        EXPECT_EQ (group[QVIdentifiers::name].toString(), expected[i].first);
        EXPECT_EQ ((int) group[QVIdentifiers::seqPosition], expected[i].second);
        EXPECT_EQ ((int) group[QVIdentifiers::seqLength], 3);
        EXPECT_EQ (group[QVIdentifiers::seqMode].toString(), "round_robin");
        EXPECT_EQ (group.getNumChildren(), 1) << i;   // the zone with sample 4 is dropped
    }

    const auto placeholder = groups.getChild (4);
    EXPECT_EQ (placeholder[QVIdentifiers::name].toString(), "Couldn't find group index 5");
    EXPECT_FALSE (placeholder.hasProperty (QVIdentifiers::seqPosition));
}

TEST (QVExsConvert, ImportsAFileFindingItsSamples)
{
    qvtest::TempFolder folder;
    // The folder of a.wav has the last name of the path stored in the EXS file, and that of c.wav
    // the name of the instrument file. The rates differ for the sake of the crossfades: 10 ms are
    // 441 samples at 44100 Hz and 480 at 48000 Hz.
    qvtest::writeWav (folder / "Samples/a.wav", 44100);
    qvtest::writeWav (folder / "Strings/c.wav", 48000);

    ExsWriter writer (true);
    auto first = ExsWriter::zone ("A", -1, 0);
    first.byte (117, 0x01).word (108, 500).word (112, 10);
    auto second = ExsWriter::zone ("B", -1, 1);
    auto third = ExsWriter::zone ("C", -1, 2);
    third.byte (117, 0x01).word (108, 500).word (112, 10);
    writer.add (first).add (second).add (third)
          .add (ExsWriter::sample ("a", "/Volumes/Old/Samples", "a.wav"))
          .add (ExsWriter::sample ("b", "", "missing.wav"))
          .add (ExsWriter::sample ("c", "", "c.wav"));

    const auto file = qvtest::writeBytes (folder / "Strings.exs", writer.build());

    qvtest::CapturedConsole console;
    const auto imported = importExsFile (file);
    console.take();

    ASSERT_NE (imported.xml, nullptr);
    EXPECT_TRUE (imported.xml->hasTagName ("Quorvantelisk"));
    const auto* group = imported.xml->getChildByName ("groups")->getChildByName ("group");
    ASSERT_NE (group, nullptr);
    ASSERT_EQ (group->getNumChildElements(), 3);

    const auto* a = group->getChildElement (0);
    EXPECT_EQ (a->getStringAttribute ("path"), "Samples/a.wav");
    EXPECT_EQ (a->getIntAttribute ("loopCrossfade"), 441);
    EXPECT_FALSE (a->hasAttribute ("loopCrossfadeMilliseconds"));

    // A sample that isn't found keeps its bare file name, and its zone stays in the preset.
    EXPECT_EQ (group->getChildElement (1)->getStringAttribute ("path"), "missing.wav");

    // Found after the missing one: relocated, made relative and given its crossfade.
    const auto* c = group->getChildElement (2);
    EXPECT_EQ (c->getStringAttribute ("path"), "Strings/c.wav");
    EXPECT_EQ (c->getIntAttribute ("loopCrossfade"), 480);

    EXPECT_GE (qvtest::countOf (console.err, "Sample file \"missing.wav\" not found.\n"), 1) << console.err;

    // A file that is no EXS file gives no preset, and says why.
    const auto other = qvtest::writeBytes (folder / "Other.exs", { 1, 2, 3, 4 });
    const auto notExs = importExsFile (other);
    EXPECT_EQ (notExs.xml, nullptr);
    EXPECT_EQ (notExs.failureMessage, "Unable to read the EXS file " + other.getFullPathName()
                                          + " (the file is too short to be an EXS instrument)");
}
