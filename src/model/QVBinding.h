#pragma once

#include <juce_data_structures/juce_data_structures.h>

class QVInstrument;

// One `binding` element: a connection from a source of values (a control, a MIDI event, a
// modulator) to one target in the instrument model, read into plain fields and kept in
// step with its element.
class QVBinding : public juce::ValueTree::Listener
{
public:
    // A list of tag indices of fixed capacity.
    struct TagList
    {
        static constexpr int capacity = 128;

        int indices[capacity] {};
        int count = 0;

        void clear() noexcept  { count = 0; }

        // False once the list is full.
        bool add (int index) noexcept
        {
            if (count >= capacity)
                return false;

            indices[count++] = index;
            return true;
        }
    };

    // An unattached binding.
    explicit QVBinding (QVInstrument& instrument);
    ~QVBinding() override;

    // Stops listening to the previous element, reads the new one and listens to it.
    void setValueTree (const juce::ValueTree& tree);

    // Reads the element's attributes into the fields.
    void readFromValueTree();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    QVInstrument* instrument = nullptr;
    juce::ValueTree tree;
    bool enabled = true;

    // The tags named by the element's `tags` attribute, pieces taken as written.
    TagList tags;

    // The range of the source's values, set by the binding's owner after attaching it.
    double inputMin = 0.0;
    double inputMax = 1.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVBinding)
};
