/*
 * Checks the import of a whole SF2 bank into a bundle folder: preset files, shared samples,
 * library info and the messages on failure. The import talks to its caller through a set of
 * callbacks, and RecordingCallbacks turns these into lists the tests compare. A run that goes
 * through reports started, open and finished in that order. When preset files would be replaced it
 * asks first, and the rest of the work then hangs on the reply, which may come during the call or
 * after it.
 */
#include "importers/QVSf2Import.h"
#include "library/database/QVLibraryInfoFile.h"
#include "loading/QVFileManagerHeadlessDelegate.h"

#include "QVTestEnvironment.h"
#include "importers/QVImporterTestHelpers.h"
#include "importers/QVSf2TestWriter.h"

#include <gtest/gtest.h>

using qvtest::Sf2Writer;

namespace
{
    // Records every call of the callbacks; questions are answered with `answer`.
    struct RecordingCallbacks
    {
        // The lambdas hold a pointer to this object, so it must outlive the callbacks and a reply
        // that is still open. Width and height are joined to the text, so "text" at 420 by 220 is
        // recorded as "text 420x220".
        QVSf2BundleImportCallbacks make()
        {
            QVSf2BundleImportCallbacks callbacks;
            callbacks.showMessage = [this] (const juce::String& text, int width, int height)
            {
                messages.add (text + " " + juce::String (width) + "x" + juce::String (height));
            };
            callbacks.askYesNo = [this] (const juce::String& question, const juce::String&, const juce::String&,
                                         std::function<void (bool)> reply)
            {
                // The question is left open: the reply is stored, not called, and the test decides
                // when and how to answer.
                questions.add (question);
                pendingReply = std::move (reply);
            };
            callbacks.loadingStarted = [this] (const juce::String& name) { events.add ("started " + name); };
            callbacks.loadingFinished = [this] { events.add ("finished"); };
            callbacks.openBundle = [this] (const juce::File& folder) { events.add ("open " + folder.getFileName()); };
            return callbacks;
        }

        juce::StringArray messages, questions, events;
        std::function<void (bool)> pendingReply;
    };

    // simple() brings one preset named Piano. A second Piano and a nameless preset are added, so
    // the import has to find file names for a duplicate and for an empty name.
    Sf2Writer threePresets()
    {
        auto writer = Sf2Writer::simple();
        writer.presets.push_back ({ "Piano", { { Sf2Writer::keyRange (0, 60), Sf2Writer::instrument (0) } } });
        writer.presets.push_back ({ "", { { Sf2Writer::keyRange (61, 127), Sf2Writer::instrument (0) } } });
        return writer;
    }
}

TEST (QVSf2BundleImport, WritesOnePresetFilePerPresetAndOpensTheBundle)
{
    qvtest::TempFolder folder;
    const auto sf2 = qvtest::writeBytes (folder / "Bank.sf2", threePresets().build());
    const auto bundle = folder / "Out.qvbundle";

    RecordingCallbacks record;
    EXPECT_TRUE (importSf2ToBundle (sf2, bundle, record.make()));

    EXPECT_TRUE (record.messages.isEmpty()) << record.messages.joinIntoString ("\n");
    // The bundle is opened before the end of loading is reported.
    EXPECT_EQ (record.events, juce::StringArray ({ "started Bank.sf2", "open Out.qvbundle", "finished" }));

    // The second Piano gets the suffix _2, and the nameless third preset is named by its number
    // counted from 1.
    for (const auto* name : { "Piano.qvpreset", "Piano_2.qvpreset", "Preset_3.qvpreset" })
    {
        const auto presetFile = bundle.getChildFile (name);
        ASSERT_TRUE (presetFile.existsAsFile()) << name;

        const auto text = presetFile.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << name;

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("Quorvantelisk"));

        const auto* sample = xml->getChildByName ("groups")->getChildByName ("group")->getChildByName ("sample");
        ASSERT_NE (sample, nullptr) << name;
        // The presets share one instrument, so they refer to one sample file.
        EXPECT_EQ (sample->getStringAttribute ("path"), "Samples/Piano_C4_0.wav");
    }

    EXPECT_TRUE ((bundle.getChildFile ("Samples/Piano_C4_0.wav")).existsAsFile());

    juce::String libraryName, productId;
    juce::URL coverArt;
    QVVersion version (9, 9, 9);
    readLibraryInfoFile (bundle, libraryName, productId, coverArt, version);
    // The library takes its name from the bundle folder without the extension.
    EXPECT_EQ (libraryName, "Out");
    EXPECT_TRUE (productId.isEmpty());
}

