#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A converted instrument, ready for the preset loader: the preset document, or why there
// is none (a text for the user; empty when there is nothing to tell).
struct QVImportedPreset
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::String failureMessage;
};
