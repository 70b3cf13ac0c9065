#include "app/QVApplication.h"

#include "app/QVDisplayProbe.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVLogger.h"

#include <iostream>

QVApplication::QVApplication()
{
    // The editor and the update check ask which wrapper runs them.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;

    // As early as possible: a signal that comes while the window is still being built is
    // handled once the message loop runs.
    quitSignals = std::make_unique<QVQuitSignals> ([]
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

QVApplication::~QVApplication()
{
    quitSignals.reset();
    mainWindow.reset();
    settingsStore.reset();
}

void QVApplication::initialise (const juce::String&)
{
    if (! instanceLock.tryAcquire())
    {
        // Another start of this user's runs already: leave quietly, touching nothing.
        setApplicationReturnValue (0);
        quit();
        return;
    }

    if (! QVDisplayProbe::canConnect())
    {
        std::cerr << "Quorvantelisk cannot start: no X display can be reached (DISPLAY is \""
                  << juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) << "\")." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    settingsStore.emplace ("QuorvanteliskStandalone.xml");

    // A stand-alone start restores no plug-in state: the last preset is the file manager's
    // business, and a stale state must not override a file named on the command line.
    if (auto* settings = settingsStore->getUserSettings())
        settings->setValue ("filterState", juce::var (juce::String()));

    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);

    if (mainWindow->getDeviceManager().getCurrentAudioDevice() == nullptr)
        QVLogger::getInstance()->logWarning (noAudioDeviceMessage);

    if (auto* processor = dynamic_cast<QVAudioProcessor*> (mainWindow->getAudioProcessor()))
        checkDatabaseAgainstLibraryFolder (*processor);

    for (const auto& argument : getCommandLineParameterArray())
        if (openFileFromCommandLine (argument))
            break;
}

void QVApplication::shutdown()
{
    // The window stores its position and stops the player; its holder deletes the processor
    // (and with it the editor) and stores the audio device's state.
    mainWindow.reset();

    if (settingsStore.has_value())
        settingsStore->saveIfNeeded();

    quitSignals.reset();
}

void QVApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    openFileFromCommandLine (commandLine);
}

void QVApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
    {
        auto* holder = mainWindow->getPluginHolder();

        if (holder != nullptr && holder->settings != nullptr && holder->processor != nullptr)
            holder->savePluginState();
    }

    // JUCE's own modal components (menus, alert windows) would hold the loop: dismiss them,
    // oldest first, and come back once they have gone.
    auto* modalManager = juce::ModalComponentManager::getInstance();
    juce::Array<juce::Component::SafePointer<juce::Component>> open;

    for (int i = modalManager->getNumModalComponents(); --i >= 0;)
        open.add (modalManager->getModalComponent (i));

    for (auto& component : open)
        if (component != nullptr)
            component->exitModalState (0);

    if (! open.isEmpty())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });

        return;
    }

    quit();
}

juce::StandaloneFilterWindow* QVApplication::createWindow()
{
    return new juce::StandaloneFilterWindow (getApplicationName(),
                                             juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                             settingsStore->getUserSettings(), false, {}, nullptr, {}, false);
}

juce::File QVApplication::findCommandLineFile (const juce::String& argument, const juce::File& workingFolder)
{
    const auto text = argument.trimCharactersAtStart ("\"'").trimCharactersAtEnd ("\"'");

    if (text.isEmpty())
        return {};

    auto loadable = false;

    for (const auto* extension : { ".qvbundle", ".qvpreset", ".qvproduct", ".qvlibrary", ".zip" })
        loadable = loadable || text.endsWithIgnoreCase (extension);

    if (! loadable)
        return {};

    const auto file = workingFolder.getChildFile (text);
    return file.exists() ? file : juce::File();
}

bool QVApplication::openFileFromCommandLine (const juce::String& argument)
{
    const auto file = findCommandLineFile (argument, juce::File::getCurrentWorkingDirectory());

    if (file == juce::File() || mainWindow == nullptr)
        return false;

    auto* processor = dynamic_cast<QVAudioProcessor*> (mainWindow->getAudioProcessor());

    if (processor == nullptr)
        return false;

    processor->getFileManager().loadLibraryOrPresetFromUrl (juce::URL (file), false, false,
                                                            QVFileManager::LoadState::externalOpen);
    return true;
}

bool QVApplication::checkDatabaseAgainstLibraryFolder (QVAudioProcessor& processor)
{
    auto& database = processor.getDatabase();
    const auto folder = processor.getFileManager().getSampleLibraryDirectory();

    if (! database.isOpened())
        return false;

    if (! database.isNewFile() && ! database.recordsNothing())
    {
        database.removeRowsOfMissingFiles (folder);
        return false;
    }

    QVLogger::getInstance()->logInfo ("The sample library database is " + juce::String (database.isNewFile() ? "new" : "empty")
                                      + ": its search index is being built from " + folder.getFullPathName());
    database.scanSampleLibrariesForPresets();
    return true;
}

// The program's entry asks for the application object through this.
juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QVApplication();
}
