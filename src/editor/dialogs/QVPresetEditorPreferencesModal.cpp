/*
 * Shows the wizard switch and the theme menu, filled from the user settings when the dialog is
 * built. A click on the switch goes to the processor, which takes the new state, while a theme
 * choice is stored here and then announced through the callback. Both controls are set up without
 * notifications, so only the user's own changes reach those handlers. The dialog also works when
 * there are no settings to read, using the defaults.
 */
#include "editor/dialogs/QVPresetEditorPreferencesModal.h"

#include "ui/foundation/QVScreenOwner.h"
#include "ui/foundation/QVEditorLooks.h"

namespace
{
    const char* const wizardSettingKey = "showFirstDropWizard";

    enum ThemeItem
    {
        // Ids start at 1 because a JUCE combo box uses 0 for "nothing selected".
        darkItem = 1,
        lightItem = 2,
        systemItem = 3
    };
}

QVPresetEditorPreferencesModal::QVPresetEditorPreferencesModal (QVScreenOwner& owner, std::function<void()> themeChanged)
    : processor (owner), onThemeChanged (std::move (themeChanged))
{
    title.setJustificationType (juce::Justification::centred);
    title.setStyle (2);
    wizardDescription.setJustificationType (juce::Justification::topLeft);
    wizardDescription.setStyle (0);
    themeLabel.setStyle (2);

    themeMenu.addItem ("Dark", darkItem);
    themeMenu.addItem ("Light", lightItem);
    themeMenu.addItem ("Match system", systemItem);

    for (auto* child : std::initializer_list<juce::Component*> { &title, &wizardToggle, &wizardDescription, &themeLabel, &themeMenu,
                                                                 &closeButton })
        addAndMakeVisible (child);

    wizardToggle.addListener (this);
    closeButton.addListener (this);

    auto* settings = processor.getUserSettings();
    // The wizard counts as on when there are no settings or the key was never written. The
    // listener is already attached, so the silent set keeps buttonClicked() from running.
    wizardToggle.setToggleState (settings == nullptr || settings->getBoolValue (wizardSettingKey, true), juce::dontSendNotification);

    const auto theme = settings != nullptr ? settings->getValue (QVEditorLooks::themeSettingKey, "dark") : juce::String ("dark");
    // Any stored text other than "light" or "system" shows as Dark.
    themeMenu.setSelectedId (theme == "light" ? lightItem : theme == "system" ? systemItem : darkItem, juce::dontSendNotification);

    // Attached only now, so showing the stored choice writes nothing back.
    themeMenu.onChange = [this] { themeChosen(); };
}

QVPresetEditorPreferencesModal::~QVPresetEditorPreferencesModal()
{
    themeMenu.onChange = nullptr;
    wizardToggle.removeListener (this);
    closeButton.removeListener (this);
}

void QVPresetEditorPreferencesModal::themeChosen()
{
    const auto id = themeMenu.getSelectedId();
    // The inverse of the constructor's mapping; the two must agree on these texts, or a stored
    // choice would reopen as Dark.
    const juce::String value (id == lightItem ? "light" : id == systemItem ? "system" : "dark");

    if (auto* settings = processor.getUserSettings())
    {
        settings->setValue (QVEditorLooks::themeSettingKey, value);
        settings->saveIfNeeded();   // a failed save keeps the choice for this run
    }

    // Runs after the value is stored, so a callback that reads the setting finds the new theme. It
    // runs even when there are no settings to write to.
    if (onThemeChanged)
        onThemeChanged();
}

void QVPresetEditorPreferencesModal::buttonClicked (juce::Button* button)
{
    // Keeps the dialog alive to the end of the handler, past closeSelf().
    const auto keepAlive = keepAliveDuringCallback();

    // The toggle has already flipped when the click arrives, so its state is the new choice.
    if (button == &wizardToggle)
        processor.setShowFirstDropWizard (wizardToggle.getToggleState());
    else if (button == &closeButton)
        closeSelf();
}

void QVPresetEditorPreferencesModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVPresetEditorPreferencesModal::resized()
{
    juce::FlexBox themeRow;
    themeRow.items.add (juce::FlexItem (themeLabel).withWidth (80.0f));
    themeRow.items.add (juce::FlexItem (themeMenu).withWidth (160.0f));

    juce::FlexBox buttonRow;
    buttonRow.items.add (juce::FlexItem().withFlex (1.0f));
    buttonRow.items.add (juce::FlexItem (closeButton).withWidth (80.0f));

    // The fixed heights and gaps add up to 190 pixels, so with the border the dialog needs a
    // height of 210; anything more goes into the empty item above the Close row. The description's
    // left margin of 24 sets it in beneath the toggle.
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (24.0f));
    column.items.add (juce::FlexItem (themeRow).withHeight (30.0f).withMargin ({ 14, 0, 0, 0 }));
    column.items.add (juce::FlexItem (wizardToggle).withHeight (24.0f).withMargin ({ 14, 0, 0, 0 }));
    column.items.add (juce::FlexItem (wizardDescription).withHeight (50.0f).withMargin ({ 4, 0, 0, 24 }));
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.items.add (juce::FlexItem (buttonRow).withHeight (30.0f));
    column.performLayout (getLocalBounds().reduced (10));
}
