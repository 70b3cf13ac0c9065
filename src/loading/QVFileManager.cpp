#include "loading/QVFileManager.h"

#include "engine/processor/QVAudioProcessor.h"
#include "engine/voice/QVSamplerSound.h"
#include "model/QVInstrument.h"
#include "model/QVLogger.h"

bool isSampleLibraryFolder (const juce::File& file)
{
    if (file.isDirectory() && file.getChildFile ("QVLibraryInfo.xml").existsAsFile())
        return true;

    const auto name = file.getFileName();
    return name.endsWithIgnoreCase (".qvlibrary") || name.endsWithIgnoreCase (".qvbundle");
}

juce::File QVFileManager::findSampleLibraryRoot (const juce::File& file) const
{
    const auto start = file.isDirectory() ? file : file.getParentDirectory();
    auto folder = start;

    for (int examined = 0; examined < 10; ++examined)
    {
        if (! folder.exists() || folder.getFullPathName() == sampleLibraryDirectory.getFullPathName())
            break;

        if (isSampleLibraryFolder (folder))
            return folder;

        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            break;

        folder = parent;
    }

    return start;
}

void QVFileManager::LoadState::addMessage (const juce::String& text, bool isError)
{
    const juce::ScopedLock sl (messagesLock);
    messages.push_back ({ text, (std::uint8_t) (isError ? 1 : 0) });
}

QVFileManager::QVFileManager()
    : presetFolder (juce::File::getCurrentWorkingDirectory())
{
}

QVFileManager::QVFileManager (QVAudioProcessor& owner)
    : presetFolder (juce::File::getCurrentWorkingDirectory()),
      processor (&owner)
{
}

void QVFileManager::loadSamplesAsNeeded()
{
    if (auto* logger = QVLogger::getInstance())
        logger->logInfo ("Beginning sample load process.");

    if (processor == nullptr)
        return;

    auto& instrument = processor->getInstrument();
    juce::ReferenceCountedArray<QVSamplerSound> soundsToLoad;

    {
        const juce::ScopedLock sl (instrument.soundLock);

        for (int i = 0; i < instrument.sounds.size(); ++i)
        {
            const juce::ScopedLock fetchLock (instrument.soundLock);
            soundsToLoad.add (instrument.sounds[i]);
        }
    }

    // Reading each sound's audio is the sample loader's work, posted per sound once the
    // loading thread exists; the copy keeps the sounds alive until then.
}

void QVFileManager::addPresetIssue (juce::String text, int severity)
{
    const auto storedSeverity = (std::uint8_t) severity;

    loadState.addMessage (text, storedSeverity != 0);

    const juce::ScopedLock sl (presetIssuesLock);
    presetIssues.add ({ std::move (text), storedSeverity });
}

juce::Array<QVPresetIssue> QVFileManager::getPresetIssues() const
{
    const juce::ScopedLock sl (presetIssuesLock);
    return presetIssues;
}
