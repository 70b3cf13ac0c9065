#pragma once

#include "engine/modulation/QVModulationData.h"
#include "engine/modulation/QVModulator.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class QVMPESampler;
class QVModulationModel;

// The modulators of one scope: the sampler owns the global set, every voice a voice set
// rebuilt at each note start. The owner writes the set's inputs (MPE expression, velocity,
// channel, controller values) before each block; renderBlock pushes them into the
// controller-driven modulators and writes one output per binding and 64-sample frame into
// the block's modulation data.
class QVModulatorSet
{
public:
    enum Scope
    {
        globalScope = 0,
        voiceScope  = 1
    };

    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;

    // Bindings are built on the instrument; the sampler is the set's owner (or the owner of
    // the voice that owns it) and may be null where no sampler takes part.
    explicit QVModulatorSet (QVModulationModel& instrument, QVMPESampler* sampler = nullptr);
    ~QVModulatorSet();

    // Brings the set in line with the `modulators` element: its children of this scope
    // ("global" when the child names none), in order, each of a known kind. A modulator
    // already at the same position and of the same kind is kept with its running state and
    // re-reads the child; any other is replaced by a new one; surplus ones are deleted.
    void createFromValueTree (const juce::ValueTree& modulatorsElement, int scope, double sampleRate);

    // Audio thread. Takes the modulators' published values, pushes the inputs into the
    // controller-driven modulators, then for each 64-sample frame writes every modulator's
    // binding outputs as they stand at the frame's first sample and advances each modulator
    // over the frame. MPE kinds are skipped while MPE input is off. Allocates nothing:
    // outputs beyond the frames or the room the data was sized with are dropped.
    void renderBlock (std::shared_ptr<QVModulationData>& data, int numSamples);

    // Audio thread: every modulator takes the values and bindings the message thread
    // published for it.
    void takeSettings() noexcept;

    // The base value of an arpeggiator parameter after the first enabled modulator that has
    // a binding of type arpeggiator at level instrument for that parameter; the base value
    // itself when there is none.
    double getModulatedParameter (int parameterCode, double baseValue) const;

    // Deletes every modulator, the last first.
    void removeAllModulators();

    int getNumModulators() const noexcept                   { return modulators.size(); }
    QVModulator* getModulator (int index) const noexcept    { return modulators[index]; }

    // The bindings of all modulators together: the number of outputs per frame the set
    // writes at most.
    int getTotalNumBindings() const noexcept;

    // The rate the modulators run at, as a whole number.
    int getSampleRate() const noexcept                      { return sampleRate; }

    // Runs every modulator at a new rate (kept as a whole number, as createFromValueTree
    // does). Allocates nothing.
    void setSampleRate (double newSampleRate);

    // Hands every modulator a note start (after taking their published values), or a note
    // release (the global set's modulators follow every key of the instrument).
    void noteStarted();
    void noteReleased();

    // The sampler's table of the last value received for each controller on each channel
    // (16 rows of 128 values 0..127), which a new MIDI controller modulator starts from.
    // It must outlive the set; without one the values read as 0.
    void setLastReceivedControllerValues (const int (*table)[numControllers]) noexcept  { lastReceivedControllerValues = table; }

    // The last value received for a controller on a MIDI channel (1..16); 0 without a table
    // or for a channel or controller out of range.
    int getLastReceivedControllerValue (int midiChannel, int controllerNumber) const noexcept;

    // The translated value that one binding hands its target for a modulator output.
    static double translateForBinding (const QVBindingDescriptor& binding, float modulatorOutput) noexcept;

    //==============================================================================
    QVModulationModel& instrument;
    QVMPESampler* sampler = nullptr;

    // The inputs the owner writes before each block.
    bool mpeInput = false;
    int timbre = 8192;                  // 0..16383
    int pressure = 8192;                // 0..16383
    float velocity = 0.0f;              // 0..1
    int channel = 1;                    // 1..16
    float controllerValues[numChannels][numControllers] {};   // 0..1

    // Whether the audio thread has written controllerValues since the set was made (the
    // global set's owner copies them only when they change after that).
    bool controllerValuesFollowBlocks = false;

private:
    // A new modulator of a known kind, already reading the element; null for other names.
    std::unique_ptr<QVModulator> createModulator (const juce::ValueTree& element);

    void pushControllerInputs();

    juce::OwnedArray<QVModulator> modulators;
    int sampleRate = 44100;
    const int (*lastReceivedControllerValues)[numControllers] = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVModulatorSet)
};
