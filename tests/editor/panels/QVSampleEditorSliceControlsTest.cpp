/*
 * Tests the slice controls of the sample editor against a real loaded zone, and the transient
 * slicer by itself. The fixture wires the controls to the zone: writes go through the undo
 * manager, reads go through inheritance, and proposed slices land in a vector. A menu is captured
 * with its callback instead of opened, so choose can show it, feed a result back and refresh the
 * texts. A test calls edit first, because the controls work on that zone and its sound. The stored
 * slice list leaves out the first slice, which begins at the zone's start.
 */
#include "editor/panels/QVSampleEditorSliceControls.h"

#include "QVMessagePump.h"
#include "editor/inspector/QVValueInheritance.h"
#include "editor/panels/QVLoadedZonesFixture.h"
#include "editor/panels/QVTransientSlicer.h"
#include "ui/foundation/QVEditorLookAndFeel.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // Lists the menu's own items as text with their off and ticked states, so one array comparison
    // checks wording, order and state. The iterator does not descend, so a submenu counts as the
    // one item that opens it.
    juce::StringArray sliceItemsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (! item.isSeparator)
                texts.add (item.text + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " (ticked)" : ""));
        }

        return texts;
    }

    // The controls over one loaded zone, their callbacks writing the zone as the sample
    // details panel does.
    struct SliceControlsFixture : qvtest::LoadedZonesFixture
    {
        SliceControlsFixture()
        {
            controls.setLookAndFeel (&look);
            controls.setBounds (0, 0, 280, 168);
            controls.setProperty = [this] (const juce::Identifier& p, const juce::var& v) { zone.setProperty (p, v, &undo()); };
            controls.removeProperty = [this] (const juce::Identifier& p) { zone.removeProperty (p, &undo()); };
            controls.readProperty = [this] (const juce::Identifier& p) { return getInheritedValue (zone, p, {}); };
            controls.showPendingSlices = [this] (const std::vector<int>& positions) { shownPending = positions; };
            controls.onLayoutChanged = [this] { ++layoutChanges; };
            // Stands in for the real popup: the menu, its target and the callback are kept, and no
            // window has to open.
            controls.showMenu = [this] (const juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> callback)
            {
                shownMenu = menu;
                menuTarget = target;
                answer = std::move (callback);
            };
        }

        ~SliceControlsFixture() override  { controls.setLookAndFeel (nullptr); }

        juce::UndoManager& undo()  { return processor->getUndoManager(); }

        // Loads one slice-mode zone over the file and gives the controls its sound.
        void edit (const juce::File& file, const juce::String& attributes = {})
        {
            const auto zones = load ({ "path=\"" + file.getFileName() + "\" sampleMode=\"slice_stretch\" " + attributes });
            ASSERT_EQ (zones.size(), 1);
            zone = zones[0];
            controls.setSound (soundOf (zone).get());
            ASSERT_NE (controls.getSound()->getSliceTable(), nullptr);
        }

        // Runs one menu from opening to answer. The show method reaches the showMenu stub, which
        // stores the callback that is then called with the result. A result of 0 means the menu
        // was dismissed.
        void choose (void (QVSampleEditorSliceControls::*show)(), int result)
        {
            (controls.*show)();
            answer (result);
            controls.refresh();
        }

        juce::String slicesText()  { return controls.getSlicesButton().getSecondaryText(); }

        // The synchronous notification runs the change handler before this returns, so the zone
        // can be checked on the next line. A value the slider already has sends none.
        void setSlider (QVNumericInput& input, double value)  { input.getSlider().setValue (value, juce::sendNotificationSync); }

        QVEditorLookAndFeel look;
        QVSampleEditorSliceControls controls;
        juce::ValueTree zone;
        std::vector<int> shownPending;
        int layoutChanges = 0;
        juce::PopupMenu shownMenu;
        juce::Component* menuTarget = nullptr;
        std::function<void (int)> answer;
    };

    // One second of silence at 48 kHz with 1 ms clicks of 0.8 at the given frames.
    std::function<float (int)> clicksAt (std::vector<int> frames)
    {
        return [frames] (int i)
        {
            for (auto f : frames)
                if (i >= f && i < f + 48)
                    return 0.8f;

            return 0.0f;
        };
    }
}

