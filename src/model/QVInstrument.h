#pragma once

#include "engine/voice/QVSamplerSound.h"
#include "model/QVBinding.h"
#include "model/QVBindingParameterTable.h"
#include "model/QVGroup.h"
#include "model/QVSampleTag.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class QVAudioProcessor;
class QVMPESampler;
class QVEffectSetting;
class QVAudioBusSetting;

// The in-memory instrument: listens to the root of the loaded preset and mirrors it into
// engine objects (groups with their zones, tags, effect and bus settings, bindings and the
// instrument-wide values), keeping them current while the tree is edited.
class QVInstrument : public juce::ValueTree::Listener
{
public:
    // One `note` element of `midi`: bindings fired by notes of a key range.
    struct MIDINoteMapping
    {
        juce::String uid;
        bool enabled = true;
        bool swallowNotes = false;
        int loNote = 0;
        int hiNote = 127;
        bool onNoteOn = true;
        bool onNoteOff = true;
        bool onFirstNoteOn = false;
        bool onLastNoteOff = false;
        int firstNote = -1;
        juce::OwnedArray<QVBinding> bindings;
    };

    using BindingList = juce::OwnedArray<QVBinding>;

    QVInstrument (QVAudioProcessor& processor, juce::UndoManager* undoManager, juce::ValueTree presetTree);
    ~QVInstrument() override;

    // Attaches the instrument to a newly read preset and builds every mirror object. The
    // caller has cleared the instrument first.
    void loadFromValueTree (QVMPESampler& sampler, const juce::ValueTree& newPresetTree);

    // Creates the missing top-level elements through the undo manager, attaches the
    // arpeggiator and sets the limiter's style.
    void ensureTopLevelElements();

    // Empties the instrument before another preset is loaded.
    void clear();

    // Re-reads one instrument-wide attribute of `groups`; other names are ignored.
    void readGlobalProperty (const juce::Identifier& name);

    // Sets the global tuning, clamped to [-36, 36]; with writeToTree it is also stored in
    // `groups` without undo, without telling this instrument.
    void setGlobalTuning (float semitones, bool writeToTree);

    // Rebuilds mappedNotes from the enabled zones and the enabled note mappings.
    void updateMappedNotes();

    // The sample zone whose `sample` element is this very tree; null when none.
    juce::ReferenceCountedObjectPtr<QVSamplerSound> findSoundForTree (const juce::ValueTree& sampleTree) const;

    // The index of the tag with that name (case-sensitive), creating the tag when missing.
    int findOrCreateTag (const juce::String& name);

    // Whether one of the given tags is named in the element's `tags` (pieces trimmed).
    bool elementHasAnyTag (const juce::ValueTree& element, const int* tagIndices, int count) const;

    // Whether one of the binding's tags is named in the element's `tags` (pieces as written).
    bool elementHasBindingTag (const juce::ValueTree& element, const QVBinding& binding) const;

    // Rebuilds controlBindings from the first `tab` of `ui`.
    void buildControlBindings();

    // Rebuilds the velocity, controller and note binding tables from `midi`.
    void readMidiBindings();

    // Reads or re-reads one `note` element of `midi` into its mapping.
    void readNoteMapping (const juce::ValueTree& note);

    // The binding list of a controller number; a new empty list when it has none, stored
    // under the number only when create is true.
    std::shared_ptr<BindingList> getBindingsForCc (int number, bool create);

    //==============================================================================
    // Writers of a binding's translated value into the element an application chose.
    // Each write goes through the undo manager, so it can be undone and notifies the
    // element's listeners on the calling thread. A target of the wrong type, a parameter
    // the writer does not handle, or a value that is not a finite number writes nothing.

    // Writes into an `effect` element the attribute that the binding's parameter names for
    // the element's `type` (compared exactly, case-sensitively).
    void setEffectParameter (const QVBinding& binding, const juce::var& value, juce::ValueTree effect);

    // Writes an oscillator parameter into an `oscillator` or `group` element; for the
    // drawbar parameter, the harmonic partial partialIndex + 1 (0 to 63). Returns whether
    // something was written.
    bool setOscillatorParameter (const QVBinding& binding, const juce::var& value, juce::ValueTree element, int partialIndex);

