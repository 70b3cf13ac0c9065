#pragma once

#include "model/QVBinding.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class QVModulatorSet;

// One source of modulation: produces one value per sample and drives engine parameters
// through its `binding` children. Each kind reads its own element (and listens to it, so
// edits take effect at once); the modulator set builds, reuses and runs them.
class QVModulator
{
public:
    using BindingList = juce::OwnedArray<QVBinding>;

    QVModulator (QVModulatorSet& owner, const juce::Identifier& kind);
    virtual ~QVModulator();

    virtual void setSampleRate (double sampleRate);
    virtual void noteStarted();
    virtual void noteReleased();
    virtual void reset();

    // Advances one sample and returns the new raw output.
    virtual float getNextValue();

    // The raw output scaled by the modulator's amount.
    virtual float getCurrentOutput() const;

    // Reads the element's attributes and rebuilds the bindings from its children.
    virtual void setValueTree (const juce::ValueTree& element);

    // Advances that many samples.
    virtual void skipSamples (int numSamples);

    // Reads one attribute of the modulator's element into its state.
    virtual void readProperty (const juce::Identifier& name);

    // Sets enabled from the element's `enabled` attribute (true when absent).
    void readEnabled (const juce::ValueTree& element);

    // The bindings, in child order. The list is replaced, never edited, when the element is
    // read again, so a holder of the pointer keeps a consistent list.
    std::shared_ptr<const BindingList> getBindings() const noexcept  { return bindings; }
    int getNumBindings() const noexcept                              { return bindings != nullptr ? bindings->size() : 0; }

    // The element name of the kind; "unknown" for the base.
    juce::Identifier type { "unknown" };

    // 1 when the kind's `trigger` is "attack", else 0.
    int trigger = 0;

    // A disabled modulator keeps running but hands its targets a neutral value.
    bool enabled = true;

protected:
    // Replaces the bindings with one per `binding` child of the element, built on the set's
    // instrument, with the kind's input range.
    void readBindings (const juce::ValueTree& element, double inputMin, double inputMax);

    // A `modAmount` value held in 0..1.
    static float readModAmount (const juce::ValueTree& element);

    QVModulatorSet& set;
    std::shared_ptr<BindingList> bindings;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVModulator)
};
