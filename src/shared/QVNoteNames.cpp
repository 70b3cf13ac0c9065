#include "shared/QVNoteNames.h"

#include <limits>

namespace
{
    const char* const sharpNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Index modulo 12 is the pitch class. The empty entries only keep the flat names at
    // their pitch class, but an empty name finds the first of them: a bare octave (" 3")
    // reads as that octave's C.
    const char* const parseTable[23] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
                                         "", "DB", "", "EB", "", "", "GB", "", "AB", "", "BB" };
}

juce::String midiNoteToName (int note)
{
    if ((unsigned int) note > 127u)
        return {};

    juce::String name (sharpNames[note % 12]);
    const int octaveIndex = note / 12;

    if (octaveIndex < 2)
        name << "-" << (2 - octaveIndex);
    else
        name << (octaveIndex - 2);

    return name;
}

int noteNameToMidiNote (const juce::String& text)
{
    const int octaveStart = text.indexOfAnyOf ("0123456789-");

    if (octaveStart == 0)
        return text.getIntValue();

    // 64-bit so that an absurd octave number cannot overflow; the result is pinned to int.
    const juce::int64 octaveBase = octaveStart < 0 ? 3 : (juce::int64) text.substring (octaveStart).getIntValue() + 2;
    const auto name = (octaveStart < 0 ? text : text.substring (0, octaveStart)).trim().toUpperCase();

    for (int i = 0; i < 23; ++i)
        if (name == parseTable[i])
            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(),
                                       (juce::int64) (i % 12) + octaveBase * 12);

    return -1;
}
