/*
 * Fills, draws and lays out a small card with a logo above three centred lines of text. The
 * constructor sets the contents once, including the version text, so later changes of size touch
 * only positions. The card is painted by the component itself, and the children lie on top of it.
 */
#include "ui/foundation/QVAboutBoxModal.h"

#include "ui/foundation/QVDialogArt.h"
#include "ui/foundation/QVRunningVersion.h"

QVAboutBoxModal::QVAboutBoxModal()
{
    logo.setImage (QVDialogArt::createWordMark(), juce::RectanglePlacement::centred);
    addAndMakeVisible (logo);

    creditLabel.setText ("Made by the Quorvantelisk team", juce::dontSendNotification);
    creditLabel.setFixedFontSize (18.0f);

    versionLabel.setText ("Version " + getRunningVersion(), juce::dontSendNotification);
    versionLabel.setFixedFontSize (13.0f);

    copyrightLabel.setText (juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 2026 The Quorvantelisk team")),
                            juce::dontSendNotification);
    copyrightLabel.setFixedFontSize (12.0f);

    for (auto* label : { &creditLabel, &versionLabel, &copyrightLabel })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xe61a1a1a));
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
}

QVAboutBoxModal::~QVAboutBoxModal() = default;

void QVAboutBoxModal::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Inset by half the 1.5 outline, so its outer edge stays within the bounds. The limit of half
    // the size stops a tiny card from getting a negative size: a width of 1 is reduced by 0.5 a
    // side, to 0.
    const auto r = bounds.reduced (juce::jmin (0.75f, bounds.getWidth() / 2.0f), juce::jmin (0.75f, bounds.getHeight() / 2.0f));

    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (juce::Colour (0xff000000));
    g.drawRoundedRectangle (r, 10.0f, 1.5f);
}

void QVAboutBoxModal::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (logo).withHeight (46.0f).withMargin (10.0f));
    column.items.add (juce::FlexItem (creditLabel).withHeight (26.0f));
    column.items.add (juce::FlexItem (versionLabel).withHeight (20.0f));
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.items.add (juce::FlexItem (copyrightLabel).withHeight (20.0f));
    column.performLayout (getLocalBounds().reduced (14));
}
