/*
 * Edits tuning, MPE and MIDI channel settings, with each change taking effect as the control
 * moves. Most values go through storeApplyAndSave, which stores the value, has the processor apply
 * its MIDI settings and saves. Two do not: global tuning goes straight to the instrument, and in a
 * host the input channel is kept on the processor. Whether MPE is on decides which controls exist
 * for the user, so updateMPEControls and resized both ask the processor and must agree on the
 * answer.
 */
#include "plugin/preferences/QVMainMIDISettingsScreen.h"

#include "plugin/preferences/QVSettingsPageLayout.h"
#include "plugin/QVAudioProcessor.h"

namespace
{
    // The number a channel text ends with ("Channel 16", "Channels: 2 - 16"), or the typed
    // number itself.
    int trailingNumber (const juce::String& text)
    {
        // "Channels: 2 - 16" leaves "16" after its last space, and a bare "12" has no space and is
        // kept whole. Trimming first stops a trailing space from leaving nothing to read; text
        // without a number gives 0.
        return text.trim().fromLastOccurrenceOf (" ", false, false).getIntValue();
    }
}

QVMainMIDISettingsScreen::QVMainMIDISettingsScreen (QVAudioProcessor& owner)
    : processor (owner)
{
    QVSettingsPageLayout::styleTitle (title);
    addAndMakeVisible (title);

    auto* settings = processor.getUserSettings();
    const auto readInt = [settings] (const char* key, int fallback) { return settings != nullptr ? settings->getIntValue (key, fallback) : fallback; };
    auto& instrument = processor.getInstrument();

    // The list is typed as juce::Slider because it mixes QVSlider objects with plain sliders.
    for (auto* slider : std::initializer_list<juce::Slider*> { &globalTuningSlider, &mpeChannelsSlider, &midiInputChannelSlider,
                                                               &pitchBendRangeSlider, &notePitchBendRangeSlider })
    {
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 90, 20);
        slider->setColour (juce::Slider::thumbColourId, juce::Colours::white);
    }

    // No step is given, so tuning can take fractional values; the display rounds them to two
    // decimals.
    globalTuningSlider.setRange (-36.0, 36.0);
    globalTuningSlider.setNumDecimalPlacesToDisplay (2);
    // A double click, or a single click with Alt held, returns the tuning to 0.
    globalTuningSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    globalTuningSlider.snapPointMode = QVSlider::wholeNumbers;
    globalTuningSlider.setValue (instrument.globalTuning.load(), juce::dontSendNotification);

    mpeToggle.setToggleState (processor.isMpeEnabled(), juce::dontSendNotification);

    // The value counts the channels that start at channel 2, so the last one is the value plus
    // one: 15 reads "Channels: 2 - 16".
    mpeChannelsSlider.textFromValueFunction = [] (double value) { return "Channels: 2 - " + juce::String ((int) value + 1); };
    mpeChannelsSlider.valueFromTextFunction = [] (const juce::String& text)
    {
        // Reverses the text above: a dash marks the full form, whose 16 becomes 15, while a bare
        // "8" is taken as the count itself.
        return (double) (text.contains ("-") ? trailingNumber (text) - 1 : trailingNumber (text));
    };
    mpeChannelsSlider.setRange (1.0, 15.0, 1.0);
    mpeChannelsSlider.setValue (readInt ("numMPEChannels", 15), juce::dontSendNotification);

    midiInputChannelSlider.textFromValueFunction = [] (double value)
    {
        // Zero stands for all channels, and 1 to 16 name a single one.
        return (int) value == 0 ? juce::String ("All Channels") : "Channel " + juce::String ((int) value);
    };
    midiInputChannelSlider.valueFromTextFunction = [] (const juce::String& text)
    {
        // "All Channels" in any case gives 0; "Channel 5" and "5" both give 5.
        return text.containsIgnoreCase ("all") ? 0.0 : (double) trailingNumber (text);
    };
    midiInputChannelSlider.setRange (0.0, 16.0, 1.0);

    // Inside a host the processor's own channel holds unless it was never set.
    auto inputChannel = readInt ("midiInputChannel", 0);

    // A negative presetMidiInputChannel means it was never set. In a host, 3 there wins over a
    // stored 0, while -1 leaves the stored value in use.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone && processor.presetMidiInputChannel >= 0)
        inputChannel = processor.presetMidiInputChannel;

    midiInputChannelSlider.setValue (inputChannel, juce::dontSendNotification);

    for (auto* channels : { &mpeChannelsSlider, &midiInputChannelSlider })
    {
        // The value pops up during a drag but not on hovering, as a child of this page.
        channels->setPopupDisplayEnabled (true, false, this, 2000);
        channels->updateText();
    }

    pitchBendRangeSlider.setRange (0.0, 48.0, 1.0);
    pitchBendRangeSlider.setNumDecimalPlacesToDisplay (0);
    // There are two fallbacks: a settings object without the key shows the instrument's current
    // range, and no settings object at all shows 2.
    pitchBendRangeSlider.setValue (settings != nullptr ? settings->getIntValue ("masterPitchBendRange", instrument.pitchBendRange.load()) : 2,
                                   juce::dontSendNotification);

    notePitchBendRangeSlider.setRange (0.0, 48.0, 1.0);
    notePitchBendRangeSlider.setNumDecimalPlacesToDisplay (0);
    notePitchBendRangeSlider.setValue (readInt ("notePitchBendRange", 48), juce::dontSendNotification);

    for (auto* label : { &globalTuningLabel, &mpeLabel, &mpeChannelsLabel, &midiInputChannelLabel, &pitchBendRangeLabel,
                         &notePitchBendRangeLabel })
    {
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (label);
    }

    for (auto* slider : { &globalTuningSlider, &mpeChannelsSlider, &midiInputChannelSlider })
    {
        // The cast names the listener base used for registration; the destructor names the same
        // one so that the removal matches.
        slider->addListener (static_cast<QVSlider::Listener*> (this));
        addAndMakeVisible (slider);
    }

    for (auto* slider : { &pitchBendRangeSlider, &notePitchBendRangeSlider })
    {
        slider->addListener (this);
        addAndMakeVisible (slider);
    }

    mpeToggle.addListener (this);
    addAndMakeVisible (mpeToggle);

    // This has to follow the loops above, which made the controls of both modes visible.
    updateMPEControls();
}

