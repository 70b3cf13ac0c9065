/*
 * These tests drive the sample details panel of the editor and check what it shows, what it writes
 * to the zones and what it plays. Most of them build bare zone trees under a fixture group, hand
 * them to the panel with setZones and then change a property, type into a field or click a button.
 * The tests on previews, transients and missing audio load real files through the processor
 * instead, because they need a sound. Menus and file choosers are answered by the test itself.
 * Clicks and mode switches arrive through the message queue, so the queue has to be pumped before
 * their results are checked.
 */
#include "editor/panels/QVSampleEditorSampleDetails.h"

#include "QVMessagePump.h"
#include "editor/inspector/QVValueInheritance.h"
#include "editor/panels/QVLoadedZonesFixture.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVMouseTestHelpers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;
using Field = QVSampleEditorSampleDetails::Field;

namespace
{
    // Holds one panel wired to the processor's real services, plus a detached tree of one group
    // inside a groups node. Inheritance can therefore be tested at zone, group and all-groups
    // level without loading a preset.
    struct DetailsFixture : qvtest::LoadedZonesFixture
    {
        DetailsFixture()
        {
            panel.setLookAndFeel (&look);
            // The height comes from the panel itself, since it depends on the sections showing.
            panel.setSize (280, panel.getContentHeight());
            panel.onLayoutChanged = [this] { ++layoutChanges; };
            // Replaces the popup with a recorder: no menu opens, and the test picks an item later
            // by calling answer with its id.
            panel.showMenu = [this] (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> callback)
            {
                // The menu arrives by reference, so a copy is kept for the checks made after this
                // call returns.
                shownMenu = menu;
                menuTarget = target;
                answer = std::move (callback);
                ++menusShown;
            };
            // The group needs its parent so that values set on groups can reach the zones in it.
            groups.appendChild (group, nullptr);
        }

        ~DetailsFixture() override
        {
            // Members are destroyed in reverse order, which takes the trees before the panel.
            // Clearing first means the panel is no longer editing a zone when they go.
            panel.clearZones();
            panel.setLookAndFeel (nullptr);
        }

        juce::UndoManager& undo()  { return processor->getUndoManager(); }

        // A zone of plain attributes under the fixture's group; no sound.
        juce::ValueTree addZone (std::initializer_list<juce::NamedValueSet::NamedValue> values)
        {
            juce::ValueTree zone (id::sample, values);
            group.appendChild (zone, nullptr);
            return zone;
        }

        double valueOf (Field field)     { return panel.getField (field).getSlider().getValue(); }
        juce::String textOf (Field field)
        {
            // Formats the current value through the slider's own text function, so special texts
            // such as "Mixed" and the units are covered as well as the number.
            auto& slider = panel.getField (field).getSlider();
            return slider.getTextFromValue (slider.getValue());
        }

        // The synchronous notification runs the slider's listeners before setValue returns, so a
        // test can read the zone on its next line.
        void type (Field field, double value)  { panel.getField (field).getSlider().setValue (value, juce::sendNotificationSync); }

        // Minimum and maximum of the position fields, in the order of the list below. Expected
        // values have to follow that order, with the crossfade last.
        std::vector<std::pair<double, double>> ranges()
        {
            std::vector<std::pair<double, double>> result;

            for (auto field : { Field::start, Field::end, Field::length, Field::loopStart, Field::loopEnd, Field::loopLength, Field::crossfade })
                result.emplace_back (panel.getField (field).getSlider().getMinimum(), panel.getField (field).getSlider().getMaximum());

            return result;
        }

        QVEditorLookAndFeel look;
        QVSampleEditorSampleDetails panel { processor->getFormatManager(), processor->getSampler(), processor->getUndoManager(),
                                            processor->getWaveCache(), processor->getFileManager() };
        juce::ValueTree groups { id::groups };
        juce::ValueTree group { id::group };
        int layoutChanges = 0, menusShown = 0;
        juce::PopupMenu shownMenu;
        juce::Component* menuTarget = nullptr;
        // The callback of the last menu shown. It is empty until then, so tests assert menusShown
        // before calling it.
        std::function<void (int)> answer;
    };

