/*
 * Tests the Main and Velocity pages of the instrument settings dialog, along with the dialog's
 * geometry and page switching. The tests set sliders and click buttons, then compare three places:
 * what the control shows, what the processor or its sampler uses, and what was written to the
 * settings or the preset. These differ by control: the input channel belongs to the user in the
 * stand-alone program but to the instance inside a host, tuning goes into the preset tree, and
 * velocity values stay unsaved until restored. The dialog is opened by each test and not by the
 * fixture, because some must prepare the processor or the settings first.
 */
#include "plugin/preferences/QVAdvancedMPESettingsScreen.h"
#include "plugin/preferences/QVMainMIDISettingsScreen.h"
#include "plugin/preferences/QVPerInstrumentUserSettingsModal.h"
#include "plugin/preferences/QVVelocitySettingsScreen.h"

#include "plugin/preferences/QVPreferencesTestHelpers.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

namespace
{
    struct PerInstrumentFixture : qvtest::SettingsDialogFixture
    {
        // The returned reference stays valid as long as the fixture's shared pointer holds the
        // dialog.
        QVPerInstrumentUserSettingsModal& open()
        {
            modal = QVPerInstrumentUserSettingsModal::show (*processor, dialogs.manager);
            return *modal;
        }

        void showPage (const juce::String& name)
        {
            qvtest::clickAndDispatch (*modal->getPanel().getPageButton (name));
        }

        template <typename Page>
        Page& page()
        {
            // The cast doubles as the check that the expected kind of page is showing, so some
            // tests call this for its failure alone.
            auto* shown = dynamic_cast<Page*> (modal->getPanel().getCurrentPage());
            EXPECT_NE (shown, nullptr);
            return *shown;
        }

        // A value typed into a slider's text box, as the box hands it over.
        static void typeInto (juce::Slider& slider, const juce::String& text)
        {
            slider.setValue (slider.getValueFromText (text), juce::sendNotificationSync);
        }

        std::shared_ptr<QVPerInstrumentUserSettingsModal> modal;
    };
}

TEST_F (PerInstrumentFixture, TheDialogsGeometryStacksOverAnOpenDialogAndOpensOnMain)
{
    dialogs.manager.showMessage ("Already open");
    auto& dialog = open();
    ASSERT_EQ (dialogs.manager.getNumModals(), 2);
    EXPECT_EQ (dialogs.manager.getTopModal(), &dialog);
    EXPECT_EQ (dialog.getWidth(), 570);
    EXPECT_EQ (dialog.getHeight(), 278);

    auto& panel = dialog.getPanel();
    EXPECT_EQ (panel.getPageButton ("Main")->getBounds(), juce::Rectangle<int> (0, 10, 70, 70));
    EXPECT_EQ (panel.getPageButton ("Velocity")->getBounds(), juce::Rectangle<int> (0, 80, 70, 70));
    EXPECT_EQ (panel.getPageButton ("MPE")->getBounds(), juce::Rectangle<int> (0, 150, 70, 70));
    // The page begins to the right of the 70 wide button column and ends at 555, 15 short of the
    // dialog's edge.
    EXPECT_EQ (panel.getCurrentPage()->getBounds(), juce::Rectangle<int> (75, 0, 480, 278));
    EXPECT_EQ (dialog.getCloseButton().getBounds(), juce::Rectangle<int> (542, 10, 18, 18));
    EXPECT_EQ (panel.getCurrentPageName(), "Main");
    EXPECT_TRUE (panel.getPageButton ("Main")->getToggleState());
    // Called for its check: the page shown must be the Main page.
    page<QVMainMIDISettingsScreen>();

    const auto image = qvtest::snapshot (dialog, "instrument-settings-main");
    // The line beside the buttons is tested near the top and near the bottom, so it has to span
    // the dialog's height; two pixels to its right the background shows.
    EXPECT_EQ (qvtest::argbAt (image, 70, 5), 0xff808080u);
    EXPECT_EQ (qvtest::argbAt (image, 70, 270), 0xff808080u);
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (72, 270), juce::Colours::darkgrey.withAlpha (0.97f)));
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colours::white, { 0, 10, 70, 70 })) << "the page icon";

    for (const auto* name : { "Velocity", "MPE" })
    {
        showPage (name);
        EXPECT_EQ (panel.getCurrentPageName(), name);
        qvtest::snapshot (dialog, juce::String ("instrument-settings-") + name);
    }

    // Comparing the pointer tells a page that was kept from a new one of the same name.
    auto* shown = panel.getCurrentPage();
    showPage ("MPE");
    EXPECT_EQ (panel.getCurrentPage(), shown) << "the shown page's button rebuilds nothing";

    qvtest::clickAndDispatch (dialog.getCloseButton());
    EXPECT_EQ (dialogs.manager.getNumModals(), 1) << "only the settings dialog closes";
}

