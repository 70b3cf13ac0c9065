/*
 * Converts a parsed DX7 voice into zone attributes. The small conversion functions map raw
 * operator level, algorithm and feedback numbers to the values stored, and applyVoice calls them
 * while it writes each zone in turn. Old FM attributes are cleared before new ones are written,
 * because some attributes are written conditionally.
 */
#include "editor/panels/QVDX7Import.h"

#include "shared/QVIdentifiers.h"

#include <cmath>

namespace id = QVIdentifiers;

namespace
{
    // The scaled level of output levels 0 to 19; from 20 up the scale is the level plus 28.
    constexpr int outputLevelTable[20] { 0, 5, 9, 13, 17, 20, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 42, 43, 45, 46 };

    // Indexed by algorithm minus 1: algorithm 8 reads entry 7 and gives operator 4.
    constexpr int feedbackOperatorTable[32] { 6, 2, 6, 6, 6, 5, 6, 4, 2, 3, 6, 2, 6, 6, 2, 6,
                                              2, 3, 6, 3, 3, 6, 6, 6, 6, 6, 3, 5, 6, 5, 6, 6 };

    // Four decimals, halves away from zero: the stored values stay readable in the preset.
    double roundTo4 (double value)
    {
        return std::round (value * 10000.0) / 10000.0;
    }
}

// Each 8 steps of the scaled level double the gain. Level 91 gives 2^-1 = 0.5, level 20 gives
// 2^-9.875, stored as 0.0011, and level 0 gives 2^-15.875, which rounds to 0. A level outside both
// ranges keeps exponent 0, hence gain 1.
double QVDX7::operatorLevel (int outputLevel)
{
    double exponent = 0.0;

    if (outputLevel >= 0 && outputLevel < 20)
        exponent = (outputLevelTable[outputLevel] - 127) * 0.125;
    else if (outputLevel >= 20 && outputLevel <= 99)
        exponent = (outputLevel - 99) * 0.125;

    return roundTo4 (std::pow (2.0, exponent));
}

int QVDX7::feedbackOperator (int algorithm)
{
    return feedbackOperatorTable[juce::jlimit (1, 32, algorithm) - 1];
}

double QVDX7::feedbackAmount (int feedback)
{
    // 7 gives 1, 6 gives 0.5 and 1 gives 0.015625, which applyVoice stores as 0.0156.
    return feedback >= 1 && feedback <= 7 ? std::pow (2.0, feedback - 7) : 0.0;
}

void QVDX7::applyVoice (const juce::Array<juce::ValueTree>& zones, const QVDX7Voice& voice, juce::UndoManager& undoManager)
{
    auto* undo = &undoManager;
    undoManager.beginNewTransaction ("Import DX7 patch");

    // The operator that receives the feedback attribute, whatever its role in the algorithm.
    const auto carrier = feedbackOperator (voice.algorithm);
    const auto feedback = roundTo4 (feedbackAmount (voice.feedback));

    for (auto zone : zones)
    {
        // Collected first: removing while walking the attributes would skip some.
        juce::Array<juce::Identifier> earlierFm;

        for (int i = 0; i < zone.getNumProperties(); ++i)
            if (const auto name = zone.getPropertyName (i); name.toString().startsWith ("fm"))
                earlierFm.add (name);

        // Mode, feedback, velocity and detune are written below just when they apply, so values
        // left by an earlier import would otherwise mix with the new voice.
        for (const auto& name : earlierFm)
            zone.removeProperty (name, undo);

        zone.setProperty (id::waveform, "fm6op", undo);
        zone.setProperty (id::fmAlgorithm, voice.algorithm, undo);
        zone.setProperty (id::ampEnvEnabled, false, undo);
        zone.setProperty (id::attack, 0.001, undo);
        zone.setProperty (id::decay, 0, undo);
        zone.setProperty (id::sustain, 1.0, undo);
        zone.setProperty (id::release, 20, undo);

        for (int n = 1; n <= 6; ++n)
        {
            const auto& op = voice.operators[(size_t) (n - 1)];

            if (op.fixed)
            {
                zone.setProperty (id::fmOpMode (n), "fixed", undo);
                zone.setProperty (id::fmOpFixedFreq (n), roundTo4 (op.fixedFrequency), undo);
            }
            else
            {
                // No mode attribute: the oscillator reads a missing mode as "ratio".
                zone.setProperty (id::fmOpRatio (n), roundTo4 (op.ratio), undo);
            }

            zone.setProperty (id::fmOpLevel (n), operatorLevel (op.outputLevel), undo);
            zone.setProperty (id::fmOpEgType (n), "dx7", undo);

            for (int k = 1; k <= 4; ++k)
            {
                zone.setProperty (id::fmOpEgRate (n, k), op.rates[(size_t) (k - 1)], undo);
                zone.setProperty (id::fmOpEgLevel (n, k), op.levels[(size_t) (k - 1)], undo);
            }

            if (n == carrier)
                zone.setProperty (id::fmOpFeedback (n), feedback, undo);

            if (op.velocitySensitivity > 0)
                zone.setProperty (id::fmOpVelocitySensitivity (n), op.velocitySensitivity, undo);

            if (op.detune != 0)
                zone.setProperty (id::fmOpDetune (n), op.detune, undo);
        }
    }
}
