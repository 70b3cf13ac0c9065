#pragma once

#include <functional>

#include <sys/resource.h>

// How raiseOpenFileLimit reads and sets the process's RLIMIT_NOFILE limits; each returns
// false on failure. The no-argument raiseOpenFileLimit() uses getrlimit and setrlimit.
struct QVOpenFileLimitAccess
{
    std::function<bool (rlimit&)> read;
    std::function<bool (const rlimit&)> write;
};

// Raises the soft open-file limit to the hard limit and reports the result through the
// logger; warns when the limit stays low for large sample libraries. Never fails.
// Run once per process, early in the audio processor's construction.
void raiseOpenFileLimit();
void raiseOpenFileLimit (const QVOpenFileLimitAccess& access);
