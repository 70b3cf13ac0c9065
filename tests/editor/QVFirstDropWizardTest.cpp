/*
 * Drops generated sine files onto a zone list over a blank preset, then answers the wizard that
 * appears by pressing its buttons by their text. The answers write root notes, loops, volumes and
 * ranges into the zones' value trees, where the tests read them back. A wizard appears only if the
 * preset is still marked new and the setting allows it, so tests that drop repeatedly restore
 * those conditions first. Analysis steps end through the message loop and have to be waited for;
 * other steps change within the press itself.
 */
#include "editor/QVZoneListFixture.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "editor/QVSampleLoaderPause.h"
#include "editor/tools/QVAudioAnalysisTestSignals.h"
#include "editor/tools/QVFirstDropWizardModal.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // A blank new preset under a zone list, the wizard allowed.
    struct FirstDrop : ZoneListFixture, QVSampleEditorGroupListBox::Listener
    {
        FirstDrop()
        {
            // The editor hands the group list's selection to the zone list.
            groupList.addListener (this);
            groupList.refreshGroups();
            // The default "\x01" marks a key that was not in the file, so the destructor can
            // remove the key again instead of storing a value that was never there.
            saved = settings().getValue ("showFirstDropWizard", "\x01");
            settings().setValue ("showFirstDropWizard", true);
            processor.getInstrument().isNewPreset = true;
            manager.setBounds (0, 0, 1000, 700);
        }

        // Runs before the base fixture is destroyed, so the group list, the modal manager and the
        // processor's settings can still be used here.
        ~FirstDrop() override
        {
            groupList.removeListener (this);
            manager.closeAllModals();

            // Later tests of the run read the shared settings file.
            if (saved == "\x01")
                settings().removeValue ("showFirstDropWizard");
            else
                settings().setValue ("showFirstDropWizard", saved);
        }

        void groupSelectionCleared() override       { zoneList.setSelectedGroups ({}); }
        // The row passed in is ignored: the whole selection is read again, so several selected
        // groups reach the zone list together.
        void groupSelectionChanged (int) override   { zoneList.setSelectedGroups (groupList.getSelectedGroupRows()); }

        juce::PropertiesFile& settings()  { return *processor.getUserSettings(); }
        // A missing key counts as allowed.
        bool wizardAllowed()              { return settings().getBoolValue ("showFirstDropWizard", true); }

        // One second of tone at 440 Hz, which is MIDI note 69, the root note the tests expect to
        // be detected. The amplitude sets the peak that levelling and velocity layering work from.
        juce::File sine (const juce::String& name, float amplitude, const juce::StringPairArray& metadata = {})
        {
            return qvtest::writeAudioFile (juce::WavAudioFormat(), folder / name, qvtest::makeSine (440.0, 44100.0, 44100, 1, amplitude),
                                           44100.0, 24, metadata);
        }

        // Drops the files and loads their audio, as the sample loader would.
        QVFirstDropWizardModal* drop (const juce::Array<juce::File>& files)
        {
            // Returns null when no modal is open or the top one is something else, which is how
            // the tests see that no wizard was offered.
            juce::StringArray paths;

            for (const auto& file : files)
                paths.add (file.getFullPathName());

            zoneList.filesDropped (paths, 10, 10);
            loadSounds();
            return dynamic_cast<QVFirstDropWizardModal*> (manager.getTopModal());
        }

        // Waits for the sample loader to have every zone's audio.
        void loadSounds()
        {
            const auto allLoaded = [this]
            {
                // A zone with no cache file yet counts as not loaded. With no zones at all the
                // wait ends at once.
                for (auto* group : processor.getInstrument().groups)
                    for (auto* sound : group->sampleZones)
                        if (auto file = sound->getWaveCacheFile(); file == nullptr || ! file->loaded.load())
                            return false;

                return true;
            };

            // A timeout is recorded as a failure, but the helper carries on, so later checks may
            // fail as a consequence.
            EXPECT_TRUE (qvtest::pumpUntil (allLoaded, 20000));

            // Loading can leave an asynchronous update pending in a sound. Running it here means
            // the caller sees its effect without pumping the message loop further.
            for (auto* group : processor.getInstrument().groups)
                for (auto* sound : group->sampleZones)
                    sound->handleUpdateNowIfNeeded();
        }

        // Calls the click handler directly, so whatever the answer does synchronously has happened
        // on return. The assertions need a void function, and a failed one leaves only this
        // helper, not the calling test.
        static void press (QVFirstDropWizardModal& wizard, const juce::String& text)
        {
            auto* button = wizard.findButton (text);
            ASSERT_NE (button, nullptr) << text;
            ASSERT_TRUE (button->isVisible()) << text;
            wizard.buttonClicked (button);
        }

        static bool waitForStep (QVFirstDropWizardModal& wizard, int step)
        {
            return qvtest::pumpUntil ([&] { return wizard.getStep() == step; }, 60000);
        }

        // Reads the first group only, so a test that drops several times must remove the earlier
        // groups first.
        juce::Array<juce::ValueTree> droppedZones()  { return zonesOf (groups().getChild (0)); }

        juce::String saved;
        qvtest::TempFolder folder;
    };
}