    // Flattens a menu to its item texts without the separators, marking ticked items, so that a
    // whole menu can be compared in one expectation.
    juce::StringArray itemsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text + (it.getItem().isTicked ? " (ticked)" : ""));

        return texts;
    }
}

TEST_F (DetailsFixture, RangeLimitsFollowTheFileAndTheMarkers)
{
    // The file facts as the sound writes them once the audio is in.
    auto zone = addZone ({ { id::_fileLength, 1000 }, { id::_fileSampleRate, 48000.0 } });
    // With 1000 frames the last index is 999. Ends are inclusive, so length is end - start + 1 =
    // 1000, and a loop from 0 to 0 has length 1.
    panel.setZones ({ zone }, nullptr);

    EXPECT_EQ (valueOf (Field::start), 0.0);
    EXPECT_EQ (valueOf (Field::end), 999.0);
    EXPECT_EQ (valueOf (Field::length), 1000.0);
    EXPECT_EQ (valueOf (Field::loopStart), 0.0);
    EXPECT_EQ (valueOf (Field::loopEnd), 0.0);
    EXPECT_EQ (valueOf (Field::loopLength), 1.0);
    EXPECT_EQ (valueOf (Field::crossfade), 0.0);
    // Positions stop at the last index, 999, while lengths go up to 1000. The loop starts at 0,
    // which leaves the crossfade no room, yet its range still spans 0 to 0.1 and is not empty.
    EXPECT_EQ (ranges(), (std::vector<std::pair<double, double>> { { 0, 999 }, { 0, 999 }, { 0, 1000 }, { 0, 999 }, { 0, 999 }, { 0, 1000 }, { 0, 0.1 } }));

    // Nothing says the zone loops and neither its file nor a loop end does: one-shot.
    EXPECT_EQ (panel.getLoopModeButton().getSecondaryText(), "One-Shot");
    EXPECT_FALSE (panel.waveformView.isLoopOn());

    // A crossfade longer than the room before the loop start shrinks, and the zone follows.
    zone.setProperty (id::loopStart, 100, nullptr);
    zone.setProperty (id::loopEnd, 199, nullptr);
    zone.setProperty (id::loopCrossfade, 500, nullptr);
    EXPECT_EQ (valueOf (Field::crossfade), 100.0);
    EXPECT_EQ ((int) zone[id::loopCrossfade], 100);
    EXPECT_EQ (panel.getLoopModeButton().getSecondaryText(), "Looping") << "a loop end above 0 loops";
    EXPECT_TRUE (panel.waveformView.isLoopOn());
    EXPECT_EQ (panel.waveformView.getLoopStartMarker(), 100);
    EXPECT_EQ (panel.waveformView.getLoopEndMarker(), 199);
    EXPECT_EQ (panel.waveformView.getCrossfadeLength(), 100);

    // A typed length moves the end.
    zone.setProperty (id::start, 50, nullptr);
    // The start stays put and the end moves: 50 + 200 - 1 = 249.
    type (Field::length, 200.0);
    EXPECT_EQ ((int) zone[id::end], 249);
    EXPECT_EQ (valueOf (Field::end), 249.0);
    EXPECT_EQ (panel.waveformView.getStartMarker(), 50);

    // A click on the loop mode writes the opposite of what it shows; reverting shows the
    // engine's answer again.
    panel.getLoopModeButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_FALSE ((bool) zone[id::loopEnabled]);
    EXPECT_EQ (panel.getLoopModeButton().getSecondaryText(), "One-Shot");
    // With loopEnabled still false the mode cannot change here. Once that is removed too, no loop
    // end is left to imply a loop, so the next click has One-Shot to invert and writes true.
    zone.removeProperty (id::loopEnd, nullptr);
    zone.removeProperty (id::loopEnabled, nullptr);
    EXPECT_EQ (panel.getLoopModeButton().getSecondaryText(), "One-Shot");
    panel.getLoopModeButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_TRUE ((bool) zone[id::loopEnabled]);
    EXPECT_EQ (panel.getLoopModeButton().getSecondaryText(), "Looping");

    // Setting the same zones again keeps the fields.
    const auto before = ranges();
    panel.setZones ({ zone }, nullptr);
    EXPECT_EQ (ranges(), before);
}

