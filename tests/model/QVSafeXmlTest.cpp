#include "model/QVSafeXml.h"

#include "shared/QVHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // A string holding exactly these bytes, as JUCE makes one from UTF-8 it does not check.
    juce::String rawBytes (const char* bytes)
    {
        return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + std::strlen (bytes)));
    }
}

// Broken UTF-8 in a document (a damaged host state, a preset saved by another editor)
// used to reach the model as strings that run past their end when walked.
TEST (QVSafeXml, EveryStringOfADocumentIsValidUtf8)
{
    struct Case { const char* bytes; const char* value; };

    for (const auto& c : { Case { "<a v=\"scra\xf4" "ch/t\"/>", "scra\xc3\xb4" "ch/t" },        // lead byte, no continuation
                           Case { "<a v=\"-6d\xe2\"/>", "-6d\xc3\xa2" },                         // cut at the end
                           Case { "<a v=\"\x80\xff\"/>", "\xe2\x82\xac\xc3\xbf" },               // no lead byte; never one
                           Case { "<a v=\"Fl\xc3\xbcgel\"/>", "Fl\xc3\xbcgel" } })               // valid: unchanged
    {
        juce::String reason;
        const auto xml = QVSafeXml::parse (rawBytes (c.bytes), reason);
        ASSERT_NE (xml, nullptr) << reason;

        const auto value = xml->getStringAttribute ("v");
        EXPECT_TRUE (isValidUtf8 (value)) << c.bytes;
        EXPECT_EQ (value, juce::String::fromUTF8 (c.value)) << c.bytes;
        EXPECT_EQ (value.getLastCharacters (2), value.substring (value.length() - 2));
    }
}

TEST (QVSafeXml, DecodesUtf16WithItsByteOrderMark)
{
    const char bytes[] = { '\xff', '\xfe', '<', 0, 'a', 0, '/', 0, '>', 0 };
    juce::String reason;
    const auto xml = QVSafeXml::parse (QVSafeXml::decodeText (bytes, sizeof (bytes)), reason);

    ASSERT_NE (xml, nullptr) << reason;
    EXPECT_TRUE (xml->hasTagName ("a"));
}
