#pragma once

#include "engine/modulation/QVModulationData.h"
#include "engine/modulation/QVModulator.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class QVMPESampler;
class QVModulationModel;

// The modulators of one scope: the sampler owns the global set, every voice a voice set
// rebuilt at each note start. The owner writes the set's inputs (MPE expression, velocity,
// channel, controller values) before each block; renderBlock pushes them into the
// controller-driven modulators and writes one output per binding and 64-sample frame into
// the block's modulation data.
//
// The frames lie on one grid of 64 samples that goes on across blocks, whatever their
// lengths: each frame carries the outputs as they stand at its first sample, and note
// events move the modulators at their own samples. How the host cuts its blocks therefore
// changes no frame.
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
    // controller-driven modulators, then writes every modulator's binding outputs into each
    // frame the block touches, as they stand at the frame's first sample. The block starts
    // `phase` samples into a frame (0 to 63): that frame is frame 0 of the data and, begun in
    // an earlier block, keeps the outputs it had then; frame h begins at sample 64 h - phase.
    // The note messages among `notes` (sample positions within the block) move the
    // modulators at their samples: a note-on starts them, a note-off releases them (the
    // global set follows every key). MPE kinds are skipped while MPE input is off.
    // Allocates nothing: outputs beyond the frames or the room the data was sized with are
    // dropped.
    void renderBlock (std::shared_ptr<QVModulationData>& data, int numSamples, int phase = 0,
                      const juce::MidiBuffer* notes = nullptr);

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

    // A voice's note starts or is released, between the renders of its sub-blocks, at the
    // sample the set's last render ended on. At a start every modulator takes its published
    // values and starts, and the frame the note starts inside of carries their outputs from
    // there. (The global set's modulators follow the keys through renderBlock's notes.)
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

    // Whether a modulator takes part in this block (MPE kinds only with MPE input).
    bool runs (const QVModulator& modulator) const noexcept;

    // Advances the modulators that run by that many samples.
    void advance (int numSamples) noexcept;

    // Starts every modulator (a note starts) and takes the first sample of the ones that
    // run: their output then is the one they start with, whatever they gave before.
    void startModulators() noexcept;

    // Writes every running modulator's binding outputs into frame h: as they stand now, or,
    // for a frame begun in an earlier block, as they stood when it began.
    void writeFrame (QVModulationData& target, int h, bool begunBefore) noexcept;

    // Notes down the running modulators' outputs for the frame beginning now.
    void takeFrameOutputs() noexcept;

    juce::OwnedArray<QVModulator> modulators;
    int sampleRate = 44100;

    // How many samples the running modulators stand ahead of the set's render: a start
    // takes their first sample at once (audio thread).
    int samplesAhead = 0;
    const int (*lastReceivedControllerValues)[numControllers] = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVModulatorSet)
};
