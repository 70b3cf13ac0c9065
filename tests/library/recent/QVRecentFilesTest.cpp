/*
 * Checks a list of recently used files that is kept in a properties file. The fixture opens the
 * same settings file anew when asked, so a test can play a later program run, and a counting
 * listener records the notifications. The tests look both at the entries in memory and at the
 * exact keys and values stored, since those keys are the format a later run has to read.
 */
#include "library/recent/QVRecentFiles.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    // Counts notifications; the test removes it from the list before the settings are closed.
    struct Counter : QVRecentFiles::Listener
    {
        void recentFilesChanged() override  { ++calls; }
        int calls = 0;
    };

    struct RecentFilesFixture : ::testing::Test
    {
        // Each call makes a separate object on one path, so a second one knows nothing but what
        // was saved to disk.
        std::unique_ptr<juce::PropertiesFile> openSettings()
        {
            juce::PropertiesFile::Options options;
            return std::make_unique<juce::PropertiesFile> (folder / "settings.xml", options);
        }

        // The files are not created; the list is given just their URLs.
        juce::URL url (const juce::String& name)  { return juce::URL (folder / name); }

        juce::StringArray names (const QVRecentFiles& list)
        {
            juce::StringArray result;

            for (const auto& entry : list.getEntries())
                result.add (entry.friendlyName);

            return result;
        }

        qvtest::TempFolder folder;
    };
}

TEST_F (RecentFilesFixture, NewestFirstEachFileOnceAtMostTenAndKeptAcrossRuns)
{
    auto settings = openSettings();
    QVRecentFiles list (settings.get());
    Counter counter;
    list.addListener (&counter);

    for (int i = 1; i <= 11; ++i)
        list.addRecentFile ("p" + juce::String (i), url ("p" + juce::String (i) + ".qvpreset"), {});

    // The eleventh drops the oldest; a file added again moves to the front as one entry.
    EXPECT_EQ (settings->getValue ("numRecentFiles"), "10");
    // Index 00 is the newest entry. After p1 to p11 the list holds p11 down to p2, so p2 sits at
    // 09 and p1 is gone.
    EXPECT_EQ (settings->getValue ("recentFile00Url"), url ("p11.qvpreset").toString (false));
    EXPECT_EQ (settings->getValue ("recentFile09Url"), url ("p2.qvpreset").toString (false));

    // The URL decides whether a file is already listed, not the name: p5 moves to the front under
    // its new name and the list stays at ten.
    list.addRecentFile ("p5 again", url ("p5.qvpreset"), {});
    list.addRecentFile ("p5 again", url ("p5.qvpreset"), {});
    EXPECT_EQ (names (list), juce::StringArray ({ "p5 again", "p11", "p10", "p9", "p8", "p7", "p6", "p4", "p3", "p2" }));
    // Eleven adds and two more make 13, so adding the file that is already in front still
    // notifies.
    EXPECT_EQ (counter.calls, 13);
    EXPECT_EQ (settings->getValue ("numRecentFiles"), "10");
    EXPECT_EQ (settings->getValue ("recentFile00Url"), url ("p5.qvpreset").toString (false));
    EXPECT_EQ (settings->getValue ("recentFile09FriendlyName"), "p2");
    // JUCE writes a memory block as its size, a dot and the encoded bytes, so an empty bookmark is
    // "0.".
    EXPECT_EQ (settings->getValue ("recentFile00Bookmark"), "0.");

    // Written at once: a new run reads the same list, bookmark included.
    juce::MemoryBlock bookmark ("abc", 3);
    list.addRecentFile ("bundle", url ("Lib.qvbundle"), bookmark);
    list.removeListener (&counter);
    // Closes the first properties object so that the next one reads from disk. The list still
    // points to it and must not be used after this.
    settings.reset();

    auto reopened = openSettings();
    QVRecentFiles again (reopened.get());
    ASSERT_EQ (again.getEntries().size(), 10);
    EXPECT_EQ (again.getEntries()[0].url, url ("Lib.qvbundle"));
    EXPECT_EQ (again.getEntries()[0].bookmark, bookmark);
    // The bundle pushed out p2, which leaves p3 as the last of ten.
    EXPECT_EQ (again.getEntries()[9].friendlyName, "p3");
}

TEST_F (RecentFilesFixture, ClearingLeavesAZeroCountAndStoredGapsAreSkipped)
{
    auto settings = openSettings();
    // Three entries are announced, but 01 has no URL and is skipped, so the entry stored as 02
    // becomes the second in the list. Its unreadable bookmark turns into an empty one without
    // costing the entry.
    settings->setValue ("numRecentFiles", "3");
    settings->setValue ("recentFile00Url", url ("a.qvpreset").toString (false));
    settings->setValue ("recentFile00FriendlyName", "a");
    settings->setValue ("recentFile01FriendlyName", "no url");
    settings->setValue ("recentFile02Url", url ("c.qvpreset").toString (false));
    settings->setValue ("recentFile02FriendlyName", "c");
    settings->setValue ("recentFile02Bookmark", "not base64 at all");

    QVRecentFiles list (settings.get());
    EXPECT_EQ (names (list), juce::StringArray ({ "a", "c" }));
    EXPECT_EQ (list.getEntries()[1].bookmark.getSize(), 0u);

    list.clearRecentFiles();
    EXPECT_TRUE (list.getEntries().isEmpty());
    EXPECT_EQ (settings->getValue ("numRecentFiles"), "0");
    // A list built anew from the cleared settings must also be empty, not just the one that was
    // cleared.
    EXPECT_TRUE (QVRecentFiles (settings.get()).getEntries().isEmpty());

    // Without a settings file the list still works in memory.
    QVRecentFiles unsaved (nullptr);
    unsaved.addRecentFile ("x", url ("x.qvpreset"), {});
    EXPECT_EQ (unsaved.getEntries().size(), 1);
}
