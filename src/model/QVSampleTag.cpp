/*
 * Mirrors the attributes of one tag element in a name and three shared values, so that playing
 * code need not look into the value tree. The constructor reads the four attributes and then
 * listens; after that, a change re-reads just the attribute it names.
 */
#include "model/QVSampleTag.h"

#include "shared/QVIdentifiers.h"
#include "shared/QVNumbers.h"

QVSampleTag::QVSampleTag (juce::ValueTree tag)
    : tagTree (std::move (tag))
{
    for (const auto* property : { &QVIdentifiers::name, &QVIdentifiers::enabled, &QVIdentifiers::volume, &QVIdentifiers::polyphony })
        readProperty (*property);

    tagTree.addListener (this);
}

QVSampleTag::~QVSampleTag()
{
    tagTree.removeListener (this);
}

void QVSampleTag::readProperty (const juce::Identifier& property)
{
    if (property == QVIdentifiers::enabled)
        enabled = (bool) tagTree.getProperty (property, true);
    else if (property == QVIdentifiers::name)
        name = tagTree.getProperty (property, juce::String()).toString();
    else if (property == QVIdentifiers::polyphony)
        polyphony = QVNumbers::readInt (tagTree, property, -1);
    else if (property == QVIdentifiers::volume)
        volume = QVNumbers::readFloat (tagTree, property, 1.0f);
}

void QVSampleTag::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A listener also hears changes in the tree's children; those are passed over.
    if (tree == tagTree)
        readProperty (property);
}
