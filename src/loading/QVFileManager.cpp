#include "loading/QVFileManager.h"

bool isSampleLibraryFolder (const juce::File& file)
{
    if (file.isDirectory() && file.getChildFile ("QVLibraryInfo.xml").existsAsFile())
        return true;

    const auto name = file.getFileName();
    return name.endsWithIgnoreCase (".qvlibrary") || name.endsWithIgnoreCase (".qvbundle");
}

juce::File QVFileManager::findSampleLibraryRoot (const juce::File& file) const
{
    const auto start = file.isDirectory() ? file : file.getParentDirectory();
    auto folder = start;

    for (int examined = 0; examined < 10; ++examined)
    {
        if (! folder.exists() || folder.getFullPathName() == sampleLibraryDirectory.getFullPathName())
            break;

        if (isSampleLibraryFolder (folder))
            return folder;

        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            break;

        folder = parent;
    }

    return start;
}
