/*
 * Checks what applyStandardControlsAndEffects adds to a preset tree: three effects under effects
 * and a tab of seven knobs under ui. Three of the knobs carry the position of an effect in their
 * binding, so the tests compare these numbers with the places the effects take in the chain. One
 * test starts from a bare preset. The other starts from a preset that already has a ui width and
 * an effect, where the numbers have to shift and a single undo has to take everything back.
 */
#include "model/QVStandardControls.h"

#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

namespace
{
    juce::StringArray effectPositions (const juce::ValueTree& tab)
    {
        juce::StringArray positions;

        // A knob without a binding child gives an invalid tree, whose type reads as an empty
        // string, so it is skipped like the knobs bound to something other than an effect.
        for (const auto& knob : tab)
            if (auto binding = knob.getChildWithName (QVIdentifiers::binding); binding.getProperty ("type").toString() == "effect")
                positions.add (knob.getProperty ("label").toString() + "=" + binding.getProperty (QVIdentifiers::position).toString());

        return positions;
    }
}

TEST (QVStandardControlsTest, AddsTheEffectChainAndTheKnobs)
{
    juce::ValueTree preset (QVIdentifiers::Quorvantelisk);
    applyStandardControlsAndEffects (preset, nullptr);

    const auto effects = preset.getChildWithName (QVIdentifiers::effects);
    ASSERT_EQ (effects.getNumChildren(), 3);
    EXPECT_EQ (effects.getChild (0).getProperty ("type").toString(), "lowpass");
    EXPECT_EQ (effects.getChild (0).getProperty ("frequency").toString(), "22000.0");
    EXPECT_EQ (effects.getChild (1).getProperty ("modDepth").toString(), "0.2");
    EXPECT_EQ (effects.getChild (2).getProperty ("wetLevel").toString(), "0.5");

    const auto ui = preset.getChildWithName (QVIdentifiers::ui);
    EXPECT_EQ (ui.getProperty (QVIdentifiers::width).toString(), "812");
    EXPECT_EQ (ui.getProperty (QVIdentifiers::bgImage).toString(), "Images/background.jpg");

    const auto tab = ui.getChildWithName (QVIdentifiers::tab);
    ASSERT_EQ (tab.getNumChildren(), 7);

    juce::StringArray labels;
    for (const auto& knob : tab)
        labels.add (knob.getProperty ("label").toString());

    EXPECT_EQ (labels, juce::StringArray ({ "Attack", "Decay", "Sustain", "Release", "Chorus", "Tone", "Reverb" }));
    // The strings follow the order of the knobs, the numbers that of the effects: Tone comes after
    // Chorus in the tab but has position 0, because the lowpass is first in the chain.
    EXPECT_EQ (effectPositions (tab), juce::StringArray ({ "Chorus=1", "Tone=0", "Reverb=2" }));

    const auto reverb = tab.getChild (6);
    EXPECT_EQ (reverb.getProperty ("textColor").toString(), "CC000000");
    EXPECT_EQ (reverb.getChild (0).getProperty ("translationOutputMax").toString(), "1");
    EXPECT_EQ (tab.getChild (0).getProperty ("textColor").toString(), "AA000000");
    EXPECT_EQ (tab.getChild (5).getChild (0).getProperty ("translation").toString(), "table");
}

TEST (QVStandardControlsTest, AppliedTwiceAddsASecondSetAndKeepsWhatIsThere)
{
    auto preset = juce::ValueTree::fromXml (R"(<Quorvantelisk><ui width="1000"/><effects><effect type="delay"/></effects></Quorvantelisk>)");
    const auto original = preset.createCopy();
    juce::UndoManager undoManager;

    // Both calls below fall into this one transaction, so the single undo at the end has to remove
    // both sets.
    undoManager.beginNewTransaction();
    applyStandardControlsAndEffects (preset, &undoManager);
    applyStandardControlsAndEffects (preset, &undoManager);

    const auto ui = preset.getChildWithName (QVIdentifiers::ui);
    // The delay that was there plus two sets of three effects makes 7.
    EXPECT_EQ (preset.getChildWithName (QVIdentifiers::effects).getNumChildren(), 7);
    EXPECT_EQ (ui.getNumChildren(), 2);
    EXPECT_EQ (ui.getProperty (QVIdentifiers::width).toString(), "1000");
    EXPECT_EQ (ui.getProperty (QVIdentifiers::height).toString(), "375");

    // Each set's knobs control the effects added with it.
    EXPECT_EQ (effectPositions (ui.getChild (0)), juce::StringArray ({ "Chorus=2", "Tone=1", "Reverb=3" }));
    // The delay holds position 0, the first set takes 1 to 3 and the second 4 to 6, so each number
    // here is 3 higher than in the first tab.
    EXPECT_EQ (effectPositions (ui.getChild (1)), juce::StringArray ({ "Chorus=5", "Tone=4", "Reverb=6" }));

    undoManager.undo();
    EXPECT_TRUE (preset.isEquivalentTo (original));
}
