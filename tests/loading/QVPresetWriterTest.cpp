/*
 * Checks how a loaded preset is written back out, in two forms: a file form without run-time "_"
 * attributes in its upper levels, and a host form that keeps them and adds session keys. The first
 * tests call the free helper functions directly on small elements and URLs. The fixture tests load
 * preset text, set fields on the file manager and its neighbours, then read the document or saved
 * file back. Saving is tested from both sides: success moves the manager's name, folder and URLs
 * to the new file, and failure must leave them, the old file and the folder's contents as they
 * were.
 */
#include "loading/QVFileManager.h"

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "model/QVInstrumentTestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    // A preset whose `groups` holds a chain of nested elements; every element carries a
    // plain attribute and a run-time "_" attribute, and the root carries two host keys.
    juce::String presetWithNestedChain (int levelsBelowRoot)
    {
        // Stays empty when levelsBelowRoot is below 2, so `groups` then has no children.
        juce::String inner;

        // Builds from the deepest element outwards. With 3 levels, the first pass makes the level
        // 3 node around nothing and the second wraps it in level 2; `groups` is level 1. Each
        // level number therefore equals the element's depth below the root.
        for (int level = levelsBelowRoot; level >= 2; --level)
            inner = "<node level=\"" + juce::String (level) + "\" _fact=\"" + juce::String (level) + "\">" + inner + "</node>";

        // The root has no `level` attribute, so checks on `level` have to start at depth 1. The
        // order of its three attributes matters too: the host document test expects them in this
        // order.
        return "<Quorvantelisk _presetName=\"Old\" name=\"Chain\" _userVolume=\"0.5\">"
               "<groups level=\"1\" _fact=\"1\">" + inner + "</groups></Quorvantelisk>";
    }

    // The element at the given depth of the chain (the root is 0, `groups` 1).
    const juce::XmlElement* chainElement (const juce::XmlElement& root, int depth)
    {
        const juce::XmlElement* element = &root;

        // The null check comes before the next lookup, so a chain shorter than the requested depth
        // gives nullptr instead of a crash.
        for (int level = 1; element != nullptr && level <= depth; ++level)
            element = level == 1 ? element->getChildByName ("groups") : element->getChildByName ("node");

        return element;
    }

    // Names come back in document order, which lets a test compare the order of attributes and not
    // just their presence.
    juce::StringArray attributeNames (const juce::XmlElement& element)
    {
        juce::StringArray names;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.add (element.getAttributeName (i));

        return names;
    }

    // Lists one folder level, folders included. Two searches are needed: the first leaves hidden
    // entries out, the second picks up names that begin with a dot, so a leftover hidden temporary
    // file shows up as well.
    juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
            names.add (file.getFileName());

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            names.addIfNotAlreadyThere (file.getFileName());

        // Sorted because the order of a folder search is not fixed, while the callers compare one
        // joined string.
        names.sort (false);
        return names;
    }

    class QVPresetWriterTest : public qvtest::InstrumentFixture
    {
    protected:
        // Bound while the fixture is constructed, after its base class. The processor must exist
        // by the end of the base constructor; creating it only in SetUp would be too late.
        QVFileManager& fileManager = processor->getFileManager();
    };
}

//==============================================================================
TEST (QVPresetWriterStrip, RemovesEveryUnderscoreAttributeIncludingNeighbours)
{
    juce::XmlElement element ("x");
    // `_a` and `_b` are neighbours on purpose. A loop that removes by index and then steps forward
    // would skip `_b`, which has just moved into the place of `_a`.
    element.setAttribute ("_a", 1);
    element.setAttribute ("_b", 2);
    element.setAttribute ("c", 3);
    element.setAttribute ("_d", 4);
    // Only a leading underscore marks an attribute for removal, so `e_` has to survive.
    element.setAttribute ("e_", 5);

    stripHostStateAttributes (element, 0);

    EXPECT_EQ (attributeNames (element).joinIntoString (","), "c,e_");
}

TEST (QVPresetWriterFormat, RootNameIsComparedIgnoringCase)
{
    EXPECT_TRUE (isPresetRootElement (juce::XmlElement ("Quorvantelisk")));
    EXPECT_TRUE (isPresetRootElement (juce::XmlElement ("QUORVANTELISK")));
    // The whole name must match; the right name with something after it is not enough.
    EXPECT_FALSE (isPresetRootElement (juce::XmlElement ("Quorvantelisk2")));
    EXPECT_FALSE (isPresetRootElement (juce::XmlElement ("preset")));
}

