#pragma once

#include "online/QVTokenStore.h"

// The token in a file only its owner may read or write (mode 0600 from the moment it is
// created). A new token is written to a fresh sibling and moved over the old file, so a
// reader sees the old token or the new one, never a part. Links are not followed.
class QVTokenFile : public QVTokenStore
{
public:
    explicit QVTokenFile (juce::File file);

    std::optional<juce::String> read() override;
    bool write (const juce::String& token) override;
    bool remove() override;
    juce::String describe() const override  { return "the token file"; }

    const juce::File& getFile() const noexcept  { return file; }

private:
    juce::File file;
};