TEST_F (PerInstrumentFixture, MidiChannelTextsLabelsAndRowsFollowTheMpeSwitch)
{
    // The stand-alone program stores the user's input channel.
    processor.reset();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<QVAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    open();
    auto& main = page<QVMainMIDISettingsScreen>();
    ASSERT_FALSE (processor->isMpeEnabled());

    struct Case { juce::Slider* slider; double value; const char* text; };
    EXPECT_EQ (main.getPitchBendRangeLabel().getText(), "Pitch Bend Range:");
    EXPECT_TRUE (main.getMidiInputChannelSlider().isVisible());
    EXPECT_FALSE (main.getMpeChannelsSlider().isVisible());
    EXPECT_FALSE (main.getNotePitchBendRangeSlider().isVisible());

    // Value 0 means every channel. The MPE slider holds a number of channels counted from channel
    // 2, as channel 1 is the master: 15 gives 2 to 16, and 1 gives 2 to 2. That slider is hidden
    // at this point but takes values all the same.
    for (const auto& c : { Case { &main.getMidiInputChannelSlider(), 0.0, "All Channels" },
                           Case { &main.getMidiInputChannelSlider(), 16.0, "Channel 16" },
                           Case { &main.getMpeChannelsSlider(), 15.0, "Channels: 2 - 16" },
                           Case { &main.getMpeChannelsSlider(), 1.0, "Channels: 2 - 2" } })
    {
        c.slider->setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (c.slider->getTextFromValue (c.slider->getValue()), c.text);
        EXPECT_EQ (c.slider->getValueFromText (c.text), c.value) << "the shown text reads back";
    }

    // The last case for each slider is what remains stored: channel 16 and one MPE channel.
    EXPECT_EQ (savedValue ("midiInputChannel"), "16");
    EXPECT_EQ (savedValue ("numMPEChannels"), "1");
    // The end of a juce::Range is not part of it, so 16 to 17 is channel 16 alone.
    EXPECT_EQ (processor->getSampler().getLegacyModeChannelRange(), juce::Range<int> (16, 17));

    qvtest::clickAndDispatch (main.getMpeToggle());
    EXPECT_TRUE (processor->isMpeEnabled());
    EXPECT_EQ (savedValue ("mpeEnabled"), "1");
    EXPECT_FALSE (processor->getSampler().isLegacyModeEnabled());
    EXPECT_EQ (main.getPitchBendRangeLabel().getText(), "Global Pitch Bend Range:");
    EXPECT_FALSE (main.getMidiInputChannelSlider().isVisible());
    EXPECT_TRUE (main.getMpeChannelsSlider().isVisible());
    EXPECT_TRUE (main.getNotePitchBendRangeSlider().isVisible());
    // The row for single notes appears below the global one.
    EXPECT_GT (main.getNotePitchBendRangeSlider().getY(), main.getPitchBendRangeSlider().getY());

    main.getNotePitchBendRangeSlider().setValue (24.0, juce::sendNotificationSync);
    EXPECT_EQ (savedValue ("notePitchBendRange"), "24");

    // Back off: single-channel input on the stored channel.
    qvtest::clickAndDispatch (main.getMpeToggle());
    EXPECT_EQ (savedValue ("mpeEnabled"), "0");
    EXPECT_TRUE (processor->getSampler().isLegacyModeEnabled());
    // The channel stored before MPE was switched on is in use again, without the slider being
    // touched.
    EXPECT_EQ (processor->getSampler().getLegacyModeChannelRange(), juce::Range<int> (16, 17));
    EXPECT_EQ (main.getPitchBendRangeLabel().getText(), "Pitch Bend Range:");
    EXPECT_TRUE (main.getMidiInputChannelSlider().isVisible());

    main.getPitchBendRangeSlider().setValue (12.0, juce::sendNotificationSync);
    EXPECT_EQ (savedValue ("masterPitchBendRange"), "12");
    EXPECT_EQ (processor->getSampler().getLegacyModePitchbendRange(), 12);
}