TEST (QVPresetWriterFormat, LibraryRootUrlForm)
{
    qvtest::TempFolder temp;
    const auto library = temp / "Libraries";
    ASSERT_TRUE (library.createDirectory().wasOk());

    // Neither preset file is created, so the result has to come from the path alone. The expected
    // text spells the space in "Some Library" plainly, not as %20.
    const auto inside = juce::URL (library.getChildFile ("Some Library/Sub/Piano.qvpreset")).toString (false);
    const auto outside = juce::URL (temp / "Elsewhere/Piano.qvpreset").toString (false);
    const auto itself = juce::URL (library).toString (false);

    struct Case { juce::String url, expected; };

    // Only locations in the library change. The library folder itself becomes the root followed by
    // "/.", while an outside file, a web address and an empty string come back exactly as given.
    const Case cases[] = {
        { inside,  "file://{instrumentLibraryRoot}/Some Library/Sub/Piano.qvpreset" },
        { itself,  "file://{instrumentLibraryRoot}/." },
        { outside, outside },
        { "https://example.invalid/a.qvpreset", "https://example.invalid/a.qvpreset" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (toLibraryRootUrl (library, c.url), c.expected) << c.url;

    // Without a library folder nothing is rewritten.
    EXPECT_EQ (toLibraryRootUrl (juce::File(), inside), inside);
}

//==============================================================================
TEST_F (QVPresetWriterTest, FileDocumentStripsTenLevelsAndKeepsDeeperOnes)
{
    // Thirteen levels reach three past the last stripped depth, 10, so both sides of the boundary
    // are checked: depth 10 loses `_fact`, depth 11 keeps it.
    load (presetWithNestedChain (13));

    const auto document = fileManager.createStateXml (false);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "Quorvantelisk");

    for (int depth = 0; depth <= 13; ++depth)
    {
        const auto* element = chainElement (*document, depth);
        ASSERT_NE (element, nullptr) << depth;

        if (depth <= 10)
        {
            for (const auto& name : attributeNames (*element))
                EXPECT_FALSE (name.startsWithChar ('_')) << "depth " << depth << " attribute " << name;
        }

        if (depth > 10)
        {
            // A missing attribute reads as an empty string, so comparing with the depth also
            // proves that the attribute is there.
            EXPECT_EQ (element->getStringAttribute ("_fact"), juce::String (depth));
        }
        else if (depth > 0)
        {
            EXPECT_EQ (element->getStringAttribute ("level"), juce::String (depth));
        }
    }

    // The live tree is never touched by writing.
    EXPECT_TRUE (processor->getPresetTree().hasProperty (QVIdentifiers::_presetName));
}

TEST_F (QVPresetWriterTest, HostDocumentKeepsUnderscoreAttributesAndAddsHostKeysInOrder)
{
    load (presetWithNestedChain (3));
    // The loaded tree still says "Old"; the document must show the manager's current name instead.
    fileManager.presetName = "Grand";
    processor->getTuningManager().a4Frequency = 442.0f;
    processor->editorWidth = 900;

    const auto document = fileManager.createStateXml (true);
    ASSERT_NE (document, nullptr);

    // The underscored attributes of the tree stay; present host keys keep their place.
    EXPECT_EQ (chainElement (*document, 1)->getStringAttribute ("_fact"), "1");
    EXPECT_EQ (chainElement (*document, 3)->getStringAttribute ("_fact"), "3");

    const auto names = attributeNames (*document);
    // The full list is compared as one string, so an extra, missing or moved key fails the test.
    // The first three names are the root's own attributes in their loaded order; the rest are
    // appended after them.
    const juce::StringArray expected {
        "_presetName", "name", "_userVolume", "_libraryUrl", "_libraryCanonicalUrl", "_samplePath",
        "_windowWidth", "_windowHeight", "_midiInputChannel", "_sampleLibraryId", "_libraryBookmark",
        "_tuningSclContents", "_tuningA69Frequency",
        "_velocityPreprocessorOutLow", "_velocityPreprocessorOutHigh", "_velocityPreprocessorDrive",
        "_velocityPreprocessorCompression", "_velocityPreprocessorRandom",
        "_mpeTimbreSensitivity", "_mpeTimbreMin", "_mpeTimbreMax",
        "_mpePressureSensitivity", "_mpePressureMin", "_mpePressureMax"
    };

    // The scale text is only written when the tuning manager holds one.
    auto wanted = expected;

    if (processor->getTuningManager().scaleText.isEmpty())
        wanted.removeString ("_tuningSclContents");

    EXPECT_EQ (names.joinIntoString (","), wanted.joinIntoString (","));
    EXPECT_EQ (document->getStringAttribute ("_presetName"), "Grand");
    EXPECT_EQ (document->getDoubleAttribute ("_userVolume"), 1.0);   // the user setting, not the tree's value
    EXPECT_EQ (document->getIntAttribute ("_windowWidth"), 900);
    EXPECT_EQ (document->getIntAttribute ("_sampleLibraryId"), -1);
    // 442 is held exactly by a float, so it can be compared as a double without a tolerance.
    EXPECT_EQ (document->getDoubleAttribute ("_tuningA69Frequency"), 442.0);
    // An absent attribute would read as empty too; that the key is really written is proved by the
    // name list above.
    EXPECT_EQ (document->getStringAttribute ("_libraryUrl"), "");
    EXPECT_FALSE (document->hasAttribute ("_tuningSclFile"));
    EXPECT_FALSE (document->hasAttribute ("_tuningKbmFile"));
}

TEST_F (QVPresetWriterTest, HostDocumentWritesPathsInsideTheLibraryInRootForm)
{
    qvtest::TempFolder temp;
    const auto library = temp / "Libraries";
    const auto presetFile = library.getChildFile ("Some Library/Sub/Piano.qvpreset");
    // Creates the library folder and both folders below it in one call. The preset file itself is
    // not created.
    ASSERT_TRUE (presetFile.getParentDirectory().createDirectory().wasOk());

    load ("<Quorvantelisk/>");
    fileManager.sampleLibraryDirectory = library;
    fileManager.presetUrl = juce::URL (presetFile);
    fileManager.rememberSampleFolder (presetFile.getParentDirectory());

    auto document = fileManager.createStateXml (true);
    EXPECT_EQ (document->getStringAttribute ("_samplePath"), "{instrumentLibraryRoot}/Some Library/Sub");
    EXPECT_EQ (document->getStringAttribute ("_libraryUrl"), "file://{instrumentLibraryRoot}/Some Library/Sub/Piano.qvpreset");

    const auto outsideFolder = temp / "Elsewhere";
    fileManager.rememberSampleFolder (outsideFolder);
    document = fileManager.createStateXml (true);
    // A folder outside the library has no root form and is written as its full path.
    EXPECT_EQ (document->getStringAttribute ("_samplePath"), outsideFolder.getFullPathName());
}

TEST_F (QVPresetWriterTest, TextFormRoundTripsTheTree)
{
    const juce::String longValue = juce::String::repeatedString ("x", 200);
    // The root is spelled in lower case to show that writing changes it, and the ampersand has to
    // be escaped again on the way out. No attribute begins with an underscore, so the file form
    // has nothing to drop and the trees can be compared whole.
    load ("<quorvantelisk limiterStyle=\"brickwall\">"
          "<groups volume=\"-6dB\"><group name=\"A &amp; B\"><sample path=\"Samples/a.wav\" loNote=\"40\" hiNote=\"50\" note=\"" + longValue + "\"/></group></groups>"
          "<ui width=\"812\"/></quorvantelisk>");

    // A ValueTree variable refers to shared data, so a copy is taken to keep the comparison
    // independent of the live tree.
    const auto original = processor->getPresetTree().createCopy();
    const auto text = fileManager.getStateAsXmlString (false);

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r\n<Quorvantelisk"));   // always written with this spelling
    EXPECT_FALSE (text.contains ("\n<quorvantelisk"));

    const auto parsed = juce::parseXML (text);
    ASSERT_NE (parsed, nullptr);

    const auto reread = juce::ValueTree::fromXml (*parsed);

    // Apart from the root's spelling the tree comes back the same.
    auto expected = original.createCopy();
    // A tree's type is fixed when it is made, so the rename needs a new tree that takes over the
    // properties and children. The comparison below includes the type and would fail on the
    // spelling alone.
    auto renamed = juce::ValueTree (QVIdentifiers::Quorvantelisk);
    renamed.copyPropertiesAndChildrenFrom (expected, nullptr);

    EXPECT_TRUE (reread.isEquivalentTo (renamed)) << text;
}

//==============================================================================
TEST_F (QVPresetWriterTest, SaveWritesFileFormAndMakesItCurrent)
{
    qvtest::TempFolder temp;
    const auto target = temp / "My Preset.qvpreset";
    const juce::String longValue = juce::String::repeatedString ("y", 300);

    load ("<Quorvantelisk _presetName=\"Old\"><groups><group><sample path=\"a.wav\" _fileLength=\"4\" note=\""
          + longValue + "\"/></group></groups></Quorvantelisk>");
    // This flag and the next start opposite to what a successful save must leave, so the checks
    // below cannot pass by default.
    instrument.hasUnsavedChanges = true;
    fileManager.importedFromSfz = true;

    ASSERT_TRUE (fileManager.savePresetToFile (target));

    const auto text = target.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // Holds for the whole text because the preset has underscores only in attribute names that are
    // stripped. An underscore in a value added to this preset would fail here.
    EXPECT_FALSE (text.contains ("_"));
    EXPECT_TRUE (text.contains ("note=\"" + longValue + "\""));   // long lines are not wrapped
    // With the CR LF pairs taken out, any line feed left over would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    EXPECT_EQ (fileManager.presetName.getValue().toString(), "My Preset");
    EXPECT_EQ (fileManager.presetFolder, temp.get());
    EXPECT_EQ (fileManager.presetUrl, juce::URL (target));
    EXPECT_EQ (fileManager.canonicalUrl, juce::URL (target));
    EXPECT_FALSE (fileManager.importedFromSfz);
    EXPECT_FALSE (instrument.hasUnsavedChanges);

    // Saving again replaces the file and leaves no temporary file beside it.
    ASSERT_TRUE (fileManager.savePresetToFile (target));
    EXPECT_EQ (filesIn (temp.get()).joinIntoString ("|"), "My Preset.qvpreset");
}

TEST_F (QVPresetWriterTest, SaveIntoAnotherFolderRewritesLoadedSamplePathsOnly)
{
    qvtest::TempFolder temp;
    const auto oldFolder = temp / "Old";
    const auto newFolder = temp / "New";
    ASSERT_TRUE (oldFolder.getChildFile ("Samples").createDirectory().wasOk());
    ASSERT_TRUE (newFolder.createDirectory().wasOk());
    qvtest::writeIndexWav (oldFolder.getChildFile ("Samples/a.wav"), 64);

    fileManager.presetFolder = oldFolder;
    load ("<Quorvantelisk><groups><group>"
          "<sample path=\"Samples/a.wav\" loNote=\"0\" hiNote=\"63\"/>"
          "<sample path=\"Samples/missing.wav\" loNote=\"64\" hiNote=\"127\"/>"
          "</group></groups></Quorvantelisk>");

    ASSERT_EQ (instrument.groups.size(), 1);
    ASSERT_EQ (instrument.groups[0]->sampleZones.size(), 2);
    const auto loaded = instrument.groups[0]->sampleZones[0];
    loaded->applyProperty (QVIdentifiers::path, true);   // as the sample loader does
    // Both zones get their path applied, but only the first has its file opened below. That is the
    // difference that decides which path is rewritten.
    instrument.groups[0]->sampleZones[1]->applyProperty (QVIdentifiers::path, true);
    const auto loadedFile = loaded->getWaveCacheFile();
    ASSERT_NE (loadedFile, nullptr);
    ASSERT_TRUE (loadedFile->open (oldFolder.getChildFile ("Samples/a.wav")));

    // A save that fails rewrites nothing.
    const auto blocked = newFolder.getChildFile ("Blocked.qvpreset");
    // A folder that already has the target's name makes the save fail.
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    EXPECT_FALSE (fileManager.savePresetToFile (blocked));
    EXPECT_EQ (loaded->sampleTree[QVIdentifiers::path].toString(), "Samples/a.wav");
    EXPECT_EQ (fileManager.presetFolder, oldFolder);

    ASSERT_TRUE (fileManager.savePresetToFile (newFolder.getChildFile ("Copy.qvpreset")));

    const auto saved = juce::parseXML (newFolder.getChildFile ("Copy.qvpreset"));
    ASSERT_NE (saved, nullptr);
    const auto* group = saved->getChildByName ("groups")->getChildByName ("group");
    // Relative to the new preset's folder: up from New, then down into Old.
    EXPECT_EQ (group->getChildElement (0)->getStringAttribute ("path"), "../Old/Samples/a.wav");
    // This zone's file was never opened, so its path is written as it was, although it leads
    // nowhere from the new folder.
    EXPECT_EQ (group->getChildElement (1)->getStringAttribute ("path"), "Samples/missing.wav");

    // The live tree follows once the file is written.
    EXPECT_EQ (loaded->sampleTree[QVIdentifiers::path].toString(), "../Old/Samples/a.wav");
    EXPECT_EQ (fileManager.presetFolder, newFolder);
}

namespace
{
    struct FailedSaveCase
    {
        const char* name;
        // Prepares the failure; returns the target, or an empty file to skip the case.
        std::function<juce::File (const juce::File& folder)> prepare;
        // Runs straight after the save. It is not called for a skipped case, so a `prepare` that
        // returns an empty file must leave nothing to undo.
        std::function<void()> undo;
    };

    // Carries the old limit from one case's `prepare` to its `undo`, which are separate lambdas
    // without captures.
    rlimit savedFileSizeLimit {};
}

TEST_F (QVPresetWriterTest, FailedSaveReportsFailureKeepsOldFileAndChangesNothing)
{
    const std::vector<FailedSaveCase> cases {
        { "read-only folder",
          [] (const juce::File& folder)
          {
              if (::geteuid() == 0)
                  return juce::File();   // permissions do not stop root

              // Only the folder becomes read-only; the old file keeps its own permissions.
              // Overwriting it in place could still succeed, and the test would then fail.
              folder.setReadOnly (true, false);
              return folder.getChildFile ("Old.qvpreset");
          },
          [] {} },
        { "short write (file size limit)",
          [] (const juce::File& folder)
          {
              // The write stops part-way through, as on a full disk.
              std::signal (SIGXFSZ, SIG_IGN);
              ::getrlimit (RLIMIT_FSIZE, &savedFileSizeLimit);
              rlimit limited = savedFileSizeLimit;
              // Only the soft limit drops. The hard limit stays, so the process may raise the soft
              // one again afterwards. The signal is ignored first because its default action would
              // end the process; ignored, the write just returns an error.
              limited.rlim_cur = 4096;
              ::setrlimit (RLIMIT_FSIZE, &limited);
              return folder.getChildFile ("Old.qvpreset");
          },
          []
          {
              ::setrlimit (RLIMIT_FSIZE, &savedFileSizeLimit);
              // Comes after the limit is raised: in the other order, a write past the limit would
              // end the process.
              std::signal (SIGXFSZ, SIG_DFL);

              // The limit held for this process's own output too: when that is a file past
              // the limit (a test log), anything printed meanwhile failed and left the
              // standard streams failed, which would swallow every later test's output.
              std::cout.clear();
              std::cerr.clear();
              std::clog.clear();
          } },
        { "target is a folder",
          [] (const juce::File& folder)
          {
              const auto target = folder.getChildFile ("Folder.qvpreset");
              target.createDirectory();
              return target;
          },
          [] {} },
    };

    // Well above the 4096 bytes allowed in the short write case, so that write is bound to break
    // off part-way.
    const juce::String bigValue = juce::String::repeatedString ("z", 20000);
    load ("<Quorvantelisk><groups><group note=\"" + bigValue + "\"/></groups></Quorvantelisk>");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        qvtest::TempFolder temp;
        const auto oldFile = temp / "Old.qvpreset";
        ASSERT_TRUE (oldFile.replaceWithText ("old contents"));

        // Set afresh for each case, so one case cannot hide or cause a failure in the next.
        fileManager.presetName = "Before";
        fileManager.presetFolder = temp / "Earlier";
        fileManager.presetUrl = juce::URL ("https://example.invalid/before");
        instrument.hasUnsavedChanges = true;

        const auto target = c.prepare (temp.get());

        // Skips this case only; the remaining ones still run.
        if (target == juce::File())
            continue;

        // The result is kept and checked later, because a failed check prints, and output may not
        // get through until the limit is lifted.
        const auto saved = fileManager.savePresetToFile (target);
        c.undo();
        // The read-only case has an empty `undo`, so its folder is made writable here; entries in
        // a read-only folder cannot be removed.
        temp.get().setReadOnly (false, false);

        EXPECT_FALSE (saved);
        EXPECT_EQ (oldFile.loadFileAsString(), "old contents");
        EXPECT_EQ (fileManager.presetName.getValue().toString(), "Before");
        EXPECT_EQ (fileManager.presetFolder, temp / "Earlier");
        EXPECT_EQ (fileManager.presetUrl, juce::URL ("https://example.invalid/before"));
        EXPECT_TRUE (instrument.hasUnsavedChanges);

        auto left = filesIn (temp.get());
        // The last case makes this folder itself, so it is no leftover of the save. Anything else
        // beside the old file, such as a temporary file, fails the check.
        left.removeString ("Folder.qvpreset");
        EXPECT_EQ (left.joinIntoString ("|"), "Old.qvpreset");
    }
}
