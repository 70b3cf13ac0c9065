#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

// One `color` child of the preset's `keyboard` element: the keys loNote to hiNote painted in
// a colour of the preset's own. It reads its four attributes when made and again whenever
// one of them changes. Message thread only.
class QVKeyColourRange : private juce::ValueTree::Listener
{
public:
    // The colour text that means "no colour of its own".
    static constexpr const char* noColourText = "00FFFFFF";

    explicit QVKeyColourRange (juce::ValueTree colourElement);
    ~QVKeyColourRange() override;

    int getLowestNote() const noexcept        { return lowestNote; }
    int getHighestNote() const noexcept       { return highestNote; }
    juce::Colour getColour() const noexcept   { return colour; }
    bool isEnabled() const noexcept           { return enabled; }

    bool covers (int note) const noexcept  { return enabled && lowestNote <= note && note <= highestNote; }

private:
    void read (const juce::Identifier& property);
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    int lowestNote = 0;
    int highestNote = 0;
    juce::Colour colour { 0x00ffffffu };
    bool enabled = true;
    juce::ValueTree element;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVKeyColourRange)
};
