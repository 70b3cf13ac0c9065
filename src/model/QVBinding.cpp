#include "model/QVBinding.h"

#include "model/QVIdentifiers.h"
#include "model/QVInstrument.h"

QVBinding::QVBinding (QVInstrument& owner)
    : instrument (&owner)
{
}

QVBinding::~QVBinding()
{
    tree.removeListener (this);
}

void QVBinding::setValueTree (const juce::ValueTree& newTree)
{
    tree.removeListener (this);
    tree = newTree;
    readFromValueTree();
    tree.addListener (this);
}

void QVBinding::readFromValueTree()
{
    enabled = (bool) tree.getProperty (QVIdentifiers::enabled, true);

    tags.clear();

    juce::StringArray names;
    names.addTokens (tree.getProperty (QVIdentifiers::tags).toString(), ",", "\"");

    for (const auto& name : names)
    {
        if (tags.count >= TagList::capacity)
            break;

        tags.add (instrument->findOrCreateTag (name));
    }
}

void QVBinding::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier&)
{
    if (changedTree == tree)
        readFromValueTree();
}
