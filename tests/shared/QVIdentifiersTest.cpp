/*
 * Tests the shared identifiers together with the tanh and atanh lookup tables and the list of sync
 * divisions. Some values are read while static objects are made and checked once the tests run.
 * Two lists expanded from the header's own macros pair each constant's code name with its address,
 * and both the text test and the uniqueness test walk them. The other tests compare lookups by
 * number, table values and division names with expectations written out here.
 */
#include "shared/QVIdentifiers.h"

#include "engine/processor/QVTempoManager.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace
{
    //==============================================================================
    // Read while this file's static objects are made. The test binary's own object files
    // come before the library's in the link, so this runs before any ordinary static
    // initialiser of the library: it only works because the vocabulary never depends on one.
    struct StaticInitReads
    {
        // Stores results instead of checking them, because this runs before main; the first test
        // compares them later. What is kept is the state at that moment, so a constant that was
        // still empty then fails the test even if it is filled in afterwards.
        StaticInitReads()
            : loNoteText (QVIdentifiers::loNote.toString()),
              loCC7Text (QVIdentifiers::loCC7.toString()),
              loCC7ByNumberText (QVIdentifiers::loCC (7).toString()),
              fmOp3EgRate2Text (QVIdentifiers::fmOp3EgRate2.toString()),
              matchesPool (QVIdentifiers::loNote == juce::Identifier ("loNote")),
              tanhOfHalf (QVIdentifiers::tanhTable.processSample (0.5f)),
              numDivisions (QVIdentifiers::syncDivisionNames.size())
        {
        }

        juce::String loNoteText, loCC7Text, loCC7ByNumberText, fmOp3EgRate2Text;
        // Identifier equality compares the address of the pooled text, so this holds only if the
        // constant already points into juce's string pool, not merely at equal characters.
        bool matchesPool;
        float tanhOfHalf;
        int numDivisions;
    };

    // Has to be at namespace scope: a static inside a function would be built at its first call,
    // when the tests are already running, and the early read would prove nothing.
    const StaticInitReads staticInitReads;

    //==============================================================================
    struct NamedConstant
    {
        const char* name;
        const juce::Identifier* identifier;
    };

    // Every named constant, with the name it has in code.
    const std::vector<NamedConstant>& flatConstants()
    {
        // An entry QV_TEST_FLAT (sample) becomes { "sample", &QVIdentifiers::sample }. The second
        // macro drops its text argument, so a constant whose text differs from its name must also
        // be entered in constantsWithOwnText.
        static const std::vector<NamedConstant> constants {
           #define QV_TEST_FLAT(name)             { #name, &QVIdentifiers::name },
           #define QV_TEST_FLAT_TEXT(name, text)  { #name, &QVIdentifiers::name },
            QV_IDENTIFIER_NAMES (QV_TEST_FLAT, QV_TEST_FLAT_TEXT)
           #undef QV_TEST_FLAT
           #undef QV_TEST_FLAT_TEXT
        };
        return constants;
    }

    // The numbered constants, such as loCC7, come from a macro list of their own. The list is
    // built once, at the first call, so its address stays valid for the loops that take it.
    const std::vector<NamedConstant>& familyConstants()
    {
        static const std::vector<NamedConstant> constants {
           #define QV_TEST_FAMILY(name, slot)  { #name, &QVIdentifiers::name },
            QV_IDENTIFIER_FAMILY_MEMBERS (QV_TEST_FAMILY)
           #undef QV_TEST_FAMILY
        };
        return constants;
    }

    // Keyed by code name. Written by hand and not taken from the macros, so a changed text in the
    // header makes the test fail instead of changing the expectation along with it.
    const std::map<juce::String, juce::String> constantsWithOwnText { { "labeledKnobHyphenated", "labeled-knob" } };
}

