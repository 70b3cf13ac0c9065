#include "engine/processor/QVArpeggiator.h"

#include "QVTestEnvironment.h"
#include "engine/processor/QVAudioProcessor.h"
#include "model/QVIdentifiers.h"

#include <gtest/gtest.h>

TEST (QVArpeggiator, SettingsAreReadWithTheirLimits)
{
    QVAudioProcessor processor;
    auto& arpeggiator = processor.getArpeggiator();

    juce::ValueTree tree (QVIdentifiers::arpeggiator);
    arpeggiator.setValueTree (tree);

    EXPECT_FALSE (arpeggiator.enabled);
    EXPECT_EQ (arpeggiator.order, 0);
    EXPECT_EQ (arpeggiator.syncDivision, 7);
    EXPECT_FLOAT_EQ (arpeggiator.gateLength, 0.75f);

    struct Case
    {
        const juce::Identifier& attribute;
        juce::var value;
        std::function<double()> read;
        double expected;
    };

    const Case cases[] {
        { QVIdentifiers::arpOrder,          "down_up",          [&] { return arpeggiator.order; },          4 },
        { QVIdentifiers::arpOrder,          "sideways",         [&] { return arpeggiator.order; },          0 },
        { QVIdentifiers::arpOrder,          12,                 [&] { return arpeggiator.order; },          8 },
        { QVIdentifiers::arpOrder,          "12",               [&] { return arpeggiator.order; },          0 },
        { QVIdentifiers::arpOctaveMode,     "interleaveByPitch", [&] { return arpeggiator.octaveMode; },    1 },
        { QVIdentifiers::arpOctaveRange,    "9",                [&] { return arpeggiator.octaveRange; },    8 },
        { QVIdentifiers::arpStepCount,      0,                  [&] { return arpeggiator.stepCount; },      1 },
        { QVIdentifiers::arpGateLength,     "-0.5",             [&] { return arpeggiator.gateLength; },     0 },
        { QVIdentifiers::arpGateLength,     "3",                [&] { return arpeggiator.gateLength; },     3 },
        { QVIdentifiers::arpSyncDivision,   25,                 [&] { return arpeggiator.syncDivision; },   20 },
        { QVIdentifiers::arpSyncDivision,   "noteWhole",        [&] { return arpeggiator.syncDivision; },   19 },
        { QVIdentifiers::arpSyncDivision,   "1/4",              [&] { return arpeggiator.syncDivision; },   7 },
        { QVIdentifiers::arpRateMultiplier, 0,                  [&] { return arpeggiator.rateMultiplier; }, 0.01f },
        { QVIdentifiers::arpOverrideBpm,    "0",                [&] { return arpeggiator.overrideTempo; },  1 },
        { QVIdentifiers::arpOverrideBpm,    5000,               [&] { return arpeggiator.overrideTempo; },  1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute.toString() + " = " + c.value.toString());
        tree.setProperty (c.attribute, c.value, nullptr);
        EXPECT_DOUBLE_EQ (c.read(), c.expected);
        tree.removeProperty (c.attribute, nullptr);
    }
}

TEST (QVArpeggiator, FollowsOnlyItsOwnElement)
{
    QVAudioProcessor processor;
    auto& arpeggiator = processor.getArpeggiator();

    juce::ValueTree first (QVIdentifiers::arpeggiator), second (QVIdentifiers::arpeggiator);
    juce::ValueTree child ("child");
    first.appendChild (child, nullptr);

    arpeggiator.setValueTree (first);
    child.setProperty (QVIdentifiers::enabled, true, nullptr);
    EXPECT_FALSE (arpeggiator.enabled);

    first.setProperty (QVIdentifiers::enabled, true, nullptr);
    EXPECT_TRUE (arpeggiator.enabled);

    arpeggiator.setValueTree (second);
    EXPECT_FALSE (arpeggiator.enabled);

    first.setProperty (QVIdentifiers::enabled, true, nullptr);
    first.setProperty (QVIdentifiers::arpStepCount, 3, nullptr);
    EXPECT_EQ (arpeggiator.stepCount, 16);
}
