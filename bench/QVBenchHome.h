#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// A private HOME for one benchmark run, so that a run never writes into the real user's
// settings folder or database; removed with everything in it when the run ends.
class QVBenchHome
{
public:
    QVBenchHome()
    {
        if (mkdtemp (path) == nullptr)
            return;

        made = true;
        setenv ("HOME", path, 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~QVBenchHome()
    {
        if (made)
            getFolder().deleteRecursively();
    }

    QVBenchHome (const QVBenchHome&) = delete;
    QVBenchHome& operator= (const QVBenchHome&) = delete;

    // False when no folder could be made: the run must not go on with the real HOME.
    bool isValid() const noexcept          { return made; }
    const char* getPath() const noexcept   { return path; }
    juce::File getFolder() const           { return juce::File (juce::String (path)); }

private:
    char path[32] = "/tmp/qvbench-home-XXXXXX";
    bool made = false;
};
