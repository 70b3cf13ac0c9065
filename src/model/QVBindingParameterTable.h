#pragma once

#include <juce_core/juce_core.h>

#include <span>
#include <unordered_map>

// The vocabulary of a binding's `parameter` attribute: 353 names in upper snake case,
// each with its own code (1 to 354, 329 unused; 0 means no such name), and, for every
// kind of element a binding can target, the attribute that each name writes there.
//
// The codes are internal (no file stores them): bindings and the engine's modulation
// data keep and compare them. The table never changes while the program runs.
class QVBindingParameterTable
{
public:
    static constexpr int numParameters = 353;
    static constexpr int highestCode = 354;
    static constexpr int unusedCode = 329;

    //==============================================================================
    // Names and codes

    // The code of a name. The text is upper-cased character by character and then
    // looked up exactly as it stands (no trimming); 0 when the table has no such name.
    static int getParameterCode (const juce::String& name);

    // Every name with its code, for readers that list all names. Built on first use
    // (safe when two threads get there at once) and never changed afterwards.
    static const std::unordered_map<juce::String, int>& getParameterTable();

    // The name that has the code, or an empty string when none has it.
    static juce::String getParameterName (int code);

    //==============================================================================
    // What a name does at each kind of target

    // The kinds of element a binding writes into. A kind whose rows name an element
    // type (effect, modulator, uiControl) is looked up together with that type.
    enum class TargetKind
    {
        instrument,          // the `groups` element (level instrument, types amp and general)
        group,               // a `group` element's sound properties (level group, amp and general)
        sampleOrOscillator,  // a `sample` or `oscillator` element's sound properties
        oscillator,          // oscillator parameters on a `group` or `oscillator` element,
                             // tried when the sound properties do not hold the name
        effect,              // an `effect` element, by its `type` text (exact, case-sensitive)
        modulator,           // a child of `modulators`, by its element type
        bus,                 // a `bus` element (level bus, type amp)
        tag,                 // a `tag` element (level tag, types amp and general)
        uiControl,           // a child of the first `tab` of `ui`, by its element type
        uiGeneral,           // the `ui` element itself (level ui, type general)
        keyboardColor,       // a `color` child of `keyboard` (level ui, type keyboard_color)
        bindingElement,      // a `binding` element under a button state, a `cc`, a `note` or `velocity`
        midiNote,            // a `note` element of `midi` (level midi, type note)
        noteSequence,        // a `sequence` of `noteSequences`; every name without a row here
                             // stops and starts sequence players instead of writing
        arpeggiator          // the `arpeggiator` element
    };

    // How the translated value is turned into the value that is written.
    enum class Conversion
    {
        asIs,                // the value as it stands (a double, or a fixed value with its own type)
        boolean,
        integer,
        real32,              // narrowed to a 32-bit real, stored as a double
        loopModeWord,        // a number becomes the loop-mode word a binding reads back
        triggerBehaviorWord  // a number becomes the trigger-behaviour word a binding reads back
    };

    // What a row does besides (or instead of) writing its attribute.
    enum class Action
    {
        write,                        // write `attribute`
        stopAllNoteSequences,         // no attribute: stop every playing sequence player
        writeHarmonicPartialOfIndex   // no fixed attribute: the harmonic partial chosen by the
                                      // drawbar index (getHarmonicPartialLevelAttribute)
    };

    struct Target
    {
        int code;
        const char* attribute;   // nullptr unless action is write
        Conversion conversion;
        Action action;
        const char* elementType; // the element type the row is for; nullptr for any element
    };

    // All rows of one kind of target.
    static std::span<const Target> getTargets (TargetKind kind) noexcept;

    // The row for a code at a kind of target, or nullptr when the name writes nothing
    // there. For effects, modulators and ui controls, elementType is the effect's `type`
    // text or the element's type; rows for any element match every type.
    // Allocation-free, so it may run on the audio thread.
    static const Target* findTarget (int code, TargetKind kind, juce::StringRef elementType = {}) noexcept;

    // The attribute of harmonic partial partialIndex + 1 ("harmonicPartial4Level" for
    // index 3), or nullptr when the index is outside 0..63.
    static const char* getHarmonicPartialLevelAttribute (int partialIndex) noexcept;

    // The value a row's conversion makes of a translated value.
    static juce::var convertValue (const juce::var& value, Conversion conversion);
};
