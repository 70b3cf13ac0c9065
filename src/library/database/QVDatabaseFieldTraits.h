#pragma once

#include "library/database/QVSqliteFieldTraits.h"
#include "model/QVVersion.h"

#include <juce_core/juce_core.h>

// The stored forms of the JUCE types and of QVVersion in the library database.

// Its UTF-8 text.
template <>
struct QVSqliteFieldTraits<juce::String>
{
    static constexpr QVSqliteType type = QVSqliteType::text;
    static QVSqliteValue toStored (const juce::String& value);
    static void fromStored (const QVSqliteValue& value, juce::String& field);
};

// The URL's text without its query parameters and anchor.
template <>
struct QVSqliteFieldTraits<juce::URL>
{
    static constexpr QVSqliteType type = QVSqliteType::text;
    static QVSqliteValue toStored (const juce::URL& value);
    static void fromStored (const QVSqliteValue& value, juce::URL& field);
};

// "major.minor.patch"; read back with QVVersion's text constructor (missing parts 0).
template <>
struct QVSqliteFieldTraits<QVVersion>
{
    static constexpr QVSqliteType type = QVSqliteType::text;
    static QVSqliteValue toStored (const QVVersion& value);
    static void fromStored (const QVSqliteValue& value, QVVersion& field);
};

// JUCE's base-64 text form (the byte count, ".", the encoded bytes). A text without "."
// leaves the field as it was.
template <>
struct QVSqliteFieldTraits<juce::MemoryBlock>
{
    static constexpr QVSqliteType type = QVSqliteType::text;
    static QVSqliteValue toStored (const juce::MemoryBlock& value);
    static void fromStored (const QVSqliteValue& value, juce::MemoryBlock& field);
};

// Milliseconds since 1970-01-01 00:00 UTC.
template <>
struct QVSqliteFieldTraits<juce::Time>
{
    static constexpr QVSqliteType type = QVSqliteType::integer;
    static QVSqliteValue toStored (const juce::Time& value);
    static void fromStored (const QVSqliteValue& value, juce::Time& field);
};
