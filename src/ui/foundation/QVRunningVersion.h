#pragma once

#include <juce_core/juce_core.h>

// The version of the program that is running, "major.minor.patch".
juce::String getRunningVersion();

// True when the running version is lower than the given "major.minor.patch" text (missing
// parts count as 0; parts are compared as integers, major first).
bool isCurrentVersionOlderThan (const juce::String& version);
