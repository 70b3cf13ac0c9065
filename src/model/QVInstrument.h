#pragma once

#include "engine/modulation/QVModulationModel.h"
#include "engine/processor/QVDrainPace.h"
#include "model/QVSamplerSound.h"
#include "model/QVBinding.h"
#include "model/QVBindingParameterTable.h"
#include "model/QVBindingWriteQueue.h"
#include "model/QVGroup.h"
#include "model/QVInstrumentOwner.h"
#include "model/QVMidiBindingTables.h"
#include "model/QVSampleTag.h"
#include "snapshot/QVPublished.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class QVMPESampler;
class QVEffectSetting;
class QVAudioBusSetting;

// The in-memory instrument: listens to the root of the loaded preset and mirrors it into
// engine objects (groups with their zones, tags, effect and bus settings, bindings and the
// instrument-wide values), keeping them current while the tree is edited.
//
// Threads: the tree, the live binding tables and every binding application belong to the
// message thread. MIDI notes are matched on the audio thread against a frozen copy of the
// note and velocity bindings (QVMidiBindingTables); each binding they fire is queued, in
// order, and applied on the message thread a few milliseconds later, when its timer drains
// the queue (drainBindingWrites).
class QVInstrument : public juce::ValueTree::Listener,
                     public QVModulationModel,
                     private juce::Timer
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
        // The note that last found the range free (-1 until then); shared with the frozen
        // copies of the mapping and written by the thread that processes MIDI.
        std::shared_ptr<std::atomic<int>> firstNote = std::make_shared<std::atomic<int>> (-1);
        juce::OwnedArray<QVBinding> bindings;
    };

    using BindingList = juce::OwnedArray<QVBinding>;

    QVInstrument (QVInstrumentOwner& processor, juce::UndoManager* undoManager, juce::ValueTree presetTree);
    ~QVInstrument() override;

    // Attaches the instrument to a newly read preset and builds every mirror object. The
    // caller has cleared the instrument first.
    void loadFromValueTree (const juce::ValueTree& newPresetTree);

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

    // Rebuilds controlBindings from the first `tab` of `ui`, and applies each drawbars
    // control's current levels (a load's step).
    void buildControlBindings();

    // Applies the stored values of a `ui` element and, when withChildren is true, of its
    // children, as the replay after a load does: knob bindings always, state and axis
    // bindings only when triggered on load. Message thread.
    void replayStoredControlValues (const juce::ValueTree& element, bool withChildren);

    // Rebuilds the velocity, controller and note binding tables from `midi`.
    void readMidiBindings();

    // Reads or re-reads one `note` element of `midi` into its mapping.
    void readNoteMapping (const juce::ValueTree& note);

    // The binding list of a controller number; a new empty list when it has none, stored
    // under the number only when create is true.
    std::shared_ptr<BindingList> getBindingsForCc (int number, bool create);

    // Applies the bindings of a controller number with its value (0 to 127); message
    // thread (the processor's controller handling).
    void applyControllerBindings (int number, int value);

    //==============================================================================
    // MIDI note bindings. These run on the one thread that processes MIDI (the audio
    // thread while blocks run): they read only the frozen tables and the held-note table
    // and queue the applications they cause; they never touch the tree.

    // A note on (velocity 0..1); channels outside 1..16 are clamped into that range.
    void processMidiNoteOn (int channel, int note, int sampleOffset, float velocity) noexcept;
    void processMidiNoteOff (int channel, int note, int sampleOffset, float velocity) noexcept;

    // Controller 123 on a channel: its held notes are released, and last-note mappings
    // whose range became free fire.
    void processAllNotesOff (int channel, int sampleOffset) noexcept;

    // Whether a note message is kept from the synthesiser by a swallowing mapping.
    bool isNoteSwallowed (int note) noexcept;

    // The frozen tables the MIDI thread works with, picked up from the message thread's
    // latest publication when it is not being replaced just now. MIDI thread only.
    const QVMidiBindingTables& getMidiBindingTables() noexcept;

    // Builds frozen tables from the live ones and publishes them; message thread.
    void publishMidiBindingTables();

    // Applies every queued binding write, in order; message thread. Also lets go of
    // tables the MIDI thread no longer uses. Returns how many writes were applied.
    int drainBindingWrites();

    QVBindingWriteQueue& getBindingWriteQueue() noexcept  { return bindingWrites; }

    // Reads controller numbers from attribute names (prefix + number): each number from
    // 0 to 127 not yet present is appended.
    static void collectControllerNumbers (const juce::ValueTree& element, juce::Array<int>& numbers,
                                          const juce::StringArray& prefixes);

    //==============================================================================
    // Performance controls.

    // The binding list of a control of the first tab by its index; a new empty list, not
    // stored, when the index has none.
    std::shared_ptr<BindingList> getBindingsForControl (int controlIndex);

    // The binding list of this very control element, whatever tab holds it; empty when
    // it has none.
    std::shared_ptr<BindingList> getBindingsForControl (const juce::ValueTree& control);

    // The control's position within its tab (its `_index`), numbering the unnumbered
    // controls of the tabs on the way; -1 when no tab holds it.
    int getControlIndex (const juce::ValueTree& control);

    // Applies the bindings of the `state` child that the control's `value` selects.
    void applyMultiStateValue (const juce::ValueTree& control);

    // Applies the element's own `binding` children with the value over 0..maxValue;
    // while replaying, bindings that are not triggered on load are skipped.
    void applyElementBindings (const juce::ValueTree& element, float value, float maxValue);

    // Applies a drawbars control's bindings for each of its `levelN` attributes.
    void applyDrawbarBindings (const juce::ValueTree& drawbars, const BindingList& bindings);

    // Applies the bindings that a change of this control attribute drives.
    void applyControlChange (const juce::ValueTree& control, const juce::Identifier& property);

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
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    // The settings of the `effect` children of these `effects` elements, in element order:
    // an element keeps the setting it has among `current`, one without gets one from `make`.
    // An effect chain follows its elements so whenever one is added, removed or moved.
    static juce::Array<std::shared_ptr<QVEffectSetting>>
        matchEffectSettings (const juce::Array<std::shared_ptr<QVEffectSetting>>& current,
                             const juce::Array<juce::ValueTree>& effectsElements,
                             const std::function<std::shared_ptr<QVEffectSetting> (const juce::ValueTree&)>& make);

    // What the sampler's modulators read (message thread): the `modulators` element, and a
    // new binding of this instrument on one of its modulators' `binding` children.
    juce::ValueTree getModulatorsElement() const override  { return modulatorsTree; }
    std::unique_ptr<QVModulatorBinding> createModulatorBinding (const juce::ValueTree& element,
                                                                double inputMin, double inputMax) override;

    QVInstrumentOwner& processor;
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

    // Read by the audio thread while rendering (through the snapshots that share them),
    // written by whichever thread edits `groups`.
    const std::shared_ptr<QVInstrumentLive> live = std::make_shared<QVInstrumentLive>();
    std::atomic<float>& globalVolume = live->volume;    // linear gain, 0 to 16
    std::atomic<float>& globalPan = live->pan;          // -1 (left) to 1 (right)
    std::atomic<float>& globalTuning = live->tuning;    // semitones, -36 to 36

    // For each MIDI note, whether some enabled zone or note mapping covers it.
    bool mappedNotes[128] {};

    std::atomic<int> pitchBendRange { 2 };      // semitones, 0 to 48

    bool listening = false;
    bool replayingControlValues = false;
    bool isNewPreset = false;
    bool hasUnsavedChanges = false;

    // Loading and showing a preset write into its tree (a control's missing value, what
    // its bindings do with the stored control values, a sample's path as it resolved);
    // none of that is the user's edit. While one of these lives on a thread, the tree
    // changes made on that thread leave the unsaved-changes flag alone; edits made on
    // other threads meanwhile still count.
    class ScopedWritesThatAreNoEdit
    {
    public:
        ScopedWritesThatAreNoEdit() noexcept   { ++depthOnThisThread(); }
        ~ScopedWritesThatAreNoEdit() noexcept  { --depthOnThisThread(); }

        static bool isActiveOnThisThread() noexcept  { return depthOnThisThread() > 0; }

    private:
        static int& depthOnThisThread() noexcept
        {
            thread_local int depth = 0;
            return depth;
        }

        JUCE_DECLARE_NON_COPYABLE (ScopedWritesThatAreNoEdit)
    };

    std::shared_ptr<BindingList> velocityBindings;
    std::unordered_map<int, std::shared_ptr<BindingList>> ccBindings;
    std::vector<std::shared_ptr<MIDINoteMapping>> noteMappings;
    bool heldNotes[16][128] {};
    int heldNoteCounts[128] {};
    std::unordered_map<int, std::shared_ptr<BindingList>> controlBindings;

    // The controls of the second and later tabs with their own binding lists: their
    // `_index` repeats positions of the first tab, so they are keyed by the element.
    std::vector<std::pair<juce::ValueTree, std::shared_ptr<BindingList>>> laterTabControlBindings;

    // The binding elements being applied on the message thread right now, outermost
    // first; guards applyBinding against cycles of control bindings.
    juce::Array<juce::ValueTree> bindingsBeingApplied;
    int bindingApplicationDepth = 0;

