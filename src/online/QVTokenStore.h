#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// Keeps the store account's access token between runs, outside the settings file: in the
// desktop's secret store when one answers, else in an owner-only file. Used on the message
// thread (and on the thread that builds the processor, at start-up).
class QVTokenStore
{
public:
    virtual ~QVTokenStore() = default;

    // The stored token; an empty text when none is stored; nothing when the store could
    // not be read (the caller then keeps what it has).
    virtual std::optional<juce::String> read() = 0;

    // Stores the token in place of any earlier one; false when it could not be stored.
    virtual bool write (const juce::String& token) = 0;

    // Forgets the stored token; true when none is stored afterwards.
    virtual bool remove() = 0;

    // Names the kind of store for log lines.
    virtual juce::String describe() const = 0;

    // The desktop's secret store when a Secret Service answers (asked once per process),
    // otherwise the owner-only file "StoreLoginToken" in the given settings folder.
    static std::unique_ptr<QVTokenStore> createForSettingsFolder (const juce::File& settingsFolder);

    static constexpr const char* tokenFileName = "StoreLoginToken";
};
