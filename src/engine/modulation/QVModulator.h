#pragma once

#include "model/QVBinding.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

class QVModulatorSet;

// One source of modulation: produces one value per sample and drives engine parameters
// through its `binding` children. Each kind reads its own element and listens to it on the
// message thread; what it reads there is only published, and the audio thread takes it in
// (takeSettings) at the start of its next block, so an edit never changes a value while the
// audio thread computes with it. The modulator set builds, reuses and runs them.
class QVModulator
{
public:
    using BindingList = juce::OwnedArray<QVBinding>;

    QVModulator (QVModulatorSet& owner, const juce::Identifier& kind);
    virtual ~QVModulator();

    // While no block runs (preparation, or before the set is handed to the audio thread).
    virtual void setSampleRate (double sampleRate);
    virtual void noteStarted();
    virtual void noteReleased();
    virtual void reset();

    // Advances one sample and returns the new raw output.
    virtual float getNextValue();

    // The raw output scaled by the modulator's amount.
    virtual float getCurrentOutput() const;

    // Reads the element's attributes and rebuilds the bindings from its children, and puts
    // the values in effect at once: only while no block runs.
    virtual void setValueTree (const juce::ValueTree& element);

    // Audio thread, once per block before rendering: puts in effect the values the message
    // thread published since the last call. Allocates nothing and takes no lock.
    virtual void takeSettings() noexcept;

    // Advances that many samples.
    virtual void skipSamples (int numSamples);

    // Message thread: reads one attribute of the modulator's element and publishes it for the
    // audio thread's next takeSettings.
    virtual void readProperty (const juce::Identifier& name);

    // Sets enabled from the element's `enabled` attribute (true when absent).
    void readEnabled (const juce::ValueTree& element);

    // The bindings, in child order. The list is replaced, never edited, when the element is
    // read again, so a holder of the pointer keeps a consistent list.
    std::shared_ptr<const BindingList> getBindings() const noexcept  { return bindings; }
    int getNumBindings() const noexcept                              { return bindings != nullptr ? bindings->size() : 0; }

    // The bindings without a count on the list, for the audio thread: the list is replaced
    // only while no block runs.
    const BindingList& getBindingList() const noexcept               { return *bindings; }

    // The element name of the kind; "unknown" for the base.
    juce::Identifier type { "unknown" };

    // 1 when the kind's `trigger` is "attack", else 0. Written on the message thread, read
    // by the audio thread.
    std::atomic<int> trigger { 0 };

    // A disabled modulator keeps running but hands its targets a neutral value. Written on
    // the message thread, read by the audio thread.
    std::atomic<bool> enabled { true };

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
