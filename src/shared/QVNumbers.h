#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The one rule for numbers the program reads from a preset, the settings files and the MPE
// curve files: a value that is not a finite number ("nan", "inf", "-1e999", or beyond the
// range of a float, which every reader stores its numbers in sooner or later) counts as
// absent, so the reader takes the default it would take without the value. The value is
// named in the log the first time it is met; later readings of the same value (a zone read
// again after an edit, a modulator built for every voice) stay quiet until the next preset
// is read. A preset names at most a hundred values; past them one line says that more
// follow, and they are held or ignored without a line each.
//
// Any thread but the audio thread: a value that is reported is logged and remembered.
namespace QVNumbers
{
    // True when the value reads as a number that is finite and within the range of a float.
    // Text counts as the number it starts with (as juce::var converts it), so text that is
    // no number at all reads as 0 and is usable; void is usable too (it reads as 0).
    bool isUsable (const juce::var& value) noexcept;

    // The element's attribute when it holds a usable number; otherwise the fallback, and an
    // attribute that holds an unusable one is reported. The result keeps the attribute's
    // own form (text stays text), so callers convert it as they did.
    juce::var getProperty (const juce::ValueTree& element, const juce::Identifier& name, const juce::var& fallback);

    // The element's attribute as a number; the fallback when it is absent or not usable.
    double readDouble (const juce::ValueTree& element, const juce::Identifier& name, double fallback);
    float readFloat (const juce::ValueTree& element, const juce::Identifier& name, float fallback);

    // The element's attribute as a whole number within [low, high]: text reads as the decimal
    // number it writes, digits beyond the int range and exponents included ("1e38" is 1e38,
    // not 1; "2147483648" does not wrap), truncated toward zero. A value outside the range is
    // held to it and named in the log once; text that is no decimal number ("0x7f", "12abc")
    // is named and the fallback used, as is a value that is not a finite number. The fallback
    // is returned as it is.
    int readWholeNumber (const juce::ValueTree& element, const juce::Identifier& name, int fallback, int low, int high);

    // readWholeNumber over the whole int range.
    int readInt (const juce::ValueTree& element, const juce::Identifier& name, int fallback);

    // A note: a name ("C3", "F#2") is looked up as parseNoteValue does; a number is read as
    // readWholeNumber reads it, held to [low, high] and named when it is not.
    int readNote (const juce::ValueTree& element, const juce::Identifier& name, int fallback, int low, int high);

    // The value of a setting or a file's attribute as a number: the fallback when the text
    // is not a usable number, which is reported as the value of `what`.
    double readDouble (const juce::String& text, double fallback, const juce::String& what);

    // Reports a value that is not usable (once until forgetReported), naming where it is.
    void report (const juce::String& where, const juce::String& valueText);
    void report (const juce::ValueTree& element, const juce::Identifier& name, const juce::String& valueText);

    // Reports a value held to its range (once until forgetReported), naming where it is.
    void reportHeld (const juce::String& where, const juce::String& valueText, const juce::String& heldText);
    void reportHeld (const juce::ValueTree& element, const juce::Identifier& name, const juce::String& valueText,
                     const juce::String& heldText);

    // Reports text that is no number at all where a whole number belongs.
    void reportUnreadable (const juce::ValueTree& element, const juce::Identifier& name, const juce::String& valueText);

    // The element's place in its tree, for a report: element types from the root down, each
    // with its position among its siblings of the same type and its `type` attribute, if any
    // ("Quorvantelisk/groups/group[2]/effects/effect[1](reverb)").
    juce::String describe (const juce::ValueTree& element);

    // A new preset is read: its values are named again even where an earlier preset had the
    // same ones.
    void forgetReported();
}