TEST_F (SliceControlsFixture, GridAndLoopModeRowsAndMenus)
{
    edit (writeMono ("tone.wav", 48000, 48000.0, [] (int) { return 0.0f; }));

    struct Case
    {
        juce::var grid;
        const char* shown;
        const char* ticked;
    };

    // Unset falls back to 1/16, which is also ticked. A stored 1 is shown as 1 Bar, and 3/16 is
    // shown as it stands though the menu has no such item, so nothing is ticked.
    const Case cases[] { { juce::var(), "1/16", "1/16" }, { "1", "1 Bar", "1 Bar" }, { "3/16", "3/16", nullptr }, { "1/4", "1/4", "1/4" } };

    for (const auto& c : cases)
    {
        if (c.grid.isVoid())
            zone.removeProperty (id::sliceGrid, nullptr);
        else
            zone.setProperty (id::sliceGrid, c.grid, nullptr);

        controls.refresh();
        EXPECT_EQ (controls.getGridButton().getSecondaryText(), c.shown);

        juce::StringArray expected;

        for (auto* label : { "1 Bar", "1/2", "1/4", "1/8", "1/16", "1/32" })
            expected.add (juce::String (label) + (c.ticked != nullptr && juce::String (label) == c.ticked ? " (ticked)" : ""));

        EXPECT_EQ (sliceItemsOf (controls.createGridMenu()), expected) << c.shown;
    }

    choose (&QVSampleEditorSliceControls::showGridMenu, 1);
    EXPECT_EQ (zone[id::sliceGrid].toString(), "1");
    EXPECT_EQ (menuTarget, &controls.getGridButton());
    choose (&QVSampleEditorSliceControls::showGridMenu, 0);
    EXPECT_EQ (zone[id::sliceGrid].toString(), "1") << "a dismissed menu changes nothing";

    // An unset or unknown loop mode reads Forward.
    EXPECT_EQ (controls.getLoopModeButton().getSecondaryText(), "Forward");
    EXPECT_EQ (sliceItemsOf (controls.createLoopModeMenu()), juce::StringArray ({ "Off", "Forward (ticked)", "Back and Forth" }));
    choose (&QVSampleEditorSliceControls::showLoopModeMenu, 3);
    EXPECT_EQ (zone[id::sliceLoopMode].toString(), "back_and_forth");
    EXPECT_EQ (controls.getLoopModeButton().getSecondaryText(), "Back and Forth");
    zone.setProperty (id::sliceLoopMode, "sideways", nullptr);
    controls.refresh();
    EXPECT_EQ (controls.getLoopModeButton().getSecondaryText(), "Forward");

    // Beats and the original tempo exclude each other; the envelope reads 100 when unset.
    EXPECT_EQ (controls.getEnvelopeInput().getSlider().getValue(), 100.0);
    // The tempo is set first so that the beats have something to remove; the second tempo then
    // removes the beats in turn.
    setSlider (controls.getTempoInput(), 90.0);
    setSlider (controls.getBeatsInput(), 8.0);
    EXPECT_EQ ((double) zone[id::beats], 8.0);
    EXPECT_FALSE (zone.hasProperty (id::originalTempo));
    setSlider (controls.getTempoInput(), 100.0);
    EXPECT_EQ ((double) zone[id::originalTempo], 100.0);
    EXPECT_FALSE (zone.hasProperty (id::beats));
}

