#pragma once

#include <juce_core/juce_core.h>

#include <compare>

// A version number of three fields, as used for the program itself, for sample
// libraries and in the library database. Its text form is "major.minor.patch".
struct QVVersion
{
    QVVersion() = default;
    QVVersion (int majorNumber, int minorNumber, int patchNumber) noexcept;

    // Reads "1.38.0"-style text: the pieces between "." are read as integers (leading
    // white space and a sign allowed, 0 when a piece holds no number); missing pieces
    // are 0 and pieces after the third are ignored.
    explicit QVVersion (const juce::String& text);

    // The three numbers in decimal joined by ".".
    juce::String toString() const;

    // Compares major, then minor, then patch.
    friend auto operator<=> (const QVVersion&, const QVVersion&) = default;
    friend bool operator== (const QVVersion&, const QVVersion&) = default;

    int major = 0;
    int minor = 0;
    int patch = 0;
};
