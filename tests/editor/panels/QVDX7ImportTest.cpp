/*
 * Checks the path from raw DX7 sysex bytes to FM attributes on oscillator zones. The reader turns
 * a block of bytes into voices, one packed voice is decoded, and the result is written to zones
 * through an undo manager. The attribute tests import one packed voice and compare both value and
 * stored type, while the bank tests feed in whole, damaged, cut and random data. A bank message
 * here is 4104 bytes: a 6-byte header, 32 voices of 128 bytes, the checksum at index 4102 and 0xF7
 * at 4103.
 */
#include "editor/panels/QVDX7Import.h"

#include "QVDX7BankTestHelpers.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

#include <random>

namespace id = QVIdentifiers;
using qvtest::makeBank;
using qvtest::PackedVoice;

namespace
{
    // Reads from a heap copy of exactly the given size, so that the sanitizer sees any read
    // past its end.
    juce::Array<QVDX7Voice> readExactly (const std::vector<juce::uint8>& bytes, size_t size)
    {
        // size must not exceed bytes.size(). Copying just that part puts the end of the allocation
        // right behind the last byte the reader may touch.
        std::vector<juce::uint8> copy (bytes.begin(), bytes.begin() + (std::ptrdiff_t) size);
        copy.shrink_to_fit();
        // An empty vector's data() may or may not be null, so null with size 0 is passed outright;
        // the reader has to accept it.
        return QVDX7::readBanks (copy.empty() ? nullptr : copy.data(), copy.size());
    }

    // A ValueTree is a handle to shared data, so the zone returned is the one written to, and it
    // keeps its properties after the local undo manager is gone.
    juce::ValueTree importInto (const PackedVoice& packed, juce::ValueTree zone = juce::ValueTree (id::oscillator))
    {
        juce::UndoManager undo;
        QVDX7::applyVoice ({ zone }, QVDX7::parseVoice (packed.bytes.data()), undo);
        return zone;
    }
}

TEST (QVDX7ImportTest, OperatorFieldsBecomeTheOscillatorsAttributes)
{
    struct Case
    {
        const char* what;
        int level;
        bool fixed;
        int coarse, fine, rawDetune;
        const juce::Identifier& attribute;
        juce::var expected;   // void: the attribute is absent
    };

    // Down to level 20 the expected gain fits 2^((level - 99) / 8): level 90 gives 2^-1.125 =
    // 0.4585. Level 19 would give 0.0010 that way, but the table gives 0.0009. A fixed frequency
    // is 10^(coarse mod 4 + fine / 100), so 1/50 is 10^1.5 = 31.6228. A ratio is coarse * (1 +
    // fine / 100), with coarse 0 taken as 0.5, so 31/99 is 31 * 1.99 = 61.69. Raw detune has an
    // offset of 7.
    const Case cases[] {
        { "level 99", 99, false, 1, 0, 7, id::fmOp1Level, 1.0 },
        { "level 90", 90, false, 1, 0, 7, id::fmOp1Level, 0.4585 },
        { "level 50", 50, false, 1, 0, 7, id::fmOp1Level, 0.0143 },
        { "level 20", 20, false, 1, 0, 7, id::fmOp1Level, 0.0011 },
        { "level 19, from the table", 19, false, 1, 0, 7, id::fmOp1Level, 0.0009 },
        { "level 0", 0, false, 1, 0, 7, id::fmOp1Level, 0.0 },
        { "level above 99", 127, false, 1, 0, 7, id::fmOp1Level, 1.0 },
        { "fixed 1/50", 99, true, 1, 50, 7, id::fmOp1FixedFreq, 31.6228 },
        { "fixed writes its mode", 99, true, 1, 50, 7, id::fmOp1Mode, "fixed" },
        { "fixed 0/99", 99, true, 0, 99, 7, id::fmOp1FixedFreq, 9.7724 },
        { "fixed coarse 4 is coarse 0", 99, true, 4, 99, 7, id::fmOp1FixedFreq, 9.7724 },
        { "fixed writes no ratio", 99, true, 1, 50, 7, id::fmOp1Ratio, {} },
        { "ratio 0/0 is a half", 99, false, 0, 0, 7, id::fmOp1Ratio, 0.5 },
        { "ratio 1/50", 99, false, 1, 50, 7, id::fmOp1Ratio, 1.5 },
        { "ratio 31/99", 99, false, 31, 99, 7, id::fmOp1Ratio, 61.69 },
        { "ratio writes no mode", 99, false, 1, 50, 7, id::fmOp1Mode, {} },
        { "ratio writes no fixed frequency", 99, false, 1, 50, 7, id::fmOp1FixedFreq, {} },
        { "detune 7 is none", 99, false, 1, 0, 7, id::fmOp1Detune, {} },
        { "detune 0", 99, false, 1, 0, 0, id::fmOp1Detune, -7 },
        { "detune 14", 99, false, 1, 0, 14, id::fmOp1Detune, 7 },
    };

    for (const auto& c : cases)
    {
        PackedVoice packed;
        packed.setOperator (1, c.level, c.fixed, c.coarse, c.fine, c.rawDetune);
        const auto zone = importInto (packed);

        // Presence is tested on its own, because a missing attribute reads as void, which converts
        // to 0 and could pass for a stored value.
        if (c.expected.isVoid())
        {
            EXPECT_FALSE (zone.hasProperty (c.attribute)) << c.what;
            continue;
        }

        ASSERT_TRUE (zone.hasProperty (c.attribute)) << c.what;
        const auto& stored = zone[c.attribute];

        // The type is checked too, as a var converts freely between types. The exact comparison of
        // doubles holds because the stored value is rounded to four decimals: 10^1.5 unrounded is
        // 31.62277, not 31.6228.
        if (c.expected.isString())
            EXPECT_EQ (stored.toString(), c.expected.toString()) << c.what;
        else if (c.expected.isDouble())
            EXPECT_TRUE (stored.isDouble() && (double) stored == (double) c.expected) << c.what << ": " << stored.toString();
        else
            EXPECT_TRUE (stored.isInt() && (int) stored == (int) c.expected) << c.what << ": " << stored.toString();
    }
}