QVMainMIDISettingsScreen::~QVMainMIDISettingsScreen()
{
    for (auto* slider : { &globalTuningSlider, &mpeChannelsSlider, &midiInputChannelSlider })
        slider->removeListener (static_cast<QVSlider::Listener*> (this));

    for (auto* slider : { &pitchBendRangeSlider, &notePitchBendRangeSlider })
        slider->removeListener (this);

    mpeToggle.removeListener (this);
}

void QVMainMIDISettingsScreen::storeApplyAndSave (const juce::String& key, int value)
{
    // Storing comes first so that the processor applies its settings with the new value already in
    // place.
    if (auto* settings = processor.getUserSettings())
        settings->setValue (key, value);

    processor.applyMidiInputSettings();
    processor.getSettingsStore().saveIfNeeded();
}

void QVMainMIDISettingsScreen::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &globalTuningSlider)
    {
        processor.getInstrument().setGlobalTuning ((float) globalTuningSlider.getValue(), true);
    }
    else if (slider == &pitchBendRangeSlider)
    {
        // The slider itself stops at 48, so this wider limit does not alter a value chosen with
        // it.
        storeApplyAndSave ("masterPitchBendRange", juce::jlimit (0, 96, (int) slider->getValue()));
    }
    else if (slider == &notePitchBendRangeSlider)
    {
        storeApplyAndSave ("notePitchBendRange", juce::jlimit (0, 96, (int) slider->getValue()));
    }
    else if (slider == &mpeChannelsSlider)
    {
        storeApplyAndSave ("numMPEChannels", juce::jlimit (0, 15, (int) slider->getValue()));
    }
    else if (slider == &midiInputChannelSlider)
    {
        const auto channel = juce::jlimit (0, 16, (int) slider->getValue());

        // A hosted instance keeps its own channel; the user's setting is the stand-alone one.
        if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        {
            storeApplyAndSave ("midiInputChannel", channel);
        }
        else
        {
            // Only the processor's own member changes here; the user settings are neither written
            // nor saved.
            processor.presetMidiInputChannel = channel;
            processor.applyMidiInputSettings();
        }
    }
}

void QVMainMIDISettingsScreen::buttonClicked (juce::Button* button)
{
    if (button != &mpeToggle)
        return;

    if (auto* settings = processor.getUserSettings())
        settings->setValue ("mpeEnabled", mpeToggle.getToggleState());

    // updateMPEControls and resized ask the processor and not the toggle, so the processor has to
    // take up the new setting before they run.
    processor.applyMidiInputSettings();
    processor.getSettingsStore().saveIfNeeded();
    updateMPEControls();
    // Changing visibility does not lay the page out again, and the number of rows switches between
    // four and five.
    resized();
}

void QVMainMIDISettingsScreen::updateMPEControls()
{
    const auto mpe = processor.isMpeEnabled();
    pitchBendRangeLabel.setText (mpe ? "Global Pitch Bend Range:" : "Pitch Bend Range:", juce::dontSendNotification);

    for (auto* component : std::initializer_list<juce::Component*> { &mpeChannelsLabel, &mpeChannelsSlider,
                                                                     &notePitchBendRangeLabel, &notePitchBendRangeSlider })
        component->setVisible (mpe);

    // The single input channel gives way to the MPE channel range, so just one of the two is
    // visible at a time.
    midiInputChannelLabel.setVisible (! mpe);
    midiInputChannelSlider.setVisible (! mpe);
}

void QVMainMIDISettingsScreen::resized()
{
    namespace Layout = QVSettingsPageLayout;
    constexpr float labelWidth = 210.0f;
    const auto mpe = processor.isMpeEnabled();

    auto tuningRow = Layout::labelledRow (globalTuningLabel, labelWidth, globalTuningSlider);
    auto mpeRow = Layout::labelledRow (mpeLabel, labelWidth, mpeToggle);
    // The two channel controls share one place in the page, so the rows around them keep their
    // order in either mode.
    auto channelRow = mpe ? Layout::labelledRow (mpeChannelsLabel, labelWidth, mpeChannelsSlider)
                          : Layout::labelledRow (midiInputChannelLabel, labelWidth, midiInputChannelSlider);
    auto bendRow = Layout::labelledRow (pitchBendRangeLabel, labelWidth, pitchBendRangeSlider);
    auto noteBendRow = Layout::labelledRow (notePitchBendRangeLabel, labelWidth, notePitchBendRangeSlider);

    // The note bend row is handed over only with MPE on; otherwise its controls are hidden and
    // need no place.
    if (mpe)
        Layout::layOutRows (*this, title, 15.0f, { &tuningRow, &mpeRow, &channelRow, &bendRow, &noteBendRow }, 30.0f, 0.0f);
    else
        Layout::layOutRows (*this, title, 15.0f, { &tuningRow, &mpeRow, &channelRow, &bendRow }, 30.0f, 0.0f);
}

void QVMainMIDISettingsScreen::paint (juce::Graphics& g)
{
    // At 97 percent opacity a trace of what lies behind the page still shows through.
    g.fillAll (juce::Colours::darkgrey.withAlpha (0.97f));
}
