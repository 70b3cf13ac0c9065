/*
 * Collects two percentages and hands them to a callback supplied at construction. The constructor
 * sets up both inputs and listens to the two buttons. A click on either arrives in buttonClicked,
 * which reads the sliders only for Apply and closes the dialog in both cases.
 */
#include "editor/tools/QVSetLoopFromPercentagesModal.h"

#include "editor/tools/QVToolDialogLayout.h"

QVSetLoopFromPercentagesModal::QVSetLoopFromPercentagesModal (std::function<void (double, double)> applyCallback)
    : onApply (std::move (applyCallback))
{
    titleLabel.setStyle (2);
    titleLabel.setJustificationType (juce::Justification::centred);
    noteLabel.setJustificationType (juce::Justification::centred);
    noteLabel.setFixedFontSize (13.0f);

    const std::pair<QVNumericInput*, const char*> fields[] { { &loopStart, "Loop Start %" }, { &loopEnd, "Loop End %" } };

    for (const auto& [input, name] : fields)
    {
        input->getLabel().setText (name, juce::dontSendNotification);
        input->setDisplayStyle (1);
        input->setNormalisableRange ({ 0.0, 100.0, 0.1 });
    }

    // The values come after the ranges, since a JUCE slider limits a value to the range it has at
    // that moment.
    loopStart.getSlider().setValue (0.0, juce::dontSendNotification);
    loopEnd.getSlider().setValue (100.0, juce::dontSendNotification);

    for (auto* component : std::initializer_list<juce::Component*> { &titleLabel, &noteLabel, &loopStart, &loopEnd,
                                                                     &cancelButton, &applyButton })
        addAndMakeVisible (*component);

    cancelButton.addListener (this);
    applyButton.addListener (this);
}

QVSetLoopFromPercentagesModal::~QVSetLoopFromPercentagesModal()
{
    cancelButton.removeListener (this);
    applyButton.removeListener (this);
    onApply = nullptr;
}

void QVSetLoopFromPercentagesModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVSetLoopFromPercentagesModal::resized()
{
    namespace layout = QVToolDialogLayout;

    // Both boxes must live until layOut returns, as the column's last item refers to buttons. The
    // fixed heights and margins add up to 184, so the spacer grows only when the dialog is taller
    // than 204.
    juce::FlexBox column, buttons;
    column.items.add (layout::item (titleLabel, 24.0f));
    column.items.add (layout::item (noteLabel, 32.0f, 4.0f));
    column.items.add (layout::item (loopStart, 30.0f, 14.0f));
    column.items.add (layout::item (loopEnd, 30.0f, 10.0f));
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.items.add (layout::buttonRow (buttons, cancelButton, applyButton));
    layout::layOut (column, *this);
}

void QVSetLoopFromPercentagesModal::buttonClicked (juce::Button* button)
{
    // Held to the end because onApply may run code that lets go of this dialog, while closeSelf
    // still needs it.
    const auto keepAlive = keepAliveDuringCallback();

    if (button == &applyButton && onApply)
        onApply (loopStart.getSlider().getValue(), loopEnd.getSlider().getValue());

    closeSelf();
}