TEST (QVDX7ImportTest, OperatorsAreReadInTheirOwnOrderWithEnvelopesAndVelocity)
{
    PackedVoice packed;

    for (int n = 1; n <= 6; ++n)
    {
        // Operator n gets ratio n and level 90 + n, so operators read in the wrong order would
        // show up. Sensitivity goes to operator 3 alone, since 0 should leave the attribute out.
        packed.setOperator (n, 90 + n, false, n, 0, 7, n == 3 ? 5 : 0);

        for (int k = 0; k < 4; ++k)
        {
            // Operator 3 gets rates 30 to 33 and levels 80 to 83. Operators 5 and 6 get envelope
            // levels of 100 to 113, which are expected back uncapped, unlike an output level above
            // 99.
            packed.op (n)[k] = (juce::uint8) (10 * n + k);
            packed.op (n)[4 + k] = (juce::uint8) (50 + 10 * n + k);
        }
    }

    const auto zone = importInto (packed);

    for (int n = 1; n <= 6; ++n)
    {
        EXPECT_EQ ((double) zone[id::fmOpRatio (n)], (double) n) << n;
        EXPECT_EQ ((double) zone[id::fmOpLevel (n)], QVDX7::operatorLevel (90 + n)) << n;
        EXPECT_EQ (zone[id::fmOpEgType (n)].toString(), "dx7");
        EXPECT_EQ (zone.hasProperty (id::fmOpVelocitySensitivity (n)), n == 3) << n;

        // The attributes count envelope stages from 1 and the packed bytes from 0, hence the k - 1
        // below.
        for (int k = 1; k <= 4; ++k)
        {
            EXPECT_TRUE (zone[id::fmOpEgRate (n, k)].isInt());
            EXPECT_EQ ((int) zone[id::fmOpEgRate (n, k)], 10 * n + k - 1);
            EXPECT_EQ ((int) zone[id::fmOpEgLevel (n, k)], 50 + 10 * n + k - 1);
        }
    }

    EXPECT_EQ ((int) zone[id::fmOpVelocitySensitivity (3)], 5);
}

