#pragma once

#include <juce_core/juce_core.h>

// The store's values that the program puts into a request, a header, a file name or a path
// are checked first: a token or a name holding a line break would add lines to a request
// or names no one can type, and a megabyte-long one would go with every request. What
// fails a check is refused (the caller logs it), never repaired into something else.
namespace QVStoreValues
{
    inline constexpr int maxTokenLength = 8192;
    inline constexpr int maxAddressLength = 4096;
    inline constexpr int maxProductIdLength = 64;

    // A bearer token as HTTP defines one: 1 to maxTokenLength letters, digits and
    // "-._~+/", with "=" only at its end. A JSON Web Token always is one.
    bool isUsableToken (const juce::String& token);

    // Why the token is not usable, for a log line; never the token itself.
    juce::String describeUnusableToken (const juce::String& token);

    // An address from the store (a picture, a demo track, an archive): 1 to
    // maxAddressLength characters, none of them a control character or a blank.
    bool isUsableAddress (const juce::String& address);

    // A product id, which goes into a request's path: 1 to maxProductIdLength letters,
    // digits, "-", "_" and ".", and not "." or "..".
    bool isUsableProductId (const juce::String& id);

    // Whether the text holds a control character (below U+0020, or U+007F to U+009F).
    bool hasControlCharacters (const juce::String& text);

    // The text as one file or folder name: control characters and the characters no file
    // name should hold removed, at most 128 characters; the fallback when nothing is left.
    juce::String toFileName (const juce::String& text, const juce::String& fallback);
}
