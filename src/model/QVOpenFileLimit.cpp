/*
 * Lifts the process's soft limit on open files to its hard limit and logs the outcome. The
 * overload without arguments supplies getrlimit and setrlimit as callbacks, and the other overload
 * does its work only through the callbacks it is given.
 */
#include "model/QVOpenFileLimit.h"

#include "shared/QVLogger.h"

namespace
{
    // Large sample libraries keep many sample files open at once.
    constexpr rlim_t lowOpenFileLimit = 8192;

    // The type behind rlim_t differs between platforms, so the cast settles on one String
    // constructor.
    juce::String toText (rlim_t value)
    {
        return juce::String (static_cast<juce::uint64> (value));
    }

    // With no logger instance the message is dropped.
    void logLine (QVLogger::LogLevel level, const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->log (level, message);
    }
}

void raiseOpenFileLimit()
{
    raiseOpenFileLimit ({ [] (rlimit& limits) { return getrlimit (RLIMIT_NOFILE, &limits) == 0; },
                          [] (const rlimit& limits) { return setrlimit (RLIMIT_NOFILE, &limits) == 0; } });
}

void raiseOpenFileLimit (const QVOpenFileLimitAccess& access)
{
    rlimit limits {};

    if (! access.read (limits))
    {
        logLine (QVLogger::warning, "Unable to read this process's open file limit.");
        return;
    }

    // Tracks the limit in force for the check at the end; it changes only after a successful
    // write. With soft 1024 and hard 4096 it becomes 4096, still below 8192, so the warning
    // follows.
    auto limit = limits.rlim_cur;

    if (limits.rlim_cur < limits.rlim_max)
    {
        // An unlimited hard limit cannot be given to the soft limit; leave it as it is.
        if (limits.rlim_max == RLIM_INFINITY)
            return;

        // setrlimit sets both values, so the copy keeps the hard limit unchanged.
        rlimit raised = limits;
        raised.rlim_cur = limits.rlim_max;

        if (access.write (raised))
        {
            logLine (QVLogger::info, "Raised the open file limit from " + toText (limits.rlim_cur)
                                         + " to " + toText (limits.rlim_max) + ".");
            limit = limits.rlim_max;
        }
        else
        {
            logLine (QVLogger::warning, "Unable to raise the open file limit above " + toText (limits.rlim_cur) + ".");
        }
    }

    if (limit < lowOpenFileLimit)
        logLine (QVLogger::warning,
                 "The open file limit for this process is only " + toText (limit)
                     + ", which is low for large sample libraries and may cause samples to fail to load"
                     + " or the plugin to crash partway through loading. Raising it further requires an"
                     + " administrator (for example a higher 'nofile' hard limit, then ulimit -n).");
}