TEST (QVDX7ImportTest, FeedbackGoesToTheOperatorOfTheAlgorithmsLoop)
{
    // carrier is the operator that should receive the feedback attribute, the one with the
    // algorithm's loop, whether or not it is heard directly.
    struct Case { int algorithmByte, feedback, carrier; double amount; };

    // The nonzero amounts fit 2^(feedback - 7): 3 gives 2^-4 = 0.0625, and 2 gives 0.03125, stored
    // as 0.0313. The byte 0x20 | 7 is 39; its low five bits are 7, which is algorithm 8.
    const Case cases[] {
        { 0, 7, 6, 1.0 },        // algorithm 1
        { 0, 2, 6, 0.0313 },
        { 0, 0, 6, 0.0 },        // written even when there is none
        { 1, 7, 2, 1.0 },        // algorithm 2
        { 0x20 | 7, 3, 4, 0.0625 },  // bits above the algorithm's five are ignored: algorithm 8
        { 31, 5, 6, 0.25 },      // algorithm 32
    };

    for (const auto& c : cases)
    {
        PackedVoice packed;
        packed.bytes[110] = (juce::uint8) c.algorithmByte;
        packed.bytes[111] = (juce::uint8) (c.feedback | 8);   // the key-sync bit is not feedback
        const auto zone = importInto (packed);

        EXPECT_EQ ((int) zone[id::fmAlgorithm], (c.algorithmByte & 0x1F) + 1);

        for (int n = 1; n <= 6; ++n)
        {
            EXPECT_EQ (zone.hasProperty (id::fmOpFeedback (n)), n == c.carrier) << c.algorithmByte << " op " << n;

            if (n == c.carrier)
            {
                EXPECT_EQ ((double) zone[id::fmOpFeedback (n)], c.amount);
            }
        }
    }
}

TEST (QVDX7ImportTest, NamesArePrintableAndTrimmedOrUntitled)
{
    struct Case { std::array<int, 10> bytes; const char* expected; };

    // The top bit is dropped, so 'A' + 128 reads as 'A'. Control bytes and 127 turn into spaces:
    // inside a name they leave a gap, at its ends they are trimmed, and a name with nothing left
    // becomes Untitled.
    const Case cases[] {
        { { 32, 32, 32, 32, 32, 32, 32, 32, 32, 32 }, "Untitled" },
        { { 0, 1, 2, 3, 10, 13, 27, 31, 127, 7 }, "Untitled" },
        { { 32, 'E', '.', 'P', 'I', 'A', 'N', 'O', 32, 32 }, "E.PIANO" },
        { { 'A' + 128, 'B', 0, 'C', 32, 32, 32, 32, 32, 32 }, "AB C" },
    };

    for (const auto& c : cases)
    {
        PackedVoice packed;

        // The name takes up the last ten bytes of the 128-byte voice, 118 to 127.
        for (int i = 0; i < 10; ++i)
            packed.bytes[(size_t) (118 + i)] = (juce::uint8) c.bytes[(size_t) i];

        EXPECT_EQ (QVDX7::parseVoice (packed.bytes.data()).name, c.expected);
    }
}

TEST (QVDX7ImportTest, ImportReplacesEveryZonesFmAttributesInOneUndoStep)
{
    juce::ValueTree groups (id::groups), group (id::group);
    groups.appendChild (group, nullptr);
    juce::ValueTree fmZone (id::oscillator), sineZone (id::oscillator);
    // Covers old FM settings, operator settings that the new voice leaves out, an FM name given as
    // a literal, and tuning, which must survive. No undo manager is passed, so the import is the
    // first step that can be undone.
    fmZone.setProperty (id::waveform, "fm", nullptr)
          .setProperty (id::fmFeedback, 0.4, nullptr)
          .setProperty (id::fmModulatorAttack, 12, nullptr)
          .setProperty (id::fmOp2Mode, "fixed", nullptr)
          .setProperty (id::fmOp5Detune, 3, nullptr)
          .setProperty ("fmSomethingElse", 1, nullptr)
          .setProperty (id::tuning, 2.5, nullptr);
    sineZone.setProperty (id::volume, "-3.00dB", nullptr).setProperty (id::attack, 0.5, nullptr);
    group.appendChild (fmZone, nullptr);
    group.appendChild (sineZone, nullptr);
    group.setProperty (id::fmAlgorithm, 9, nullptr);   // a group's own value is not the zones'

    // A deep copy, since a second handle would change along with the tree.
    const auto before = groups.createCopy();

    PackedVoice packed;
    packed.setOperator (2, 99, false, 2, 0);
    juce::UndoManager undo;
    QVDX7::applyVoice ({ fmZone, sineZone }, QVDX7::parseVoice (packed.bytes.data()), undo);

    for (const auto& zone : { fmZone, sineZone })
    {
        EXPECT_EQ (zone[id::waveform].toString(), "fm6op");
        // The int and double checks pin the stored types: attack and sustain are doubles, decay
        // and release are ints.
        EXPECT_EQ (zone[id::ampEnvEnabled], juce::var (false));
        EXPECT_TRUE (zone[id::attack].isDouble() && (double) zone[id::attack] == 0.001);
        EXPECT_TRUE (zone[id::decay].isInt() && (int) zone[id::decay] == 0);
        EXPECT_TRUE (zone[id::sustain].isDouble() && (double) zone[id::sustain] == 1.0);
        EXPECT_TRUE (zone[id::release].isInt() && (int) zone[id::release] == 20);
        EXPECT_TRUE (zone[id::fmAlgorithm].isInt() && (int) zone[id::fmAlgorithm] == 1);

        for (const auto& gone : { id::fmFeedback, id::fmModulatorAttack, id::fmOp2Mode, id::fmOp5Detune, juce::Identifier ("fmSomethingElse") })
            EXPECT_FALSE (zone.hasProperty (gone)) << gone.toString();
    }

    EXPECT_EQ ((double) fmZone[id::tuning], 2.5) << "attributes outside the FM family stay";
    EXPECT_EQ (sineZone[id::volume].toString(), "-3.00dB");
    EXPECT_EQ ((double) fmZone[id::fmOp2Ratio], 2.0);
    EXPECT_EQ ((int) group[id::fmAlgorithm], 9);
    EXPECT_EQ (undo.getCurrentTransactionName(), "Import DX7 patch");

    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (groups.isEquivalentTo (before)) << groups.toXmlString();
    // Nothing is left to undo, so the writes and removals on both zones sat in a single
    // transaction.
    EXPECT_FALSE (undo.canUndo());
}

