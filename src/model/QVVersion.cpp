#include "model/QVVersion.h"

QVVersion::QVVersion (int majorNumber, int minorNumber, int patchNumber) noexcept
    // Braces, not parentheses: some system headers define major() and minor() as macros.
    : major { majorNumber }, minor { minorNumber }, patch { patchNumber }
{
}

QVVersion::QVVersion (const juce::String& text)
{
    // Empty pieces are kept, so "1..5" keeps its patch number in third place.
    auto pieces = juce::StringArray::fromTokens (text, ".", {});

    if (pieces.size() > 0) major = pieces[0].getIntValue();
    if (pieces.size() > 1) minor = pieces[1].getIntValue();
    if (pieces.size() > 2) patch = pieces[2].getIntValue();
}

juce::String QVVersion::toString() const
{
    return juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
}