TEST_F (PerInstrumentFixture, InsideAHostTheInstanceKeepsAnInputChannelOfItsOwn)
{
    ASSERT_NE (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    // Stored before the dialog opens, because the page reads the channel when it is built.
    settings().setValue ("midiInputChannel", 5);
    processor->getSettingsStore().saveIfNeeded();
    open();

    auto& channel = page<QVMainMIDISettingsScreen>().getMidiInputChannelSlider();
    EXPECT_EQ (channel.getValue(), 5.0) << "the user's channel until the instance has one";

    channel.setValue (3.0, juce::sendNotificationSync);
    // The change goes to the instance's own field; the user's setting keeps its 5 in the checks
    // that follow.
    EXPECT_EQ (processor->presetMidiInputChannel, 3);
    EXPECT_EQ (settings().getValue ("midiInputChannel"), "5");
    EXPECT_EQ (savedValue ("midiInputChannel"), "5");
    EXPECT_EQ (processor->getSampler().getLegacyModeChannelRange(), juce::Range<int> (3, 4));
}

TEST_F (PerInstrumentFixture, GlobalTuningIsLimitedAndADoubleClickWritesZeroIntoThePreset)
{
    open();
    auto& tuning = page<QVMainMIDISettingsScreen>().getGlobalTuningSlider();
    // Fetches the group node at each call, so it reads the property as it is now and not as it was
    // when the lambda was made.
    const auto presetTuning = [this]
    {
        return (double) processor->getPresetTree().getChildWithName (QVIdentifiers::groups)[QVIdentifiers::globalTuning];
    };

    typeInto (tuning, "40");
    // 40 is beyond the limit of 36. The limited value must be the same in the slider, in the
    // preset tree and in the instrument that plays.
    EXPECT_EQ (tuning.getValue(), 36.0);
    EXPECT_EQ (presetTuning(), 36.0);
    EXPECT_FLOAT_EQ (processor->getInstrument().globalTuning.load(), 36.0f);

    typeInto (tuning, "-2.5");
    EXPECT_EQ (presetTuning(), -2.5);

    {
        qvtest::MouseDriver mouse (dialogs.manager);
        // The slider's centre in the manager's coordinates, where the driver sends its clicks.
        const auto centre = dialogs.manager.getLocalArea (&tuning, tuning.getLocalBounds()).getCentre();
        mouse.doubleClick (centre);
        qvtest::MouseDriver::pump();
    }

    EXPECT_EQ (tuning.getValue(), 0.0);
    EXPECT_EQ (presetTuning(), 0.0);
}

//==============================================================================
TEST_F (PerInstrumentFixture, VelocityInputsClampAndTheGraphPlotsTheLiveMapping)
{
    open();
    showPage ("Velocity");
    auto& velocity = page<QVVelocitySettingsScreen>();
    auto& preprocessor = processor->getVelocityPreprocessor();

    // The pointer to the stored value lets each case read the preprocessor after typing, not a
    // copy taken before.
    struct Case { QVNumericInput* input; const char* typed; const QVRelaxedAtomic<int>* stored; int expected; };
    // 200 is limited to 127 and 99 to 64, while 12.9 loses its fraction and becomes 12 instead of
    // being rounded to 13.
    for (const auto& c : { Case { &velocity.getOutHighInput(), "200", &preprocessor.outHigh, 127 },
                           Case { &velocity.getOutLowInput(), "12.9", &preprocessor.outLow, 12 },
                           Case { &velocity.getRandomInput(), "99", &preprocessor.random, 64 } })
    {
        typeInto (c.input->getSlider(), c.typed);
        EXPECT_EQ (*c.stored, c.expected) << c.typed;
    }

    typeInto (velocity.getDriveInput().getSlider(), "-3");
    EXPECT_EQ (preprocessor.drive, -1.0f);

    // Low above high: a falling line.
    typeInto (velocity.getRandomInput().getSlider(), "0");
    typeInto (velocity.getOutLowInput().getSlider(), "100");
    typeInto (velocity.getOutHighInput().getSlider(), "20");
    typeInto (velocity.getDriveInput().getSlider(), "0");
    const auto& curve = velocity.getGraph().graphFunction;
    EXPECT_GT (curve (1.0f), curve (64.0f));
    EXPECT_GT (curve (64.0f), curve (127.0f));
    // The highest input maps to the "high" output of 20, although the "low" one is 100.
    EXPECT_NEAR (curve (127.0f), 20.0f, 1.0f);
    EXPECT_EQ (curve (64.9f), curve (64.0f)) << "inputs are whole velocities";

    // With a random spread every evaluation (every repaint) scatters anew.
    typeInto (velocity.getRandomInput().getSlider(), "30");
    std::vector<float> first, second;
    for (int x = 0; x < 128; ++x)
    {
        // Two evaluations for each input, one straight after the other. The lists are compared as
        // wholes, since a single pair may well agree by chance while 128 pairs hardly can.
        first.push_back (curve ((float) x));
        second.push_back (curve ((float) x));
    }
    EXPECT_NE (first, second);
    qvtest::snapshot (velocity, "instrument-settings-velocity-random");
}

TEST_F (PerInstrumentFixture, VelocityDoubleClicksRestoreAndSurvivingAPageSwitch)
{
    open();
    showPage ("Velocity");
    // A pointer and not a reference, since it is set to a new page after the page switch below.
    auto* velocity = &page<QVVelocitySettingsScreen>();

    {
        qvtest::MouseDriver mouse (dialogs.manager);

        for (auto* input : { &velocity->getOutHighInput(), &velocity->getOutLowInput(), &velocity->getCompressionInput() })
        {
            input->getSlider().setValue (input == &velocity->getOutHighInput() ? 50.0 : 0.5, juce::sendNotificationSync);
            // The caption's centre, in the manager's coordinates: the double-click belongs to the
            // label and not to the slider.
            const auto caption = dialogs.manager.getLocalArea (&input->getLabel(), input->getLabel().getLocalBounds()).getCentre();
            mouse.doubleClick (caption);
            qvtest::MouseDriver::pump();
        }
    }

    auto& preprocessor = processor->getVelocityPreprocessor();
    // The defaults are the full range without compression: 127, 0 and 0.
    EXPECT_EQ (preprocessor.outHigh, 127);
    EXPECT_EQ (preprocessor.outLow, 0);
    EXPECT_EQ (preprocessor.compression, 0.0f);

    // A change lives in the processor: switching pages and back shows it again, unsaved.
    typeInto (velocity->getOutHighInput().getSlider(), "90");
    showPage ("MPE");
    showPage ("Velocity");
    // The page shown now need not be the object from before the switch, so it is fetched again
    // before use.
    velocity = &page<QVVelocitySettingsScreen>();
    EXPECT_EQ (velocity->getOutHighInput().getSlider().getValue(), 90.0);
    // The 90 came back from the processor, not from the settings, where nothing has been written.
    EXPECT_FALSE (isSaved ("velocityPreprocessorOutHigh"));

    // Restoring the factory values writes them even though nothing was saved before.
    qvtest::clickAndDispatch (velocity->getRestoreButton());
    EXPECT_EQ (preprocessor.outHigh, 127);
    EXPECT_EQ (velocity->getOutHighInput().getSlider().getValue(), 127.0);
    EXPECT_EQ (savedValue ("velocityPreprocessorOutHigh"), "127");
    // The restore writes the low value too, although it was already at its default.
    EXPECT_EQ (savedValue ("velocityPreprocessorOutLow"), "0");
}