TEST_F (DetailsFixture, FieldsShowInheritanceMixedValuesAndRevert)
{
    auto a = addZone ({ { id::tuning, 0 } });
    auto b = addZone ({ { id::tuning, 5 } });
    // Two zones with different own values, 0 and 5, make the field show "Mixed". Typing one value
    // then writes it to both.
    panel.setZones ({ a, b }, nullptr);
    EXPECT_EQ (textOf (Field::tuning), "Mixed");

    type (Field::tuning, 2.5);
    EXPECT_EQ ((double) a[id::tuning], 2.5);
    EXPECT_EQ ((double) b[id::tuning], 2.5);
    EXPECT_FALSE (panel.getField (Field::tuning).getMixed());

    // An inherited value shows where it comes from and offers no revert.
    auto c = addZone ({});
    group.setProperty (id::tuning, 3, nullptr);
    panel.setZones ({ c }, nullptr);
    EXPECT_EQ (valueOf (Field::tuning), 3.0);
    EXPECT_EQ (panel.getField (Field::tuning).getValueSource(), QVNumericInput::fromGroup);
    // There is no own value to remove, so no menu may appear.
    panel.showRevertMenu (id::tuning, &panel.getField (Field::tuning));
    EXPECT_EQ (menusShown, 0);

    type (Field::tuning, 1.0);
    EXPECT_EQ (panel.getField (Field::tuning).getValueSource(), QVNumericInput::ownValue);
    panel.showRevertMenu (id::tuning, &panel.getField (Field::tuning));
    ASSERT_EQ (menusShown, 1);
    EXPECT_EQ (itemsOf (shownMenu), juce::StringArray ("Use group value"));
    // Item 1 removes the zone's own value rather than copying the group's, so the zone follows the
    // group again.
    answer (1);
    EXPECT_FALSE (c.hasProperty (id::tuning));
    EXPECT_EQ (undo().getUndoDescription(), "Use inherited value");
    EXPECT_EQ (valueOf (Field::tuning), 3.0);

    // Volume: written as decibel text, read from gains and clamped texts.
    type (Field::volume, -6.0);
    EXPECT_EQ (c[id::volume].toString(), "-6.0000dB");

    struct Case
    {
        const char* stored;
        const char* shown;
    };

    // Plain numbers are gains: 0.5 is 20 * log10 (0.5) = -6.02 dB. A gain of 0 has no finite
    // decibel value and shows the floor of -100 dB, where -120dB is clamped as well.
    for (const auto& v : { Case { "0.5", "-6.02 dB" }, Case { "-120dB", "-100.00 dB" }, Case { "0", "-100.00 dB" } })
    {
        c.setProperty (id::volume, v.stored, nullptr);
        EXPECT_EQ (textOf (Field::volume), v.shown) << v.stored;
    }

    // Pitch tracking is on by default; a click turns it off.
    EXPECT_EQ (panel.getPitchTrackingButton().getSecondaryText(), "On");
    EXPECT_EQ (panel.getPitchTrackingButton().getValueSource(), QVNumericInput::fromDefault);
    panel.getPitchTrackingButton().triggerClick();
    qvtest::dispatchPosted();
    // The default is on, so turning it off has to be stored as an explicit 0; removing the
    // property would bring the default back.
    EXPECT_EQ ((int) c[id::pitchKeyTrack], 0);
    EXPECT_EQ (panel.getPitchTrackingButton().getSecondaryText(), "Off");
}