//==============================================================================
TEST (QVIdentifiersTest, ReadableFromAnotherTranslationUnitsStaticInitialiser)
{
    EXPECT_EQ (staticInitReads.loNoteText, "loNote");
    EXPECT_EQ (staticInitReads.loCC7Text, "loCC7");
    EXPECT_EQ (staticInitReads.loCC7ByNumberText, "loCC7");
    EXPECT_EQ (staticInitReads.fmOp3EgRate2Text, "fmOp3EgRate2");
    EXPECT_TRUE (staticInitReads.matchesPool);
    EXPECT_NEAR (staticInitReads.tanhOfHalf, std::tanh (0.5f), 1.0e-3f);
    EXPECT_EQ (staticInitReads.numDivisions, 25);
}

TEST (QVIdentifiersTest, EveryConstantHoldsItsOwnNameAsText)
{
    for (const auto* list : { &flatConstants(), &familyConstants() })
    {
        for (const auto& constant : *list)
        {
            const auto own = constantsWithOwnText.find (constant.name);
            // No entry means the text equals the code name: loCC7 expects "loCC7", while
            // labeledKnobHyphenated expects "labeled-knob".
            const juce::String expected = own != constantsWithOwnText.end() ? own->second : juce::String (constant.name);
            EXPECT_EQ (constant.identifier->toString(), expected) << constant.name;
        }
    }

    EXPECT_EQ (QVIdentifiers::labeledKnobHyphenated.toString(), "labeled-knob");
    EXPECT_EQ (QVIdentifiers::labeledKnob.toString(), "labeledKnob");
    EXPECT_EQ (QVIdentifiers::Quorvantelisk.toString(), "Quorvantelisk");
    EXPECT_EQ (QVIdentifiers::_userSettings.toString(), "_userSettings");
    EXPECT_EQ (QVIdentifiers::long_description_markdown.toString(), "long_description_markdown");
}

TEST (QVIdentifiersTest, NoTwoConstantsShareATextOrASlot)
{
    std::set<juce::String> texts;
    // Addresses of the constants: if two names referred to one slot, the set would end up smaller
    // than count.
    std::set<const juce::Identifier*> slots;
    size_t count = 0;

    for (const auto* list : { &flatConstants(), &familyConstants() })
    {
        for (const auto& constant : *list)
        {
            EXPECT_TRUE (texts.insert (constant.identifier->toString()).second) << "text used twice: " << constant.name;
            slots.insert (constant.identifier);
            ++count;
        }
    }

    EXPECT_EQ (slots.size(), count);
    // 512 controller names, 64 partials, 6 for the formants, 72 operator names with one number, 48
    // envelope rates and levels and 16 for the outputs make 718. Adding or removing a family
    // member means changing this sum.
    EXPECT_EQ (familyConstants().size(), (size_t) (4 * 128 + 64 + 2 * 3 + 12 * 6 + 2 * 6 * 4 + 2 * 8));
}

TEST (QVIdentifiersTest, IdentifiersArePooledAndCaseSensitive)
{
    // Made elsewhere from the same text, an identifier is the same pooled string.
    const juce::Identifier madeElsewhere (juce::String ("lo") + "Note");
    EXPECT_EQ (madeElsewhere, QVIdentifiers::loNote);
    EXPECT_EQ (madeElsewhere.getCharPointer().getAddress(), QVIdentifiers::loNote.getCharPointer().getAddress());

    EXPECT_NE (juce::Identifier ("LoNote"), QVIdentifiers::loNote);
    EXPECT_NE (juce::Identifier ("labeledknob"), QVIdentifiers::labeledKnob);

    // A zone that writes the name with a capital L lacks the attribute and gets the default.
    juce::ValueTree zone (QVIdentifiers::sample);
    zone.setProperty ("LoNote", 36, nullptr);
    EXPECT_FALSE (zone.hasProperty (QVIdentifiers::loNote));
    EXPECT_EQ ((int) zone.getProperty (QVIdentifiers::loNote, 0), 0);

    zone.setProperty ("loNote", 36, nullptr);
    EXPECT_EQ ((int) zone.getProperty (QVIdentifiers::loNote, 0), 36);
    EXPECT_TRUE (zone.hasType (QVIdentifiers::sample));
}

