#pragma once

#include <array>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

// Scala scales (.scl) and keyboard mappings (.kbm), and the table of note frequencies the
// two give together. Everything here is plain data built on the message thread; a built
// Tuning is never changed afterwards, so the audio thread may read a published one freely.
namespace Tunings
{
    // Every failure to read a scale or a mapping, or to combine the two. what() is a
    // sentence a user can act on; it names the line where the text went wrong and quotes
    // what stands there. withoutContent() says the same without quoting anything of the
    // text, for texts read from files that may be anything at all.
    class TuningError : public std::runtime_error
    {
    public:
        explicit TuningError (const std::string& message)
            : std::runtime_error (message), messageWithoutContent (message) {}

        TuningError (const std::string& message, const std::string& withoutContentMessage)
            : std::runtime_error (message), messageWithoutContent (withoutContentMessage) {}

        const std::string& withoutContent() const noexcept  { return messageWithoutContent; }

    private:
        std::string messageWithoutContent;
    };

    // One step of a scale, measured from the scale's first note.
    struct Tone
    {
        enum Type
        {
            cents,   // written with a decimal point: "701.955"
            ratio    // written as a fraction or a whole number: "3/2", "2"
        };

        Type type = cents;
        double centsValue = 0.0;        // filled in for both kinds
        long long numerator = 1;        // ratio only
        long long denominator = 1;      // ratio only
        std::string text;               // the value as written
        int lineNumber = 0;             // 1-based line of the text it came from
    };

    struct Scale
    {
        std::string name;               // given by whoever installs the scale
        std::string description;        // the first line that is not a comment
        std::string rawText;
        int count = 0;                  // the number of tones
        std::vector<Tone> tones;        // count tones; the last one is the period (octave)
    };

    // Which scale degree each key plays and which key sounds at a fixed frequency.
    struct KeyboardMapping
    {
        // The standard mapping: every key from 0 to 127 plays the next scale degree,
        // degree 0 on key 60, and key 60 sounds at 261.6255653 Hz (middle C when A4 is
        // 440 Hz in twelve-tone equal temperament).
        KeyboardMapping();

        int count = 0;                  // size of the repeating pattern; 0 = every key the next degree
        int firstMidi = 0;              // keys outside first..last count as unmapped
        int lastMidi = 127;
        int middleNote = 60;            // the key that plays degree 0
        int tuningConstantNote = 60;    // the key whose frequency is fixed
        double tuningFrequency = 261.625565300598634;
        int octaveDegrees = 0;          // degrees one pattern repeat moves; 0 = the scale's size
        std::vector<int> keys;          // count entries: a scale degree, or -1 for an unmapped key
        std::string name;
        std::string rawText;
    };

    // Reads Scala scale text. Lines whose first non-blank character is '!' are comments.
    // The first other line is the description, the next the number of tones, then one
    // tone per line: cents when the value has a decimal point, else a positive ratio.
    // Text after a value is ignored; blank lines after the description are skipped.
    // Throws TuningError.
    Scale readSCLStream (std::istream& input);
    Scale parseSCLData (const std::string& text);

    // Reads Scala keyboard-mapping text: after the comments, the pattern size, the first
    // and last key, the middle key, the reference key, its frequency, the formal-octave
    // degree, then exactly one entry per pattern key (a degree, or "x" for unmapped).
    // Throws TuningError.
    KeyboardMapping readKBMStream (std::istream& input);
    KeyboardMapping parseKBMData (const std::string& text);

    // Twelve-tone equal temperament.
    Scale evenTemperament12NoteScale();

    // The frequency of every note from -256 to 255, built once from a scale and a mapping.
    class Tuning
    {
    public:
        static constexpr int numNotes = 512;
        static constexpr int noteOffset = 256;             // table index = note + noteOffset
        static constexpr double midiNote0Frequency = 8.17579891564371;

        // Twelve-tone equal temperament with the standard mapping.
        Tuning();

        // Throws TuningError when the two cannot be combined: a scale without tones, a
        // mapping whose pattern size and entries disagree, or a reference key that the
        // mapping leaves unmapped.
        Tuning (const Scale& scale, const KeyboardMapping& mapping);

        // The note's frequency in Hz; notes outside -256..255 take the nearest end.
        double frequencyForMidiNote (int note) const noexcept;

        // The same divided by the frequency of MIDI note 0.
        double frequencyForMidiNoteScaledByMidi0 (int note) const noexcept;

        // Whether the mapping gives the key a scale degree and the key lies in its range.
        // Unmapped keys still have a frequency, interpolated between their neighbours.
        bool isMidiNoteMapped (int note) const noexcept;

        const Scale& getScale() const noexcept                      { return scale; }
        const KeyboardMapping& getKeyboardMapping() const noexcept  { return keyboardMapping; }

    private:
        static int tableIndex (int note) noexcept;

        Scale scale;
        KeyboardMapping keyboardMapping;
        std::array<double, numNotes> ratios {};   // frequency / midiNote0Frequency
        std::array<bool, numNotes> mapped {};
    };
}