private:
    static juce::StringArray splitTagNames (const juce::ValueTree& element);

    // Rebuilds the control binding lists; the drawbars' levels are applied only when asked.
    void rebuildControlBindingLists (bool applyDrawbarLevels);

    // Whether adding or removing child under parent adds or removes a tab, a control of a
    // tab or such a control's binding.
    bool changesControlBindings (const juce::ValueTree& parent, const juce::ValueTree& child) const;

    // Finds the bindings of a control (or tab) added after the load and applies the values it
    // brings.
    void takeUpAddedControl (const juce::ValueTree& parent, const juce::ValueTree& child);

    void timerCallback() override;

    void fireMidiBindings (const QVMidiBindingTables::NoteMapping& mapping, int event, int note,
                           int sampleOffset, float velocity) noexcept;

    // Starts or stops note sequences for one binding right away, at the event's sample;
    // the MIDI thread. A started player's following of its sequence is queued.
    void fireSequenceTrigger (const QVBinding& binding, const QVMidiBindingTables::SequenceTrigger& trigger,
                              int event, int note, int sampleOffset, float velocity) noexcept;

    // The prebuilt sequence snapshots of the tables follow edits of the sequences.
    bool isInNoteSequences (const juce::ValueTree& tree) const;

    // Whether any note of the range (clamped to 0..127) is held on some channel.
    bool isRangeHeld (int loNote, int hiNote) const noexcept;

    std::shared_ptr<BindingList> makeControlBindingList (const juce::ValueTree& control);
    std::shared_ptr<QVEffectSetting> makeEffectSetting (const juce::ValueTree& effect);

    // An `effect` came, went or moved under this `effects` element of the main bus or of a
    // bus: that chain is read again and a new snapshot plays it, as a reopened preset would.
    // A group's chain is the group's own to follow. Whether the element was such a chain.
    bool followEffectChain (const juce::ValueTree& effects);

    // The frozen tables: published by the message thread, held by the MIDI thread (and by
    // every queued write that refers to them), freed on the message thread once unused.
    QVPublished<const QVMidiBindingTables> publishedTables;
    QVPublished<const QVMidiBindingTables>::Pin midiThreadTables;   // MIDI thread
    juce::uint32 presetGeneration = 0;

    // Hands changes of `groups` itself to every group's zones, which listen to their own
    // elements only.
    struct GroupsListener : public juce::ValueTree::Listener
    {
        explicit GroupsListener (QVInstrument& ownerToUse) : owner (ownerToUse) {}
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
        QVInstrument& owner;
    };

    GroupsListener groupsListener { *this };

    QVBindingWriteQueue bindingWrites;
    QVDrainPace drainPace;
    bool foundWorkInLastDrain = false;
    bool readingMidiBindings = false;
    bool tablesStartSequences = false;   // message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVInstrument)
};
