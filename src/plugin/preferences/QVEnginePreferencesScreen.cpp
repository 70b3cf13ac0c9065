/*
 * Lets the user edit the sampler's voice limits, memory or streaming mode, buffer sizes and
 * effects switch as a draft held in the controls. The constructor fills them from two places: the
 * user settings for the voice limits and the effects switch, and the sampler's live values for the
 * mode and buffers. Slider and button callbacks merely raise settingsChanged. The destructor reads
 * that flag and, when it is set, has applySettings push every control's value to the processor, so
 * the processor must outlive the page.
 */
#include "plugin/preferences/QVEnginePreferencesScreen.h"

#include "plugin/preferences/QVSettingsPageLayout.h"
#include "plugin/QVAudioProcessor.h"

QVEnginePreferencesScreen::QVEnginePreferencesScreen (QVAudioProcessor& owner)
    : processor (owner)
{
    QVSettingsPageLayout::styleTitle (title);
    addAndMakeVisible (title);

    auto* settings = processor.getUserSettings();
    // Without a settings object the fallback is shown, so the page opens with 100 voices and 32
    // oscillator voices.
    const auto readInt = [settings] (const char* key, int fallback) { return settings != nullptr ? settings->getIntValue (key, fallback) : fallback; };
    auto& sampler = processor.getSampler();

    // The range has to come before the value: a slider clamps to the range it has at that moment,
    // and JUCE's default of 0 to 10 would turn 100 voices into 10.
    maxVoicesSlider.setRange (1.0, 1000.0, 1.0);
    maxVoicesSlider.setValue (readInt ("maxVoices", 100), juce::dontSendNotification);
    maxOscillatorVoicesSlider.setRange (1.0, 500.0, 1.0);
    maxOscillatorVoicesSlider.setValue (readInt ("maxOscillatorVoices", 32), juce::dontSendNotification);

    autoToggle.setToggleState (sampler.sampleEngineAutoMode.load(), juce::dontSendNotification);
    // The shared group id makes a click on one of the pair switch the other off once both sit in
    // the same parent. They have no parent yet, so each is set from the mode separately below.
    ramToggle.setRadioGroupId (1001);
    diskStreamingToggle.setRadioGroupId (1001);
    ramToggle.setToggleState (sampler.sampleEngineMode.load() == ramMode, juce::dontSendNotification);
    diskStreamingToggle.setToggleState (sampler.sampleEngineMode.load() == diskStreamingMode, juce::dontSendNotification);

    // Values snap to steps of 1024 counted from 4096: a stored 10000 lies 5.77 steps up, so it is
    // shown as 10240.
    preloadSlider.setRange (4096.0, 262144.0, 1024.0);
    preloadSlider.setValue (sampler.diskStreamingPreloadBufferSize.load(), juce::dontSendNotification);
    readSlider.setRange (4096.0, 262144.0, 1024.0);
    readSlider.setValue (sampler.diskStreamingReadBufferSize.load(), juce::dontSendNotification);

    disableEffectsToggle.setToggleState (settings != nullptr && settings->getBoolValue ("disableEffectsWhenNotInUse", false),
                                         juce::dontSendNotification);

    for (auto* label : { &maxVoicesLabel, &maxOscillatorVoicesLabel, &modeLabel, &preloadLabel, &readLabel, &disableEffectsLabel })
    {
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (label);
    }

    for (auto* slider : { &maxVoicesSlider, &maxOscillatorVoicesSlider, &preloadSlider, &readSlider })
    {
        // Counts of voices and sample frames: whole numbers. (A step of 1024 would make the
        // slider show seven decimals.)
        slider->setNumDecimalPlacesToDisplay (0);
        // Listening starts after the values are filled in, so opening the page does not count as a
        // change.
        slider->addListener (this);
        addAndMakeVisible (slider);
    }

    // RAM reaches the handler too: a click on it switches Disk Streaming off.
    for (auto* toggle : { &autoToggle, &diskStreamingToggle, &disableEffectsToggle })
        toggle->addListener (this);

    for (auto* toggle : { &autoToggle, &ramToggle, &diskStreamingToggle, &disableEffectsToggle })
        addAndMakeVisible (toggle);

    // The toggles were set without notification, so buttonClicked has not run and the enabled
    // states still need working out.
    updateEngineModeControls();
}

