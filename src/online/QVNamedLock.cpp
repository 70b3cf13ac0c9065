/*
 * Keeps a process-wide table of names in use, each with its holder's thread id and a count of
 * waiters, all behind one mutex. The first thread to ask for a name creates its entry, and the
 * release that finds nobody waiting erases it.
 */
#include "online/QVNamedLock.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
    struct Entry
    {
        std::condition_variable released;
        bool busy = false;
        int waiters = 0;
        std::thread::id owner;
    };

    struct Registry
    {
        std::mutex lock;
        std::map<std::string, std::unique_ptr<Entry>> entries;
    };

    // Made on first use and never destroyed, so that a lock taken or released while the
    // process ends never meets a registry that is already gone.
    Registry& getRegistry()
    {
        static auto* registry = new Registry();
        return *registry;
    }
}

QVNamedLock::QVNamedLock (std::string nameToUse)
    : name (std::move (nameToUse))
{
    auto& registry = getRegistry();
    std::unique_lock<std::mutex> lock (registry.lock);

    auto& slot = registry.entries[name];

    if (slot == nullptr)
        slot = std::make_unique<Entry>();

    auto& entry = *slot;

    // A nested object returns before it is counted or sets held, so its destructor leaves the
    // outer holder's entry alone.
    if (entry.busy && entry.owner == std::this_thread::get_id())
        return;

    // The count keeps the entry in the map while this thread sleeps: wait() gives up the mutex,
    // and a release would otherwise erase what the reference points to.
    ++entry.waiters;
    entry.released.wait (lock, [&entry] { return ! entry.busy; });
    --entry.waiters;

    entry.busy = true;
    entry.owner = std::this_thread::get_id();
    held = true;
}

QVNamedLock::~QVNamedLock()
{
    if (! held)
        return;

    auto& registry = getRegistry();
    const std::lock_guard<std::mutex> lock (registry.lock);

    const auto found = registry.entries.find (name);

    if (found == registry.entries.end())
        return;

    auto& entry = *found->second;
    entry.busy = false;
    entry.owner = {};

    if (entry.waiters > 0)
        entry.released.notify_one();
    else
        registry.entries.erase (found);
}

bool QVNamedLock::isRegistered (const std::string& nameToFind)
{
    auto& registry = getRegistry();
    const std::lock_guard<std::mutex> lock (registry.lock);
    return registry.entries.count (nameToFind) > 0;
}