// Typing a sequence position also writes seqMode to the zone when the group says "always" or
// nothing. A group already set to "random" keeps its choice and the zone gets no mode.
TEST_F (DetailsFixture, SeqPositionMakesARoundRobinUnlessTheGroupChoosesOtherwise)
{
    struct Case
    {
        juce::var groupMode;
        const char* zoneMode;
    };

    for (const auto& c : { Case { "always", "round_robin" }, Case { juce::var(), "round_robin" }, Case { "random", "" } })
    {
        // Drops the zone of the previous case, so each case starts with a single fresh zone in the
        // group.
        group.removeAllChildren (nullptr);

        if (c.groupMode.isVoid())
            group.removeProperty (id::seqMode, nullptr);
        else
            group.setProperty (id::seqMode, c.groupMode, nullptr);

        auto zone = addZone ({});
        panel.setZones ({ zone }, nullptr);
        EXPECT_EQ (valueOf (Field::seqPosition), 1.0);
        type (Field::seqPosition, 3.0);
        EXPECT_EQ ((int) zone[id::seqPosition], 3);
        // A missing property reads as an empty string, so "" means that no mode was written.
        EXPECT_EQ (zone[id::seqMode].toString(), c.zoneMode) << c.groupMode.toString();
    }
}

TEST_F (DetailsFixture, SampleModeMenuSwitchesTheSlicesSectionAndTheHeights)
{
    auto zone = addZone ({});
    group.setProperty (id::sampleMode, "slice_stretch", nullptr);
    panel.setZones ({ zone }, nullptr);

    EXPECT_TRUE (panel.isInSliceMode());
    // The slices layout is 592 high and the loop layout 564, so the owner has to resize the panel
    // after a mode change.
    EXPECT_EQ (panel.getContentHeight(), 592);
    EXPECT_EQ (panel.getSampleModeButton().getSecondaryText(), "Slice Stretch");
    EXPECT_EQ (panel.waveformView.getMode(), QVWaveformComponent::slicesMode);
    EXPECT_TRUE (panel.getSliceControls().isVisible());
    EXPECT_FALSE (panel.getLoopModeButton().isVisible());

    panel.getSampleModeButton().triggerClick();
    qvtest::dispatchPosted();
    ASSERT_EQ (menusShown, 1);
    EXPECT_EQ (itemsOf (shownMenu), juce::StringArray ({ "Normal", "Slice Stretch (ticked)" }));
    // Ids follow the order of the items, so 1 is Normal.
    answer (1);
    EXPECT_EQ (zone[id::sampleMode].toString(), "normal") << "the group slices, so the zone says normal itself";
    EXPECT_EQ (undo().getUndoDescription(), "Change sample mode");

    // The property is written at once, but the panel switches its layout later from the message
    // loop.
    qvtest::pumpUntil ([this] { return ! panel.isInSliceMode(); });
    EXPECT_EQ (panel.getContentHeight(), 564);
    EXPECT_EQ (panel.waveformView.getMode(), QVWaveformComponent::waveformMode);
    // One change for entering slice mode and one for leaving it; more are allowed.
    EXPECT_GE (layoutChanges, 2);

    // The sections stack as the inspector lays them out.
    panel.setSize (280, panel.getContentHeight());
    ASSERT_EQ (panel.getHeaders().size(), 4u);
    EXPECT_EQ (panel.getHeaders()[3].title, "Loop");
    // The button spans the panel width less a margin of 12 on both sides: 280 - 24 = 256.
    EXPECT_EQ (panel.getLoopModeButton().getBounds(), juce::Rectangle<int> (12, 416, 256, 28));
}

