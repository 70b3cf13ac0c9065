#include "library/database/QVDatabaseFieldTraits.h"

namespace
{
    juce::String stringFromStored (const QVSqliteValue& value)
    {
        const auto text = qvsqlite::asText (value);

        // Up to the first NUL, like every text read from the database.
        return juce::String::fromUTF8 (text.c_str());
    }
}

QVSqliteValue QVSqliteFieldTraits<juce::String>::toStored (const juce::String& value)
{
    return value.toStdString();
}

void QVSqliteFieldTraits<juce::String>::fromStored (const QVSqliteValue& value, juce::String& field)
{
    field = stringFromStored (value);
}

QVSqliteValue QVSqliteFieldTraits<juce::URL>::toStored (const juce::URL& value)
{
    return value.toString (false).toStdString();
}

void QVSqliteFieldTraits<juce::URL>::fromStored (const QVSqliteValue& value, juce::URL& field)
{
    field = juce::URL (stringFromStored (value));
}

QVSqliteValue QVSqliteFieldTraits<QVVersion>::toStored (const QVVersion& value)
{
    return value.toString().toStdString();
}

void QVSqliteFieldTraits<QVVersion>::fromStored (const QVSqliteValue& value, QVVersion& field)
{
    field = QVVersion (stringFromStored (value));
}

QVSqliteValue QVSqliteFieldTraits<juce::MemoryBlock>::toStored (const juce::MemoryBlock& value)
{
    return value.toBase64Encoding().toStdString();
}

void QVSqliteFieldTraits<juce::MemoryBlock>::fromStored (const QVSqliteValue& value, juce::MemoryBlock& field)
{
    const auto text = stringFromStored (value);
    const auto dot = text.indexOfChar ('.');

    // fromBase64Encoding changes nothing when the text has no "."; a byte count that the
    // text cannot hold (a damaged or foreign file) is refused in the same way rather than
    // letting it size the block.
    if (dot < 0)
        return;

    const auto count = text.substring (0, dot).getLargeIntValue();
    const auto encodedCharacters = static_cast<juce::int64> (text.length() - dot - 1);

    if (count < 0 || count > (encodedCharacters * 6 + 7) / 8)
        return;

    field.fromBase64Encoding (text);
}

QVSqliteValue QVSqliteFieldTraits<juce::Time>::toStored (const juce::Time& value)
{
    return static_cast<std::int64_t> (value.toMilliseconds());
}

void QVSqliteFieldTraits<juce::Time>::fromStored (const QVSqliteValue& value, juce::Time& field)
{
    field = juce::Time (static_cast<juce::int64> (qvsqlite::asInteger (value)));
}