TEST (QVSf2BundleImport, ReadsTheBankOnce)
{
    qvtest::TempFolder folder;
    const auto sf2 = qvtest::writeBytes (folder / "Bank.sf2", threePresets().build());

    // Once the import has started writing, the file is gone: every preset must come from
    // the one reading of it.
    RecordingCallbacks record;
    auto callbacks = record.make();
    callbacks.loadingStarted = [&sf2] (const juce::String&) { sf2.deleteFile(); };

    EXPECT_TRUE (importSf2ToBundle (sf2, folder / "Out.qvbundle", callbacks));
    EXPECT_TRUE (record.messages.isEmpty()) << record.messages.joinIntoString ("\n");
    EXPECT_EQ ((folder / "Out.qvbundle").getNumberOfChildFiles (juce::File::findFiles, "*.qvpreset"), 3);
}

TEST (QVSf2BundleImport, AsksBeforeReplacingPresetsOfAnExistingBundle)
{
    qvtest::TempFolder folder;
    const auto sf2 = qvtest::writeBytes (folder / "Bank.sf2", threePresets().build());
    const auto bundle = folder / "Out.qvbundle";

    // A bundle holding other presets only is added to without a question.
    bundle.createDirectory();
    (bundle.getChildFile ("Mine.qvpreset")).replaceWithText ("<Quorvantelisk/>");
    {
        RecordingCallbacks record;
        EXPECT_TRUE (importSf2ToBundle (sf2, bundle, record.make()));
        EXPECT_TRUE (record.questions.isEmpty());
        EXPECT_EQ ((bundle.getChildFile ("Mine.qvpreset")).loadFileAsString(), "<Quorvantelisk/>");
    }

    const auto piano = bundle.getChildFile ("Piano.qvpreset");
    piano.replaceWithText ("edited");
    const auto wav = bundle.getChildFile ("Samples/Piano_C4_0.wav");
    // JUCE counts months from 0, so this is February; what matters is that a rewritten file would
    // get the current time instead.
    const juce::Time past (2001, 1, 1, 0, 0);
    wav.setLastModificationTime (past);

    // "No": nothing is written, nothing opened.
    {
        RecordingCallbacks record;
        // With the question unanswered the call returns false, as it cannot report an opened
        // bundle yet.
        EXPECT_FALSE (importSf2ToBundle (sf2, bundle, record.make()));
        ASSERT_EQ (record.questions.size(), 1);
        EXPECT_TRUE (record.questions[0].contains ("Out.qvbundle"));
        ASSERT_NE (record.pendingReply, nullptr);
        record.pendingReply (false);
        EXPECT_TRUE (record.events.isEmpty()) << record.events.joinIntoString (", ");
        EXPECT_EQ (piano.loadFileAsString(), "edited");
    }

    // "Yes", given after the import call has returned: the presets are rewritten, the
    // samples reused.
    {
        RecordingCallbacks record;
        // The callbacks go out of scope before the answer comes, so the reply must carry whatever
        // it needs for the import. The record stays alive, since the events are still written to
        // it.
        std::function<void (bool)> reply;
        {
            auto callbacks = record.make();
            EXPECT_FALSE (importSf2ToBundle (sf2, bundle, callbacks));
            reply = std::move (record.pendingReply);
        }

        ASSERT_NE (reply, nullptr);
        // The import runs inside this call, so its events can be checked straight after.
        reply (true);
        EXPECT_EQ (record.events, juce::StringArray ({ "started Bank.sf2", "open Out.qvbundle", "finished" }));
        EXPECT_TRUE (piano.loadFileAsString().contains ("Quorvantelisk"));
        EXPECT_EQ (wav.getLastModificationTime(), past);
    }

    // A "yes" given at once lets the call report the opened bundle.
    {
        RecordingCallbacks record;
        auto callbacks = record.make();
        callbacks.askYesNo = [] (const juce::String&, const juce::String&, const juce::String&, std::function<void (bool)> reply)
        {
            reply (true);
        };

        // The previous block rewrote this preset; marking it again shows that this run writes it
        // too.
        piano.replaceWithText ("edited");
        EXPECT_TRUE (importSf2ToBundle (sf2, bundle, callbacks));
        EXPECT_TRUE (piano.loadFileAsString().contains ("Quorvantelisk"));
    }

    // Without a user interface the answer is no.
    {
        // The delegate answers in place of a user. The edited text and the empty event list show
        // that the import took its answer as no.
        QVFileManagerHeadlessDelegate delegate;
        RecordingCallbacks record;
        auto callbacks = record.make();
        callbacks.askYesNo = [&delegate] (const juce::String& question, const juce::String& yes, const juce::String& no,
                                          std::function<void (bool)> reply)
        {
            delegate.askYesNo (question, yes, no, std::move (reply), 420, 220, false);
        };

        piano.replaceWithText ("edited again");
        EXPECT_FALSE (importSf2ToBundle (sf2, bundle, callbacks));
        EXPECT_EQ (piano.loadFileAsString(), "edited again");
        EXPECT_TRUE (record.events.isEmpty());
    }
}