// A new file makes the old markers meaningless, so start, end and the loop properties are removed
// with the path change, while settings such as volume stay.
TEST_F (DetailsFixture, ChosenAndDroppedFilesBecomeThePathAndDropTheMarkers)
{
    const auto presetFile = writePreset ("Saved.qvpreset", "<Quorvantelisk/>");
    const auto sample = writeMono ("Samples/x.wav", 100, 48000.0, [] (int) { return 0.0f; });
    const auto flac = folder / "y.flac";
    flac.replaceWithText ("not audio");

    auto zone = addZone ({ { id::start, 1 }, { id::end, 50 }, { id::loopStart, 2 }, { id::loopEnd, 40 }, { id::loopCrossfade, 1 },
                           { id::loopEnabled, true }, { id::volume, "0.5" } });
    panel.setZones ({ zone }, nullptr);

    struct Case
    {
        juce::URL preset;
        juce::String expected;
    };

    // With a saved preset the path is written relative to the preset's folder; with no preset URL
    // there is nothing to be relative to and the full path is stored.
    for (const auto& c : { Case { juce::URL (presetFile), "Samples/x.wav" }, Case { juce::URL(), sample.getFullPathName() } })
    {
        fileManager.presetUrl = c.preset;
        // Answers the chooser for as long as this object lives, so it must stay in scope until the
        // posted click has been dispatched.
        const QVFileChooser::ScopedAnswerer answerer ([&sample] (const QVFileChooser::Request& request)
        {
            EXPECT_EQ (request.title, "Select a WAV/AIFF file...");
            EXPECT_EQ (request.filter, "*.wav;*.aif;*.aiff");
            return sample;
        });
        panel.getFileButton().triggerClick();
        qvtest::dispatchPosted();

        EXPECT_EQ (zone[id::path].toString(), c.expected);

        for (const auto& property : { id::start, id::end, id::loopStart, id::loopEnd, id::loopCrossfade, id::loopEnabled })
            EXPECT_FALSE (zone.hasProperty (property)) << property.toString();

        EXPECT_EQ (zone[id::volume].toString(), "0.5");
        // Puts a marker back, so the next pass and the drop below have one to remove.
        zone.setProperty (id::start, 1, nullptr);
    }

    // Drops: only WAV and AIFF files count, the first of them wins.
    EXPECT_FALSE (panel.isInterestedInFileDrag ({ flac.getFullPathName() }));
    EXPECT_FALSE (panel.isInterestedInFileDrag ({ folder.get().getFullPathName() }));
    // The folder and the FLAC file come first to show that they are skipped rather than ending the
    // search.
    const juce::StringArray dropped { folder.get().getFullPathName(), flac.getFullPathName(), sample.getFullPathName() };
    EXPECT_TRUE (panel.isInterestedInFileDrag (dropped));
    // The last pass left this same full path in the zone, so another value is needed to tell that
    // the drop wrote it.
    zone.setProperty (id::path, "other.wav", nullptr);
    panel.filesDropped (dropped, 0, 0);
    EXPECT_EQ (zone[id::path].toString(), sample.getFullPathName());
    EXPECT_FALSE (zone.hasProperty (id::start));

    // With no zone edited, a zone is asked for first; without one nothing is written.
    panel.clearZones();
    int asked = 0;
    // This callback only counts and supplies no zone, so the drop has nowhere to write.
    panel.onZoneNeeded = [&] { ++asked; };
    panel.filesDropped ({ sample.getFullPathName() }, 0, 0);
    EXPECT_EQ (asked, 1);

    auto created = addZone ({});
    // Here the callback gives the panel a zone before it returns, and the same drop carries on and
    // writes to it.
    panel.onZoneNeeded = [&] { panel.setZones ({ created }, nullptr); };
    panel.filesDropped ({ sample.getFullPathName() }, 0, 0);
    EXPECT_EQ (created[id::path].toString(), sample.getFullPathName());
}

