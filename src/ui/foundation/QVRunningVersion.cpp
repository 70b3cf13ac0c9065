/*
 * Takes the version from the plug-in's build macro when defined, else a fixed text, and compares
 * through QVVersion.
 */
#include "ui/foundation/QVRunningVersion.h"

#include "model/QVVersion.h"

juce::String getRunningVersion()
{
   #if defined (JucePlugin_VersionString)
    return JucePlugin_VersionString;
   #else
    return "1.38.0";
   #endif
}

bool isCurrentVersionOlderThan (const juce::String& version)
{
    return QVVersion (getRunningVersion()) < QVVersion (version);
}
