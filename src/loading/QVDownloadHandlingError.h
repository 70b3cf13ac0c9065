#pragma once

#include <juce_core/juce_core.h>

#include <exception>
#include <string>

// Thrown and caught inside the installation steps of a finished store download; carries one
// message. The installer throws it and the online manager, which runs those steps, reports it
// (there it is QVOnlineManager::DownloadHandlingError).
class QVDownloadHandlingError : public std::exception
{
public:
    explicit QVDownloadHandlingError (juce::String text) : message (std::move (text)), utf8 (message.toStdString()) {}

    const char* what() const noexcept override  { return utf8.c_str(); }
    const juce::String& getMessage() const noexcept  { return message; }

private:
    juce::String message;
    std::string utf8;
};
