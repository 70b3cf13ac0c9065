#pragma once

#include "snapshot/QVInstrumentSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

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

    // What the engine reads of the tag while notes play, shared with its snapshots.
    const std::shared_ptr<QVTagLive> live = std::make_shared<QVTagLive>();

    // A zone that carries a disabled tag starts no voice.
    std::atomic<bool>& enabled = live->enabled;

    // A plain factor on the gain of every voice whose zone carries the tag.
    std::atomic<float>& volume = live->volume;

    // The most voices that may sound at once for the tag's zones; -1 means no limit.
    std::atomic<int>& polyphony = live->polyphony;

    juce::ValueTree tagTree;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleTag)
};