TEST (QVIdentifiersTest, FamilyMembersFollowTheNumberingRule)
{
    struct Case
    {
        // References, because the test compares addresses below; copies would each have an address
        // of their own and never match.
        const juce::Identifier& byName;
        const juce::Identifier& byNumber;
        const char* expectedText;
    };

    using namespace QVIdentifiers;
    const Case cases[] {
        { loCC0, loCC (0), "loCC0" },
        { loCC7, loCC (7), "loCC7" },
        { loCC127, loCC (127), "loCC127" },
        { hiCC64, hiCC (64), "hiCC64" },
        { onLoCC10, onLoCC (10), "onLoCC10" },
        { onHiCC127, onHiCC (127), "onHiCC127" },
        { harmonicPartial1Level, harmonicPartialLevel (1), "harmonicPartial1Level" },
        { harmonicPartial64Level, harmonicPartialLevel (64), "harmonicPartial64Level" },
        { formant1Freq, formantFreq (1), "formant1Freq" },
        { formant3Bw, formantBw (3), "formant3Bw" },
        { fmOp1Ratio, fmOpRatio (1), "fmOp1Ratio" },
        { fmOp4VelocitySensitivity, fmOpVelocitySensitivity (4), "fmOp4VelocitySensitivity" },
        { fmOp6EgType, fmOpEgType (6), "fmOp6EgType" },
        { fmOp3EgRate2, fmOpEgRate (3, 2), "fmOp3EgRate2" },
        { fmOp6EgLevel4, fmOpEgLevel (6, 4), "fmOp6EgLevel4" },
        { output1Target, outputTarget (1), "output1Target" },
        { output8Volume, outputVolume (8), "output8Volume" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.byName.toString(), c.expectedText);
        EXPECT_EQ (&c.byName, &c.byNumber) << c.expectedText;
    }

    // Every number of every family, against the rule written out here.
    for (int n = 0; n < numControllers; ++n)
    {
        const auto decimal = juce::String (n);
        EXPECT_EQ (loCC (n).toString(), "loCC" + decimal);
        EXPECT_EQ (hiCC (n).toString(), "hiCC" + decimal);
        EXPECT_EQ (onLoCC (n).toString(), "onLoCC" + decimal);
        EXPECT_EQ (onHiCC (n).toString(), "onHiCC" + decimal);
    }

    // Partials, like formants, operators, stages and outputs, count from 1, whereas controllers
    // count from 0.
    for (int n = 1; n <= numHarmonicPartials; ++n)
        EXPECT_EQ (harmonicPartialLevel (n).toString(), "harmonicPartial" + juce::String (n) + "Level");

    for (int k = 1; k <= numFmOperators; ++k)
        for (int m = 1; m <= numFmEnvelopeStages; ++m)
            EXPECT_EQ (fmOpEgLevel (k, m).toString(), "fmOp" + juce::String (k) + "EgLevel" + juce::String (m));
}

TEST (QVIdentifiersTest, NumbersOutsideAFamilyGiveANullIdentifier)
{
    using namespace QVIdentifiers;
    // Holds addresses, since an array of references is not allowed. The two-number cases matter
    // most: in a flat index of 4 * (k - 1) + (m - 1), the pair (1, 5) would give 4, the valid
    // place of (2, 1), so each number has to be checked against its own range.
    const juce::Identifier* outside[] {
        &loCC (-1), &loCC (128), &hiCC (1000), &onLoCC (-128), &onHiCC (128),
        &harmonicPartialLevel (0), &harmonicPartialLevel (65),
        &formantFreq (0), &formantBw (4),
        &fmOpRatio (0), &fmOpEgType (7),
        &fmOpEgRate (0, 1), &fmOpEgRate (7, 1), &fmOpEgRate (1, 0), &fmOpEgLevel (1, 5),
        &outputTarget (0), &outputVolume (9),
    };

    for (const auto* lookedUp : outside)
        EXPECT_TRUE (lookedUp->isNull());
}

