/*
 * Checks size, then nesting, then syntax, and stops at the first failure. The nesting scan is a
 * plain loop, so its own stack use stays constant however deep the text goes. The parsed value
 * reaches the caller's result only after all three have passed.
 */
#include "shared/QVBoundedJson.h"

#include "shared/QVRegularFile.h"

int QVBoundedJson::measureDepth (const juce::String& text, int limit)
{
    int depth = 0, deepest = 0;
    bool inString = false;

    // UTF-8 bytes: every character that matters here is ASCII.
    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (inString)
        {
            if (*c == '\\')
            {
                // Skips the escaped character, so \" does not end the string. If the text ends
                // after the backslash, the loop must stop here, or its own ++c would step past the
                // terminator.
                if (*++c == 0)
                    break;
            }
            else if (*c == '"')
            {
                inString = false;
            }

            continue;
        }

        switch (*c)
        {
            case '"':
                inString = true;
                break;

            case '[':
            case '{':
                deepest = juce::jmax (deepest, ++depth);

                if (deepest > limit)
                    return limit + 1;

                break;

            case ']':
            case '}':
                // Surplus closing brackets cannot push the count below zero and hide later
                // nesting: "]][" still measures 1.
                depth = juce::jmax (0, depth - 1);
                break;

            default:
                break;
        }
    }

    return deepest;
}

bool QVBoundedJson::parse (const juce::String& text, juce::int64 maxBytes, juce::var& result, juce::String& failure,
                           int depthLimit)
{
    result = juce::var();
    failure.clear();

    if ((juce::int64) text.getNumBytesAsUTF8() > maxBytes)
    {
        failure = "is larger than " + QVRegularFile::describeSize (maxBytes);
        return false;
    }

    if (measureDepth (text, depthLimit) > depthLimit)
    {
        failure = "nests deeper than " + juce::String (depthLimit) + " levels";
        return false;
    }

    juce::var parsed;

    if (const auto outcome = juce::JSON::parse (text, parsed); outcome.failed())
    {
        failure = "is not valid JSON: " + outcome.getErrorMessage();
        return false;
    }

    result = parsed;
    return true;
}
