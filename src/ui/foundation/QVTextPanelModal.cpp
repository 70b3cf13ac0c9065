#include "ui/foundation/QVTextPanelModal.h"

#include "ui/foundation/QVDialogArt.h"

QVTextPanelModal::QVTextPanelModal (const juce::String& titleName, const juce::String& titleText, const juce::String& textViewName)
    : titleLabel (titleName, titleText), textView (textViewName)
{
    QVDialogArt::makeCloseButton (closeButton);
    closeButton.addListener (this);

    QVDialogArt::styleTitle (titleLabel, 25.0f);

    textView.setReadOnly (true);
    textView.setMultiLine (true);

    addAndMakeVisible (closeButton);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (textView);
}

QVTextPanelModal::~QVTextPanelModal()
{
    closeButton.removeListener (this);
}

void QVTextPanelModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVTextPanelModal::resized()
{
    // A 36-pixel header (the close button, the title between 5-pixel margins and a gap as
    // wide as the button, which keeps the title centred) over the text view.
    juce::FlexBox header;
    header.flexDirection = juce::FlexBox::Direction::row;
    header.items.add (juce::FlexItem (closeButton).withWidth (46.0f));
    header.items.add (juce::FlexItem (titleLabel).withFlex (1.0f).withMargin ({ 0, 5, 0, 5 }));
    header.items.add (juce::FlexItem().withWidth (46.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (header).withHeight (36.0f));
    column.items.add (juce::FlexItem (textView).withFlex (1.0f));

    const auto area = getLocalBounds();
    column.performLayout (area.reduced (juce::jmin (10, area.getWidth() / 2), juce::jmin (10, area.getHeight() / 2)));
}

void QVTextPanelModal::modalShown()
{
    // Focus can only go to a component on the screen.
    if (textView.isShowing())
        textView.grabKeyboardFocus();
}

bool QVTextPanelModal::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    closeFromKeyboard();
    return true;
}

void QVTextPanelModal::closeFromKeyboard()
{
    // Closed once the key's handling is over: the dialog may go with its last holder, and
    // the key reached it through its own text view.
    juce::Component::SafePointer<QVTextPanelModal> self (this);

    juce::MessageManager::callAsync ([self]
    {
        if (self == nullptr)
            return;

        const auto keepAlive = self->keepAliveDuringCallback();
        self->closeSelf();
    });
}

void QVTextPanelModal::buttonClicked (juce::Button* button)
{
    if (button != &closeButton)
        return;

    const auto keepAlive = keepAliveDuringCallback();
    closeSelf();
}