TEST (QVIdentifiersTest, LookupTablesClampAndInterpolate)
{
    const auto& tanhTable = QVIdentifiers::tanhTable;
    const auto& atanhTable = QVIdentifiers::atanhTable;

    EXPECT_EQ (tanhTable.processSample (30.0f), tanhTable.processSample (20.0f));
    EXPECT_EQ (tanhTable.processSample (-30.0f), tanhTable.processSample (-20.0f));
    // The atanh table covers 0.001 to 0.999. An input of 1, where atanh is infinite, gives the end
    // value of about 3.8 instead.
    EXPECT_EQ (atanhTable.processSample (0.0f), atanhTable.processSample (0.001f));
    EXPECT_EQ (atanhTable.processSample (1.0f), atanhTable.processSample (0.999f));
    // Negative input is clamped to the low end too, not mirrored: a caller gets about 0.001 here,
    // not atanh (-0.5), which is about -0.549.
    EXPECT_EQ (atanhTable.processSample (-0.5f), atanhTable.processSample (0.001f));

    // Ends of the ranges are table points, so they are (nearly) exact.
    EXPECT_NEAR (tanhTable.processSample (20.0f), std::tanh (20.0f), 1.0e-5f);
    EXPECT_NEAR (tanhTable.processSample (-20.0f), std::tanh (-20.0f), 1.0e-5f);
    EXPECT_NEAR (atanhTable.processSample (0.001f), std::atanh (0.001f), 1.0e-4f);
    EXPECT_NEAR (atanhTable.processSample (0.999f), std::atanh (0.999f), 1.0e-3f);

    // Between the points: linear interpolation over 1,024 points is this close.
    for (auto x : { 0.0f, 0.013f, 0.5f, 1.0f, 1.37f, 2.5f, 4.99f, -0.73f })
        EXPECT_NEAR (tanhTable.processSample (x), std::tanh (x), 2.0e-4f) << x;

    // Table points are about 0.001 apart. The interpolation error grows with the curve's bend: at
    // 0.9 it is near 6e-6, but close to 0.999 it can reach several hundredths, so this tolerance
    // would not hold for samples up there.
    for (auto x : { 0.01f, 0.25f, 0.5f, 0.777f, 0.9f })
        EXPECT_NEAR (atanhTable.processSample (x), std::atanh (x), 1.0e-4f) << x;
}

TEST (QVIdentifiersTest, SyncDivisionNamesCopyTheTempoManagersList)
{
    // In order of rising length: 1/32 triplet lasts 1/48 of a whole note and 1/64 dotted 3/128, so
    // both fall between 1/64 and 1/32.
    const juce::StringArray expected {
        "1/64 triplet", "1/64", "1/32 triplet", "1/64 dotted", "1/32",
        "1/16 triplet", "1/32 dotted", "1/16", "1/8 triplet", "1/16 dotted",
        "1/8", "1/4 triplet", "1/8 dotted", "1/4", "1/2 triplet",
        "1/4 dotted", "1/2", "1 triplet", "1/2 dotted", "1",
        "1/1 dotted", "2/1", "3/1", "4/1", "5/1"
    };

    EXPECT_EQ (QVTempoManager::getSyncDivisionNames(), expected);
    EXPECT_EQ (&QVTempoManager::getSyncDivisionNames(), &QVTempoManager::getSyncDivisionNames());

    const auto& names = QVIdentifiers::syncDivisionNames;
    EXPECT_EQ (names, expected);
    EXPECT_NE (&names, &QVTempoManager::getSyncDivisionNames());
    ASSERT_EQ (names.size(), 25);
    EXPECT_EQ (names[19], "1");
}
