/*
 * Keeps the notices in one list guarded by one mutex, dropping exact repeats on add and swapping
 * the whole list out on take.
 */
#include "model/QVStartupNotices.h"

#include <mutex>

namespace
{
    // Built on first use, so it is ready even during static initialisation.
    std::mutex& noticesLock()
    {
        static std::mutex lock;
        return lock;
    }

    juce::StringArray& notices()
    {
        static juce::StringArray kept;
        return kept;
    }
}

void QVStartupNotices::add (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (noticesLock());
    notices().addIfNotAlreadyThere (text);
}

juce::StringArray QVStartupNotices::take()
{
    const std::lock_guard<std::mutex> lock (noticesLock());
    juce::StringArray taken;
    taken.swapWith (notices());
    return taken;
}
