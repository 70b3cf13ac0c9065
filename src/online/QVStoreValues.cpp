/*
 * Judges store texts by their length and characters, without shared state and without changing
 * them; toFileName alone builds a new text. isUsableToken gives the verdict on a token, and
 * describeUnusableToken afterwards puts a refusal into words for the log.
 */
#include "online/QVStoreValues.h"

bool QVStoreValues::hasControlCharacters (const juce::String& text)
{
    for (auto c : text)
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return true;

    return false;
}

bool QVStoreValues::isUsableToken (const juce::String& token)
{
    if (token.isEmpty() || token.length() > maxTokenLength)
        return false;

    // Once a "=" has been met only more of them may follow: "ab==" passes, while "ab=c" is refused
    // at the c.
    bool padding = false;

    for (auto c : token)
    {
        if (c == '=')
        {
            padding = true;
            continue;
        }

        const auto allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                             || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';

        if (! allowed || padding)
            return false;
    }

    // A text of nothing but "=" gets through the loop, so it is refused here.
    return ! token.startsWithChar ('=');
}

juce::String QVStoreValues::describeUnusableToken (const juce::String& token)
{
    if (token.isEmpty())
        return "it is empty";

    if (token.length() > maxTokenLength)
        return "it is " + juce::String (token.length()) + " characters long, more than " + juce::String (maxTokenLength);

    if (hasControlCharacters (token))
        return "it holds a line break or another control character";

    // Reached for whatever the tests above did not name, so a usable token would get this answer
    // too; ask only after isUsableToken has said no.
    return "it holds characters a token cannot hold";
}

bool QVStoreValues::isUsableAddress (const juce::String& address)
{
    if (address.isEmpty() || address.length() > maxAddressLength || hasControlCharacters (address))
        return false;

    return ! address.containsAnyOf (" \t");
}

bool QVStoreValues::isUsableProductId (const juce::String& id)
{
    if (id.isEmpty() || id.length() > maxProductIdLength || id == "." || id == "..")
        return false;

    return id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.");
}

juce::String QVStoreValues::toFileName (const juce::String& text, const juce::String& fallback)
{
    juce::String kept;

    for (auto c : text)
        if (! (c < 0x20 || (c >= 0x7f && c <= 0x9f)))
            kept << juce::String::charToString (c);

    // Removing characters can leave a blank at an end, so the result is trimmed once more: "?
    // Piano" becomes " Piano" and then "Piano".
    auto name = juce::File::createLegalFileName (kept.trim()).trim();

    // A name of dots alone would name this folder or the one above.
    if (name.isEmpty() || name.containsOnly ("."))
        return fallback;

    return name.substring (0, 128).trim();
}