TEST_F (SliceControlsFixture, DividesKeepsAndClearsSlices)
{
    // Four beats on a 1/16 grid make 16 slices of 3000 frames.
    edit (writeMono ("tone.wav", 48000, 48000.0, [] (int) { return 0.0f; }), "beats=\"4\"");
    EXPECT_EQ (slicesText(), "16 (grid)");
    EXPECT_EQ (sliceItemsOf (controls.createSlicesMenu()),
               juce::StringArray ({ "Slice at Transients...", "Divide Into", "Keep These Slices", "Clear Slices (Use Cue Points or Grid) (off)" }));

    // Result 2 writes the grid's positions into the zone. Sixteen slices give fifteen numbers, as
    // the first slice begins at the zone's start and is left out.
    choose (&QVSampleEditorSliceControls::showSlicesMenu, 2);
    EXPECT_EQ (zone[id::slices].toString(), "3000 6000 9000 12000 15000 18000 21000 24000 27000 30000 33000 36000 39000 42000 45000");
    EXPECT_EQ (slicesText(), "16");
    EXPECT_EQ (sliceItemsOf (controls.createSlicesMenu()),
               juce::StringArray ({ "Slice at Transients...", "Divide Into", "Keep These Slices (off)", "Clear Slices (Use Cue Points or Grid)" }));

    choose (&QVSampleEditorSliceControls::showSlicesMenu, 3);
    EXPECT_FALSE (zone.hasProperty (id::slices));

    // Divide Into over ten frames from 100.
    zone.setProperty (id::start, 100, nullptr);
    zone.setProperty (id::end, 109, nullptr);
    // Result 104 asks for four parts. The end frame counts, so 100 to 109 are ten frames, 2.5 to a
    // part; the cuts at 102.5, 105 and 107.5 are stored rounded down, and the start at 100 is not
    // stored.
    choose (&QVSampleEditorSliceControls::showSlicesMenu, 104);
    EXPECT_EQ (zone[id::slices].toString(), "102 105 107");
    bool hasSlices = false;
    // Reading puts the zone's start back in front of the stored positions. hasSlices begins false,
    // so a true result must come from the call.
    EXPECT_EQ (controls.getSlicePositions (hasSlices), (std::vector<int> { 100, 102, 105, 107 }));
    EXPECT_TRUE (hasSlices);

    // A single position removes the list.
    controls.commitSlices ({ 100 });
    // The one position is the start, which is not stored, so no number would be left to write.
    EXPECT_FALSE (zone.hasProperty (id::slices));
}

TEST_F (SliceControlsFixture, SlicesAtTransientsWithSensitivityAndGap)
{
    edit (writeMono ("clicks.wav", 48000, 48000.0, clicksAt ({ 12000, 24000, 36000 })));
    const auto normalRows = controls.getNumVisibleRows();
    choose (&QVSampleEditorSliceControls::showSlicesMenu, 1);

    ASSERT_TRUE (controls.isInTransientMode());
    EXPECT_EQ (normalRows, 6);
    EXPECT_EQ (controls.getNumVisibleRows(), 4);
    EXPECT_TRUE (controls.getApplyButton().isVisible());
    EXPECT_FALSE (controls.getBeatsInput().isVisible());
    EXPECT_EQ (controls.getApplyButton().getBounds(), juce::Rectangle<int> (0, 56, 280, 28));
    EXPECT_GE (layoutChanges, 1);

    struct Case
    {
        double sensitivity, gapMs;
        std::vector<int> expected;
    };

    // At 48 kHz a gap of 30 ms is 1440 frames and one of 300 ms is 14400. With the longer gap the
    // click at 12000 is too close to the start and the one at 36000 too close to the onset kept at
    // 23999. Onsets are found one frame ahead of these clicks.
    const Case cases[] {
        { 50.0, 30.0, { 0, 11999, 23999, 35999 } },
        { 50.0, 300.0, { 0, 23999 } },
        { 0.0, 30.0, { 0, 11999, 23999, 35999 } },
    };

    for (const auto& c : cases)
    {
        setSlider (controls.getSensitivityInput(), c.sensitivity);
        setSlider (controls.getGapInput(), c.gapMs);
        EXPECT_EQ (controls.getPendingPositions(), c.expected) << c.sensitivity << " " << c.gapMs;
        EXPECT_EQ (shownPending, c.expected);
    }

    setSlider (controls.getGapInput(), 30.0);
    EXPECT_EQ (controls.getApplyButton().getSecondaryText(), "4 slices");

    // triggerClick posts the click as a message, so it has to be dispatched before the result can
    // be checked.
    controls.getApplyButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_FALSE (controls.isInTransientMode());
    EXPECT_EQ (zone[id::slices].toString(), "11999 23999 35999");
    EXPECT_TRUE (shownPending.empty());
    EXPECT_EQ (controls.getAnalysisAudio().getNumSamples(), 0) << "the copy is let go";
    EXPECT_EQ (controls.getApplyButton().getSecondaryText(), "Slice at Transients");

    // Cancel keeps what was there.
    choose (&QVSampleEditorSliceControls::showSlicesMenu, 1);
    // The longer gap makes the proposal differ from the stored list, so storing it by mistake
    // would show.
    setSlider (controls.getGapInput(), 300.0);
    controls.getCancelButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (zone[id::slices].toString(), "11999 23999 35999");
}

