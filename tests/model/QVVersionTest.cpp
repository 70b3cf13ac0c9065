/*
 * Checks how a version is read from text, printed and compared. A table of texts drives the
 * parsing test, one run per row, while plain tests cover the default value, the text form and the
 * order. Some of those also build versions from text, so they depend on the parsing too.
 */
#include "model/QVVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    struct VersionTextCase
    {
        const char* text;
        int major, minor, patch;
    };

    class QVVersionFromText : public ::testing::TestWithParam<VersionTextCase> {};
}

TEST_P (QVVersionFromText, ReadsThreeNumbers)
{
    const auto& c = GetParam();
    const QVVersion version { juce::String (c.text) };

    // The text is added to the message because the generated test name holds only an index.
    EXPECT_EQ (version.major, c.major) << c.text;
    EXPECT_EQ (version.minor, c.minor) << c.text;
    EXPECT_EQ (version.patch, c.patch) << c.text;
}

// Number pieces are read leniently: "x2.1" gives 0 for its first piece, and " 3.-1.7beta" drops
// the space and the letters but keeps the sign. Names come from the index (Case0, Case1) because
// gtest does not accept dots or spaces in them.
INSTANTIATE_TEST_SUITE_P (Texts, QVVersionFromText, ::testing::Values (
    VersionTextCase { "1.38.0",      1, 38, 0 },
    VersionTextCase { "1.38",        1, 38, 0 },
    VersionTextCase { "2.1",         2, 1, 0 },
    VersionTextCase { "7",           7, 0, 0 },
    VersionTextCase { "",            0, 0, 0 },
    VersionTextCase { "x2.1",        0, 1, 0 },
    VersionTextCase { "1..5",        1, 0, 5 },      // an empty piece still takes its place
    VersionTextCase { "1.2.3.4",     1, 2, 3 },      // pieces after the third are ignored
    VersionTextCase { " 3.-1.7beta", 3, -1, 7 },
    VersionTextCase { "10.20.30",    10, 20, 30 }),
    [] (const auto& testCase) { std::string name ("Case"); name += std::to_string (testCase.index); return name; });

TEST (QVVersion, DefaultsToZero)
{
    const QVVersion version;
    EXPECT_EQ (version, QVVersion (0, 0, 0));
    EXPECT_EQ (version.toString(), "0.0.0");
}

TEST (QVVersion, TextFormJoinsTheNumbers)
{
    EXPECT_EQ (QVVersion (1, 38, 0).toString(), "1.38.0");
    EXPECT_EQ (QVVersion (-1, 0, 12).toString(), "-1.0.12");

    for (const auto* text : { "1.38.0", "0.0.1", "12.345.6789" })
        EXPECT_EQ (QVVersion (juce::String (text)).toString(), text);
}

TEST (QVVersion, ComparesMajorThenMinorThenPatch)
{
    EXPECT_EQ (QVVersion (juce::String ("1.2.3")), QVVersion (1, 2, 3));
    EXPECT_NE (QVVersion (1, 2, 3), QVVersion (1, 2, 4));

    // Numeric, not textual: 1.10 is newer than 1.9.
    EXPECT_LT (QVVersion (1, 9, 0), QVVersion (1, 10, 0));
    EXPECT_LT (QVVersion (1, 99, 99), QVVersion (2, 0, 0));
    EXPECT_LT (QVVersion (1, 2, 3), QVVersion (1, 2, 4));
    // A larger minor and patch must not outweigh a smaller major number.
    EXPECT_FALSE (QVVersion (2, 0, 0) < QVVersion (1, 99, 99));
    EXPECT_FALSE (QVVersion (1, 2, 3) < QVVersion (1, 2, 3));
}
