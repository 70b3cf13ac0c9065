#pragma once

#include <juce_data_structures/juce_data_structures.h>

// One `tag` element of `tags`: a named set of zones across groups with an on/off switch,
// a gain and a voice limit. A tag's position in the instrument's tag list is its index.
class QVSampleTag : public juce::ValueTree::Listener
{
public:
    explicit QVSampleTag (juce::ValueTree tag);
    ~QVSampleTag() override;

    // Re-reads one attribute; other names are ignored. No range checks.
    void readProperty (const juce::Identifier& name);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::String name;

    // A zone that carries a disabled tag starts no voice.
    bool enabled = true;

    // A plain factor on the gain of every voice whose zone carries the tag.
    float volume = 1.0f;

    // The most voices that may sound at once for the tag's zones; -1 means no limit.
    int polyphony = -1;

    juce::ValueTree tagTree;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleTag)
};