TEST_F (DetailsFixture, SlicesAuditionAndTheLoopPreviewPlayThroughThePreviewSlot)
{
    // A slice longer than 30 seconds plays its first 30.
    const auto file = writeMono ("long.wav", 44100 * 61, 44100.0, [] (int i) { return (float) (i % 100) / 100.0f; });
    const auto zones = load ({ "path=\"long.wav\" sampleMode=\"slice_stretch\" slices=\"10\" loopStart=\"100\" loopEnd=\"199\"" });
    ASSERT_EQ (zones.size(), 1);
    ASSERT_TRUE (qvtest::pumpUntil ([&zones] { return zones[0].hasProperty (id::_fileLength); }));
    panel.setZones (zones, soundOf (zones[0]));
    // Slices reach the waveform asynchronously. The stored "10" gives two of them, because the
    // first starts at 0 without being listed.
    qvtest::pumpUntil ([this] { return panel.isInSliceMode() && panel.waveformView.getSlices().size() == 2; });
    ASSERT_TRUE (panel.isInSliceMode());
    EXPECT_EQ (panel.waveformView.getSlices(), (std::vector<int> { 0, 10 }));
    EXPECT_TRUE (panel.waveformView.areSlicesExplicit());
    EXPECT_EQ (panel.getFileButton().getSecondaryText(), "long.wav");

    panel.sliceClicked (&panel.waveformView, 1);
    auto preview = panel.getLastPreview();
    ASSERT_NE (preview, nullptr);
    // Slice 1 runs from frame 10 to the end of the file and is cut to 30 * 44100 = 1323000 frames.
    EXPECT_EQ (preview->audio.getNumSamples(), 1323000);
    EXPECT_EQ (preview->audio.getNumChannels(), 1);
    EXPECT_FALSE (preview->loop);
    EXPECT_EQ (preview->sampleRate, 44100.0);
    EXPECT_FLOAT_EQ (preview->audio.getSample (0, 0), 0.1f);
    EXPECT_TRUE (panel.isPreviewPlaying());

    panel.sliceClicked (&panel.waveformView, 0);
    EXPECT_EQ (panel.getLastPreview()->audio.getNumSamples(), 10);
    // An index past the last slice is ignored, so the previous preview of 10 frames remains.
    panel.sliceClicked (&panel.waveformView, 2);
    EXPECT_EQ (panel.getLastPreview()->audio.getNumSamples(), 10) << "no slice 2";

    // Leaving slice mode stops the preview; the loop preview plays the loop, looping.
    zones[0].setProperty (id::sampleMode, "normal", nullptr);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! panel.isInSliceMode(); }));
    EXPECT_FALSE (panel.isPreviewPlaying());

    panel.buttonClicked (&panel.getLoopPreviewButton());
    preview = panel.getLastPreview();
    // The loop end is inclusive: 199 - 100 + 1 = 100 frames.
    EXPECT_EQ (preview->audio.getNumSamples(), 100);
    EXPECT_TRUE (preview->loop);
    EXPECT_TRUE (panel.isPreviewPlaying());
    EXPECT_EQ (panel.getLoopPreviewButton().getSecondaryText(), "Stop");

    // A loop edit while it plays restarts it with the new loop, at most every 100 ms.
    qvtest::pumpFor (110);
    zones[0].setProperty (id::loopEnd, 299, nullptr);
    EXPECT_EQ (panel.getLastPreview()->audio.getNumSamples(), 200);

    panel.buttonClicked (&panel.getLoopPreviewButton());
    EXPECT_FALSE (panel.isPreviewPlaying());
    EXPECT_EQ (panel.getLoopPreviewButton().getSecondaryText(), "");

    // The view switch's action toggles the waveform and the loop tuner.
    panel.buttonClicked (&panel.getViewButton());
    EXPECT_EQ (panel.waveformView.getMode(), QVWaveformComponent::tunerMode);
    EXPECT_EQ (panel.getViewButton().getSecondaryText(), "Loop Tuner");
    panel.buttonClicked (&panel.getViewButton());
    EXPECT_EQ (panel.waveformView.getMode(), QVWaveformComponent::waveformMode);
}

TEST_F (DetailsFixture, TransientRowsShrinkTheSlicesSection)
{
    // Silence with one burst of 48 frames from 12000, which gives a single transient at a known
    // place.
    writeMono ("clicks.wav", 48000, 48000.0, [] (int i) { return i >= 12000 && i < 12048 ? 0.8f : 0.0f; });
    const auto zones = load ({ "path=\"clicks.wav\" sampleMode=\"slice_stretch\"" });
    ASSERT_TRUE (qvtest::pumpUntil ([&zones] { return zones[0].hasProperty (id::_fileLength); }));
    panel.setZones (zones, soundOf (zones[0]));
    ASSERT_EQ (panel.getContentHeight(), 592);

    auto& controls = panel.getSliceControls();
    // Starts the search for transients. Its rows take 56 pixels less than the usual ones, and the
    // slices found stay pending without being written yet.
    controls.applySlicesMenuResult (1);
    EXPECT_EQ (panel.getContentHeight(), 536);
    // The slice starts one frame before the burst at 12000, and the implied first slice at 0 is
    // part of the list.
    EXPECT_EQ (panel.waveformView.getPendingSlices(), (std::vector<int> { 0, 11999 }));

    // Passing true accepts the pending slices: they are written to the zone without the implied 0,
    // and the pending list is emptied.
    controls.finishSliceAtTransients (true);
    EXPECT_EQ (panel.getContentHeight(), 592);
    EXPECT_EQ (zones[0][id::slices].toString(), "11999");
    EXPECT_TRUE (panel.waveformView.getPendingSlices().empty());
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return panel.waveformView.getSlices() == std::vector<int> { 0, 11999 }; }));
}

