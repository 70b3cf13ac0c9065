#pragma once

#include <functional>

// What an import running off the message thread is given: where to report the share of
// it done (0 to 1; negative when the share is not known), and the question it asks
// between steps whether to stop (the program closes, or another file opens). Both are
// called on the import's own thread; either may be empty.
struct QVImportProgress
{
    std::function<void (double)> report;
    std::function<bool()> stopRequested;

    void tell (double share) const              { if (report != nullptr) report (share); }
    bool shouldStop() const                     { return stopRequested != nullptr && stopRequested(); }
};

// An import's work, run on its own thread: it returns what is left to do on the message
// thread (tell the user, open the result), which says whether a preset began loading.
// What is left is not run when the import was stopped or replaced by a newer one.
using QVImportWork = std::function<std::function<bool()> (const QVImportProgress&)>;
