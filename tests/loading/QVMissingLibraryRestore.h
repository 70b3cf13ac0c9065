#pragma once

#include "loading/QVPresetLoadingTestHelpers.h"

namespace qvtest
{
    // After the start-up delay, restores a saved state whose library ("Grand.qvbundle") has
    // moved away from the folder, as a host state arriving after the delay is restored.
    inline void restoreStateWithMissingLibrary (QVAudioProcessor& processor, const juce::File& folder)
    {
        while (! processor.isOutOfStartupEmbargo())
            juce::Thread::sleep (10);

        auto state = juce::parseXML (presetWithZones ({ "Samples/piano.wav" }));
        state->setAttribute ("_samplePath", folder.getChildFile ("Moved Away").getFullPathName());
        state->setAttribute ("_libraryUrl", juce::URL (folder.getChildFile ("Moved Away/Grand.qvbundle")).toString (false));

        auto& fileManager = processor.getFileManager();

        {
            const juce::ScopedLock sl (fileManager.stateLock);
            fileManager.ownedStateXml = std::move (state);
        }

        fileManager.initialStateHandled = true;
        fileManager.loadStateInformationAsNeeded();
    }
}