// The panel must also react to changes on the parents of its zones, but only on those a zone
// inherits from.
TEST_F (DetailsFixture, AValueChangedAtGroupLevelRefreshesTheZonesThatInheritIt)
{
    juce::ValueTree otherGroup (id::group);
    groups.appendChild (otherGroup, nullptr);
    auto a = addZone ({});
    juce::ValueTree b (id::sample);
    otherGroup.appendChild (b, nullptr);
    group.setProperty (id::tuning, 3, nullptr);
    panel.setZones ({ a }, nullptr);

    auto& tuning = panel.getField (Field::tuning);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        const char* shown;
        int source;
    };

    // The order matters, as each change builds on the one before. The value on all groups, for
    // example, shows only because the group has dropped its own by then.
    const Case cases[] {
        { "the group's value changes", [this] { group.setProperty (id::tuning, 7, nullptr); }, "7.00 st", QVNumericInput::fromGroup },
        { "another group's value is not this zone's", [&otherGroup] { otherGroup.setProperty (id::tuning, -4, nullptr); }, "7.00 st", QVNumericInput::fromGroup },
        { "the group drops it: the default", [this] { group.removeProperty (id::tuning, nullptr); }, "0.00 st", QVNumericInput::fromDefault },
        { "all groups set it", [this] { groups.setProperty (id::tuning, 2, nullptr); }, "2.00 st", QVNumericInput::fromAllGroups },
        { "undone, the default again", [this] { groups.removeProperty (id::tuning, nullptr); }, "0.00 st", QVNumericInput::fromDefault },
    };

    for (const auto& c : cases)
    {
        c.change();
        EXPECT_EQ (textOf (Field::tuning), c.shown) << c.what;
        EXPECT_EQ (tuning.getValueSource(), c.source) << c.what;
    }

    // Zones of two groups: a change in one group makes them disagree.
    otherGroup.removeProperty (id::tuning, nullptr);
    panel.setZones ({ a, b }, nullptr);
    EXPECT_FALSE (tuning.getMixed());
    otherGroup.setProperty (id::tuning, 5, nullptr);
    EXPECT_TRUE (tuning.getMixed());
    EXPECT_EQ (textOf (Field::tuning), "Mixed");

    // Switches and the sample mode follow their group too.
    panel.setZones ({ a }, nullptr);
    group.setProperty (id::pitchKeyTrack, 0, nullptr);
    EXPECT_EQ (panel.getPitchTrackingButton().getSecondaryText(), "Off");
    EXPECT_EQ (panel.getPitchTrackingButton().getValueSource(), QVNumericInput::fromGroup);
    group.setProperty (id::sampleMode, "slice_stretch", nullptr);
    // Unlike the fields and switches above, the sample mode takes effect through the message loop.
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return panel.isInSliceMode(); }));

    // Once the zones are gone, their groups no longer reach the panel.
    panel.clearZones();
    group.setProperty (id::tuning, 9, nullptr);
    EXPECT_EQ (valueOf (Field::tuning), 0.0);
}

