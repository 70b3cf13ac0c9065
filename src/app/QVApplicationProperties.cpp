/*
 * Opens one XML settings file on demand and filters what was read before handing it out. The
 * constructor only settles the path and the folder's permissions. The first getUserSettings() call
 * builds the PropertiesFile, has an unreadable file copied aside and drops numeric values that
 * QVNumbers rejects. Later calls return the same object, and both saveIfNeeded() and the
 * destructor write through it.
 */
#include "app/QVApplicationProperties.h"

#include "model/QVHelpers.h"
#include "model/QVLogger.h"
#include "model/QVNumbers.h"

#include <sys/stat.h>

QVApplicationProperties::QVApplicationProperties (const juce::String& fileName)
{
    options.applicationName = "Quorvantelisk";
    options.filenameSuffix = "xml";
    options.folderName = "~/.config";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    // JUCE restarts this delay at each change, so a burst of changes ends in one write about three
    // seconds after the last.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    // An empty name leaves settingsFile empty, and openFile() then lets JUCE derive the path from
    // the options above.
    if (fileName.isNotEmpty())
    {
        const auto folder = getSettingsDirectory();
        settingsFile = folder.getChildFile (fileName);

        // Only the user may look into the folder: the instrument's settings hold a login token.
        ::chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU);
    }
}

QVApplicationProperties::~QVApplicationProperties()
{
    saveIfNeeded();
}

juce::PropertiesFile* QVApplicationProperties::getUserSettings()
{
    if (userSettings == nullptr)
        openFile();

    return userSettings.get();
}

bool QVApplicationProperties::saveIfNeeded()
{
    // Settings that were never opened have nothing to write, which counts as success.
    return userSettings == nullptr || userSettings->saveIfNeeded();
}

void QVApplicationProperties::openFile()
{
    if (options.applicationName.isEmpty())
        return;

    if (settingsFile == juce::File())
    {
        userSettings = std::make_unique<juce::PropertiesFile> (options);
        return;
    }

    userSettings = std::make_unique<juce::PropertiesFile> (settingsFile, options);

    // JUCE reports a missing file as valid, so this catches one that exists but could not be
    // parsed. The copy has to be made before a later save overwrites the file.
    if (! userSettings->isValidFile())
        keepUnreadableFile();

    forgetNonFiniteNumbers();
}

void QVApplicationProperties::forgetNonFiniteNumbers()
{
    // The keys the program reads as numbers, in either file.
    static const char* const numericKeys[] =
    {
        "maxVoices", "maxOscillatorVoices", "sampleEngineMode", "diskStreamingPreloadBufferSize",
        "diskStreamingReadBufferSize", "numMPEChannels", "midiInputChannel", "masterPitchBendRange",
        "notePitchBendRange", "velocityPreprocessorOutLow", "velocityPreprocessorOutHigh",
        "velocityPreprocessorDrive", "velocityPreprocessorCompression", "velocityPreprocessorRandom",
        "mpeTimbreSensitivity", "mpeTimbreMin", "mpeTimbreMax", "mpePressureSensitivity", "mpePressureMin",
        "mpePressureMax", "defaultWindowScale", "sampleEditorWidth", "sampleEditorHeight", "numRecentFiles",
        "windowX", "windowY"
    };

    // Taken out of what was read, not out of the file: the file is only written when
    // something else changes.
    const auto hadChanges = userSettings->needsToBeSaved();

    for (const auto* key : numericKeys)
    {
        if (! userSettings->containsKey (key))
            continue;

        const auto text = userSettings->getValue (key);

        // Once removed, the key reads as absent, so a reader gets its own fallback value.
        if (! QVNumbers::isUsable (text))
        {
            QVNumbers::report (settingsFile.getFullPathName() + " " + key, text);
            userSettings->removeValue (key);
        }
    }

    // removeValue() raises the flag, so the state from before the loop is put back.
    userSettings->setNeedsToBeSaved (hadChanges);
}

void QVApplicationProperties::keepUnreadableFile() const
{
    // An empty or missing file holds nothing to keep, so it also causes no warning.
    if (settingsFile.getSize() <= 0)
        return;

    // QuorvanteliskStandalone.xml is kept as QuorvanteliskStandalone.xml.bak; copyFileTo()
    // replaces an earlier copy of that name.
    const auto copy = settingsFile.getSiblingFile (settingsFile.getFileName() + ".bak");
    const auto kept = settingsFile.copyFileTo (copy);

    if (auto* logger = QVLogger::getInstance())
        logger->logWarning ("The settings file " + settingsFile.getFullPathName() + " could not be read; the defaults are used"
                            + (kept ? " and the file was kept as " + copy.getFullPathName() : juce::String (" and a copy of it could not be kept"))
                            + ".");
}