TEST (QVDX7ImportTest, OnlyWholeValidBanksAreRead)
{
    std::vector<PackedVoice> first (32), second (32);

    for (int v = 0; v < 32; ++v)
    {
        first[(size_t) v].setName (("FIRST " + juce::String (v)).toRawUTF8());
        // Voice 0 repeats a name from the first bank, to give the menu texts a duplicate.
        second[(size_t) v].setName (v == 0 ? "FIRST 0" : ("SECOND " + juce::String (v)).toRawUTF8());
    }

    const auto bank1 = makeBank (first), bank2 = makeBank (second);
    const auto join = [] (std::initializer_list<std::vector<juce::uint8>> parts)
    {
        std::vector<juce::uint8> all;

        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());

        return all;
    };

    auto badChecksum = bank1;
    // Flips the lowest bit of the checksum and leaves the voice data intact.
    badChecksum[4102] ^= 1;
    auto badEnd = bank1;
    badEnd[4103] = 0xF0;
    auto otherChannel = bank1;
    otherChannel[2] = 0x0F;
    // Starts like a message with 0xF0 0x43 but fails at the fourth byte, so the reader has to
    // carry on and find the bank behind it.
    const std::vector<juce::uint8> noise { 0x00, 0xF0, 0x43, 0x7E, 0x12, 0xF7 };

    struct Case { const char* what; std::vector<juce::uint8> file; int voices; };

    const Case cases[] {
        { "one bank", bank1, 32 },
        { "two banks", join ({ bank1, bank2 }), 64 },
        { "a bank after other bytes", join ({ noise, bank2 }), 32 },
        { "the channel byte is not checked", otherChannel, 32 },
        { "wrong checksum", badChecksum, 0 },
        { "wrong end byte", badEnd, 0 },
        { "a bad bank is skipped whole, the next one still counts", join ({ badChecksum, bank2 }), 32 },
        { "empty", {}, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readExactly (c.file, c.file.size()).size(), c.voices) << c.what;

    const auto voices = readExactly (join ({ bank1, bank2 }), 2 * 4104);
    const auto texts = QVDX7::menuTexts (voices);
    ASSERT_EQ (texts.size(), 64);
    EXPECT_EQ (texts[0], "FIRST 0");
    EXPECT_EQ (texts[31], "FIRST 31");
    // A repeated name gets its 1-based position in the list appended, while its first use stays
    // plain.
    EXPECT_EQ (texts[32], "FIRST 0 (33)");
    EXPECT_EQ (texts[33], "SECOND 1");
}

