#include "loading/QVFileManager.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    juce::File makeFolder (const juce::File& folder)
    {
        EXPECT_TRUE (folder.createDirectory().wasOk()) << folder.getFullPathName();
        return folder;
    }

    juce::File makeFile (const juce::File& file)
    {
        EXPECT_TRUE (file.create().wasOk()) << file.getFullPathName();
        return file;
    }

    juce::File makeLibrary (const juce::File& folder)
    {
        makeFile (folder.getChildFile ("QVLibraryInfo.xml"));
        return folder;
    }
}

TEST (QVIsSampleLibraryFolder, RecognisesInfoFileAndLibraryExtensions)
{
    qvtest::TempFolder temp;

    const auto withInfo     = makeLibrary (makeFolder (temp / "Strings"));
    const auto plainFolder  = makeFolder (temp / "Plain");
    const auto infoIsFolder = makeFolder (temp / "Odd");
    makeFolder (infoIsFolder.getChildFile ("QVLibraryInfo.xml"));
    const auto libraryFolder = makeFolder (temp / "Keys.qvlibrary");
    const auto bundleFile    = makeFile (temp / "Piano.QVBUNDLE");
    const auto archive       = makeFile (temp / "Keys.qvlibrary.zip");
    const auto infoFile      = makeFile (temp / "QVLibraryInfo.xml");

    EXPECT_TRUE (isSampleLibraryFolder (withInfo));
    EXPECT_FALSE (isSampleLibraryFolder (plainFolder));
    EXPECT_FALSE (isSampleLibraryFolder (infoIsFolder));
    EXPECT_TRUE (isSampleLibraryFolder (libraryFolder));
    EXPECT_TRUE (isSampleLibraryFolder (bundleFile));
    EXPECT_FALSE (isSampleLibraryFolder (archive));
    EXPECT_FALSE (isSampleLibraryFolder (infoFile));
}

TEST (QVFindSampleLibraryRoot, FindsTheNearestLibraryAboveAFile)
{
    qvtest::TempFolder temp;
    QVFileManager fileManager;

    const auto library = makeLibrary (makeFolder (temp / "Strings"));
    const auto preset = makeFile (library.getChildFile ("Presets/Solo/Violin.qvpreset"));

    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset), library);
    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset.getParentDirectory()), library);
    EXPECT_EQ (fileManager.findSampleLibraryRoot (library), library);

    // A library nested in another one is found first.
    const auto inner = makeFolder (library.getChildFile ("Presets/Extra.qvbundle"));
    const auto innerPreset = makeFile (inner.getChildFile ("Pad.qvpreset"));
    EXPECT_EQ (fileManager.findSampleLibraryRoot (innerPreset), inner);
}

TEST (QVFindSampleLibraryRoot, ReturnsTheStartFolderWhenNoLibraryHoldsTheFile)
{
    qvtest::TempFolder temp;
    QVFileManager fileManager;

    const auto preset = makeFile (temp / "Loose/Deep/Thing.qvpreset");
    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset), preset.getParentDirectory());

    const auto folder = preset.getParentDirectory();
    EXPECT_EQ (fileManager.findSampleLibraryRoot (folder), folder);

    // A file whose folder is gone: nothing to walk.
    const auto missing = temp.get().getChildFile ("Gone/Missing.qvpreset");
    EXPECT_EQ (fileManager.findSampleLibraryRoot (missing), missing.getParentDirectory());
}

TEST (QVFindSampleLibraryRoot, StopsAtTheSampleLibraryFolder)
{
    qvtest::TempFolder temp;
    QVFileManager fileManager;

    // The surroundings of the library folder must not be taken for the file's library.
    const auto outer = makeLibrary (makeFolder (temp / "Outer"));
    fileManager.sampleLibraryDirectory = makeFolder (outer.getChildFile ("Libraries"));
    const auto preset = makeFile (fileManager.sampleLibraryDirectory.getChildFile ("Loose/Thing.qvpreset"));

    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset), preset.getParentDirectory());

    fileManager.sampleLibraryDirectory = juce::File();
    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset), outer);
}

TEST (QVFindSampleLibraryRoot, LooksAtTenFoldersAtMost)
{
    qvtest::TempFolder temp;
    QVFileManager fileManager;

    const auto library = makeLibrary (makeFolder (temp / "Lib"));

    // Nine folders below the library: the library is the tenth folder examined.
    const auto nineDown = makeFolder (library.getChildFile ("1/2/3/4/5/6/7/8/9"));
    EXPECT_EQ (fileManager.findSampleLibraryRoot (nineDown), library);

    // Ten folders below: the walk ends one short of it.
    const auto tenDown = makeFolder (nineDown.getChildFile ("10"));
    EXPECT_EQ (fileManager.findSampleLibraryRoot (tenDown), tenDown);
}
