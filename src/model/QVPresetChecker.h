#pragma once

#include <juce_core/juce_core.h>

// One problem the preset checker found in a preset file. (Not the file manager's
// QVPresetIssue, which is a line of the loading report.)
struct QVPresetCheckIssue
{
    int severity = 0;       // 0 error, 1 warning
    juce::String code;      // INVALID_XML, UNKNOWN_BINDING_TYPE, ...
    int line = 0;           // line of the file counted from 1; 0 when unknown
    juce::String message;   // the sentence shown to the preset's author
};

// Finds what the lenient preset reader would silently tolerate or misread in a preset file.
//
// Two passes: a strict scan of the raw bytes (it stops at its first problem, so it reports
// at most one INVALID_XML issue, and it notes the line on which every start tag ends), then
// a walk over the document element that the XML reader made of the same bytes, which checks
// bindings, round-robin modes and note values and suggests the nearest known name for a
// misspelt one. The scan's issue comes first, then the walk's in document order. The walk's
// issues carry line numbers only when the scan found nothing.
//
// Keeps no state, writes nothing; any thread may call it.
juce::Array<QVPresetCheckIssue> runPresetChecks (const juce::MemoryBlock& fileBytes, const juce::XmlElement& documentElement);

// The text between two double quotation marks.
juce::String quoteForMessage (const juce::String& text);

// " Did you mean "suggestion"?" (with its leading blank), or empty for an empty suggestion.
juce::String makeDidYouMean (const juce::String& suggestion);

// The known name that a misspelt one most likely meant, or an empty string.
//
// The key is the name, upper-cased when upperCase is set. An alias (matched exactly against
// the key) answers first; then a candidate that differs from the name only in case; then the
// first candidate with the smallest edit distance to the key, provided that distance is at
// most 2 and three times it is less than the key's length (so one edit needs a key of four
// characters, two edits one of seven).
juce::String findClosestName (const juce::String& name,
                              const juce::StringArray& candidates,
                              const juce::StringPairArray& aliases,
                              bool upperCase);

// The edit distance between two texts: insertions, deletions and substitutions of Unicode
// code points, each costing 1.
int levenshteinDistance (const juce::String& a, const juce::String& b);
