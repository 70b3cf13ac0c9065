/*
 * Checks the waveform panel's layout, information line, zone kinds, painting and timer together
 * with a real details panel. The fixture builds zones from file facts alone, so no audio file is
 * needed. A test hands them to details, tells the panel the zone kind and reads the result from
 * both, since the waveform view that the panel lays out belongs to details. A change made behind
 * the panel's back reaches it at a timer tick, which a test pumps for, or through a direct call of
 * refreshStatus.
 */
#include "editor/panels/QVSampleEditorWaveformPanel.h"

#include "QVMessagePump.h"
#include "editor/panels/QVSampleEditorSampleDetails.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVDisplayTestHelpers.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    struct WaveformPanelFixture : ::testing::Test
    {
        WaveformPanelFixture()
        {
            groups.appendChild (group, nullptr);
            panel.setLookAndFeel (&look);
            panel.setBounds (0, 0, 600, 300);
        }

        ~WaveformPanelFixture() override
        {
            // The zones are given up while the processor and the view are still whole. The panel
            // must also drop its look before the look is destroyed.
            details.clearZones();
            panel.setLookAndFeel (nullptr);
        }

        // Zones whose file facts are known, as their sounds write them.
        juce::Array<juce::ValueTree> zones (int count, int frames, double rate)
        {
            juce::Array<juce::ValueTree> result;

            for (int i = 0; i < count; ++i)
            {
                // No file is named, so the view has nothing to load. Zones from earlier calls stay
                // in the group; the returned array tells which ones a test works with.
                juce::ValueTree zone (id::sample, { { id::_fileLength, frames }, { id::_fileSampleRate, rate } });
                group.appendChild (zone, nullptr);
                result.add (zone);
            }

            return result;
        }

        QVEditorLookAndFeel look;
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        // Built from parts of the processor, which is therefore declared first; the panel in turn
        // comes after details.
        QVSampleEditorSampleDetails details { processor->getFormatManager(), processor->getSampler(), processor->getUndoManager(),
                                              processor->getWaveCache(), processor->getFileManager() };
        QVSampleEditorWaveformPanel panel { details };
        juce::ValueTree groups { id::groups }, group { id::group };
    };
}

TEST_F (WaveformPanelFixture, TheInformationLineNamesLengthRateAndHowManyZones)
{
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    struct Case
    {
        int count;
        juce::String expected;
    };

    for (const auto& c : { Case { 1, "2.50 s " + dot + " 44.1 kHz" }, Case { 2, "2.50 s " + dot + " 44.1 kHz " + dot + " showing the first of 2" } })
    {
        // 110250 frames at 44100 Hz are 2.5 s. With two zones the facts shown are the first one's.
        details.setZones (zones (c.count, 110250, 44100.0), nullptr);
        panel.setZoneKind (1);
        EXPECT_EQ (panel.getDetailsText(), c.expected);
    }

    details.clearZones();
    panel.refreshStatus();
    EXPECT_EQ (panel.getDetailsText(), "") << "nothing known, nothing shown";
}

TEST_F (WaveformPanelFixture, LaysOutTheStripAndTheView)
{
    details.setZones (zones (1, 1000, 48000.0), nullptr);
    panel.setZoneKind (1);

    EXPECT_EQ (panel.getPlayButton().getBounds(), juce::Rectangle<int> (8, 5, 26, 26));
    EXPECT_EQ (details.waveformView.getBounds(), juce::Rectangle<int> (8, 35, 584, 257));
    const auto iw = panel.getViewSwitch().getIdealWidth();
    EXPECT_EQ (panel.getViewSwitch().getBounds(), juce::Rectangle<int> (592 - iw, 5, iw, 26));
    // The information fills the space between button and switch: 8 + 26 + 8 gives its left edge at
    // 42, and its right edge lies at 584 - iw, 8 pixels before the switch.
    EXPECT_EQ (panel.getInfoBounds(), juce::Rectangle<int> (42, 5, 592 - 34 - iw - 16, 26));

    struct Case
    {
        int width, height;
        juce::Rectangle<int> play, view;
    };

    // At a width of 40 the button sits at (40 - 26) / 2 = 7. On a panel too low for the strip the
    // button keeps its size and reaches past the edges, and the view begins at the bottom with
    // height 0 instead of a negative one.
    const Case cases[] {
        { 40, 300, { 7, 5, 26, 26 }, { 8, 35, 24, 257 } },   // too narrow: the button is centred, the switch gets no room
        { 600, 20, { 8, -2, 26, 26 }, { 8, 20, 584, 0 } },
        { 600, 1, { 8, -8, 26, 26 }, { 8, 1, 584, 0 } },
    };

    for (const auto& c : cases)
    {
        panel.setSize (c.width, c.height);
        EXPECT_EQ (panel.getPlayButton().getBounds(), c.play) << c.width << " x " << c.height;
        EXPECT_EQ (details.waveformView.getBounds(), c.view) << c.width << " x " << c.height;
    }
}

