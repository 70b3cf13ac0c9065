/*
 * Feeds ready-parsed preset XML to the processor's file manager under several source file names,
 * while a listener records what the manager announces. Each pass checks the returned result, the
 * name cut from the file name, the groups now in the instrument and the unsaved-changes flag. One
 * processor serves the whole run, so the last accepted preset is what the refused document at the
 * end must leave standing.
 */
#include "plugin/QVAudioProcessor.h"

#include "QVTestEnvironment.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"

#include <gtest/gtest.h>

namespace
{
    struct LoadEvents : QVFileManager::Listener
    {
        void fileDownloaded (const juce::File&) override {}
        void sampleLibraryDirectoryChanged (const juce::File&) override {}
        void sampleLibraryLoadingBegins (const juce::String& name) override  { events.add ("begins " + name); }
        void presetLoaded() override {}
        void sampleLibraryLoadingEnded() override  { events.add ("ended"); }

        juce::StringArray events;
    };
}

TEST (QVImportedPresetLoad, NamesThePresetBeforeTheFirstDotAndLeavesItUnchanged)
{
    QVAudioProcessor processor;
    auto& files = processor.getFileManager();
    LoadEvents listener;
    files.addListener (&listener);
    qvtest::TempFolder folder;

    struct Case
    {
        const char* fileName;
        const char* presetName;
    };

    // The cut is at the first dot, not the last: "My.Kit.sfz" gives "My", where dropping only the
    // extension would give "My.Kit".
    const Case cases[] { { "My.Kit.sfz", "My" }, { "Strings.EXS", "Strings" }, { "NoDot", "NoDot" } };

    for (const auto& c : cases)
    {
        // Without this, events[0] would still be the first case's event.
        listener.events.clear();
        auto xml = juce::parseXML ("<Quorvantelisk><groups><group name=\"Imported\"/></groups></Quorvantelisk>");
        const juce::URL url (folder / c.fileName);

        const auto result = files.loadImportedPreset (std::move (xml), c.fileName, url, folder.get());
        EXPECT_TRUE (result.loaded) << c.fileName;
        EXPECT_EQ (result.requestedUrl, url);
        EXPECT_EQ (files.presetName.toString(), c.presetName);
        EXPECT_EQ (processor.getInstrument().groupsTree.getChild (0).getProperty (QVIdentifiers::name).toString(), "Imported");
        EXPECT_FALSE (processor.getInstrument().hasUnsavedChanges);
        ASSERT_FALSE (listener.events.isEmpty());
        // The announcement carries the full file name, while presetName holds the cut one.
        EXPECT_EQ (listener.events[0], juce::String ("begins ") + c.fileName);
        EXPECT_FALSE (listener.events.contains ("ended")) << c.fileName;
    }

    // A document that is no preset is refused and the current preset stays.
    const auto refused = files.loadImportedPreset (juce::parseXML ("<Other/>"), "Bad.sfz", juce::URL (folder / "Bad.sfz"), folder.get());
    EXPECT_FALSE (refused.loaded);
    EXPECT_EQ (files.presetName.toString(), "NoDot");
    EXPECT_EQ (processor.getInstrument().groupsTree.getChild (0).getProperty (QVIdentifiers::name).toString(), "Imported");

    // The listener is destroyed before the processor, so it has to be unregistered while both
    // still exist.
    files.removeListener (&listener);
}
