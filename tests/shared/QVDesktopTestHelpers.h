#pragma once

#include "QVMessagePump.h"
#include "QVScopedEnvironment.h"
#include "QVTestEnvironment.h"

namespace qvtest
{
    // An "xdg-open" of our own first on PATH while the object lives: it writes the number
    // of arguments it got and then each argument, one a line, into a file beside it.
    class StubFolderOpener
    {
    public:
        StubFolderOpener()
        {
            const auto script = folder.get().getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\nout=\"$(dirname \"$0\")/arguments.txt\"\n"
                                    "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$out.part\"\n"
                                    "mv \"$out.part\" \"$out\"\n", false, false, "\n");
            script.setExecutePermission (true);
        }

        // The lines written by the last call, waiting for them up to a few seconds; empty
        // when it was not called.
        juce::StringArray waitForArguments (int timeoutMs = 5000) const
        {
            const auto file = folder.get().getChildFile ("arguments.txt");
            pumpUntil ([&file] { return file.existsAsFile(); }, timeoutMs);

            juce::StringArray lines;
            lines.addLines (file.loadFileAsString());
            lines.removeEmptyStrings (false);
            return lines;
        }

    private:
        TempFolder folder;
        ScopedEnvironmentVariable path { "PATH", folder.get().getFullPathName() + ":"
                                                 + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin") };
    };
}
