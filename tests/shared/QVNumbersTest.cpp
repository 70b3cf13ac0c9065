/*
 * Checks how numbers are read from ValueTree properties and setting texts when the value may be
 * missing, malformed, not finite or out of range. Each reader gives back a usable number, the
 * fallback or the nearest end of its range, and the tests compare that result with the warnings
 * logged on the way. The record of values already reported is shared between calls, so a test that
 * counts log lines first takes a fresh logger and calls forgetReported().
 */
#include "shared/QVNumbers.h"

#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{
    // Counts messages, not occurrences: a message that holds the text twice still adds one.
    int linesNaming (const juce::StringArray& messages, const juce::String& text)
    {
        int count = 0;

        for (const auto& message : messages)
            count += message.contains (text) ? 1 : 0;

        return count;
    }
}

TEST (QVNumbersTest, AValueIsUsableWhenItReadsAsAFiniteNumberAFloatCanHold)
{
    struct Case { juce::var value; bool usable; };

    // The limit is that of a float, about 3.4e38, so 1e39 is refused although a double holds it.
    // Text that is no number, such as "abc", passes here; it is readWholeNumber that turns it
    // down.
    const Case cases[] {
        { "nan", false }, { "NaN", false }, { "inf", false }, { "-inf", false }, { "+Inf", false },
        { "1e999", false }, { "-1e400", false }, { "1e39", false }, { "nandB", false }, { " inf ", false },
        { std::numeric_limits<double>::quiet_NaN(), false }, { std::numeric_limits<double>::infinity(), false },
        { 1.0e300, false },
        { "1e38", true }, { "-1e38", true }, { "0", true }, { "-6dB", true }, { "12.5", true }, { "C3", true },
        { "abc", true }, { "", true }, { juce::var(), true }, { 3, true }, { (juce::int64) 1 << 40, true }, { true, true },
        { -1.0e38, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVNumbers::isUsable (c.value), c.usable) << c.value.toString();
}

TEST (QVNumbersTest, AnUnusableAttributeReadsAsTheFallbackAndIsNamedOnceUntilTheNextPreset)
{
    qvtest::FreshLogger logger (QVLogger::warning);
    // Without this, a value reported by an earlier test would stay silent here and the counts
    // below would be short.
    QVNumbers::forgetReported();

    juce::ValueTree root ("Quorvantelisk");
    juce::ValueTree effects ("effects");
    juce::ValueTree first ("effect"), second ("effect");
    root.appendChild (effects, nullptr);
    effects.appendChild (first, nullptr);
    effects.appendChild (second, nullptr);
    second.setProperty ("modRate", "nan", nullptr);
    second.setProperty ("width", "0.25", nullptr);
    second.setProperty ("number", "1e38", nullptr);

    // modRate is read twice in each of three rounds, as a float and as a property, yet the six
    // readings may leave one line in the log.
    for (int reading = 0; reading < 3; ++reading)
    {
        EXPECT_EQ (QVNumbers::readFloat (second, "modRate", 0.5f), 0.5f);
        EXPECT_EQ (QVNumbers::readDouble (second, "width", 1.0), 0.25);
        // A property that is not there gives the fallback, just as an unusable one does.
        EXPECT_EQ (QVNumbers::readFloat (second, "absent", 7.0f), 7.0f);
        EXPECT_EQ (QVNumbers::getProperty (second, "modRate", "0.5").toString(), "0.5");
        // Text reads as the whole number it writes, not as its leading digits: held to the
        // int range.
        EXPECT_EQ (QVNumbers::readInt (second, "number", 0), std::numeric_limits<int>::max());
    }

    // A double past the int range holds to it rather than wrapping.
    second.setProperty ("number", 1.0e38, nullptr);
    EXPECT_EQ (QVNumbers::readInt (second, "number", 0), std::numeric_limits<int>::max());

    auto messages = logger.messages();
    ASSERT_EQ (linesNaming (messages, "modRate"), 1) << messages.joinIntoString ("\n");
    // The path counts siblings from 1, so the second effect is effect[2]. That tells it apart from
    // its twin, which has the same type name.
    EXPECT_TRUE (messages.joinIntoString ("\n").contains ("Quorvantelisk/effects/effect[2] modRate = \"nan\"")) << messages.joinIntoString ("\n");
    EXPECT_EQ (linesNaming (messages, "width"), 0);

    // Another value of the same attribute is named too; the next preset names the first again.
    second.setProperty ("modRate", "inf", nullptr);
    // The record goes by value as well as by attribute: "inf" is new and gets its line although
    // modRate was already named for "nan".
    QVNumbers::readFloat (second, "modRate", 0.5f);
    QVNumbers::forgetReported();
    second.setProperty ("modRate", "nan", nullptr);
    QVNumbers::readFloat (second, "modRate", 0.5f);

    messages = logger.messages();
    EXPECT_EQ (linesNaming (messages, "modRate = \"inf\""), 1);
    // The logger keeps its earlier messages, so the two are the line from the loop and the one
    // after forgetReported().
    EXPECT_EQ (linesNaming (messages, "modRate = \"nan\""), 2);
}

// A setting has no tree to take a path from, so the caller passes the name that the log shows.
TEST (QVNumbersTest, TextOfASettingReadsAsItsNumberOrTheFallback)
{
    qvtest::FreshLogger logger (QVLogger::warning);
    QVNumbers::forgetReported();

    EXPECT_EQ (QVNumbers::readDouble ("0.75", 1.0, "curves timbreMax"), 0.75);
    EXPECT_EQ (QVNumbers::readDouble ("-inf", 1.0, "curves timbreMax"), 1.0);
    EXPECT_EQ (QVNumbers::readDouble ("nan", 0.0, "curves timbreMin"), 0.0);
    // The shared start of both names catches timbreMax and timbreMin: two refused texts make two
    // lines, and the good 0.75 makes none.
    EXPECT_EQ (linesNaming (logger.messages(), "curves timbre"), 2);
}

// Whole numbers read as the decimal number their text writes, and a value the reader cannot
// use says so in the log: held to its range, or ignored for the default.
TEST (QVNumbersTest, WholeNumbersReadAsTheDecimalNumberTheyWrite)
{
    struct Case
    {
        juce::var value;
        int low, high;
        int expected;            // the fallback is 7
        const char* line;        // how the log names the value; empty: not at all
    };

    constexpr auto maxInt = std::numeric_limits<int>::max();

    // Fractions are cut towards zero, so 12.9 gives 12 and -3.7 gives -3. A number past the range
    // is held to its nearer end, while text that is not wholly a decimal number gives the fallback
    // 7. 4294967297 is 2^32 + 1, which would read as 1 if it wrapped to 32 bits.
    const Case cases[] {
        { "127", 0, 127, 127, "" }, { " 64 ", 0, 127, 64, "" }, { "1e2", 0, 127, 100, "" }, { "12.9", 0, 127, 12, "" },
        { "-3.7", -10, 10, -3, "" }, { 300, 0, 127, 127, "Out of range:" }, { 1.0e30, 0, 127, 127, "Out of range:" },
        { "200", 0, 127, 127, "Out of range:" }, { "-1", 0, 127, 0, "Out of range:" },
        { "4294967297", INT_MIN, maxInt, maxInt, "Out of range:" }, { "1e10", INT_MIN, maxInt, maxInt, "Out of range:" },
        { "0x7f", 0, 127, 7, "Not a number:" }, { "12abc", 0, 127, 7, "Not a number:" }, { "", 0, 127, 7, "Not a number:" },
        { "abc", 0, 127, 7, "Not a number:" }, { "1e", 0, 127, 7, "Not a number:" }, { "nan", 0, 127, 7, "Not a finite number:" },
    };

    for (const auto& c : cases)
    {
        // A logger for each case keeps the message count below to that case alone.
        qvtest::FreshLogger logger (QVLogger::warning);
        QVNumbers::forgetReported();
        juce::ValueTree zone ("sample");
        zone.setProperty ("hiVel", c.value, nullptr);

        EXPECT_EQ (QVNumbers::readWholeNumber (zone, "hiVel", 7, c.low, c.high), c.expected) << c.value.toString();

        const auto messages = logger.messages();
        EXPECT_EQ (messages.size(), juce::String (c.line).isEmpty() ? 0 : 1) << messages.joinIntoString ("\n");

        if (! messages.isEmpty())
        {
            // A zone without a parent has no siblings to be counted among, so its path is the bare
            // type name without an index.
            EXPECT_TRUE (messages[0].startsWith (c.line) && messages[0].contains ("sample hiVel = \"" + c.value.toString() + "\""))
                << messages[0];
        }
    }

    // A note is a name or such a number.
    const std::pair<juce::var, int> notes[] { { "C3", 60 }, { "c#4", 73 }, { "60", 60 }, { "1000", 127 }, { "4294967296", 127 },
                                              { "-5", 0 }, { 61, 61 }, { "1e1", 10 } };

    // Names follow the C3 = 60 scale, so c#4 is 12 * 6 + 1 = 73. Numbers are held to 0 to 127:
    // 4294967296 is 2^32 and would wrap to 0, but gives 127.
    for (const auto& [value, expected] : notes)
    {
        juce::ValueTree zone ("sample");
        zone.setProperty ("rootNote", value, nullptr);
        EXPECT_EQ (QVNumbers::readNote (zone, "rootNote", 48, 0, 127), expected) << value.toString();
    }
}

// A preset names at most a hundred values: past them one line says more follow, and the rest
// cost no walk over their siblings. The next preset names its own again.
TEST (QVNumbersTest, APresetNamesAHundredValuesThenSaysMoreFollow)
{
    qvtest::FreshLogger logger (QVLogger::warning);
    QVNumbers::forgetReported();

    juce::ValueTree group ("group");

    // Two unusable values in each of 150 zones make 300 to report, three times the limit. Read in
    // order, the first 50 zones use it up.
    for (int i = 0; i < 150; ++i)
        group.appendChild (juce::ValueTree ("sample", { { "hiVel", 200 }, { "volume", "nan" } }), nullptr);

    // The second reading must add nothing, neither a repeated value nor another line saying that
    // more follow.
    for (int reading = 0; reading < 2; ++reading)
        for (const auto& zone : group)
        {
            QVNumbers::readWholeNumber (zone, "hiVel", 127, 0, 127);
            QVNumbers::readFloat (zone, "volume", 1.0f);
        }

    auto messages = logger.messages();
    // The limit covers both kinds of warning together, hence the sum.
    EXPECT_EQ (linesNaming (messages, "Out of range:") + linesNaming (messages, "Not a finite number:"), 100);
    EXPECT_EQ (linesNaming (messages, "More numbers out of range or not numbers follow"), 1);
    EXPECT_EQ (linesNaming (messages, "group/sample[1] hiVel"), 1);
    EXPECT_EQ (linesNaming (messages, "group/sample[1] volume"), 1);

    QVNumbers::forgetReported();
    // Child 149 is the 150th zone, whose value fell past the limit before. Its line shows that
    // forgetReported() restarts the count as well as the record.
    QVNumbers::readWholeNumber (group.getChild (149), "hiVel", 127, 0, 127);
    messages = logger.messages();
    EXPECT_EQ (linesNaming (messages, "group/sample[150] hiVel"), 1);
}
