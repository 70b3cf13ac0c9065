#include "QVTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "shared/QVLogger.h"
#include "ui/foundation/QVFontSet.h"
#include "online/QVStoreAddresses.h"
#include "ui/foundation/QVVersionChecker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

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

        // The program's temporary folder is one per user, so tests running side by side
        // would see each other's downloads and scratch files there: each run gets its own.
        const auto temporary = pattern + "/tmp";

        if (mkdir (temporary.c_str(), 0700) != 0)
        {
            std::perror ("mkdir");
            std::exit (2);
        }

        setenv ("TMPDIR", temporary.c_str(), 1);
    }

    // Nothing a test starts may reach beyond this machine or into the user's desktop:
    // no proxy is used, the store's built-in addresses point at a loopback port that
    // refuses connections, and the session bus (with the user's real secret store) is
    // out of reach, except for the test that runs in a private keyring session.
    void isolateFromNetworkAndDesktop()
    {
        for (const auto* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy" })
            unsetenv (name);

        setenv ("no_proxy", "*", 1);
        setenv ("NO_PROXY", "*", 1);

        // Bound but never listening: connecting to it is refused at once. The socket
        // stays open for the whole run so that no other program can take the port.
        const auto refusing = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (refusing < 0 || bind (refusing, reinterpret_cast<sockaddr*> (&address), length) != 0
            || getsockname (refusing, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            std::perror ("socket");
            std::exit (2);
        }

        const auto base = "http://127.0.0.1:" + std::to_string (ntohs (address.sin_port));
        QVStoreAddresses::setBuiltInAddresses (base + "/store", base);
        QVVersionChecker::setBuiltInVersionsAddress (base + "/versions");

        if (std::getenv ("QV_TEST_SECRET_SERVICE") == nullptr)
            setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + fakeHomePath() + "/no-session-bus").c_str(), 1);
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
    isolateFromNetworkAndDesktop();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
