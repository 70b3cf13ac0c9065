#include "ui/foundation/QVVersionChecker.h"

#include "engine/processor/QVAudioProcessor.h"
#include "ui/foundation/QVDialogArt.h"
#include "ui/foundation/QVProductPage.h"

QVVersionChecker::QVVersionChecker (QVAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    titleLabel.setStyle (2);
    titleLabel.setFixedFontSize (15.0f);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setText ("Quorvantelisk Version ", juce::dontSendNotification);

    messageLabel.setFixedFontSize (15.0f);
    messageLabel.setJustificationType (juce::Justification::topLeft);
    messageLabel.setText ("A new version is available - would you like to download it?", juce::dontSendNotification);

    notesView.setMultiLine (true);
    notesView.setReadOnly (true);

    const auto* settings = processor.getUserSettings();
    dontAskToggle.setToggleState (settings != nullptr && settings->getBoolValue (dontQueryForUpdateKey, false),
                                  juce::dontSendNotification);

    logo = QVDialogArt::createSmallMark();

    downloadButton.onClick = [this]
    {
        const auto keepAlive = keepAliveDuringCallback();
        QVProductPage::open();
        closeSelf();
    };

    // Only Cancel stores the choice: whoever downloads is asked again next time.
    cancelButton.onClick = [this]
    {
        const auto keepAlive = keepAliveDuringCallback();

        if (auto* userSettings = processor.getUserSettings())
            userSettings->setValue (dontQueryForUpdateKey, dontAskToggle.getToggleState());

        closeSelf();
    };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &messageLabel, &notesView,
                                                                &downloadButton, &cancelButton, &dontAskToggle })
        addAndMakeVisible (child);
}

QVVersionChecker::~QVVersionChecker() = default;

void QVVersionChecker::updateTexts()
{
    titleLabel.setText ("Quorvantelisk Version " + latestVersion, juce::dontSendNotification);
    notesView.setText (releaseNotes, false);
}

void QVVersionChecker::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xfa4c4c4c));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 15.0f);

    if (logo != nullptr)
        logo->drawWithin (g, logoBounds.toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

void QVVersionChecker::resized()
{
    auto area = getLocalBounds().reduced (10);
    const auto fullWidth = area.getWidth();

    auto header = area.removeFromTop (64);
    header.removeFromLeft (logoBounds.getWidth());
    titleLabel.setBounds (header.removeFromTop (25));
    header.removeFromTop (5);
    messageLabel.setBounds (header.removeFromTop (25));

    auto footer = area.removeFromBottom (60);
    footer.removeFromBottom (25);
    auto buttonsRow = footer;
    auto downloadArea = buttonsRow.removeFromLeft (fullWidth / 2);
    downloadButton.setBounds (downloadArea.reduced (20, 0));
    cancelButton.setBounds (buttonsRow.reduced (20, 0));

    const auto cancel = cancelButton.getBounds();
    dontAskToggle.setBounds (cancel.getX(), cancel.getBottom() + 5, cancel.getWidth(), 20);

    notesView.setBounds (area.reduced (0, 10));
}