TEST_F (FirstDrop, OneSampleIsDetectedLoopedLevelledAndMapped)
{
    struct Case { const char* loopAnswer; const char* done; bool looped; };

    // Both answers level and map the zone; only the first adds loop points, and these come from
    // the file's metadata rather than from a search.
    const Case cases[] {
        { "Loop Them", "Done. Applied: loop points (from file metadata), leveled volume, note ranges mapped.", true },
        { "One-Shot", "Done. Applied: leveled volume, note ranges mapped.", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loopAnswer);
        groups().removeAllChildren (nullptr);
        // Offering the wizard clears this flag, as checked below, so the second case would get no
        // wizard without setting it again.
        processor.getInstrument().isNewPreset = true;

        // The loop runs from sample 11025 to 33074, which is 22050 samples counting both ends, or
        // 220 whole cycles of 440 Hz. The answer in the name gives each case its own file.
        auto* wizard = drop ({ sine (juce::String ("looped") + c.loopAnswer + ".wav", 0.5f, qvtest::wavLoopMetadata (11025, 33074, 69)) });
        ASSERT_NE (wizard, nullptr);
        EXPECT_EQ (wizard->getWidth(), 540);
        EXPECT_EQ (wizard->getHeight(), 235);
        EXPECT_FALSE (processor.getInstrument().isNewPreset);

        press (*wizard, "Walk Me Through It");
        EXPECT_EQ (wizard->getStep(), QVFirstDropWizardModal::fileNames);
        EXPECT_EQ (zoneList.getSelectedZones(), droppedZones());

        press (*wizard, "Detect Pitch Automatically");
        // Checked before the message loop runs again, so the job cannot have moved the wizard on
        // yet.
        EXPECT_EQ (wizard->getWorkingLabel().getText(), "Detecting pitch...");
        ASSERT_TRUE (waitForStep (*wizard, QVFirstDropWizardModal::looping));
        EXPECT_EQ ((int) droppedZones()[0][id::rootNote], 69);

        press (*wizard, c.loopAnswer);
        // No wait is needed: with loop points in the metadata, or none wanted, the press itself
        // leads to the last step.
        ASSERT_EQ (wizard->getStep(), QVFirstDropWizardModal::done);
        EXPECT_EQ (wizard->getDoneLabel().getText(), c.done);

        const auto zone = droppedZones()[0];
        EXPECT_EQ ((bool) zone.getProperty (id::loopEnabled, false), c.looped);
        // A peak of 0.5 is -6.02 dB, so reaching -12 dB takes about -5.979 dB.
        EXPECT_TRUE (zone[id::volume].toString().startsWith ("-5.97")) << zone[id::volume].toString();
        EXPECT_EQ ((int) zone[id::loNote], 0);
        EXPECT_EQ ((int) zone[id::hiNote], 127);

        press (*wizard, "Close");
        EXPECT_EQ (manager.getNumModals(), 0);
        EXPECT_TRUE (wizardAllowed());
    }
}

TEST_F (FirstDrop, AWalkThroughBegunBeforeTheLoaderHasReadTheFilesStillWorksOnTheirAudio)
{
    // Stays in force until the test ends. The files are dropped directly because drop() would wait
    // for audio that the paused loader does not deliver.
    const QVSampleLoaderPause pause (processor.getFileManager());
    zoneList.filesDropped ({ sine ("early.wav", 0.5f).getFullPathName() }, 10, 10);
    auto* wizard = dynamic_cast<QVFirstDropWizardModal*> (manager.getTopModal());
    ASSERT_NE (wizard, nullptr);

    press (*wizard, "Walk Me Through It");
    press (*wizard, "Detect Pitch Automatically");
    ASSERT_TRUE (waitForStep (*wizard, QVFirstDropWizardModal::looping));
    press (*wizard, "One-Shot");
    ASSERT_EQ (wizard->getStep(), QVFirstDropWizardModal::done);

    const auto zone = droppedZones()[0];
    // The same root note and volume as with loaded audio, so neither result may depend on the
    // loader having finished.
    EXPECT_EQ ((int) zone[id::rootNote], 69);
    EXPECT_TRUE (zone[id::volume].toString().startsWith ("-5.97")) << zone[id::volume].toString();
    EXPECT_EQ (undo().getUndoDescription(), "Balance Volumes To -12dB");
}

