/*
 * Copies the sample files a preset uses from outside its folder into "Samples" and re-points the
 * zones, counting one outcome for each zone that names a path. collect walks the groups and their
 * samples once, and a zone that cannot be collected is counted and passed over, so it does not
 * stop the rest. describe turns the counts into text.
 */
#include "loading/QVSampleCollection.h"

#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

namespace id = QVIdentifiers;

QVSampleCollection QVSampleCollection::collect (juce::ValueTree& presetTree, const juce::File& presetFile,
                                                juce::UndoManager* undoManager)
{
    QVSampleCollection result;

    if (presetFile == juce::File() || ! presetFile.getParentDirectory().isDirectory())
        return result;

    const auto presetFolder = presetFile.getParentDirectory();
    const auto samplesFolder = presetFolder.getChildFile ("Samples");

    for (auto group : presetTree.getChildWithName (id::groups))
    {
        if (! group.hasType (id::group))
            continue;

        // A ValueTree is a handle to shared data, so setting a property on this loop copy changes
        // the preset itself.
        for (auto zone : group)
        {
            if (! zone.hasType (id::sample))
                continue;

            const auto path = zone.getProperty (id::path).toString();

            if (path.isEmpty())
                continue;

            const auto file = resolvePathIgnoringCase (presetFolder, path);

            if (! file.existsAsFile())
            {
                ++result.missing;
                continue;
            }

            // Any depth below the preset's folder will do; the file need not be in "Samples".
            if (file.isAChildOf (presetFolder))
            {
                ++result.alreadyInPlace;
                continue;
            }

            const auto target = samplesFolder.getChildFile (file.getFileName());

            // Two zones may use the same outside file: the first copies it, the second finds
            // identical bytes here and is only re-pointed. Both add to collected, which therefore
            // counts zones, not files.
            if (target.existsAsFile())
            {
                // Only the same bytes stand in for the copy; anything else under that name
                // is the user's other file and stays as it is.
                if (target.getSize() != file.getSize() || ! target.hasIdenticalContentTo (file))
                {
                    ++result.skipped;
                    continue;
                }
            }
            else if (target.exists() || ! samplesFolder.createDirectory() || ! file.copyFileTo (target))
            {
                ++result.failed;
                continue;
            }

            // Done last, so a zone that was skipped or failed keeps its old path.
            zone.setProperty (id::path, "Samples/" + target.getFileName(), undoManager);
            ++result.collected;
        }
    }

    return result;
}

juce::String QVSampleCollection::describe() const
{
    if (missing == 0 && collected == 0 && skipped == 0 && failed == 0)
        return "Nothing to collect - every sample already lives inside this preset's own folder.";

    juce::String text;
    // Printed even at 0, unlike the counts below.
    text << collected << " sample(s) collected.";

    if (alreadyInPlace != 0)
        text << "\n" << alreadyInPlace << " already in place.";

    if (missing != 0)
        text << "\n" << missing << " missing (couldn't be found on disk).";

    if (skipped != 0)
        text << "\n" << skipped << " skipped - a different file already exists with that name in Samples/.";

    if (failed != 0)
        text << "\n" << failed << " failed to copy.";

    return text;
}
