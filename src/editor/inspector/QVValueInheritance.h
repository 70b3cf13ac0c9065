#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Where a preset value comes from. A zone that lacks an attribute takes it from its group,
// a group from the `groups` element; what nobody sets has a built-in default. The preset's
// root, above `groups`, never supplies a value. Message thread only.
namespace QVValueSource
{
    // The codes the editor's fields show: the element's own value, its group's, the
    // `groups` element's ("all groups"), or the default.
    constexpr int own = 0, group = 1, allGroups = 2, builtInDefault = 3;
}

// The value of the first tree from this one up to and including `groups` that holds the
// attribute; the default when none does.
juce::var getInheritedValue (const juce::ValueTree& tree, const juce::Identifier& property, const juce::var& defaultValue);

// As getInheritedValue; isInherited tells whether the tree itself lacks the attribute.
juce::var getInheritedValueAndFlag (bool& isInherited, const juce::ValueTree& tree, const juce::Identifier& property,
                                    const juce::var& defaultValue);

// The QVValueSource code of the value getInheritedValue finds.
int getValueSource (const juce::ValueTree& tree, const juce::Identifier& property);

// The text of the item that drops the tree's own value: what the tree would fall back to,
// its own value not counting ("Use group value", "Use all-groups value", "Use default value").
juce::String describeInheritedValueSource (const juce::ValueTree& tree, const juce::Identifier& property);
