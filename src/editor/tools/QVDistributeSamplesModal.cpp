/*
 * Collects two note numbers from 0 to 127 and hands them to a callback as an ordered pair. The
 * constructor sets up both inputs alike and starts them at the ends of the range. Pressing Apply
 * reads the sliders, sorts the values and calls back; either button then closes the modal.
 */
#include "editor/tools/QVDistributeSamplesModal.h"

#include "editor/tools/QVToolDialogLayout.h"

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
        // Set before the start values below, because a slider clamps a value to the range it has
        // at that moment. The step of 1 keeps the notes whole, so the int casts in buttonClicked()
        // lose nothing.
        input->setNormalisableRange ({ 0.0, 127.0, 1.0 });
    }

    lowNote.getSlider().setValue (0.0, juce::dontSendNotification);
    highNote.getSlider().setValue (127.0, juce::dontSendNotification);

    for (auto* component : std::initializer_list<juce::Component*> { &titleLabel, &descriptionLabel, &lowNote, &highNote,
                                                                     &cancelButton, &applyButton })
        addAndMakeVisible (*component);

    cancelButton.addListener (this);
    applyButton.addListener (this);
}

QVDistributeSamplesModal::~QVDistributeSamplesModal()
{
    cancelButton.removeListener (this);
    applyButton.removeListener (this);
    onApply = nullptr;
}

void QVDistributeSamplesModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVDistributeSamplesModal::resized()
{
    namespace layout = QVToolDialogLayout;

    juce::FlexBox column, buttons;
    column.items.add (layout::item (titleLabel, 24.0f));
    column.items.add (layout::item (descriptionLabel, 40.0f, 4.0f));
    column.items.add (layout::item (lowNote, 30.0f, 10.0f));
    column.items.add (layout::item (highNote, 30.0f, 10.0f));
    // This empty item takes the spare height and so pushes the button row to the bottom.
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.items.add (layout::buttonRow (buttons, cancelButton, applyButton));
    layout::layOut (column, *this);
}

void QVDistributeSamplesModal::buttonClicked (juce::Button* button)
{
    // Keeps this object alive through onApply, as closeSelf() is called on it afterwards.
    const auto keepAlive = keepAliveDuringCallback();

    if (button == &applyButton && onApply)
    {
        const auto a = (int) lowNote.getSlider().getValue();
        const auto b = (int) highNote.getSlider().getValue();
        // The fields may hold the notes in either order: 72 in the first and 48 in the second
        // reach the callback as 48, 72. Equal notes pass as a one-note range.
        onApply (juce::jmin (a, b), juce::jmax (a, b));
    }

    closeSelf();
}
