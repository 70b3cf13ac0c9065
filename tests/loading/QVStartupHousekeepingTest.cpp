#include "library/database/QVDatabaseTestHelpers.h"
#include "engine/processor/QVAudioProcessor.h"
#include "loading/QVFileManagerHeadlessDelegate.h"
#include "model/QVHelpers.h"

#include <memory>

namespace
{
    constexpr juce::int64 twoDays = (juce::int64) 172800 * 1000;

    class QVStartupHousekeepingTest : public qvtest::DatabaseTest
    {
    protected:
        QVStartupHousekeepingTest()
        {
            database.openDatabase();
        }

        ~QVStartupHousekeepingTest() override
        {
            fileManager.reset();
            settingsFile.reset();
        }

        // Records the path as a temporary folder created ageMs ago.
        void recordTemporaryFolder (const juce::String& path, juce::int64 ageMs)
        {
            ASSERT_TRUE (database.addTempDirectory (path));
            auto storage = QVDatabase::makeStorage (databaseFile().getFullPathName().toStdString());
            auto row = database.getTempDirectoryByPath (path);
            row.created_at = juce::Time (juce::Time::currentTimeMillis() - ageMs);
            storage.update (row);
        }

        bool hasRow (const juce::String& path)
        {
            return database.getTempDirectoryByPath (path).temp_directory_id != -1;
        }

        QVFileManager& startFileManager (const juce::String& storedLibraryFolder)
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "HousekeepingSettings";
            options.filenameSuffix = ".xml";
            options.folderName = settingsFolder.get().getFullPathName();
            settingsFile = std::make_unique<juce::PropertiesFile> (settingsFolder / "settings.xml", options);

            if (storedLibraryFolder.isNotEmpty())
                settingsFile->setValue ("sampleLibraryDirectory", storedLibraryFolder);

            fileManager = std::make_unique<QVFileManager> (*processor, settingsFile.get(), &database, &headless);
            fileManager->initialise();
            return *fileManager;
        }

        qvtest::TempFolder settingsFolder;
        QVDatabase database;
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVFileManagerHeadlessDelegate headless;
        std::unique_ptr<juce::PropertiesFile> settingsFile;
        std::unique_ptr<QVFileManager> fileManager;
    };
}

TEST_F (QVStartupHousekeepingTest, OldTemporaryFoldersGoAndVanishedOnesLoseTheirRows)
{
    const auto temporaryFolder = getTemporaryDirectory();
    qvtest::TempFolder outside;

    struct Case
    {
        const char* name;
        juce::File folder;
        juce::int64 ageMs;
        bool create;
        bool folderKept, rowKept;
    };

    const Case cases[] = {
        { "old own folder", temporaryFolder.getChildFile ("temp_housekeeping_old"), twoDays + 1000, true, false, false },
        { "young own folder", temporaryFolder.getChildFile ("temp_housekeeping_young"), twoDays - 60000, true, true, true },
        { "young vanished folder", temporaryFolder.getChildFile ("temp_housekeeping_gone"), 1000, false, false, false },
        { "old vanished folder", temporaryFolder.getChildFile ("temp_housekeeping_gone_old"), twoDays * 3, false, false, false },
        { "old folder without the prefix", temporaryFolder.getChildFile ("housekeeping_keep"), twoDays * 2, true, true, false },
        { "old folder elsewhere", outside / "temp_elsewhere", twoDays * 2, true, true, false },
    };

    for (const auto& c : cases)
    {
        if (c.create)
        {
            ASSERT_TRUE (c.folder.getChildFile ("inner").createDirectory()) << c.name;
            c.folder.getChildFile ("inner/sample.wav").replaceWithText ("x");
        }

        recordTemporaryFolder (c.folder.getFullPathName(), c.ageMs);
    }

    startFileManager ({});

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.folderKept, c.folder.isDirectory()) << c.name;
        EXPECT_EQ (c.rowKept, hasRow (c.folder.getFullPathName())) << c.name;
        c.folder.deleteRecursively();
    }
}

TEST_F (QVStartupHousekeepingTest, TheLibraryFolderIsSettledFromTheSettings)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto defaultFolder = getSettingsDirectory().getChildFile ("Sample Libraries");
    const auto homeLibraries = home.getChildFile ("Housekeeping Libraries");
    ASSERT_TRUE (homeLibraries.createDirectory());

    struct Case
    {
        juce::String stored;
        juce::File expected;
        int issue;
    };

    const Case cases[] = {
        { {}, defaultFolder, 0 },
        { "%USERPROFILE%/Housekeeping Libraries", homeLibraries, 0 },
        { "~/Housekeeping Libraries", homeLibraries, 0 },
        { home.getChildFile ("Gone Libraries").getFullPathName(), home.getChildFile ("Gone Libraries"), 2 },
    };

    for (const auto& c : cases)
    {
        defaultFolder.deleteRecursively();
        auto& manager = startFileManager (c.stored);

        EXPECT_EQ (c.expected, manager.sampleLibraryDirectory) << c.stored;
        EXPECT_EQ (defaultFolder, manager.defaultSampleLibraryDirectory) << c.stored;
        EXPECT_EQ (c.issue, manager.loadState.libraryLocationIssue.load()) << c.stored;
        EXPECT_EQ (c.issue == 0, manager.sampleLibraryDirectory.isDirectory()) << c.stored;
        EXPECT_EQ (c.expected.getChildFile ("Basic Piano.qvbundle"), manager.defaultInstrumentBundle) << c.stored;
        EXPECT_EQ ("Quorvantelisk 1.38.0 (Undefined)", manager.presetName.getValue().toString());
    }

    homeLibraries.deleteRecursively();
    defaultFolder.createDirectory();

    EXPECT_EQ ("Quorvantelisk 1.38.0 (Standalone)", QVFileManager::makeVersionBanner (juce::AudioProcessor::wrapperType_Standalone));
    EXPECT_EQ ("Quorvantelisk 1.38.0 (LV2)", QVFileManager::makeVersionBanner (juce::AudioProcessor::wrapperType_LV2));
    EXPECT_EQ ("Quorvantelisk 1.38.0 ()", QVFileManager::makeVersionBanner (42));
}