    // Writes into another `binding` element (its `enabled` flag or its note-sequence
    // settings). Loop modes and trigger behaviours are written as the words a binding
    // reads; numbers that name none write nothing.
    void setBindingElementParameter (const QVBinding& binding, const juce::var& value, juce::ValueTree target);

    // setBindingElementParameter on the bindingIndex-th child of the button's
    // stateIndex-th `state`.
    void setButtonStateBindingParameter (juce::ValueTree button, const QVBinding& binding, const juce::var& value,
                                         int stateIndex, int bindingIndex);

    //==============================================================================
    // Event codes of applyBinding.
    enum BindingEvent
    {
        eventControlValue = 1,   // a control's value, a drawbar level, or load-time application
        eventNoteOn       = 2,
        eventNoteOff      = 3,
        eventController   = 4
    };

    // Carries one source value through a binding into the model: translates it, finds the
    // elements the binding designates and writes the parameter there through the undo
    // manager, or starts and stops note-sequence players. Runs on the message thread; it
    // never needs the audio thread. A binding that is already being applied further up
    // the call stack (a cycle of control bindings) is not applied again.
    void applyBinding (const QVBinding& binding, const juce::var& value, int event, int note, int sampleOffset,
                       float minValue, float maxValue, int partialIndex);

    // The sound-property row of the binding's parameter written on a group element
    // (isGroupElement) or a `sample` / `oscillator` element; false when the parameter has
    // no such row.
    bool applySoundPropertyBinding (const QVBinding& binding, const juce::var& value, juce::ValueTree element,
                                    bool isGroupElement);

    // The modulator row for the element's type.
    void applyModulatorBinding (const QVBinding& binding, const juce::var& value, juce::ValueTree element);

    // The performance-element row for the element's type.
    void applyPerformanceElementBinding (const QVBinding& binding, const juce::var& value, juce::ValueTree element);

    // Writes the row that the binding's parameter has at this kind of target (looked up
    // with elementType); false when there is no writing row or nothing was written.
    bool writeBindingTarget (juce::ValueTree element, QVBindingParameterTable::TargetKind kind,
                             const QVBinding& binding, const juce::var& value, juce::StringRef elementType = {});

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    QVAudioProcessor& processor;
    juce::UndoManager* undoManager;
    juce::ValueTree presetTree;
    juce::ValueTree uiTree, groupsTree, effectsTree, midiTree, tagsTree, modulatorsTree,
                    noteSequencesTree, arpeggiatorTree, busesTree;

    // One per `group` element, in element order.
    juce::OwnedArray<QVGroup> groups;

    // The main output bus's effect chain, one per `effect` of `effects`.
    juce::Array<std::shared_ptr<QVEffectSetting>> effectSettings;

    // A tag's position here is its tag index everywhere; tags are only appended.
    juce::OwnedArray<QVSampleTag> tags;

    // Guards sounds: every sample zone made by any group.
    juce::CriticalSection soundLock;
    juce::ReferenceCountedArray<QVSamplerSound> sounds;

    juce::OwnedArray<QVAudioBusSetting> busSettings;

    // Read by the audio thread while rendering, written by whichever thread edits `groups`.
    std::atomic<float> globalVolume { 1.0f };   // linear gain, 0 to 16
    std::atomic<float> globalPan { 0.0f };      // -1 (left) to 1 (right)
    std::atomic<float> globalTuning { 0.0f };   // semitones, -36 to 36

    // For each MIDI note, whether some enabled zone or note mapping covers it.
    bool mappedNotes[128] {};

    std::atomic<int> pitchBendRange { 2 };      // semitones, 0 to 48

    bool listening = false;
    bool replayingControlValues = false;
    bool isNewPreset = false;
    bool hasUnsavedChanges = false;

    std::shared_ptr<BindingList> velocityBindings;
    std::unordered_map<int, std::shared_ptr<BindingList>> ccBindings;
    std::vector<std::shared_ptr<MIDINoteMapping>> noteMappings;
    bool heldNotes[16][128] {};
    int heldNoteCounts[128] {};
    std::unordered_map<int, std::shared_ptr<BindingList>> controlBindings;

    // The binding elements being applied on the message thread right now, outermost
    // first; guards applyBinding against cycles of control bindings.
    juce::Array<juce::ValueTree> bindingsBeingApplied;
    int bindingApplicationDepth = 0;

private:
    static juce::StringArray splitTagNames (const juce::ValueTree& element);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVInstrument)
};
