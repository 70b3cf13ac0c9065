/*
 * Lets the user type a slider's value into a text field held by a call-out box. launch() builds
 * the popup, gives it a callback that refers to the slider weakly, and hands ownership to the box.
 * Return runs that callback and then dismisses the box, while Escape only dismisses it.
 */
#include "ui/foundation/QVValueEditorPopup.h"

QVValueEditorPopup::QVValueEditorPopup (const juce::String& initialText)
{
    editor.setText (initialText, false);
    editor.setJustification (juce::Justification::centred);
    editor.addListener (this);
    addAndMakeVisible (editor);
    setSize (popupWidth, popupHeight);
}

QVValueEditorPopup::~QVValueEditorPopup()
{
    editor.removeListener (this);
}

juce::CallOutBox& QVValueEditorPopup::launch (QVSlider& slider, juce::Component& parent, std::function<void (double)> onValueSet)
{
    auto popup = std::make_unique<QVValueEditorPopup> (slider.getTextFromValue (slider.getValue()));

    popup->onValueEntered = [target = juce::Component::SafePointer<QVSlider> (&slider),
                             onValueSet = std::move (onValueSet)] (const juce::String& text)
    {
        // The control may have gone with a preset reload while the popup was open.
        auto* sliderNow = target.getComponent();

        if (sliderNow == nullptr)
            return;

        // The value changes here at once, but the slider's listeners hear of it later, after
        // onValueSet has run.
        sliderNow->setValue (sliderNow->getValueFromText (text), juce::sendNotificationAsync);

        // What the slider holds, after its range has limited the typed number.
        if (onValueSet)
            onValueSet (sliderNow->getValue());
    };

    // Taken before the move below, which leaves popup null; the editor itself lives on with the
    // box's content.
    auto& editor = popup->editor;
    const auto area = parent.getLocalArea (&slider, slider.getLocalBounds());
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (popup), area, &parent);

    // Focus comes after the launch because a component can only take it once it is on the screen.
    editor.grabKeyboardFocus();
    editor.selectAll();
    return box;
}

void QVValueEditorPopup::textEditorReturnKeyPressed (juce::TextEditor&)
{
    if (onValueEntered)
        onValueEntered (editor.getText());

    dismissCallOutBox();
}

void QVValueEditorPopup::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    dismissCallOutBox();
}

// The popup keeps no pointer to its box, so it searches its parents; outside a box this does
// nothing.
void QVValueEditorPopup::dismissCallOutBox()
{
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (auto* box = dynamic_cast<juce::CallOutBox*> (parent))
        {
            box->dismiss();
            return;
        }
    }
}

void QVValueEditorPopup::resized()
{
    editor.setBounds (getLocalBounds().reduced (6));
}

void QVValueEditorPopup::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff555555).withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}
