#include "QVTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "shared/QVLogger.h"
#include "ui/foundation/QVFontSet.h"
#include "online/QVStoreAddresses.h"
#include "ui/foundation/QVVersionChecker.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdlib.h>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
    std::string& fakeHomePath()
    {
        static std::string path;
        return path;
    }

    std::vector<char*>& savedArguments()
    {
        static std::vector<char*> arguments;
        return arguments;
    }

    // What the run started with, for starting it again (runAgainOnOwnDisplayWhenAsked).
    struct StartingPoint
    {
        std::string workingFolder;
        std::optional<std::string> home, temporaryFolder;
    };

    StartingPoint& startingPoint()
    {
        static StartingPoint start;
        return start;
    }

    std::optional<std::string> environmentValue (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    void restoreEnvironmentValue (const char* name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    // Made before main's first JUCE call: JUCE caches nothing about HOME, but the
    // settings, cache and log folders are all derived from it on every call.
    void makeFakeHome()
    {
        auto& start = startingPoint();
        start.home = environmentValue ("HOME");
        start.temporaryFolder = environmentValue ("TMPDIR");

        if (char* folder = getcwd (nullptr, 0))
        {
            start.workingFolder = folder;
            std::free (folder);
        }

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

        // Relative paths (files a test writes "here", the program's default folders) land in
        // a working folder of this run's own, not in the build tree every test shares.
        const auto working = pattern + "/work";

        if (mkdir (working.c_str(), 0700) != 0 || chdir (working.c_str()) != 0)
        {
            std::perror ("working folder");
            std::exit (2);
        }
    }

    bool isOnPath (const std::string& program)
    {
        const char* path = std::getenv ("PATH");
        std::string folders = path != nullptr ? path : "/usr/bin:/bin";

        for (std::size_t start = 0; start <= folders.size();)
        {
            auto end = folders.find (':', start);
            if (end == std::string::npos)
                end = folders.size();

            if (end > start && access ((folders.substr (start, end - start) + "/" + program).c_str(), X_OK) == 0)
                return true;

            start = end + 1;
        }

        return false;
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

            // What a failing test left in its folders (the fuzz test's failing inputs, among
            // others) stays for whoever looks into the failure.
            if (::testing::UnitTest::GetInstance()->Failed())
                std::printf ("The failed run's home and working folder are kept: %s\n", fakeHomePath().c_str());
            else if (std::getenv ("QV_KEEP_TEST_HOME") == nullptr)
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

    // ctest starts every test in a process of its own with QV_TEST_OWN_DISPLAY naming the
    // display script (tests/app/own_display.sh) and no display: tests side by side on one
    // display take the keyboard focus and the pointer from each other, and a tooltip or a caret
    // then waits for a focus another process holds. Only a test that needs a display pays for
    // starting one: this process starts again, on a display of its own.
    void runAgainOnOwnDisplayWhenAsked()
    {
        const char* script = std::getenv ("QV_TEST_OWN_DISPLAY");

        // Without Xvfb the test skips, as on any run without a display.
        if (script == nullptr || *script == 0 || ! isOnPath ("Xvfb"))
            return;

        const std::string scriptPath = script;
        unsetenv ("QV_TEST_OWN_DISPLAY");

        std::printf ("This test needs an X display: it starts again on one of its own.\n");
        std::fflush (stdout);
        std::fflush (stderr);

        // The new process makes a home of its own, from where this one started; this one's
        // goes now.
        const auto& start = startingPoint();
        restoreEnvironmentValue ("HOME", start.home);
        restoreEnvironmentValue ("TMPDIR", start.temporaryFolder);

        if (start.workingFolder.empty() || chdir (start.workingFolder.c_str()) != 0)
            chdir ("/");

        juce::File (fakeHomePath()).deleteRecursively();

        std::vector<char*> arguments { const_cast<char*> ("bash"), const_cast<char*> (scriptPath.c_str()),
                                       const_cast<char*> ("-s"), const_cast<char*> ("-screen 0 1600x1000x24") };
        arguments.insert (arguments.end(), savedArguments().begin(), savedArguments().end());
        arguments.push_back (nullptr);

        execvp ("bash", arguments.data());
        std::perror ("bash");
        std::exit (2);
    }
}

int main (int argc, char** argv)
{
    // JUCE finds this program's file (the snapshots' folder beside it, a test that runs it
    // again) through argv[0] relative to the working folder, which the run leaves below.
    static char executable[PATH_MAX + 1] {};

    if (const auto length = readlink ("/proc/self/exe", executable, PATH_MAX); length > 0)
        argv[0] = executable;

    savedArguments() = { argv, argv + argc };

    // A display shared with other test processes is not used when each test that needs one
    // can have its own (the atoms helper has left it alone too).
    if (const char* script = std::getenv ("QV_TEST_OWN_DISPLAY"); script != nullptr && *script != 0)
        unsetenv ("DISPLAY");

    makeFakeHome();
    isolateFromNetworkAndDesktop();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
