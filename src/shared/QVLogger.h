#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// The program's one log: a process-wide instance that writes levelled, time-stamped lines
// into a new log file in the settings folder for every run. Any thread may log.
class QVLogger
{
public:
    enum LogLevel : int
    {
        always   = 50,   // written whatever the threshold
        debug    = 100,
        info     = 200,
        warning  = 300,
        error    = 400,
        severe   = 500,
        critical = 600
    };

    // The one logger, made on the first call. Returns nullptr only when called from inside
    // the logger's own construction.
    static QVLogger* getInstance();

    // Closes the logger; the next getInstance() makes a new one with a new log file.
    static void deleteInstance();

    // Writes the line when the level is `always` or not below minimumLevel.
    void log (LogLevel level, const juce::String& message);

    // Whether a line of this level would be written: a caller whose line costs work to
    // build (a document, a line per zone of a large preset) asks first. Any thread.
    bool logs (LogLevel level) const noexcept
    {
        return level == always || static_cast<int> (level) >= minimumLevel.load (std::memory_order_relaxed);
    }

    void logDebug (const juce::String& message)    { log (debug, message); }
    void logInfo (const juce::String& message)     { log (info, message); }
    void logWarning (const juce::String& message)  { log (warning, message); }
    void logError (const juce::String& message)    { log (error, message); }

    // The current log file (the console shows its text, the preferences open its folder);
    // an empty File once the logger is closed.
    juce::File getLogFile() const;

    // The folder the log files are written to: the settings folder.
    static juce::File getLogFolder();

    // One log line as written to the file (without its line end).
    static juce::String formatLine (juce::Time time, const juce::String& message);

    // The file a logger started at startTime with the given random number writes to:
    // the first name not yet taken in the folder.
    static juce::File chooseLogFile (const juce::File& folder, int randomNumber, juce::Time startTime);

    // Deletes the logger's own files ("QVLog_*.log") directly inside the folder whose last
    // change is more than seven days before now. Other files and sub-folders are left alone.
    void pruneOldLogFiles (const juce::File& folder, juce::Time now);

    // Written on the message thread, read by every logging thread without the lock.
    std::atomic<int> minimumLevel { warning };

private:
    QVLogger();
    ~QVLogger();

    void close();

    friend struct std::default_delete<QVLogger>;

    std::unique_ptr<juce::FileLogger> fileLogger;
    juce::CriticalSection lock;
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE (QVLogger)
};