TEST_F (SliceControlsFixture, NothingFoundInSilenceOrTooShortAudioAppliesAsNoSlices)
{
    struct Case
    {
        const char* what;
        int frames;
        std::function<float (int)> value;
    };

    const Case cases[] {
        { "silence", 48000, [] (int) { return 0.0f; } },
        { "a click in under three windows", 700, clicksAt ({ 300 }) },
    };

    for (const auto& c : cases)
    {
        // The zone begins with a stored slice at 100, so the final check proves a removal and not
        // a property missing all along.
        edit (writeMono (juce::String (c.frames) + ".wav", c.frames, 48000.0, c.value), "slices=\"100\"");
        choose (&QVSampleEditorSliceControls::showSlicesMenu, 1);
        EXPECT_EQ (controls.getPendingPositions(), std::vector<int> { 0 }) << c.what;
        EXPECT_EQ (controls.getApplyButton().getSecondaryText(), "1 slices") << c.what;
        // Finishing with true applies the proposal. It holds the start alone, so the stored list
        // is removed, as with a single committed position.
        controls.finishSliceAtTransients (true);
        EXPECT_FALSE (zone.hasProperty (id::slices)) << c.what;
    }
}

TEST (QVTransientSlicer, IsSilentOnShortAudioAndFindsOnsetsAfterTheBufferStart)
{
    // A click right at the start is the start itself; one closer than the gap is dropped.
    QVTransientSlicer slicer;
    auto& audio = slicer.getAudio();
    audio.setSize (2, 48000);
    audio.clear();

    // One click is negative and in the second channel, the other positive and in the first, so
    // onsets have to be found by magnitude and in either channel.
    for (int i = 0; i < 48; ++i)
    {
        audio.setSample (1, 1000 + i, -0.7f);   // only the second channel
        audio.setSample (0, 30000 + i, 0.5f);
    }

    slicer.setSampleRate (48000.0);
    EXPECT_EQ (slicer.findOnsets (50.0, 30.0), (std::vector<int> { 0, 30000 - 1 })) << "1000 lies within 30 ms of the start";
    // 10 ms are 480 frames, so frame 1000 now lies beyond the gap; 30 ms were 1440.
    EXPECT_EQ (slicer.findOnsets (50.0, 10.0), (std::vector<int> { 0, 1000, 30000 - 1 }));

    // The slicer can still be asked after its audio is gone and then answers with the start alone.
    slicer.release();
    EXPECT_EQ (slicer.findOnsets (50.0, 10.0), std::vector<int> { 0 });
}
