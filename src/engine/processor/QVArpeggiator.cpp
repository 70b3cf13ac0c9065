#include "engine/processor/QVArpeggiator.h"

#include "model/QVIdentifiers.h"

namespace
{
    // A text is looked up in the list (any other text gives the fallback); a value that is
    // not a text is taken as a number, limited to the list.
    int readChoice (const juce::var& value, std::initializer_list<const char*> names, int fallback)
    {
        if (! value.isString())
            return juce::jlimit (0, (int) names.size() - 1, (int) value);

        int index = 0;

        for (const auto* name : names)
        {
            if (value.toString() == name)
                return index;

            ++index;
        }

        return fallback;
    }
}

QVArpeggiator::QVArpeggiator (QVTempoManager& tempoManagerToUse, QVMPESampler& synthesiserToUse)
    : tempoManager (tempoManagerToUse),
      synthesiser (synthesiserToUse)
{
}

QVArpeggiator::~QVArpeggiator()
{
    if (tree.isValid())
        tree.removeListener (this);
}

void QVArpeggiator::setValueTree (juce::ValueTree arpeggiator)
{
    if (tree.isValid())
        tree.removeListener (this);

    tree = std::move (arpeggiator);

    if (tree.isValid())
        tree.addListener (this);

    readSettings();
}

void QVArpeggiator::readSettings()
{
    if (! tree.isValid())
        return;

    enabled = (bool) tree.getProperty (QVIdentifiers::enabled, false);

    order = readChoice (tree.getProperty (QVIdentifiers::arpOrder, "up"),
                        { "up", "down", "up_down", "up_down_inclusive", "down_up", "down_up_inclusive",
                          "as_played", "random", "random_no_repeat" }, 0);

    octaveMode = readChoice (tree.getProperty (QVIdentifiers::arpOctaveMode, "replayPerOctave"),
                             { "replayPerOctave", "interleaveByPitch" }, 0);

    octaveRange = juce::jlimit (1, 8, (int) tree.getProperty (QVIdentifiers::arpOctaveRange, 1));
    stepCount = juce::jlimit (1, 16, (int) tree.getProperty (QVIdentifiers::arpStepCount, 16));
    gateLength = juce::jmax (0.0f, (float) tree.getProperty (QVIdentifiers::arpGateLength, 0.75f));
    followGlobalTempo = (bool) tree.getProperty (QVIdentifiers::arpFollowGlobalTempo, true);

    syncDivision = readChoice (tree.getProperty (QVIdentifiers::arpSyncDivision, "noteOneSixteenth"),
                               { "noteOneSixtyFourthTriplet", "noteOneSixtyFourth", "noteOneThirtySecondTriplet",
                                 "noteOneSixtyFourthDotted", "noteOneThirtySecond", "noteOneSixteenthTriplet",
                                 "noteOneThirtySecondDotted", "noteOneSixteenth", "noteOneEighthTriplet",
                                 "noteOneSixteenthDotted", "noteOneEighth", "noteOneFourthTriplet",
                                 "noteOneEighthDotted", "noteOneFourth", "noteOneHalfTriplet",
                                 "noteOneFourthDotted", "noteOneHalf", "noteOneTriplet",
                                 "noteOneHalfDotted", "noteWhole", "noteWholeDotted" }, 7);

    rateMultiplier = juce::jlimit (0.01f, 100.0f, (float) tree.getProperty (QVIdentifiers::arpRateMultiplier, 1.0f));
    overrideTempo = juce::jlimit (1.0f, 1000.0f, (float) tree.getProperty (QVIdentifiers::arpOverrideBpm, 120.0f));
}

void QVArpeggiator::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier&)
{
    if (changedTree == tree)
        readSettings();
}
