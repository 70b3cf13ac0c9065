#include "app/QVApplication.h"
#include "app/QVQuitSignals.h"
#include "app/QVSingleInstanceLock.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "library/database/QVDatabaseTestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>

TEST (QVApplicationCommandLine, AcceptsOnlyExistingLoadableFilesQuotesStripped)
{
    const qvtest::TempFolder folder;
    for (auto name : { "A.QVPRESET", "b.qvpreset", "readme.txt", "x.sfz", "lib.zip", "old.qvlibrary", "p.qvproduct" })
        ASSERT_TRUE ((folder / name).create());
    ASSERT_TRUE ((folder / "Sub Dir").createDirectory());
    ASSERT_TRUE ((folder / "Sub Dir/A.QVPRESET").create());
    ASSERT_TRUE ((folder / "Piano.qvbundle").createDirectory());

    const auto cwd = folder.get();

    struct Case { juce::String argument; juce::File expected; };
    const Case cases[] = {
        { "A.QVPRESET", folder / "A.QVPRESET" },
        { "\"Sub Dir/A.QVPRESET\"", folder / "Sub Dir/A.QVPRESET" },
        { "'Sub Dir/A.QVPRESET'", folder / "Sub Dir/A.QVPRESET" },
        { "\"'Sub Dir/A.QVPRESET'\"", folder / "Sub Dir/A.QVPRESET" },
        { "Sub Dir/A.QVPRESET\"", folder / "Sub Dir/A.QVPRESET" },
        { (folder / "b.qvpreset").getFullPathName(), folder / "b.qvpreset" },
        { "Piano.qvbundle", folder / "Piano.qvbundle" },
        { "lib.zip", folder / "lib.zip" },
        { "old.qvlibrary", folder / "old.qvlibrary" },
        { "p.qvproduct", folder / "p.qvproduct" },
        { "readme.txt", {} },
        { "missing.qvpreset", {} },
        { "x.sfz", {} },
        { "\"\"", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVApplication::findCommandLineFile (c.argument, cwd), c.expected) << c.argument;
}

TEST (QVSingleInstanceLock, OneHolderAtATimeAndTheLockGoesWithItsHolder)
{
    const qvtest::TempFolder folder;
    const auto file = folder / "Quorvantelisk.lock";

    auto first = std::make_unique<QVSingleInstanceLock> (file);
    ASSERT_TRUE (first->tryAcquire());
    EXPECT_TRUE (first->tryAcquire());

    QVSingleInstanceLock second (file);
    EXPECT_FALSE (second.tryAcquire());
    EXPECT_FALSE (second.isHeld());

    first.reset();
    EXPECT_TRUE (second.tryAcquire());

    // A lock file that cannot even be made stops nobody.
    QVSingleInstanceLock nowhere (folder / "missing folder/Quorvantelisk.lock");
    EXPECT_TRUE (nowhere.tryAcquire());
}

TEST (QVSingleInstanceLock, LivesInTheUsersRuntimeFolderElseTheSettingsFolder)
{
    const qvtest::TempFolder runtime;
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    ::setenv ("XDG_RUNTIME_DIR", runtime.get().getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (QVSingleInstanceLock::defaultLockFile(), runtime / "Quorvantelisk.lock");

    ::unsetenv ("XDG_RUNTIME_DIR");
    EXPECT_EQ (QVSingleInstanceLock::defaultLockFile(),
               qvtest::homeFolder().getChildFile (".config/Quorvantelisk/Quorvantelisk.lock"));

    if (saved.isNotEmpty())
        ::setenv ("XDG_RUNTIME_DIR", saved.toRawUTF8(), 1);
}

TEST (QVQuitSignals, InterruptAndTerminateBecomeAQuitRequestOnTheMessageThread)
{
    for (const auto signal : { SIGINT, SIGTERM })
    {
        int requests = 0;
        bool onMessageThread = false;

        {
            QVQuitSignals signals ([&]
            {
                ++requests;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            });
            ASSERT_TRUE (signals.isActive());

            ::raise (signal);
            EXPECT_EQ (requests, 0);

            qvtest::pumpUntil ([&requests] { return requests > 0; });
        }

        EXPECT_EQ (requests, 1) << signal;
        EXPECT_TRUE (onMessageThread);
    }
}

TEST (QVApplicationStart, ANewDatabaseHasItsSearchIndexBuiltFromTheLibraryFolder)
{
    // A first start: no database yet, libraries already in the library folder.
    qvtest::deleteDatabaseFiles();
    const qvtest::TempFolder folder;
    const auto libraries = folder / "Libraries";
    const auto keys = libraries.getChildFile ("Keys.qvbundle");
    ASSERT_TRUE (keys.getChildFile ("Grand.qvpreset").create());
    ASSERT_TRUE (keys.getChildFile ("Upright.qvpreset").create());
    keys.getChildFile ("QVLibraryInfo.xml").replaceWithText ("<QuorvanteliskLibraryInfo name=\"Keys Library\" version=\"1.2.3\"/>");

    {
        QVAudioProcessor processor;
        processor.getFileManager().sampleLibraryDirectory = libraries;
        auto& database = processor.getDatabase();
        ASSERT_TRUE (database.isNewFile());

        EXPECT_TRUE (QVApplication::rebuildSearchIndexOfNewDatabase (processor));

        // In the background: search finds the library and its presets, the arrows step
        // through them, and the library is recorded with what its file says.
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return database.searchIndexedPresets ({}, QVDatabase::presetKind, libraries).size() == 2; },
                                        20000));
        EXPECT_EQ (database.searchIndexedPresets ("Keys", QVDatabase::libraryKind, libraries).size(), 1);
        EXPECT_EQ (database.getNextIndexedPreset (keys.getChildFile ("Grand.qvpreset")), keys.getChildFile ("Upright.qvpreset"));

        const auto row = database.getSampleLibraryByFileUrl (juce::URL (keys));
        EXPECT_EQ (row.name, "Keys Library");
        EXPECT_EQ (row.version, QVVersion (1, 2, 3));
    }

    // The next start finds its database: nothing is rebuilt behind the user's back.
    QVAudioProcessor again;
    EXPECT_FALSE (again.getDatabase().isNewFile());
    EXPECT_FALSE (QVApplication::rebuildSearchIndexOfNewDatabase (again));
}
