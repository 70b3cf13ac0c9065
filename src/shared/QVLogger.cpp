#include "shared/QVLogger.h"

#include <vector>

namespace
{
   #if defined (JucePlugin_Name)
    constexpr const char* productName = JucePlugin_Name;
   #else
    constexpr const char* productName = "Quorvantelisk";
   #endif

   #if defined (JucePlugin_VersionString)
    constexpr const char* programVersion = JucePlugin_VersionString;
   #else
    constexpr const char* programVersion = "1.38.0";
   #endif

    constexpr double maximumLogAgeDays = 7.0;

    // Guards making and closing the instance. Recursive, so a call from inside the
    // logger's own construction finds `constructing` set instead of dead-locking.
    juce::CriticalSection& singletonLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    std::atomic<QVLogger*> currentInstance { nullptr };
    bool constructing = false;  // guarded by singletonLock()
}

// Closed loggers are kept until the process ends: another thread may still hold the
// pointer it got from getInstance() and be about to log through it. A closed logger only
// drops lines, so keeping it costs a few bytes per deleteInstance() and avoids a crash.
static std::vector<std::unique_ptr<QVLogger>>& closedInstances()
{
    static std::vector<std::unique_ptr<QVLogger>> instances;
    return instances;
}

//==============================================================================
QVLogger* QVLogger::getInstance()
{
    if (auto* existing = currentInstance.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock sl (singletonLock());

    if (auto* existing = currentInstance.load (std::memory_order_acquire))
        return existing;

    if (constructing)
        return nullptr;

    constructing = true;
    std::unique_ptr<QVLogger> made;

    try
    {
        made.reset (new QVLogger());
    }
    catch (...)
    {
        constructing = false;
        throw;
    }

    constructing = false;
    currentInstance.store (made.get(), std::memory_order_release);
    return made.release();
}

void QVLogger::deleteInstance()
{
    const juce::ScopedLock sl (singletonLock());

    auto* old = currentInstance.exchange (nullptr, std::memory_order_acq_rel);

    if (old == nullptr)
        return;

    old->close();
    closedInstances().emplace_back (old);
}

//==============================================================================
QVLogger::QVLogger()
{
    const auto folder = getLogFolder();
    const auto number = juce::Random::getSystemRandom().nextInt (99998) + 1;
    const auto file = chooseLogFile (folder, number, juce::Time::getCurrentTime());

    const auto welcome = juce::String (productName) + " " + programVersion;

    // A maximum initial size of 0 clears any file of that path; the file logger creates
    // the file (and any missing folder) and writes the banner. A file that cannot be
    // created just loses its lines.
    fileLogger = std::make_unique<juce::FileLogger> (file, welcome, 0);

    pruneOldLogFiles (folder, juce::Time::getCurrentTime());
}

QVLogger::~QVLogger()
{
    close();
}

void QVLogger::close()
{
    const juce::ScopedLock sl (lock);
    fileLogger.reset();
    closed = true;
}

//==============================================================================
void QVLogger::log (LogLevel level, const juce::String& message)
{
    if (! logs (level))
        return;

    const juce::ScopedLock sl (lock);

    if (closed || fileLogger == nullptr)
        return;

    fileLogger->logMessage (formatLine (juce::Time::getCurrentTime(), message));
}

juce::File QVLogger::getLogFile() const
{
    const juce::ScopedLock sl (lock);
    return fileLogger != nullptr ? fileLogger->getLogFile() : juce::File();
}

juce::File QVLogger::getLogFolder()
{
    // The settings folder. It is not made here: creating the log file makes it.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("Quorvantelisk");
}

juce::String QVLogger::formatLine (juce::Time time, const juce::String& message)
{
    return time.formatted ("%Y-%m-%d %H:%M:%S")
         + "." + juce::String (time.getMilliseconds()).paddedLeft ('0', 3)
         + ": " + message;
}

juce::File QVLogger::chooseLogFile (const juce::File& folder, int randomNumber, juce::Time startTime)
{
    const auto stem = "QVLog_" + juce::String (randomNumber).paddedLeft ('0', 5)
                    + "_" + startTime.formatted ("%Y-%m-%d_%H-%M-%S");

    auto file = folder.getChildFile (stem + ".log");

    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + " (" + juce::String (n) + ").log");

    return file;
}

void QVLogger::pruneOldLogFiles (const juce::File& folder, juce::Time now)
{
    // Only the logger's own files, only in the folder itself: sub-folders such as the
    // sample libraries may hold .log files that belong to the user.
    const auto files = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                              false, "QVLog_*.log");

    log (debug, "Found " + juce::String (files.size()) + " log files.");

    const auto currentFile = getLogFile();

    for (const auto& file : files)
    {
        if (file.getFileName().startsWithChar ('.') || file == currentFile)
            continue;

        // A modification time that cannot be read comes back as the epoch, so such a
        // file counts as older than any limit.
        const auto age = now - file.getLastModificationTime();

        if (age.inDays() > maximumLogAgeDays)
        {
            log (debug, "Deleting file " + file.getFullPathName());
            file.deleteFile();
        }
    }
}