TEST_F (DetailsFixture, OnADisplayAClickOnTheFileOpensTheFileChooser)
{
    // A real dialog needs a display, so the test is skipped where there is none.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test shards run under Xvfb)";

    auto zone = addZone ({ { id::path, "kept.wav" } });
    panel.setZones ({ zone }, nullptr);
    qvtest::MouseDriver mouse (panel);

    // The chooser runs its own loop; a timer inside it notes what is on screen and cancels.
    struct ChooserCanceller : juce::Timer
    {
        void timerCallback() override
        {
            // Ticks that come before the dialog is up find no modal chooser and do nothing.
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
            {
                title = box->getName();
                onScreen = box->isShowing() && box->isOnDesktop() && box->getPeer() != nullptr && ! box->getScreenBounds().isEmpty();
                // Result 0 is a cancel.
                box->exitModalState (0);
            }
        }

        juce::String title;
        bool onScreen = false;
    } canceller;

    // Has to run before the click, which does not return until the dialog is closed.
    canceller.startTimer (50);
    mouse.click (panel.getFileButton().getBounds().getCentre());
    canceller.stopTimer();

    EXPECT_EQ (canceller.title, "Select a WAV/AIFF file...");
    EXPECT_TRUE (canceller.onScreen);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "dismissed";
    EXPECT_EQ (zone[id::path].toString(), "kept.wav") << "a cancelled choice writes nothing";
}

// A zone whose load found no audio (it named no file, as Add Sample makes it, or a missing
// one) plays once the File field gives it a file, chosen or dropped: at once, with no undo
// or reload in between.
TEST_F (DetailsFixture, AZoneThatHadNoAudioPlaysOnceTheFileFieldGivesItAFile)
{
    const auto tone = qvtest::writeSineWav (folder / "Samples/tone.wav", 440.0, 1.0);
    // The key ranges don't overlap, 0 to 63 and 64 to 127, so note 60 tests only the first zone
    // and note 70 only the second.
    const auto zones = load ({ "name=\"New Sample\" loNote=\"0\" hiNote=\"63\" rootNote=\"60\"",
                               "path=\"Samples/gone.wav\" loNote=\"64\" hiNote=\"127\" rootNote=\"69\"" });
    ASSERT_EQ (zones.size(), 2);
    processor->prepareToPlay (48000.0, 512);

    // The loudest sample of a few blocks of the note.
    const auto peakOf = [this] (int note)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        auto peak = 0.0f;

        // Eight blocks of 512 frames are about 85 ms at 48 kHz. The MIDI buffer is cleared after
        // the first block so the note is not started again.
        for (int i = 0; i < 8; ++i)
        {
            block.clear();
            processor->processBlock (block, midi);
            midi.clear();
            peak = juce::jmax (peak, block.getMagnitude (0, 512));
        }

        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

        // About 430 ms of further blocks let the note die away, so it doesn't leak into the next
        // measurement.
        for (int i = 0; i < 40; ++i)
        {
            block.clear();
            processor->processBlock (block, midi);
            midi.clear();
        }

        return peak;
    };

    // Silence first, which shows that the sound measured later comes from the file given to the
    // zone.
    EXPECT_EQ (peakOf (60), 0.0f);
    EXPECT_EQ (peakOf (70), 0.0f);

    struct Case { const char* how; int zone; int note; };

    for (const auto& c : { Case { "chosen", 0, 60 }, Case { "dropped", 1, 70 } })
    {
        SCOPED_TRACE (c.how);
        const auto zone = zones[c.zone];
        panel.setZones ({ zone }, soundOf (zone));

        if (juce::String (c.how) == "chosen")
        {
            const QVFileChooser::ScopedAnswerer answerer ([&tone] (const QVFileChooser::Request&) { return tone; });
            panel.getFileButton().triggerClick();
            qvtest::dispatchPosted();
        }
        else
        {
            panel.filesDropped ({ tone.getFullPathName() }, 0, 0);
        }

        auto& sounds = processor->getSamplerSounds();
        // Looked up again after the path change, so the checks use the sound the zone has now.
        const auto sound = soundOf (zone);
        ASSERT_NE (sound, nullptr);
        // Three things must hold before a note can be heard: the audio is loaded, the sound is
        // listed with the sampler, and no compile is pending.
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return sound->getWaveCacheFile() != nullptr && sounds.isListed (*sound)
                                                     && ! sounds.isCompilePending(); }, 10000))
            << "the zone never reached the sampler";
        EXPECT_GT (peakOf (c.note), 0.05f);
    }
}
