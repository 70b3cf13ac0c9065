/*
 * Feeds a table of JSON texts to QVBoundedJson::parse and checks the returned flag, the result and
 * the failure text of each. A row holds the text, its byte limit and the expected outcome, and one
 * loop applies the same checks to every row, so a new case needs only a new row.
 */
#include "shared/QVBoundedJson.h"

#include <gtest/gtest.h>

TEST (QVBoundedJson, NestingAndSizeAreMeasuredBeforeTheParserRuns)
{
    const auto nested = [] (int depth, const char* open, const char* close)
    {
        // Depth 2 with "[" and "]" gives "[[]]".
        return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
    };

    struct Case
    {
        const char* name;
        juce::String text;
        juce::int64 maxBytes;
        bool parses;
        // Compared as a prefix, and only when parsing should fail, so a row can leave out the
        // parser's own wording.
        juce::String failure;
    };

    // Nesting rows get limits well above their length, so that depth decides: 100000 levels make
    // 200000 characters against 1000000. The oversized row is 1 + 1200 + 2 = 1203 characters
    // against 1000.
    const Case cases[] {
        { "a catalogue",                R"([{"id":1,"title":"A","demo_tracks":[{"url":"u"}]}])", 1000, true, "" },
        { "64 levels",                  nested (64, "[", "]"), 1000, true, "" },
        { "65 levels",                  nested (65, "[", "]"), 1000, false, "nests deeper than 64 levels" },
        { "a hundred thousand levels",  nested (100000, "[", "]"), 1000000, false, "nests deeper than 64 levels" },
        { "objects nest too",           "{\"a\":" + nested (70, "{\"b\":", "}").replace ("}", "1}", false) + "}", 1000000, false,
                                        "nests deeper than 64 levels" },
        { "brackets inside strings",    "[\"" + juce::String::repeatedString ("[{", 500) + "\\\"]\"]", 10000, true, "" },
        { "too large",                  "[" + juce::String::repeatedString ("1,", 600) + "1]", 1000, false, "is larger than 1000 bytes" },
        { "not JSON",                   "<html>", 1000, false, "is not valid JSON: " },
        { "a NaN",                      "[NaN]", 1000, false, "is not valid JSON: " },
        { "a zero character",           R"(["a\u0000b"])", 1000, false, "is not valid JSON: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts out non-void, so the void check after a failure proves that parse cleared it.
        juce::var result ("left over");
        juce::String failure;

        EXPECT_EQ (QVBoundedJson::parse (c.text, c.maxBytes, result, failure), c.parses);

        if (c.parses)
        {
            EXPECT_TRUE (failure.isEmpty()) << failure;
            EXPECT_FALSE (result.isVoid());
        }
        else
        {
            EXPECT_TRUE (result.isVoid());
            EXPECT_TRUE (failure.startsWith (c.failure)) << failure;
        }
    }
}
