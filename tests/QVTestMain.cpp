#include "QVTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "model/QVLogger.h"
#include "ui/foundation/QVFontSet.h"

#include <cstdlib>
#include <stdlib.h>
#include <unistd.h>

namespace
{
    std::string& fakeHomePath()
    {
        static std::string path;
        return path;
    }

    // Made before main's first JUCE call: JUCE caches nothing about HOME, but the
    // settings, cache and log folders are all derived from it on every call.
    void makeFakeHome()
    {
        const char* base = std::getenv ("TMPDIR");
        std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/qvtest-home-XXXXXX";

        if (mkdtemp (pattern.data()) == nullptr)
        {
            std::perror ("mkdtemp");
            std::exit (2);
        }

        fakeHomePath() = pattern;
        setenv ("HOME", pattern.c_str(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }

        void TearDown() override
        {
            // Closes the log file before JUCE's leak detectors look at what is left.
            QVLogger::deleteInstance();
            QVFontSet::deleteInstance();
            gui.reset();
            if (std::getenv ("QV_KEEP_TEST_HOME") == nullptr)
                juce::File (fakeHomePath()).deleteRecursively();
        }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
}

namespace qvtest
{
    juce::File homeFolder() { return juce::File (fakeHomePath()); }

    TempFolder::TempFolder()
    {
        auto scratch = homeFolder().getChildFile ("scratch");
        scratch.createDirectory();
        folder = scratch.getNonexistentChildFile ("t", {}, false);
        folder.createDirectory();
    }

    TempFolder::~TempFolder() { folder.deleteRecursively(); }
}

int main (int argc, char** argv)
{
    makeFakeHome();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