TEST (QVSf2BundleImport, ReportsFailuresWithTheirTexts)
{
    qvtest::TempFolder folder;
    const auto sf2 = qvtest::writeBytes (folder / "Bank.sf2", threePresets().build());

    // Instrument keys 100 to 110 and preset keys 0 to 10 do not overlap, so the bank parses but
    // yields no region.
    auto broken = Sf2Writer::simple();
    broken.instruments[0].zones = { { Sf2Writer::keyRange (100, 110), Sf2Writer::sampleId (0) } };
    broken.presets[0].zones = { { Sf2Writer::keyRange (0, 10), Sf2Writer::instrument (0) } };
    const auto brokenSf2 = qvtest::writeBytes (folder / "Broken.sf2", broken.build());

    // A plain file stands where a folder is needed, for the bundle itself, and further down for
    // the parent of Sub.qvbundle.
    const auto aFile = folder / "File.qvbundle";
    aFile.replaceWithText ("x");

    const auto blockedSamples = folder / "Blocked.qvbundle";
    // Here the bundle is a folder, but a file takes the name of its Samples folder.
    blockedSamples.createDirectory();
    (blockedSamples.getChildFile ("Samples")).replaceWithText ("x");

    struct Case
    {
        juce::File sf2, bundle;
        const char* message;
        bool started;
    };

    // Several causes share a text: a junk file and an absent one both give "No presets were
    // found". A null message means that none is expected, as with an empty bundle path.
    const std::vector<Case> cases {
        { qvtest::writeBytes (folder / "junk.sf2", { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 's', 'f', 'b', 'k', 1, 2 }), folder / "A.qvbundle",
          "SF2 import failed: No presets were found in this SF2 file. 420x220", true },
        { folder / "absent.sf2", folder / "A.qvbundle", "SF2 import failed: No presets were found in this SF2 file. 420x220", true },
        { sf2, aFile, "SF2 import failed: The chosen .qvbundle path is not a directory. 420x220", true },
        { sf2, blockedSamples, "SF2 import failed: Could not create the Samples directory inside the .qvbundle. 420x220", true },
        { sf2, aFile.getChildFile ("Sub.qvbundle"), "SF2 import failed: Could not create the chosen .qvbundle directory. 420x220", true },
        { brokenSf2, folder / "B.qvbundle",
          "SF2 import failed while converting preset 0: SF2 parsed, but no playable regions were produced. 460x220", true },
        { sf2, juce::File(), nullptr, true },
    };

    for (const auto& c : cases)
    {
        RecordingCallbacks record;
        EXPECT_FALSE (importSf2ToBundle (c.sf2, c.bundle, record.make())) << c.message;

        if (c.message != nullptr)
            EXPECT_EQ (record.messages, juce::StringArray (c.message));
        else
            EXPECT_TRUE (record.messages.isEmpty());

        // Failing runs also report their end, so a caller that shows progress after the start can
        // take it down again.
        EXPECT_EQ (record.events.size(), 2) << record.events.joinIntoString (", ");
        EXPECT_EQ (record.events[1], "finished");
        EXPECT_FALSE (record.events.contains ("open " + c.bundle.getFileName()));
    }

    // A conversion that fails must leave no library info behind.
    EXPECT_FALSE ((folder / "B.qvbundle/QVLibraryInfo.xml").exists());
}