TEST_F (FirstDrop, SeveralSamplesOfOnePitchBecomeVelocityLayersQuietestFirst)
{
    // The files are dropped in neither loudness nor name order, so the layers can only come out
    // right if they follow the measured level.
    auto* wizard = drop ({ sine ("mf.wav", 0.3f), sine ("pp.wav", 0.05f), sine ("ff.wav", 0.9f) });
    ASSERT_NE (wizard, nullptr);

    press (*wizard, "Walk Me Through It");
    press (*wizard, "Detect Pitch Automatically");
    ASSERT_TRUE (waitForStep (*wizard, QVFirstDropWizardModal::looping));

    press (*wizard, "Loop Them");
    // Unlike the file with loop metadata, these need a job before the next step, so the test
    // waits.
    ASSERT_TRUE (waitForStep (*wizard, QVFirstDropWizardModal::velocityLayers));
    press (*wizard, "Yes");
    ASSERT_EQ (wizard->getStep(), QVFirstDropWizardModal::done);
    EXPECT_EQ (wizard->getDoneLabel().getText(), "Done. Applied: velocity layers, note ranges mapped.");

    juce::StringArray layers;

    for (const auto& zone : droppedZones())
        layers.add (juce::File (zone[id::path].toString()).getFileNameWithoutExtension() + " " + zone[id::loVel].toString() + "-"
                    + zone[id::hiVel].toString() + " " + zone[id::loNote].toString() + "-" + zone[id::hiNote].toString());

    // The zones keep their drop order; only the velocities follow loudness. Splitting 1 to 127 in
    // three gives layers of 42, 42 and 43 velocities, the quietest at the bottom, and each layer
    // spans the whole keyboard.
    EXPECT_EQ (layers, juce::StringArray ({ "mf 43-84 0-127", "pp 1-42 0-127", "ff 85-127 0-127" }));
}

TEST_F (FirstDrop, IsOfferedOnlyForTheFirstDropOntoABlankNewPresetWhileAllowed)
{
    // Opened from disk.
    processor.getInstrument().isNewPreset = false;
    EXPECT_EQ (drop ({ sine ("a.wav", 0.5f) }), nullptr);

    // Turned off.
    groups().removeAllChildren (nullptr);
    // The preset is blank and new again, so the setting alone can hold the wizard back.
    processor.getInstrument().isNewPreset = true;
    settings().setValue ("showFirstDropWizard", false);
    EXPECT_EQ (drop ({ sine ("a.wav", 0.5f) }), nullptr);

    // Offered once: a second drop onto the same preset offers nothing.
    groups().removeAllChildren (nullptr);
    processor.getInstrument().isNewPreset = true;
    settings().setValue ("showFirstDropWizard", true);
    ASSERT_NE (drop ({ sine ("a.wav", 0.5f) }), nullptr);
    manager.closeAllModals();
    // Neither the groups nor the new-preset flag is reset before this drop; closing the first
    // wizard unanswered does not bring the offer back.
    EXPECT_EQ (drop ({ sine ("b.wav", 0.5f) }), nullptr);
}

// The toggle is on in every case, yet the setting changes only when the wizard is refused or
// closed at its end. Leaving through "They're Labeled" keeps it allowed, which also shows that the
// toggle alone writes nothing.
TEST_F (FirstDrop, DontAskAgainCountsOnlyWhenTheWizardIsDismissed)
{
    struct Case { std::initializer_list<const char*> presses; bool allowedAfter; };

    // Each ends the wizard.
    const Case cases[] {
        { { "Map Them Myself" }, false },
        { { "Walk Me Through It", "They're Labeled" }, true },
        { { "Walk Me Through It", "Detect Pitch Automatically", "One-Shot", "Close" }, false },
    };

    for (const auto& c : cases)
    {
        groups().removeAllChildren (nullptr);
        processor.getInstrument().isNewPreset = true;
        settings().setValue ("showFirstDropWizard", true);

        auto* wizard = drop ({ sine ("a.wav", 0.5f) });
        ASSERT_NE (wizard, nullptr);
        // The last press can lead to the wizard's deletion, after which the raw pointer must not
        // be used; the weak reference turns null instead.
        const juce::WeakReference<QVFirstDropWizardModal> weakWizard (wizard);
        wizard->getDontAskAgainToggle().setToggleState (true, juce::sendNotification);

        for (const auto* text : c.presses)
        {
            // Pitch detection is still running here, and the next button belongs to the step that
            // follows it.
            if (wizard->getStep() == QVFirstDropWizardModal::working)
            {
                ASSERT_TRUE (waitForStep (*wizard, QVFirstDropWizardModal::looping));
            }

            press (*wizard, text);
        }

        EXPECT_EQ (wizardAllowed(), c.allowedAfter) << *c.presses.begin();
        // The wizard may be released only through the message loop. The result is ignored because
        // the next line reports a wizard that stayed alive.
        qvtest::pumpUntil ([&weakWizard] { return weakWizard.get() == nullptr; });
        EXPECT_EQ (weakWizard.get(), nullptr);
        manager.closeAllModals();
    }
}