QVEnginePreferencesScreen::~QVEnginePreferencesScreen()
{
    for (auto* slider : { &maxVoicesSlider, &maxOscillatorVoicesSlider, &preloadSlider, &readSlider })
        slider->removeListener (this);

    for (auto* toggle : { &autoToggle, &diskStreamingToggle, &disableEffectsToggle })
        toggle->removeListener (this);

    // The controls are members and still exist in the destructor's body, so their values can be
    // read here.
    if (settingsChanged)
        applySettings();
}

void QVEnginePreferencesScreen::applySettings()
{
    // The RAM or streaming choice is passed on even while Auto is on, because a disabled toggle
    // keeps its state.
    const auto mode = ramToggle.getToggleState() ? ramMode : diskStreamingMode;
    processor.setEngineSettings ((int) maxVoicesSlider.getValue(), (int) maxOscillatorVoicesSlider.getValue(),
                                 autoToggle.getToggleState(), mode, (int) preloadSlider.getValue(), (int) readSlider.getValue());

    const auto disableEffects = disableEffectsToggle.getToggleState();

    // This switch is not among the arguments of setEngineSettings, so it is stored here and handed
    // to the sampler separately.
    if (auto* settings = processor.getUserSettings())
        settings->setValue ("disableEffectsWhenNotInUse", disableEffects);

    // Saving comes after setValue so that the effects switch is part of what is written.
    processor.getSettingsStore().saveIfNeeded();
    processor.getSampler().setDisableEffectsWhenNotInUse (disableEffects);
    settingsChanged = false;
}

void QVEnginePreferencesScreen::sliderValueChanged (juce::Slider*)
{
    // Which slider moved does not matter, since applySettings reads all of them.
    settingsChanged = true;
}

void QVEnginePreferencesScreen::buttonClicked (juce::Button* button)
{
    // Only a click counts: a pointer merely passing over the effects toggle must not make
    // closing rewrite every engine setting.
    settingsChanged = true;

    if (button != &disableEffectsToggle)
        updateEngineModeControls();
}

void QVEnginePreferencesScreen::updateEngineModeControls()
{
    const auto automatic = autoToggle.getToggleState();
    ramToggle.setEnabled (! automatic);
    diskStreamingToggle.setEnabled (! automatic);

    // With Auto off and Disk Streaming on both sliders are usable; in the other combinations they
    // are greyed out but keep their values.
    const auto buffersMatter = ! automatic && diskStreamingToggle.getToggleState();
    preloadSlider.setEnabled (buffersMatter);
    readSlider.setEnabled (buffersMatter);
}

void QVEnginePreferencesScreen::resized()
{
    namespace Layout = QVSettingsPageLayout;
    constexpr float labelWidth = 200.0f;

    auto modeRow = Layout::row();
    modeRow.items.add (juce::FlexItem (modeLabel).withWidth (labelWidth).withMargin ({ 0, 5, 0, 0 }));
    modeRow.items.add (juce::FlexItem (autoToggle).withWidth (70.0f));
    modeRow.items.add (juce::FlexItem (ramToggle).withWidth (70.0f));
    modeRow.items.add (juce::FlexItem (diskStreamingToggle).withWidth (140.0f));
    // The empty stretching item takes the spare width and keeps the toggles to the left: in a row
    // 600 wide, 485 are used and it gets 115.
    modeRow.items.add (juce::FlexItem().withFlex (1.0f));

    auto voicesRow = Layout::labelledRow (maxVoicesLabel, labelWidth, maxVoicesSlider);
    auto oscillatorsRow = Layout::labelledRow (maxOscillatorVoicesLabel, labelWidth, maxOscillatorVoicesSlider);
    auto preloadRow = Layout::labelledRow (preloadLabel, labelWidth, preloadSlider);
    auto readRow = Layout::labelledRow (readLabel, labelWidth, readSlider);
    auto effectsRow = Layout::labelledRow (disableEffectsLabel, labelWidth, disableEffectsToggle);

    Layout::layOutRows (*this, title, 15.0f, { &voicesRow, &oscillatorsRow, &modeRow, &preloadRow, &readRow, &effectsRow }, 30.0f, 5.0f);
}
