#include "editor/tools/QVDistributeSamplesModal.h"

QVDistributeSamplesModal::QVDistributeSamplesModal (std::function<void (int, int)> applyCallback)
    : onApply (std::move (applyCallback))
{
    titleLabel.setStyle (2);
    titleLabel.setJustificationType (juce::Justification::centred);
    descriptionLabel.setJustificationType (juce::Justification::centred);
    descriptionLabel.setFixedFontSize (13.0f);

    const std::pair<QVNumericInput*, const char*> fields[] { { &lowNote, "Low Note" }, { &highNote, "High Note" } };

    for (const auto& [input, name] : fields)
    {
        input->getLabel().setText (name, juce::dontSendNotification);
        input->setDisplayStyle (1);
        input->setNormalisableRange ({ 0.0, 127.0, 1.0 });
        addAndMakeVisible (*input);
    }

    lowNote.getSlider().setValue (0.0, juce::dontSendNotification);
    highNote.getSlider().setValue (127.0, juce::dontSendNotification);

    for (auto* component : std::initializer_list<juce::Component*> { &titleLabel, &descriptionLabel, &cancelButton, &applyButton })
        addAndMakeVisible (*component);

    cancelButton.addListener (this);
    applyButton.addListener (this);
}

QVDistributeSamplesModal::~QVDistributeSamplesModal()
{
    cancelButton.removeListener (this);
    applyButton.removeListener (this);
}

void QVDistributeSamplesModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVDistributeSamplesModal::resized()
{
    auto area = getLocalBounds().reduced (20, 16);
    titleLabel.setBounds (area.removeFromTop (26));
    area.removeFromTop (4);
    descriptionLabel.setBounds (area.removeFromTop (40));
    area.removeFromTop (10);

    auto fields = area.removeFromTop (44);
    lowNote.setBounds (fields.removeFromLeft (fields.getWidth() / 2).reduced (6, 0));
    highNote.setBounds (fields.reduced (6, 0));

    auto buttons = area.removeFromBottom (32);
    applyButton.setBounds (buttons.removeFromRight (96));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (96));
}

void QVDistributeSamplesModal::buttonClicked (juce::Button* button)
{
    const auto keepAlive = keepAliveDuringCallback();

    if (button == &applyButton && onApply)
        onApply ((int) lowNote.getSlider().getValue(), (int) highNote.getSlider().getValue());

    closeSelf();
}
