#include "app/QVApplicationProperties.h"

#include "model/QVHelpers.h"
#include "model/QVLogger.h"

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
    if (userSettings == nullptr)
        openFile();

    return userSettings.get();
}

bool QVApplicationProperties::saveIfNeeded()
{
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

    if (! userSettings->isValidFile())
        keepUnreadableFile();
}

void QVApplicationProperties::keepUnreadableFile() const
{
    if (settingsFile.getSize() <= 0)
        return;

    const auto copy = settingsFile.getSiblingFile (settingsFile.getFileName() + ".bak");
    const auto kept = settingsFile.copyFileTo (copy);

    if (auto* logger = QVLogger::getInstance())
        logger->logWarning ("The settings file " + settingsFile.getFullPathName() + " could not be read; the defaults are used"
                            + (kept ? " and the file was kept as " + copy.getFullPathName() : juce::String (" and a copy of it could not be kept"))
                            + ".");
}
