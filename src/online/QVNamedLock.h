#pragma once

#include <string>

// A process-wide lock identified by a name, shared by every online manager in the process
// (several plug-in instances may live in one host). Constructing the object acquires the
// name, waiting while another thread holds it; destroying it releases the name.
//
// A thread that already holds the name does not wait for it again: the nested object
// holds nothing (isHeld() is false) and the caller is expected to return at once, so a
// listener that re-enters a locked operation cannot deadlock its own thread.
//
// Any thread may use it. Locks of different names are independent; where two are nested
// the order is "api" before "refresh-catalog".
class QVNamedLock
{
public:
    explicit QVNamedLock (std::string name);
    ~QVNamedLock();

    // False when the calling thread already held the name when this object was made.
    bool isHeld() const noexcept  { return held; }

    // Whether the registry has an entry for the name: someone holds it or waits for it.
    static bool isRegistered (const std::string& name);

private:
    std::string name;
    bool held = false;

    QVNamedLock (const QVNamedLock&) = delete;
    QVNamedLock& operator= (const QVNamedLock&) = delete;
};
