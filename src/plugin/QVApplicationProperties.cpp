/*
 * Opens one settings file through juce::PropertiesFile and stops a damaged or hostile file from
 * hanging the program or being silently overwritten. The constructor only fixes the path and
 * options; the first getUserSettings() runs openFile(), which checks the raw file, lets JUCE parse
 * it, backs up what did not parse and then drops unusable numbers. That order matters, because
 * JUCE's constructor reads the file at once. Later calls share the same object, whose changes are
 * written by its timer, by saveIfNeeded() or on destruction.
 */
#include "plugin/QVApplicationProperties.h"

#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "shared/QVRegularFile.h"
#include "model/QVSafeXml.h"
#include "model/QVStartupNotices.h"
#include "shared/QVNumbers.h"

#include <cstdio>
#include <sys/stat.h>

QVApplicationProperties::QVApplicationProperties (const juce::String& fileName)
{
    // In this class the name, suffix and folder options shape the path only when no file name was
    // given; a named file ignores them, though openFile() still refuses an empty application name.
    options.applicationName = "Quorvantelisk";
    options.filenameSuffix = "xml";
    options.folderName = "~/.config";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    // Each change restarts this timer, so a burst is written once. With 0, JUCE would save inside
    // every change, and forgetNonFiniteNumbers() could no longer take back its removals.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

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
    // No lock guards this creation, so the first call must finish before other threads ask for the
    // settings.
    if (userSettings == nullptr)
        openFile();

    return userSettings.get();
}

bool QVApplicationProperties::saveIfNeeded()
{
    // Settings that were never opened have nothing to save, which counts as success.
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

    if (! setAsideUnsafeFile())
    {
        // It could not be moved either: the settings live in memory for this run.
        auto inMemory = options;
        inMemory.doNotSave = true;
        // The constructor reads whatever path it gets, so the rejected file's own path must not be
        // passed: "a.xml" becomes "a.xml.unread".
        userSettings = std::make_unique<juce::PropertiesFile> (settingsFile.getSiblingFile (settingsFile.getFileName() + ".unread"), inMemory);
        return;
    }

    userSettings = std::make_unique<juce::PropertiesFile> (settingsFile, options);

    // JUCE counts a missing file as valid, so a first run makes no backup.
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

        if (! QVNumbers::isUsable (text))
        {
            QVNumbers::report (settingsFile.getFullPathName() + " " + key, text);
            userSettings->removeValue (key);
        }
    }

    // removeValue() marked the settings as changed and started the save timer; with the old flag
    // back, that timer finds nothing to write unless other changes were waiting.
    userSettings->setNeedsToBeSaved (hadChanges);
}

bool QVApplicationProperties::setAsideUnsafeFile() const
{
    if (! settingsFile.exists())
        return true;

    // JUCE reads the file whole and parses it recursively: a FIFO would stop the program
    // before its window for good, a device never ends, and a document nested thousands
    // deep overflows the stack.
    auto why = QVRegularFile::whyNotReadable (settingsFile, maxFileBytes);

    if (why.isEmpty())
    {
        juce::String text, reason;

        // A failed read is no ground for moving the file: openFile() carries on and its
        // isValidFile() check decides.
        if (! QVRegularFile::readText (settingsFile, maxFileBytes, text, reason))
            return true;

        const auto shape = QVSafeXml::measure (text);

        // The limits themselves still pass, and only the first reason that applies reaches the
        // warning.
        if (shape.depth > QVSafeXml::maxDepth)
            why = "nests its elements more than " + juce::String (QVSafeXml::maxDepth) + " deep";
        else if (shape.elements > QVSafeXml::maxElements)
            why = "has more than " + juce::String (QVSafeXml::maxElements) + " elements";
        else if (shape.declaresDocumentType)
            why = "declares a document type";
        else
            return true;
    }

    // Moved, never opened: what it is stays as it was, beside the new settings.
    const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".bak");
    // One backup name is shared with keepUnreadableFile(), so an older ".bak" gives way to the
    // newest.
    aside.deleteFile();
    const auto moved = ::rename (settingsFile.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;

    // Each reason is worded as a predicate, giving for example "The settings file /x/a.xml
    // declares a document type, so it was not read".
    const auto message = "The settings file " + settingsFile.getFullPathName() + " " + why + ", so it was not read"
                       + (moved ? "; it was moved to " + aside.getFullPathName() + " and the default settings are used."
                                : "; the default settings are used, and are not saved.");

    if (auto* logger = QVLogger::getInstance())
        logger->logWarning (message);

    QVStartupNotices::add (message);
    return moved;
}

void QVApplicationProperties::keepUnreadableFile() const
{
    // An empty file holds nothing worth keeping, and copying it would replace an earlier backup.
    if (settingsFile.getSize() <= 0)
        return;

    const auto copy = settingsFile.getSiblingFile (settingsFile.getFileName() + ".bak");
    const auto kept = settingsFile.copyFileTo (copy);

    if (auto* logger = QVLogger::getInstance())
        logger->logWarning ("The settings file " + settingsFile.getFullPathName() + " could not be read; the defaults are used"
                            + (kept ? " and the file was kept as " + copy.getFullPathName() : juce::String (" and a copy of it could not be kept"))
                            + ".");
}
