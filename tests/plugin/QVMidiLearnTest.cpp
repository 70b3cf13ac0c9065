/*
 * Tests two areas of QVAudioProcessor: binding MIDI controllers to knobs and instrument values,
 * and applying the stored MIDI input settings. The learning tests load a small XML preset, arm the
 * processor with startMidiLearn, feed it a controller through midiControllerLearned, and then
 * check the midi element of the preset tree, the armed state and the count of listener calls. The
 * settings tests work the other way round: a settings file must be on disk before the processor is
 * constructed, because the constructor already reads it. They then probe the sampler's channels,
 * bend ranges and zones, or the tuning client.
 */
#include "plugin/QVAudioProcessor.h"
#include "shared/QVHelpers.h"
#include "model/QVInstrumentTestHelpers.h"
#include "shared/QVLoggerTestHelpers.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    // The third child of the first tab is the knob that is learned.
    const char* const presetWithKnob = R"(
        <Quorvantelisk>
          <ui>
            <tab>
              <label text="Title"/>
              <button/>
              <labeled-knob label="Cutoff" minValue="-5" maxValue="20"/>
              <control label="Plain"/>
            </tab>
            <tab><control label="Second tab"/></tab>
          </ui>
          <groups/>
          <midi/>
        </Quorvantelisk>)";

    struct CountingListener : QVAudioProcessor::Listener
    {
        void midiLearnStateChanged() override  { ++changes; }
        int changes = 0;
    };

    // Each test starts with presetWithKnob loaded. The tree accessors look their element up again
    // on every call, so after another load they return the new preset's elements, while a tree
    // kept from before still refers to the old one.
    class QVMidiLearnTest : public qvtest::InstrumentFixture
    {
    protected:
        void SetUp() override
        {
            load (presetWithKnob);
            // Registered after the load, so changes counts only what the test itself triggers.
            processor->addListener (&listener);
        }

        void TearDown() override
        {
            // The listener is a member of this class and is destroyed before the inherited
            // processor, which would otherwise keep a pointer to a dead object.
            processor->removeListener (&listener);
        }

        juce::ValueTree tab (int index) const    { return instrument.uiTree.getChild (index); }
        juce::ValueTree knob() const             { return tab (0).getChild (2); }
        juce::ValueTree midiElement() const      { return processor->getPresetTree().getChildWithName (QVIdentifiers::midi); }
        juce::ValueTree groups() const           { return processor->getPresetTree().getChildWithName (QVIdentifiers::groups); }

        juce::String midiXml() const
        {
            // A single line without the XML header lets tests compare the whole element with a
            // literal. The comparison is textual, so attribute order and number formatting count
            // too.
            return midiElement().toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        }

        CountingListener listener;
    };

    using Type = QVAudioProcessor::MidiLearnType;
}

TEST_F (QVMidiLearnTest, LearningAKnobWritesOneControlBindingAndEnds)
{
    processor->startMidiLearn (knob(), QVAudioProcessor::learnControl);
    EXPECT_TRUE (processor->isMidiLearnArmed());

    // Arguments are channel, controller number and value. Only the number, 74, ends up in the
    // binding.
    processor->midiControllerLearned (1, 74, 64);

    // Position 2 is the knob's zero-based index among all children of the tab, with the label and
    // the button counted. The output range is copied from the knob's minValue and maxValue.
    EXPECT_EQ (midiXml(),
               "<midi><cc number=\"74\"><binding level=\"ui\" type=\"control\" parameter=\"VALUE\" position=\"2\" "
               "translation=\"linear\" translationOutputMin=\"-5\" translationOutputMax=\"20\"/></cc></midi>");
    EXPECT_FALSE (processor->isMidiLearnArmed());
    // The type is still reported after learning has ended, so only isMidiLearnArmed tells whether
    // learning is active.
    EXPECT_EQ (processor->getMidiLearnType(), QVAudioProcessor::learnControl);
    EXPECT_EQ (listener.changes, 2);   // armed, ended

    // Learning the same knob on the same controller again updates that binding.
    knob().setProperty (QVIdentifiers::maxValue, 10, nullptr);
    // The changed maxValue makes an update visible in the binding: 20 must become 10. It was set
    // without an undo manager, so it adds no undo step of its own.
    processor->startMidiLearn (knob(), QVAudioProcessor::learnControl);
    // A different channel, 3 instead of 1, must still find the existing cc element, since bindings
    // are kept per controller number.
    processor->midiControllerLearned (3, 74, 0);

    ASSERT_EQ (midiElement().getNumChildren(), 1);
    ASSERT_EQ (midiElement().getChild (0).getNumChildren(), 1);
    EXPECT_EQ (midiElement().getChild (0).getChild (0)[QVIdentifiers::translationOutputMax].toString(), "10");

    // The creation is one undoable step apart from the direct range writes.
    EXPECT_TRUE (undoManager.canUndo());
}

