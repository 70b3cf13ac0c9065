/*
 * Answers which value an element of the preset tree ends up with and where that value comes from.
 * The lookups share one upward walk, findHolder, so a value and the source reported for it cannot
 * disagree. Nothing is cached: each call walks the tree afresh.
 */
#include "editor/inspector/QVValueInheritance.h"

#include "shared/QVIdentifiers.h"

namespace
{
    // The first tree of the chain that holds the attribute, or an invalid tree.
    juce::ValueTree findHolder (juce::ValueTree tree, const juce::Identifier& property)
    {
        while (tree.isValid())
        {
            if (tree.hasProperty (property))
                return tree;

            // Tested after the attribute, so `groups` can still supply a value but its parent is
            // not reached.
            if (tree.hasType (QVIdentifiers::groups))
                break;

            tree = tree.getParent();
        }

        return {};
    }
}

juce::var getInheritedValue (const juce::ValueTree& tree, const juce::Identifier& property, const juce::var& defaultValue)
{
    const auto holder = findHolder (tree, property);
    return holder.isValid() ? holder.getProperty (property) : defaultValue;
}

juce::var getInheritedValueAndFlag (bool& isInherited, const juce::ValueTree& tree, const juce::Identifier& property,
                                    const juce::var& defaultValue)
{
    isInherited = ! tree.hasProperty (property);
    return getInheritedValue (tree, property, defaultValue);
}

int getValueSource (const juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto holder = findHolder (tree, property);

    if (! holder.isValid())
        return QVValueSource::builtInDefault;

    // ValueTree equality compares the shared node, not the contents.
    if (holder == tree)
        return QVValueSource::own;

    return holder.hasType (QVIdentifiers::group) ? QVValueSource::group : QVValueSource::allGroups;
}

juce::String describeInheritedValueSource (const juce::ValueTree& tree, const juce::Identifier& property)
{
    // The walk below starts at the parent, which for `groups` is already past the element where
    // findHolder stops.
    if (tree.hasType (QVIdentifiers::groups))
        return "Use default value";

    const auto holder = findHolder (tree.getParent(), property);

    if (! holder.isValid())
        return "Use default value";

    return holder.hasType (QVIdentifiers::group) ? "Use group value" : "Use all-groups value";
}
