#pragma once

#include <juce_core/juce_core.h>

// Every test binary runs with HOME pointing at a fresh temporary folder, made before
// JUCE or any test looks at the user's folders, so tests never read or write the real
// user's settings, logs, caches or database, and with a working folder of its own inside
// it, so that two test processes never see each other's files. The JUCE GUI initialiser stays alive for
// the whole run (processors, fonts and timers need it).
namespace qvtest
{
    // The fake home folder of this test run.
    juce::File homeFolder();

    // When ctest asked for it (QV_TEST_OWN_DISPLAY) and Xvfb is there, starts this test run
    // again on a virtual X display of its own and never returns; otherwise does nothing.
    // For a test that finds no display.
    void runAgainOnOwnDisplayWhenAsked();

    // A fresh, empty folder below the fake home, deleted again when this object goes.
    class TempFolder
    {
    public:
        TempFolder();
        ~TempFolder();

        const juce::File& get() const noexcept { return folder; }
        juce::File operator/ (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    private:
        juce::File folder;
        JUCE_DECLARE_NON_COPYABLE (TempFolder)
    };
}
