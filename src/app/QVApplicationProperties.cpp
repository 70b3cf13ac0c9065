#include "app/QVApplicationProperties.h"

#include "model/QVHelpers.h"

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
        settingsFile = getSettingsDirectory().getChildFile (fileName);
}

QVApplicationProperties::~QVApplicationProperties()
{
    saveIfNeeded();

    // The user object refers to the common one as its fallback.
    userSettings.reset();
    commonSettings.reset();
}

juce::PropertiesFile* QVApplicationProperties::getUserSettings()
{
    if (userSettings == nullptr)
        openFiles();

    return userSettings.get();
}

bool QVApplicationProperties::saveIfNeeded()
{
    if (userSettings != nullptr && ! userSettings->saveIfNeeded())
        return false;

    return commonSettings == nullptr || commonSettings->saveIfNeeded();
}

void QVApplicationProperties::openFiles()
{
    if (options.applicationName.isEmpty())
        return;

    const auto open = [this] (bool commonToAllUsers)
    {
        auto fileOptions = options;
        fileOptions.commonToAllUsers = commonToAllUsers;

        return settingsFile == juce::File() ? std::make_unique<juce::PropertiesFile> (fileOptions)
                                            : std::make_unique<juce::PropertiesFile> (settingsFile, fileOptions);
    };

    if (userSettings == nullptr)
        userSettings = open (false);

    if (commonSettings == nullptr)
        commonSettings = open (true);

    userSettings->setFallbackPropertySet (commonSettings.get());
}
