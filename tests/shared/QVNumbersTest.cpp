#include "shared/QVNumbers.h"

#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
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

    for (int reading = 0; reading < 3; ++reading)
    {
        EXPECT_EQ (QVNumbers::readFloat (second, "modRate", 0.5f), 0.5f);
        EXPECT_EQ (QVNumbers::readDouble (second, "width", 1.0), 0.25);
        EXPECT_EQ (QVNumbers::readFloat (second, "absent", 7.0f), 7.0f);
        EXPECT_EQ (QVNumbers::getProperty (second, "modRate", "0.5").toString(), "0.5");
        // Text reads as its leading digits, as it always has.
        EXPECT_EQ (QVNumbers::readInt (second, "number", 0), 1);
    }

    // A double past the int range holds to it rather than wrapping.
    second.setProperty ("number", 1.0e38, nullptr);
    EXPECT_EQ (QVNumbers::readInt (second, "number", 0), std::numeric_limits<int>::max());

    auto messages = logger.messages();
    ASSERT_EQ (linesNaming (messages, "modRate"), 1) << messages.joinIntoString ("\n");
    EXPECT_TRUE (messages.joinIntoString ("\n").contains ("Quorvantelisk/effects/effect[2] modRate = \"nan\"")) << messages.joinIntoString ("\n");
    EXPECT_EQ (linesNaming (messages, "width"), 0);

    // Another value of the same attribute is named too; the next preset names the first again.
    second.setProperty ("modRate", "inf", nullptr);
    QVNumbers::readFloat (second, "modRate", 0.5f);
    QVNumbers::forgetReported();
    second.setProperty ("modRate", "nan", nullptr);
    QVNumbers::readFloat (second, "modRate", 0.5f);

    messages = logger.messages();
    EXPECT_EQ (linesNaming (messages, "modRate = \"inf\""), 1);
    EXPECT_EQ (linesNaming (messages, "modRate = \"nan\""), 2);
}

TEST (QVNumbersTest, TextOfASettingReadsAsItsNumberOrTheFallback)
{
    qvtest::FreshLogger logger (QVLogger::warning);
    QVNumbers::forgetReported();

    EXPECT_EQ (QVNumbers::readDouble ("0.75", 1.0, "curves timbreMax"), 0.75);
    EXPECT_EQ (QVNumbers::readDouble ("-inf", 1.0, "curves timbreMax"), 1.0);
    EXPECT_EQ (QVNumbers::readDouble ("nan", 0.0, "curves timbreMin"), 0.0);
    EXPECT_EQ (linesNaming (logger.messages(), "curves timbre"), 2);
}
