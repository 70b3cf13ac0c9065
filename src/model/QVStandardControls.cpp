/*
 * Parses two built-in XML texts into value trees and appends copies of their children to a preset
 * tree. The effects go in first, and the number of effects the preset held before that becomes the
 * offset added to each knob's effect position. The knobs are adjusted while they are still loose
 * copies, so the undo manager sees them arrive already pointing at the right effects.
 */
#include "model/QVStandardControls.h"

#include "shared/QVIdentifiers.h"

namespace
{
    // The order counts: the knobs' bindings use positions 0 (lowpass), 1 (chorus) and 2 (reverb).
    // The starting values also agree with the knobs, so a change here needs one there: mix 0.0 is
    // the Chorus knob's 0, and wetLevel 0.5 is the Reverb knob's 50 mapped from 0-100 to 0-1.
    const char* const standardEffectsText = R"(<effects>
  <effect type="lowpass" frequency="22000.0"/>
  <effect type="chorus" mix="0.0" modDepth="0.2" modRate="0.2"/>
  <effect type="reverb" wetLevel="0.5"/>
</effects>)";

    // Effect bindings name their effect by its place in the three effects above.
    const char* const standardControlsText = R"(<ui width="812" height="375" bgImage="Images/background.jpg">
  <tab name="main">
    <labeled-knob x="255" y="80" width="100" label="Attack" type="float" minValue="0.0" maxValue="5" value="0.2"
                  textSize="16" textColor="AA000000" trackForegroundColor="CC000000" trackBackgroundColor="66999999">
      <binding level="instrument" type="amp" position="0" parameter="ENV_ATTACK"/>
    </labeled-knob>
    <labeled-knob x="330" y="80" width="100" label="Decay" type="float" minValue="0.0" maxValue="5" value="1"
                  textSize="16" textColor="AA000000" trackForegroundColor="CC000000" trackBackgroundColor="66999999">
      <binding level="instrument" type="amp" position="0" parameter="ENV_DECAY"/>
    </labeled-knob>
    <labeled-knob x="405" y="80" width="100" label="Sustain" type="float" minValue="0.0" maxValue="1" value="1"
                  textSize="16" textColor="AA000000" trackForegroundColor="CC000000" trackBackgroundColor="66999999">
      <binding level="instrument" type="amp" position="0" parameter="ENV_SUSTAIN"/>
    </labeled-knob>
    <labeled-knob x="480" y="80" width="100" label="Release" type="float" minValue="0.01" maxValue="4.0" value="0.1"
                  textSize="16" textColor="AA000000" trackForegroundColor="CC000000" trackBackgroundColor="66999999">
      <binding level="instrument" type="amp" position="0" parameter="ENV_RELEASE"/>
    </labeled-knob>
    <labeled-knob x="562" y="80" width="100" label="Chorus" type="float" minValue="0.0" maxValue="1" value="0"
                  textSize="16" textColor="AA000000" trackForegroundColor="CC000000" trackBackgroundColor="66999999">
      <binding level="instrument" type="effect" position="1" parameter="FX_MIX"/>
    </labeled-knob>
    <labeled-knob x="635" y="80" width="100" label="Tone" type="float" minValue="0.5" maxValue="1" value="1"
                  textSize="16" textColor="AA000000" trackForegroundColor="CC000000" trackBackgroundColor="66999999">
      <binding level="instrument" type="effect" position="0" parameter="FX_FILTER_FREQUENCY" translation="table"
               translationTable="0,33;0.3,150;0.4,450;0.5,1100;0.7,4100;0.9,11000;1.0001,22000"/>
    </labeled-knob>
    <labeled-knob x="710" y="80" width="100" label="Reverb" type="percent" minValue="0" maxValue="100" value="50"
                  textSize="16" textColor="CC000000" trackForegroundColor="CC000000" trackBackgroundColor="66999999">
      <binding level="instrument" type="effect" position="2" parameter="FX_REVERB_WET_LEVEL" translation="linear"
               translationOutputMin="0" translationOutputMax="1"/>
    </labeled-knob>
  </tab>
</ui>)";

    juce::ValueTree parseTree (const char* text)
    {
        if (const auto xml = juce::parseXML (juce::String::fromUTF8 (text)))
            return juce::ValueTree::fromXml (*xml);

        // An invalid tree means the text did not parse; the caller tests for it with isValid().
        return {};
    }

    // A ValueTree is a handle to a shared node, so what the caller appends to the returned child
    // lands in the parent.
    juce::ValueTree getOrAppendChild (juce::ValueTree& parent, const juce::Identifier& type, juce::UndoManager* undoManager)
    {
        auto child = parent.getChildWithName (type);

        if (! child.isValid())
        {
            child = juce::ValueTree (type);
            parent.appendChild (child, undoManager);
        }

        return child;
    }

    // Moves the effect bindings of the new knobs past the effects that were there before,
    // so each knob keeps controlling the effect it was made for.
    void offsetEffectPositions (juce::ValueTree tree, int offset)
    {
        // The amplitude bindings also carry a position, which must stay 0, so the binding's type
        // is checked. A binding without a position is left alone, as reading the missing value as
        // 0 would give it one.
        if (tree.hasType (QVIdentifiers::binding)
            && tree.getProperty ("type").toString() == "effect"
            && tree.hasProperty (QVIdentifiers::position))
        {
            // Attributes read from XML are text, so the cast turns "1" into a number first: with
            // two effects already present, the Chorus knob's position goes from 1 to 3. No undo
            // manager is needed because the copy is not in the preset yet.
            tree.setProperty (QVIdentifiers::position, (int) tree.getProperty (QVIdentifiers::position) + offset, nullptr);
        }

        // The bindings sit below the tab and its knobs, so the whole subtree is walked.
        for (auto child : tree)
            offsetEffectPositions (child, offset);
    }
}

// No undo transaction is started here, so the changes join whichever one the caller has open.
void applyStandardControlsAndEffects (juce::ValueTree& presetTree, juce::UndoManager* undoManager)
{
    if (! presetTree.isValid())
        return;

    auto effects = getOrAppendChild (presetTree, QVIdentifiers::effects, undoManager);
    // Must be counted before the append below, or the offset would include the three new effects.
    const auto effectsBefore = effects.getNumChildren();

    // Each effect is copied because a node can have only one parent; appending the original would
    // take it out of the tree being looped over.
    if (const auto standardEffects = parseTree (standardEffectsText); standardEffects.isValid())
        for (const auto& effect : standardEffects)
            effects.appendChild (effect.createCopy(), undoManager);

    auto ui = getOrAppendChild (presetTree, QVIdentifiers::ui, undoManager);
    const auto standardControls = parseTree (standardControlsText);

    if (! standardControls.isValid())
        return;

    // A preset that has only a width of 1000 keeps it and gains the height of 375 and the
    // background image.
    for (const auto& property : { QVIdentifiers::width, QVIdentifiers::height, QVIdentifiers::bgImage })
        if (! ui.hasProperty (property) && standardControls.hasProperty (property))
            ui.setProperty (property, standardControls.getProperty (property), undoManager);

    for (const auto& control : standardControls)
    {
        auto copy = control.createCopy();
        offsetEffectPositions (copy, effectsBefore);
        ui.appendChild (copy, undoManager);
    }
}
