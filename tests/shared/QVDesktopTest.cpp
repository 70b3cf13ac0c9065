/*
 * Exercises the desktop functions of QVDesktop against real files: opening a folder through
 * "xdg-open" and moving files and folders to the trash. The opening tests compare the arguments a
 * stub opener received, or set a PATH on which no opener can run. The trash tests point
 * XDG_DATA_HOME into a temporary folder before the first call, so the moves end up there and not
 * in the user's own trash. They then read back the moved entries and the info files written beside
 * them.
 */
#include "shared/QVDesktop.h"

#include "shared/QVDesktopTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Returns the text after the first "=" of the first line that begins with the key, so a later
    // "=" stays in the value. A missing file or key gives an empty string.
    juce::String infoValue (const juce::File& infoFile, const juce::String& key)
    {
        juce::StringArray lines;
        lines.addLines (infoFile.loadFileAsString());

        for (const auto& line : lines)
            if (line.startsWith (key + "="))
                return line.fromFirstOccurrenceOf ("=", false, false);

        return {};
    }
}

TEST (QVDesktop, AFolderIsHandedToTheOpenerAsOneArgumentAndNoShellRunsItsName)
{
    qvtest::StubFolderOpener opener;
    qvtest::TempFolder temp;
    // A shell would run each of the three touch commands in this name and leave files called x, y
    // and z.
    const auto folder = temp / "a$(touch x) `touch y`; touch z";
    ASSERT_TRUE (folder.createDirectory());

    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    ASSERT_TRUE (QVDesktop::openFolder (folder));
    // The path must arrive whole: a name split at its spaces would give a different list.
    EXPECT_EQ (opener.waitForArguments(), juce::StringArray (juce::String ("1"), folder.getFullPathName()));

    // A relative touch writes to the working folder of the process, so that is searched as well as
    // the parent of the opened folder.
    for (const auto* name : { "x", "y", "z" })
    {
        EXPECT_FALSE (workingFolder.getChildFile (name).exists()) << name;
        EXPECT_FALSE (temp.get().getChildFile (name).exists()) << name;
    }
}

TEST (QVDesktop, AMissingFolderOpensItsNearestExistingParent)
{
    qvtest::StubFolderOpener opener;
    qvtest::TempFolder temp;

    // Neither "gone" nor "deeper" exists, so the search has to climb two levels to reach the
    // temporary folder.
    ASSERT_TRUE (QVDesktop::openFolder (temp / "gone/deeper"));
    EXPECT_EQ (opener.waitForArguments(), juce::StringArray (juce::String ("1"), temp.get().getFullPathName()));
}

TEST (QVDesktop, WithoutAnOpenerOnThePathNothingStartsAndTheCallerIsTold)
{
    qvtest::TempFolder temp;

    // A PATH holding only a folder without "xdg-open", and one holding a file of that name
    // that cannot be run.
    const auto notRunnable = temp / "not runnable";
    ASSERT_TRUE (notRunnable.createDirectory());
    ASSERT_TRUE (notRunnable.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\n"));

    for (const auto& path : { (temp / "empty").getFullPathName(), notRunnable.getFullPathName() })
    {
        (temp / "empty").createDirectory();
        qvtest::ScopedEnvironmentVariable variable ("PATH", path);
        EXPECT_FALSE (QVDesktop::openFolder (temp.get())) << path;
    }

    // The message ends with the full path on a line of its own, so the user can still find the
    // folder by hand.
    EXPECT_TRUE (QVDesktop::describeMissingFolderOpener (temp.get()).endsWith ("\n" + temp.get().getFullPathName()));
}

TEST (QVDesktop, TrashedEntriesGoUnderFreeNamesWithTheInfoTheDesktopRestoresFrom)
{
    qvtest::TempFolder temp;
    const auto dataHome = temp / "data home";   // made by the move
    qvtest::ScopedEnvironmentVariable variable ("XDG_DATA_HOME", dataHome.getFullPathName());

    const auto trash = dataHome.getChildFile ("Trash");
    EXPECT_EQ (QVDesktop::getTrashFolder(), trash);

    // A folder with contents, then two files of one name from different places.
    const auto library = temp / "Strings 100%.qvbundle";
    ASSERT_TRUE (library.getChildFile ("Samples/a.wav").create());
    const auto first = temp / "one/Pad.qvpreset";
    const auto second = temp / "two/Pad.qvpreset";
    ASSERT_TRUE (first.create());
    ASSERT_TRUE (second.create());

    struct Case { juce::File original; juce::String nameInTrash; };

    // The order matters: the first preset takes the free name "Pad.qvpreset", and only then does
    // the second have to become "Pad 2.qvpreset".
    for (const auto& c : { Case { library, "Strings 100%.qvbundle" }, Case { first, "Pad.qvpreset" }, Case { second, "Pad 2.qvpreset" } })
    {
        const auto before = juce::Time::getCurrentTime();
        ASSERT_TRUE (QVDesktop::moveToTrash (c.original)) << c.original.getFullPathName();
        EXPECT_FALSE (c.original.exists());
        EXPECT_TRUE (trash.getChildFile ("files").getChildFile (c.nameInTrash).exists()) << c.nameInTrash;

        const auto info = trash.getChildFile ("info").getChildFile (c.nameInTrash + ".trashinfo");
        EXPECT_TRUE (info.loadFileAsString().startsWith ("[Trash Info]\n"));
        // Path holds the original location in escaped form, not the name in the trash, so "Pad
        // 2.qvpreset" still leads back to "two/Pad.qvpreset".
        EXPECT_EQ (juce::URL::removeEscapeChars (infoValue (info, "Path")), c.original.getFullPathName());
        // The first ten characters are the year, month and day; the time of day is not compared.
        EXPECT_EQ (infoValue (info, "DeletionDate").substring (0, 10), before.formatted ("%Y-%m-%d"));
    }

    EXPECT_TRUE (trash.getChildFile ("files/Strings 100%.qvbundle/Samples/a.wav").existsAsFile());
    // Checks the raw text, because an unescaped space would pass the decoded comparison above. The
    // space becomes %20 and the percent sign %25, while the slashes stay.
    EXPECT_TRUE (infoValue (trash.getChildFile ("info/Strings 100%.qvbundle.trashinfo"), "Path")
                     .endsWith ("/Strings%20100%25.qvbundle"));
}

TEST (QVDesktop, WhatCannotBeTrashedStaysAndLeavesNoInfoBehind)
{
    qvtest::TempFolder temp;
    const auto dataHome = temp / "data";
    qvtest::ScopedEnvironmentVariable variable ("XDG_DATA_HOME", dataHome.getFullPathName());

    EXPECT_FALSE (QVDesktop::moveToTrash (temp / "missing"));
    EXPECT_FALSE (QVDesktop::moveToTrash (dataHome));   // the folder holding the trash

    // On another file system (the shared memory folder), a rename cannot move it.
    const juce::File elsewhere ("/dev/shm/qv-trash-test-" + juce::String (juce::Random::getSystemRandom().nextInt64()));

    // Where the shared memory folder is absent or cannot be written to, this part is skipped and
    // the test goes on.
    if (elsewhere.getParentDirectory().isDirectory() && elsewhere.create())
    {
        EXPECT_FALSE (QVDesktop::moveToTrash (elsewhere));
        EXPECT_TRUE (elsewhere.existsAsFile());
        // This file lies outside the temporary folder, so the test has to delete it itself.
        elsewhere.deleteFile();
    }

    // Covers all the refused moves above at once. A folder that was never made also counts as 0.
    EXPECT_EQ (dataHome.getChildFile ("Trash/info").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
