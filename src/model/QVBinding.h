#pragma once

#include "engine/modulation/QVBindingDescriptor.h"
#include "engine/modulation/QVModulatorBinding.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

class QVInstrument;

// One `binding` element: a connection from a source of values (a performance control, a
// MIDI event, a modulator) to one target in the instrument model. Its attributes are read
// into plain fields and kept in step with the element; translateValue turns a source value
// into the value written into, or combined with, the target.
//
// Appliers work on a snapshot (the copy constructor), which never listens. Re-reading the
// element swaps the new fields in under a short spin lock that the copy constructor also
// takes, so a snapshot made on the audio thread never sees a half-read binding; a snapshot
// allocates nothing (the translation table is shared, not copied).
class QVBinding : public juce::ValueTree::Listener,
                  public QVModulatorBinding
{
public:
    //==============================================================================
    // Codes. They travel as plain integers into the engine's modulation data.

    // What kind of element is targeted (`level`, matched exactly).
    enum Level
    {
        levelNone       = 0,
        levelBus        = 1,
        levelGroup      = 2,
        levelInstrument = 3,
        levelMidi       = 4,
        levelOscillator = 5,
        levelSample     = 6,
        levelTag        = 7,
        levelUi         = 8
    };

    // What part of the target is meant (`type`, matched exactly).
    enum Type
    {
        typeNone               = 0,
        typeAmp                = 1,
        typeButtonStateBinding = 3,
        typeCcBinding          = 4,
        typeEffect             = 5,
        typeGeneral            = 6,
        typeKeyboardColor      = 7,
        typeControl            = 8,   // "control" and "labeled_knob"
        typeModulator          = 9,
        typeNote               = 10,
        typeNoteBinding        = 11,
        typeNoteSequence       = 12,
        typeVelocityBinding    = 13,
        typeArpeggiator        = 14
    };

    // How a modulator result combines with its target's own value.
    enum ModBehavior
    {
        modBehaviorReplace  = 0,
        modBehaviorAdd      = 1,
        modBehaviorMultiply = 2,
        modBehaviorModulate = 3
    };

    enum SeqLoopMode
    {
        seqLoopNone           = 0,
        seqLoopForward        = 1,
        seqLoopReverse        = 2,
        seqLoopRandom         = 3,
        seqLoopRandomNoRepeat = 4
    };

    // When a sequence binding starts a player.
    enum SeqTriggerBehavior
    {
        seqTriggerOn      = 0,
        seqTriggerOff     = 1,
        seqTriggerMidiKey = 2
    };

    enum TranslationKind
    {
        translationFixedValue = 0,
        translationNone       = 1,
        translationLinear     = 2,
        translationTable      = 4
    };

    // One word of a code table.
    struct CodeName
    {
        const char* text;
        int code;
    };

    // The `level` words in the order the preset checker lists them as candidates.
    static std::span<const CodeName> getLevelNames() noexcept;

    // The `type` words, in their fixed order.
    static std::span<const CodeName> getTypeNames() noexcept;

    static std::span<const CodeName> getModBehaviorNames() noexcept;
    static std::span<const CodeName> getSeqLoopModeNames() noexcept;
    static std::span<const CodeName> getSeqTriggerBehaviorNames() noexcept;

    // Every `parameter` name with its code.
    static const std::unordered_map<juce::String, int>& getParameterTable();

    // The code of a `parameter` text, upper-cased first and otherwise taken as it stands;
    // 0 when no name matches.
    static int getParameterCode (const juce::String& text);

    //==============================================================================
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

        bool isEmpty() const noexcept  { return count == 0; }

        bool contains (int index) const noexcept
        {
            for (int i = 0; i < count; ++i)
                if (indices[i] == index)
                    return true;

            return false;
        }
    };

    // The points of a translation table, in the order the text gives them. Copies share
    // one immutable point list, so copying never allocates.
    class TranslationPoints
    {
    public:
        struct Point
        {
            float x = 0.0f, y = 0.0f;
            bool operator== (const Point&) const = default;
        };

        int size() const noexcept                  { return points == nullptr ? 0 : (int) points->size(); }
        bool isEmpty() const noexcept              { return size() == 0; }
        const Point& operator[] (int i) const      { return (*points)[(size_t) i]; }

        const Point* begin() const noexcept        { return points == nullptr ? nullptr : points->data(); }
        const Point* end() const noexcept          { return points == nullptr ? nullptr : points->data() + points->size(); }

        void clear() noexcept                      { points.reset(); }
        void set (std::vector<Point> newPoints)    { points = std::make_shared<const std::vector<Point>> (std::move (newPoints)); }

        void swap (TranslationPoints& other) noexcept  { points.swap (other.points); }

    private:
        std::shared_ptr<const std::vector<Point>> points;
    };

    //==============================================================================
    // An unattached binding: every index -1, identity translation ranges, triggerOnLoad.
    explicit QVBinding (QVInstrument& instrument);

    // A snapshot: every field copied, referring to the same element but not listening.
    QVBinding (const QVBinding& other);

    ~QVBinding() override;

    // Stops listening to the previous element, reads the new one and listens to it.
    void setValueTree (const juce::ValueTree& tree);

    // Reads every attribute of the element into the fields; absent ones give defaults.
    void readFromValueTree();

    // Re-reads the whole element when it is the binding's own.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // The translated value of a source value in the range min..max. A fixed value comes
    // back with its own type; every other result is a finite double.
    juce::var translateValue (double value, double min, double max) const;

    // translateValue of the value minus translateValue of the neutral point (0 when it
    // lies in inputMin..inputMax, else inputMin), both over inputMin..inputMax; a double.
    juce::var translateRelativeToNeutral (double value) const;

    // The binding as the audio thread uses it: its target, behaviour, translation and input
    // range in plain fields (the first QVBindingDescriptor::maxPoints points of a table).
    // Message thread.
    QVBindingDescriptor compile() const noexcept override;

    // Called on the message thread after every reading of the element, so that an owner can
    // hand the audio thread what it compiles from the new reading. A snapshot has none.
    std::function<void()> onRead;

    // Sets onRead.
    void setReadCallback (std::function<void()> callback) override  { onRead = std::move (callback); }

    //==============================================================================
    QVInstrument* instrument = nullptr;
    juce::ValueTree tree;
    bool enabled = true;
    int level = levelNone;
    int type = typeNone;
    int busIndex = -1;
    int bindingIndex = -1;
    int colorIndex = -1;
    int controlIndex = -1;
    int effectIndex = -1;
    int groupIndex = -1;
    int midiElementIndex = -1;
    int stateIndex = -1;
    int modulatorIndex = -1;
    int parameter = 0;
    float modAmount = 0.0f;             // [-1, 1]
    float factor = 1.0f;                // input multiplier
    juce::String identifier;            // target tag name (level tag)
    juce::String seqPlayerIdentifier;   // key of the sequence player this binding starts
    bool seqFollowGlobalTempo = true;

    // Targets chosen by tag: `tags` as written, and the per-kind lists.
    TagList tags, groupTags, sampleTags, oscillatorTags, effectTags, modulatorTags, controlTags;

    int seqIndex = -1;
    float seqPlaybackRate = 1.0f;       // [0.001, 8096]
    int seqLoopMode = seqLoopNone;
    int seqTransposeWithRootNote = -1;  // MIDI note, -1 none
    int seqTranspose = 0;
    float seqTrackMidiInputVelocity = 1.0f;
    int seqTriggerBehavior = seqTriggerMidiKey;
    int modBehavior = modBehaviorReplace;
    int translationKind = translationNone;

    // The range of the source's values, set by the binding's owner after attaching it;
    // never read from the element.
    double inputMin = 0.0;
    double inputMax = 1.0;

    double translationOutputMin = 0.0;
    double translationOutputMax = 1.0;
    juce::var translationValue;          // the fixed value, with its own type
    bool translationReversed = false;
    bool triggerOnLoad = true;
    TranslationPoints translationPoints;

private:
    QVBinding& operator= (const QVBinding&) = delete;

    // Reads the element into this (unattached) binding.
    void readFieldsFrom (const juce::ValueTree& element);

    // Exchanges every field read from the element with the other binding's.
    void swapReadFields (QVBinding& other) noexcept;

    void readTranslationTable (const juce::String& text);

    mutable juce::SpinLock fieldLock;
    bool listening = false;

    JUCE_LEAK_DETECTOR (QVBinding)
};