TEST (QVDX7ImportTest, TruncatedOrRandomInputEndsWithoutVoicesOrAFault)
{
    const auto bank = makeBank ({ PackedVoice() });

    // A bank cut at any byte, including the sizes just around one message.
    for (size_t size = 0; size < bank.size(); ++size)
        ASSERT_TRUE (readExactly (bank, size).isEmpty()) << size;

    EXPECT_EQ (readExactly (bank, bank.size()).size(), 32);

    // A header at every position near the end of the data: the candidate would end past it.
    auto tail = std::vector<juce::uint8> (5000, 0);

    // Offsets up to 896 (5000 - 4104) leave room for a full message, and 896 itself, a multiple of
    // 7, ends exactly at the last byte. Those fail because no byte is 0xF7; later ones run out of
    // data.
    for (size_t at = 0; at + 4 <= tail.size(); at += 7)
    {
        auto file = tail;
        file[at] = 0xF0; file[at + 1] = 0x43; file[at + 3] = 0x09;
        ASSERT_TRUE (readExactly (file, file.size()).isEmpty()) << at;
    }

    // Random bytes, and a valid bank with random damage, of random lengths.
    std::mt19937 random (48);

    // The fixed seed gives the same 300 inputs each time, so a failure can be repeated.
    for (int run = 0; run < 300; ++run)
    {
        std::vector<juce::uint8> file;

        if (run % 2 == 0)
        {
            file.resize ((size_t) (random() % 9000));

            // Many framing bytes, so that headers and ends turn up often.
            const juce::uint8 framing[] { 0xF0, 0x43, 0x09, 0xF7 };

            for (auto& b : file)
                b = random() % 3 == 0 ? framing[random() % 4] : (juce::uint8) random();
        }
        else
        {
            file = bank;
            // Cuts the bank short or pads it with end bytes, so the damage below may also fall
            // behind the message.
            file.resize ((size_t) (random() % 9000), 0xF7);

            for (int hit = 0; hit < 6; ++hit)
                file[(size_t) random() % file.size()] = (juce::uint8) random();
        }

        const auto voices = readExactly (file, file.size());
        // The number of voices can't be foretold, as damage may miss the bank or hit the unchecked
        // channel byte. What must hold is that banks come whole and their voices are in range.
        EXPECT_EQ (voices.size() % 32, 0);

        for (const auto& voice : voices)
        {
            EXPECT_TRUE (voice.algorithm >= 1 && voice.algorithm <= 32);
            EXPECT_TRUE (voice.name.isNotEmpty());
        }
    }
}

TEST (QVDX7ImportTest, RealFactoryBanksListTheirVoices)
{
    const auto folder = juce::File (QV_TEST_DATA_DIR).getChildFile ("dx7");

    if (! folder.getChildFile ("dx7_roms.dx7").existsAsFile())
        GTEST_SKIP() << "the set-up script did not fetch the DX7 banks into " << folder.getFullPathName();

    // item is the 1-based menu position; algorithm 0 means the voice isn't looked at further.
    struct Case { const char* file; int voices; int item; const char* text; int algorithm; };

    const Case cases[] {
        { "dx7_roms.dx7", 128, 1, "BRASS   1", 22 },
        { "tx7_roms.dx7", 64, 33, "ACC. PIANO (33)", 0 },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock raw;
        ASSERT_TRUE (folder.getChildFile (c.file).loadFileAsData (raw));
        const auto file = qvtest::wrapRawVoices (raw);
        // Each 4096 raw bytes become one 4104-byte message, so 128 voices grow from 16384 to 16416
        // bytes.
        ASSERT_EQ (file.size(), raw.getSize() / 4096 * 4104);

        const auto voices = readExactly (file, file.size());
        ASSERT_EQ (voices.size(), c.voices) << c.file;
        EXPECT_EQ (QVDX7::menuTexts (voices)[c.item - 1], c.text) << c.file;

        if (c.algorithm > 0)
        {
            const auto& voice = voices.getReference (c.item - 1);
            EXPECT_EQ (voice.algorithm, c.algorithm);
            EXPECT_EQ (QVDX7::feedbackOperator (voice.algorithm), 6);

            juce::UndoManager undo;
            juce::ValueTree zone (id::oscillator);
            QVDX7::applyVoice ({ zone }, voice, undo);
            EXPECT_TRUE (zone.hasProperty (id::fmOp6Feedback));
            EXPECT_EQ ((int) zone[id::fmAlgorithm], 22);
        }
    }
}