TEST_F (WaveformPanelFixture, ZoneKindSliceModeAndTheViewSwitch)
{
    struct Case
    {
        int kind;
        bool shown;
        const char* placeholder;
    };

    // Kind 1 comes last so that the view stays visible for the steps below.
    for (const auto& c : { Case { 0, false, "select" }, Case { 2, false, "oscillator" }, Case { 3, false, "select" }, Case { 1, true, nullptr } })
    {
        panel.setZoneKind (c.kind);
        EXPECT_EQ (details.waveformView.isVisible(), c.shown) << c.kind;
        EXPECT_EQ (panel.getPlayButton().isVisible(), c.shown) << c.kind;
        EXPECT_EQ (panel.getViewSwitch().isVisible(), c.shown) << c.kind;
    }

    // The switch toggles the view through the details panel; choosing the mode it has does nothing.
    details.setZones (zones (1, 1000, 48000.0), nullptr);
    panel.getViewSwitch().onSelectionChanged (1);
    EXPECT_EQ (details.waveformView.getMode(), QVWaveformComponent::tunerMode);
    // Passed on as a toggle, a repeated choice would switch back to the waveform.
    panel.getViewSwitch().onSelectionChanged (1);
    EXPECT_EQ (details.waveformView.getMode(), QVWaveformComponent::tunerMode);
    panel.getViewSwitch().onSelectionChanged (0);
    EXPECT_EQ (details.waveformView.getMode(), QVWaveformComponent::waveformMode);

    // A mode changed elsewhere shows at the next tick.
    details.buttonClicked (&details.getViewButton());
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return panel.getViewSwitch().selectedIndex == 1; }));

    // In slice mode the button and the switch go; the view shows slices.
    group.setProperty (id::sampleMode, "slice_stretch", nullptr);
    // The mode is set on the group and the zone has none of its own; setting zones again makes the
    // details panel take it up.
    details.setZones (zones (1, 1000, 48000.0), nullptr);
    panel.refreshStatus();
    EXPECT_FALSE (panel.getPlayButton().isVisible());
    EXPECT_FALSE (panel.getViewSwitch().isVisible());
    EXPECT_TRUE (details.waveformView.isVisible());
    EXPECT_EQ (details.waveformView.getMode(), QVWaveformComponent::slicesMode);

    // A play click without a loop starts nothing.
    group.removeProperty (id::sampleMode, nullptr);
    details.setZones (zones (1, 1000, 48000.0), nullptr);
    panel.playClicked();
    EXPECT_FALSE (details.isPreviewPlaying());
    EXPECT_EQ (panel.getPlayButton().icon, 9);
}

TEST_F (WaveformPanelFixture, PaintsThePlaceholdersAndTheFileLine)
{
    panel.setZoneKind (0);
    const auto empty = qvtest::snapshot (panel, "waveform-panel-empty");
    EXPECT_EQ (qvtest::argbAt (empty, 300, 0), look.findColour (QVThemeColourIds::separator).getARGB());
    EXPECT_EQ (qvtest::argbAt (empty, 5, 100), look.findColour (QVThemeColourIds::panelBackground).getARGB());
    // Text has soft edges, so a near match anywhere in an area around the middle is looked for
    // instead of one exact pixel.
    EXPECT_TRUE (qvtest::containsColourNear (empty, look.findColour (QVThemeColourIds::textMuted), { 150, 130, 300, 40 }, 24));

    details.setZones (zones (1, 110250, 44100.0), nullptr);
    panel.setZoneKind (1);
    const auto shown = qvtest::snapshot (panel, "waveform-panel-no-file");
    EXPECT_TRUE (qvtest::containsColourNear (shown, look.findColour (QVThemeColourIds::textMuted), panel.getInfoBounds(), 24))
        << "the details text";
    EXPECT_TRUE (qvtest::containsColourNear (shown, look.findColour (QVThemeColourIds::textMuted), { 250, 150, 100, 30 }, 24))
        << "the view's No File Loaded";
}

// The panel follows the preview only while it is in a window: the editor is taken off the
// screen while the player shows, and an idle player must not be woken for the panel.
TEST_F (WaveformPanelFixture, FollowsThePreviewOnlyWhileInAWindow)
{
    qvtest::skipTestWithoutDisplay();

    // The tick is called by hand: a panel outside a window stops its timer when the tick comes.
    panel.timerCallback();
    EXPECT_FALSE (panel.isTimerRunning());

    juce::Component window;
    window.setBounds (0, 0, 600, 300);
    window.addAndMakeVisible (panel);
    window.addToDesktop (0);
    // The timer starts by itself once the panel has a parent on the desktop.
    EXPECT_TRUE (panel.isTimerRunning());
    panel.timerCallback();
    EXPECT_TRUE (panel.isTimerRunning());

    window.removeChildComponent (&panel);
    panel.timerCallback();
    EXPECT_FALSE (panel.isTimerRunning());

    window.addChildComponent (panel);
    EXPECT_TRUE (panel.isTimerRunning());
    // The window is local and destroyed before the panel, so the panel is taken out of it first.
    window.removeChildComponent (&panel);
}
