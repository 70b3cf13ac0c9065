/*
 * Checks the conversion between MIDI note numbers and note names in both directions, on a scale
 * where C3 is note 60. Two parameterised suites feed tables of single cases to one test body each.
 * Two plain tests cover what a table serves badly: the round trip over the whole MIDI range, and
 * octave numbers whose note would not fit an int.
 */
#include "shared/QVNoteNames.h"

#include <gtest/gtest.h>

#include <string>

#include <limits>

namespace
{
    struct NoteToNameCase
    {
        int note;
        const char* name;
    };

    struct NameToNoteCase
    {
        const char* text;
        int note;
    };

    class QVMidiNoteToName : public ::testing::TestWithParam<NoteToNameCase> {};
    class QVNoteNameToMidiNote : public ::testing::TestWithParam<NameToNoteCase> {};
}

TEST_P (QVMidiNoteToName, WritesNameAndOctave)
{
    EXPECT_EQ (midiNoteToName (GetParam().note), juce::String (GetParam().name)) << GetParam().note;
}

// A number outside 0 to 127 gives an empty name. Inside it the octave is the number divided by 12,
// less 2: 61 / 12 is 5, so octave 3, and the remainder 1 is C#.
INSTANTIATE_TEST_SUITE_P (Notes, QVMidiNoteToName, ::testing::Values (
    NoteToNameCase { 0,   "C-2" },
    NoteToNameCase { 11,  "B-2" },
    NoteToNameCase { 12,  "C-1" },
    NoteToNameCase { 23,  "B-1" },
    NoteToNameCase { 24,  "C0" },
    NoteToNameCase { 60,  "C3" },
    NoteToNameCase { 61,  "C#3" },
    NoteToNameCase { 127, "G8" },
    NoteToNameCase { -1,  "" },
    NoteToNameCase { 128, "" },
    NoteToNameCase { std::numeric_limits<int>::min(), "" }),
    [] (const auto& testCase) { std::string name ("Case"); name += std::to_string (testCase.index); return name; });

TEST_P (QVNoteNameToMidiNote, ReadsNameOrNumber)
{
    EXPECT_EQ (noteNameToMidiNote (GetParam().text), GetParam().note) << "\"" << GetParam().text << "\"";
}

// A known name gives 12 * (octave + 2) plus its place in the octave: Db3 is 60 + 1 = 61, Bb-1 is
// 12 + 10 = 22. An unknown name gives -1, but a negative result alone does not mean that, as C-3
// gives -12. Cases are named by index because GoogleTest names cannot hold characters such as '#'.
INSTANTIATE_TEST_SUITE_P (Texts, QVNoteNameToMidiNote, ::testing::Values (
    NameToNoteCase { "C3", 60 },
    NameToNoteCase { "c3", 60 },
    NameToNoteCase { "C#3", 61 },
    NameToNoteCase { "Db3", 61 },
    NameToNoteCase { "db3", 61 },
    NameToNoteCase { "DB3", 61 },
    NameToNoteCase { "Bb-1", 22 },        // negative octave
    NameToNoteCase { " A 2 ", 57 },       // the name part is trimmed
    NameToNoteCase { "C3_x", 60 },        // the octave stops at its first non-digit
    NameToNoteCase { "C-2", 0 },
    NameToNoteCase { "G8", 127 },
    NameToNoteCase { "C9", 132 },         // no range check
    NameToNoteCase { "C-3", -12 },
    NameToNoteCase { "B12", 179 },
    NameToNoteCase { "60", 60 },          // digit first: plain integer
    NameToNoteCase { "-5", -5 },          // minus first: plain integer
    NameToNoteCase { "7C", 7 },
    NameToNoteCase { "C", 36 },           // no octave: octave 1
    NameToNoteCase { "F#", 42 },
    NameToNoteCase { "Cb3", -1 },         // flats and sharps without an entry
    NameToNoteCase { "E#3", -1 },
    NameToNoteCase { "B#3", -1 },
    NameToNoteCase { "Fb3", -1 },
    NameToNoteCase { "H3", -1 },
    NameToNoteCase { "C##3", -1 },
    NameToNoteCase { " 3", 60 },          // an empty name is C of the octave given
    NameToNoteCase { "_3", -1 },
    NameToNoteCase { "", 36 },            // and of octave 1 when none is
    NameToNoteCase { "   ", 36 }),
    [] (const auto& testCase) { std::string name ("Case"); name += std::to_string (testCase.index); return name; });

// The writer may use only spellings the reader has an entry for: a note written as E#3 would come
// back as -1.
TEST (QVNoteNames, EveryMidiNoteSurvivesTheRoundTrip)
{
    for (int note = 0; note <= 127; ++note)
        EXPECT_EQ (noteNameToMidiNote (midiNoteToName (note)), note) << midiNoteToName (note);
}

TEST (QVNoteNames, HugeOctaveNumbersDoNotOverflow)
{
    // (2147483647 + 2) * 12 does not fit an int, so the result is held to the end of the int range
    // instead of wrapping.
    EXPECT_EQ (noteNameToMidiNote ("C2147483647"), std::numeric_limits<int>::max());
    EXPECT_EQ (noteNameToMidiNote ("C-2147483647"), std::numeric_limits<int>::min());
}
