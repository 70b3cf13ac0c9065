#pragma once

#include "online/QVTokenStore.h"

// The token in the desktop's secret store (the freedesktop Secret Service, through
// libsecret), in the default collection, as one item of the schema
// "org.quorvantelisk.StoreLogin". Reading a locked collection may make the desktop ask the
// user to unlock it; the call waits for that answer.
class QVSecretServiceTokenStore : public QVTokenStore
{
public:
    QVSecretServiceTokenStore() = default;

    std::optional<juce::String> read() override;
    bool write (const juce::String& token) override;
    bool remove() override;
    juce::String describe() const override  { return "the desktop's secret store"; }

    // Whether a Secret Service answers on the session bus right now.
    static bool serviceAnswers();
};
