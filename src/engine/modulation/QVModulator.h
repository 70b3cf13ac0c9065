#pragma once

#include "engine/modulation/QVBindingDescriptor.h"
#include "engine/modulation/QVModulatorBinding.h"
#include "engine/modulation/QVSettingsExchange.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

class QVModulatorSet;

// One source of modulation: produces one value per sample and drives engine parameters
// through its `binding` children. Each kind reads its own element and listens to it on the
// message thread; what it reads there is only published, and the audio thread takes it in
// (takeSettings) at the start of its next block, so an edit never changes a value while the
// audio thread computes with it. Its bindings reach the audio thread the same way: each is
// compiled into a descriptor whenever it is read, and the audio thread reads only the
// descriptors (takeBindings). The modulator set builds, reuses and runs them.
class QVModulator
{
public:
    using BindingList = juce::OwnedArray<QVModulatorBinding>;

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

    // Message thread: the bindings, in child order. The list is replaced, never edited, when
    // the element is read again, so a holder of the pointer keeps a consistent list.
    std::shared_ptr<const BindingList> getBindings() const noexcept  { return bindings; }

    // The number of bindings; it changes only when the element is read again, while no block
    // runs.
    int getNumBindings() const noexcept  { return numCompiledBindings; }

    // Audio thread: binding i (0 to getNumBindings() - 1) as takeBindings last took it.
    const QVBindingDescriptor& getBinding (int index) const noexcept  { return compiledBindings[(size_t) index].active; }

    // Audio thread, once per block before rendering: puts in effect the bindings the message
    // thread compiled since the last call. Allocates nothing and takes no lock.
    void takeBindings() noexcept;

    // The element name of the kind; "unknown" for the base.
    juce::Identifier type { "unknown" };

    // 1 when the kind's `trigger` is "attack", else 0. Written on the message thread, read
    // by the audio thread.
    std::atomic<int> trigger { 0 };

    // A disabled modulator keeps running but hands its targets a neutral value. Written on
    // the message thread, read by the audio thread.
    std::atomic<bool> enabled { true };

    // The set's note of what the frame in progress carries: the output and whether the
    // modulator was enabled at the frame's first sample (audio thread). `taken` stays false
    // until a frame has taken them.
    struct FrameOutput
    {
        float value = 0.0f;
        bool enabled = true;
        bool taken = false;
    };

    FrameOutput frameOutput;

protected:
    // Replaces the bindings with one per `binding` child of the element, built on the set's
    // instrument, with the kind's input range.
    void readBindings (const juce::ValueTree& element, double inputMin, double inputMax);

    // A `modAmount` value held in 0..1.
    static float readModAmount (const juce::ValueTree& element);

    QVModulatorSet& set;
    std::shared_ptr<BindingList> bindings;

private:
    // One binding's descriptor: published by the message thread, taken by the audio thread.
    struct CompiledBinding
    {
        QVSettingsExchange<QVBindingDescriptor> exchange;
        QVBindingDescriptor active;
    };

    // Stops the bindings of the current list from publishing into this modulator.
    void detachBindings() noexcept;

    std::unique_ptr<CompiledBinding[]> compiledBindings;
    int numCompiledBindings = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVModulator)
};