TEST_F (QVMidiLearnTest, GlobalTargetsWriteInstrumentBindingsWithTheirRanges)
{
    // The bounds are strings because they are compared as written in the XML, where "-12.0" and
    // "12" differ in form.
    struct Case { Type type; const char* parameter; const char* low; const char* high; };

    const Case cases[] = {
        { QVAudioProcessor::learnGlobalTuning, "GLOBAL_TUNING", "-12.0", "12" },
        { QVAudioProcessor::learnMainVolume,   "AMP_VOLUME",    "0",     "1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        // Reloading empties the midi element. Without it the second case would find the first
        // case's binding still under controller 7, and the comparison of the whole element would
        // fail.
        load (presetWithKnob);

        // Instrument-wide targets pass the groups element instead of a control, and their binding
        // carries no position.
        processor->startMidiLearn (groups(), c.type);
        processor->midiControllerLearned (1, 7, 127);

        EXPECT_EQ (midiXml(),
                   juce::String ("<midi><cc number=\"7\"><binding level=\"instrument\" type=\"amp\" parameter=\"")
                       + c.parameter + "\" translation=\"linear\" translationOutputMin=\"" + c.low
                       + "\" translationOutputMax=\"" + c.high + "\"/></cc></midi>");
        EXPECT_FALSE (processor->isMidiLearnArmed());

        const auto assignments = processor->getMidiLearnAssignments (c.type, groups());
        ASSERT_EQ (assignments.size(), 1);
        EXPECT_EQ (assignments[0].controllerNumber, 7);
    }

    // The learning message itself already drives the new binding: 127 is the top of -12..12.
    load (presetWithKnob);
    processor->startMidiLearn (groups(), QVAudioProcessor::learnGlobalTuning);
    processor->midiControllerLearned (1, 7, 127);
    EXPECT_FLOAT_EQ (instrument.globalTuning.load(), 12.0f);
}

TEST_F (QVMidiLearnTest, ControllersWhileIdleOnlyApplyTheirBindings)
{
    processor->startMidiLearn (groups(), QVAudioProcessor::learnGlobalTuning);
    processor->midiControllerLearned (1, 7, 127);
    const auto written = midiXml();

    // Nothing is armed now, so the value only runs through the binding learned above: 0 maps to
    // the bottom of -12..12.
    processor->midiControllerLearned (1, 7, 0);
    EXPECT_FLOAT_EQ (instrument.globalTuning.load(), -12.0f);

    processor->midiControllerLearned (1, 8, 100);   // no binding for 8
    EXPECT_FLOAT_EQ (instrument.globalTuning.load(), -12.0f);
    // A controller without a binding must neither move the tuning nor create an element while
    // learning is idle.
    EXPECT_EQ (midiXml(), written);
}

TEST_F (QVMidiLearnTest, AControlNoLongerInTheFirstTabLogsAndStaysArmed)
{
    const qvtest::FreshLogger logger (QVLogger::warning);

    processor->startMidiLearn (knob(), QVAudioProcessor::learnControl);
    load (presetWithKnob);   // another preset: the old knob is gone
    processor->midiControllerLearned (1, 74, 64);

    // A failed attempt leaves no empty cc element behind.
    EXPECT_EQ (midiElement().getNumChildren(), 0);
    // Unlike a successful attempt, a failed one does not end learning, so the next controller is
    // tried as well.
    EXPECT_TRUE (processor->isMidiLearnArmed());
    EXPECT_TRUE (logger.messages().contains ("The MIDI Learn functionality was unable to find the target control. This should never happen."));

    // A control of the second tab is not learnable either.
    processor->startMidiLearn (tab (1).getChild (0), QVAudioProcessor::learnControl);
    processor->midiControllerLearned (1, 74, 64);
    EXPECT_EQ (midiElement().getNumChildren(), 0);

    processor->cancelMidiLearn();
    EXPECT_FALSE (processor->isMidiLearnArmed());
    // The three changes are arming, arming again for the second tab, and cancelling. The two
    // failed attempts and the load add none.
    EXPECT_EQ (listener.changes, 3);
}

TEST_F (QVMidiLearnTest, AssignmentsKeepTheTrueChildIndices)
{
    load (R"(
        <Quorvantelisk>
          <ui><tab><control/><control/><labeled-knob/></tab></ui>
          <groups/>
          <midi>
            <velocity><binding level="ui" type="control" position="2"/></velocity>
            <cc><binding level="ui" type="control" position="2" parameter="VALUE"/></cc>
            <cc number="74">
              <binding level="ui" type="control" position="1" parameter="VALUE"/>
              <note/>
              <binding level="ui" type="labeled_knob" position="2" parameter="OTHER"/>
              <binding level="instrument" type="amp" parameter="global_tuning"/>
              <binding level="instrument" type="amp" parameter="GLOBAL_TUNING"/>
            </cc>
            <note/>
            <cc number="10"><binding level="ui" type="control" position="2" parameter="VALUE"/></cc>
          </midi>
        </Quorvantelisk>)");

    // Turns each assignment into "ccIndex/bindingIndex/controllerNumber", joined in the order
    // returned. An empty string means there were no matches.
    const auto listed = [this] (Type type, const juce::ValueTree& target)
    {
        juce::StringArray entries;

        for (const auto& a : processor->getMidiLearnAssignments (type, target))
            entries.add (juce::String (a.ccIndex) + "/" + juce::String (a.bindingIndex) + "/" + juce::String (a.controllerNumber));

        return entries.joinIntoString (" ");
    };

    // The ccIndex of controller 10 is 4 because velocity, the cc without a number, cc 74 and note
    // come before it in the midi element. The velocity and the unnumbered cc also hold a binding
    // for position 2 but are not listed.
    EXPECT_EQ (listed (QVAudioProcessor::learnControl, tab (0).getChild (2)), "2/1/74 4/0/10");
    EXPECT_EQ (listed (QVAudioProcessor::learnControl, tab (0).getChild (0)), "");
    // A control that belongs to no tab has no position to match, so the result is empty.
    EXPECT_EQ (listed (QVAudioProcessor::learnControl, juce::ValueTree (QVIdentifiers::control)), "");
    EXPECT_EQ (listed (QVAudioProcessor::learnGlobalTuning, groups()), "2/3/74");
    EXPECT_EQ (listed (QVAudioProcessor::learnMainVolume, groups()), "");
}

//==============================================================================
namespace
{
    // Writes the instrument's settings file before a processor reads it, and removes it
    // once the processor (declared after it) has gone.
    class ScopedMidiSettings
    {
    public:
        explicit ScopedMidiSettings (std::initializer_list<std::pair<const char*, juce::var>> values)
        {
            juce::PropertiesFile file (path(), QVApplicationProperties ("Quorvantelisk.xml").getOptions());

            for (const auto& [key, value] : values)
                file.setValue (key, value);

            // Written out at once, so a processor constructed on the next line finds the values.
            file.save();
        }

        ~ScopedMidiSettings()  { path().deleteFile(); }

        static juce::File path()  { return getSettingsDirectory().getChildFile ("Quorvantelisk.xml"); }
    };

    // Plays a note on each channel and reports the channels that sounded.
    juce::String channelsThatPlay (QVAudioProcessor& processor)
    {
        // Notes go straight to the MPE instrument, so no audio has to be rendered to see which
        // channels are accepted.
        auto& mpe = processor.getSampler().getMPEInstrument();
        juce::StringArray heard;

        for (int channel = 1; channel <= 16; ++channel)
        {
            mpe.processNextMidiEvent (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 100));

            if (mpe.getNumPlayingNotes() > 0)
                heard.add (juce::String (channel));

            // Clears the note before the next channel. Otherwise one accepted channel would make
            // all later ones look as if they sounded.
            mpe.releaseAllNotes();
        }

        return heard.joinIntoString (",");
    }
}

