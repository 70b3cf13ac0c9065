#pragma once

#include "plugin/QVApplicationProperties.h"
#include "app/QVQuitSignals.h"
#include "app/QVSingleInstanceLock.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>
#include <optional>

class QVAudioProcessor;

// The stand-alone program: one instance per user, a main window around the plug-in holder
// (audio device, MIDI inputs, processor), a file named on the command line, and a quit that
// keeps what closing the window keeps. Message thread only.
class QVApplication : public juce::JUCEApplication
{
public:
    QVApplication();
    ~QVApplication() override;

    const juce::String getApplicationName() override     { return "Quorvantelisk"; }
    const juce::String getApplicationVersion() override  { return "1.38.0"; }
    // JUCE's own single-instance lock is one file shared by every user of the machine, so
    // that another user's stale file would stop every start: JUCE is told that more
    // instances may run, and the application keeps the rule with the user's own lock.
    bool moreThanOneInstanceAllowed() override           { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    // Not delivered on this platform; kept for one that delivers it.
    void anotherInstanceStarted (const juce::String& commandLine) override;

    // Writes the plug-in state, then closes JUCE's own modal components and asks again
    // 100 ms later, or quits when none was open.
    void systemRequestedQuit() override;

    void suspended() override {}
    void resumed() override {}

    // Builds the main window with its plug-in holder.
    virtual juce::StandaloneFilterWindow* createWindow();

    // Hands one command-line argument to the file manager when it names an existing
    // bundle, preset, product, library or zip archive; true when it did.
    bool openFileFromCommandLine (const juce::String& argument);

    // The file an argument names: quotes stripped at both ends, a loadable extension
    // (case ignored), resolved against `workingFolder`, existing; else an empty file.
    static juce::File findCommandLineFile (const juce::String& argument, const juce::File& workingFolder);

    // At start-up: a library database that records nothing (a first start, a damaged file
    // replaced, or a file emptied or swapped while the program was closed) has an empty
    // search index, so search and the preset arrows would find nothing; it is rebuilt from
    // the library folder in the background. Otherwise the library and preset rows of
    // folders and files that went while the program was closed are removed. True when a
    // rebuild was started.
    static bool checkDatabaseAgainstLibraryFolder (QVAudioProcessor& processor);

    juce::StandaloneFilterWindow* getMainWindow() const noexcept  { return mainWindow.get(); }

    static constexpr const char* noAudioDeviceMessage
        = "No audio output device is open. Choose one in Options > Audio/MIDI Settings.";

private:
    QVSingleInstanceLock instanceLock;

    // Opened only once this start is known to be the only one: a second start writes nothing.
    std::optional<QVApplicationProperties> settingsStore;
    std::unique_ptr<QVQuitSignals> quitSignals;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVApplication)
};