TEST_F (FirstDrop, AJobEndingAfterTheEditorClosedChangesNothing)
{
    // A list of the test's own, because the fixture's list cannot be destroyed in the middle of a
    // test.
    auto list = std::make_unique<QVSampleEditorSampleListBox> (manager, processor.getFormatManager(), processor.getSampler(),
                                                               processor.getInstrument(), processor.getWaveCache(), processor.getUndoManager(),
                                                               processor.getFileManager(), processor.getKeyboardState(), groupList);
    list->attachToGroups();
    list->filesDropped ({ sine ("a.wav", 0.5f).getFullPathName() }, 10, 10);
    // The fixture passes the group selection to its own list only, so this one is told directly.
    list->setSelectedGroups ({ 0 });
    loadSounds();
    auto* wizard = dynamic_cast<QVFirstDropWizardModal*> (manager.getTopModal());
    ASSERT_NE (wizard, nullptr);

    press (*wizard, "Walk Me Through It");
    press (*wizard, "Detect Pitch Automatically");
    // The list goes while detection is under way. The wizard stays open in the manager, so its
    // step can still be read afterwards.
    list.reset();
    qvtest::pumpFor (500);   // time for the job to end and write what it must not

    EXPECT_EQ (wizard->getStep(), QVFirstDropWizardModal::working);
    EXPECT_FALSE (droppedZones()[0].hasProperty (id::rootNote));
}

TEST_F (FirstDrop, TheWizardIsAWhitePanelWithItsQuestionButtonsCentred)
{
    auto* wizard = drop ({ sine ("a.wav", 0.5f) });
    ASSERT_NE (wizard, nullptr);

    const auto image = qvtest::snapshot (*wizard, "first-drop-wizard-start");
    // Halfway across the panel and 10 above its lower edge, inside the margin of 14, where no
    // control covers the background.
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (image, 270, 225)), juce::Colours::white.withAlpha (0.95f), 2));
    EXPECT_EQ (qvtest::argbAt (image, 0, 0) >> 24, 0u) << "rounded corners";

    // 14 inside the edges: title 24, body 60 below a margin of 10, the buttons 30 high 16
    // below, 210 wide with 10 between, centred in the 512 left between the edges.
    const auto left = wizard->findButton ("Map Them Myself")->getBounds();
    const auto right = wizard->findButton ("Walk Me Through It")->getBounds();
    // The two buttons and their gap take 430 of the 512, leaving 41 on either side: they start at
    // x 55 and 275, both at y 124.
    EXPECT_EQ (left, juce::Rectangle<int> (14 + 41, 14 + 24 + 10 + 60 + 16, 210, 30));
    EXPECT_EQ (right, juce::Rectangle<int> (14 + 41 + 220, 14 + 24 + 10 + 60 + 16, 210, 30));
    EXPECT_EQ (wizard->getDontAskAgainToggle().getBounds().getY(), right.getBottom() + 20);
    EXPECT_EQ (wizard->getDontAskAgainToggle().findColour (juce::ToggleButton::tickColourId), juce::Colour (0xE61A1A1A));
    // While it is asking, a click outside must not close the wizard; once done there is nothing
    // left to lose.
    EXPECT_FALSE (wizard->closesOnOutsideClick());

    // Jumps straight to the last step with an empty list of changes, which no walk-through above
    // produces.
    wizard->showDone ({});
    EXPECT_EQ (wizard->getDoneLabel().getText(), "Done - nothing needed changing.");
    EXPECT_TRUE (wizard->closesOnOutsideClick());
    EXPECT_EQ (wizard->findButton ("Close")->getBounds(), juce::Rectangle<int> (540 - 14 - 80, 235 - 14 - 30, 80, 30));
    qvtest::snapshot (*wizard, "first-drop-wizard-done");
}