TEST (QVMidiInputSettings, ConventionalInputListensOnTheChosenChannel)
{
    struct Case { int setting; int presetChannel; const char* channels; };

    // A presetChannel of -1 leaves the choice to the setting, while 0 is a real choice meaning all
    // channels and overrides a setting of 5. Settings outside 1 to 16, such as 17 or -4, also
    // listen on all channels.
    const Case cases[] = {
        { 0,  -1, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16" },
        { 5,  -1, "5" },
        { 16, -1, "16" },
        { 5,   3, "3" },    // outside the stand-alone wrapper a preset's channel wins
        { 5,   0, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16" },
        { 17, -1, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16" },
        { -4, -1, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.setting) + " / " + juce::String (c.presetChannel));
        const ScopedMidiSettings settings { { "midiInputChannel", c.setting } };
        QVAudioProcessor processor;

        // Already the constructor's call applies the setting.
        if (c.presetChannel < 0)
        {
            // Checked only without a preset channel, because that is assigned after construction
            // and the constructor can reflect the setting alone.
            EXPECT_EQ (channelsThatPlay (processor), c.channels);
        }

        processor.presetMidiInputChannel = c.presetChannel;
        processor.applyMidiInputSettings();

        EXPECT_TRUE (processor.getSampler().isLegacyModeEnabled());
        EXPECT_EQ (channelsThatPlay (processor), c.channels);
        EXPECT_EQ (processor.getSampler().getLegacyModePitchbendRange(), 2);
    }
}

TEST (QVMidiInputSettings, ThePitchBendRangeFollowsThePresetUnlessTheUserChoseOne)
{
    {
        const ScopedMidiSettings settings { { "midiInputChannel", 0 } };
        QVAudioProcessor processor;

        processor.getInstrument().pitchBendRange = 12;
        processor.applyMidiInputSettings();
        // The settings file holds no masterPitchBendRange, so the preset's 12 semitones apply.
        EXPECT_EQ (processor.getSampler().getLegacyModePitchbendRange(), 12);

        processor.getUserSettings()->setValue ("masterPitchBendRange", 200);
        processor.applyMidiInputSettings();
        // A stored value replaces the preset's 12 and is limited to 96, so 200 becomes 96.
        EXPECT_EQ (processor.getSampler().getLegacyModePitchbendRange(), 96);
    }
}

TEST (QVMidiInputSettings, MpeInputUsesALowerZoneWithLimitedRanges)
{
    struct Case { int members; int noteRange; int masterRange; int expectedMembers; int expectedNote; int expectedMaster; };

    // Member channels are limited to 0..15 and both bend ranges to 0..96: 20 members become 15, a
    // note range of 200 becomes 96, and a master range of -3 becomes 0.
    const Case cases[] = {
        { 20, 200, 4,   15, 96, 4 },
        { 7,  24,  -3,  7,  24, 0 },
        { -1, 48,  300, 0,  48, 96 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.members);
        const ScopedMidiSettings settings { { "mpeEnabled", true }, { "numMPEChannels", c.members },
                                            { "notePitchBendRange", c.noteRange }, { "masterPitchBendRange", c.masterRange } };
        QVAudioProcessor processor;
        auto& sampler = processor.getSampler();

        // The constructor alone must have switched to MPE, as applyMidiInputSettings is not called
        // here.
        EXPECT_FALSE (sampler.isLegacyModeEnabled());

        const auto zone = sampler.getMPEInstrument().getZoneLayout().getLowerZone();
        EXPECT_EQ (zone.numMemberChannels, c.expectedMembers);
        EXPECT_EQ (zone.perNotePitchbendRange, c.expectedNote);
        EXPECT_EQ (zone.masterPitchbendRange, c.expectedMaster);
        EXPECT_FALSE (sampler.getMPEInstrument().getZoneLayout().getUpperZone().isActive());
    }
}

TEST (QVMidiInputSettings, TheMtsSwitchIsStoredEveryTime)
{
    const ScopedMidiSettings settings { { "midiInputChannel", 0 } };
    QVAudioProcessor processor;
    auto& tuning = processor.getTuningManager();
    auto* stored = processor.getUserSettings();

    ASSERT_NE (tuning.getMtsClient(), nullptr);
    // Held on to, so a new client cannot take over its freed address.
    const auto first = tuning.getMtsClient();

    processor.setMTSClientEnabled (false);
    EXPECT_EQ (tuning.getMtsClient(), nullptr);
    // The fallback is the opposite of the expected value, so a missing key would fail the check
    // too.
    EXPECT_FALSE (stored->getBoolValue ("mtsClientEnabled", true));

    // With the key removed, finding it again proves that the next call stored it even though the
    // switch was already off.
    stored->removeValue ("mtsClientEnabled");
    processor.setMTSClientEnabled (false);   // no change, still stored
    EXPECT_TRUE (stored->containsKey ("mtsClientEnabled"));

    processor.setMTSClientEnabled (true);
    EXPECT_TRUE (stored->getBoolValue ("mtsClientEnabled", false));
    ASSERT_NE (tuning.getMtsClient(), nullptr);
    // Switching back on must create a new client, not bring back the earlier one.
    EXPECT_NE (tuning.getMtsClient(), first);
}
