#include "loading/QVWaveCacheFile.h"

#include "engine/processor/QVAudioProcessor.h"
#include "model/QVHelpers.h"

QVWaveCacheFile::QVWaveCacheFile (QVAudioProcessor* ownerToUse, const juce::String& path)
    : owner (ownerToUse),
      pathText (path)
{
    const auto baseFolder = owner != nullptr ? owner->getFileManager().presetFolder
                                             : juce::File::getCurrentWorkingDirectory();
    resolvedFile = resolvePathIgnoringCase (baseFolder, pathText);
}

QVWaveCacheFile::~QVWaveCacheFile()
{
    const juce::ScopedLock sl (fileLock);

    if (! listenersNotified)
        listeners.clear();

    listenersNotified = true;
}
