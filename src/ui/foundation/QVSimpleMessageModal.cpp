/*
 * Lays a centred message over a single button and, given size limits, works out how large the
 * dialog must be for the message to show whole. A click only runs the stored callback, which the
 * one-argument constructor sets to close the dialog. The size calculation adds back the margins
 * that resized() takes off, so the two must change together.
 */
#include "ui/foundation/QVSimpleMessageModal.h"

#include "shared/QVLogger.h"

#include <cmath>

QVSimpleMessageModal::QVSimpleMessageModal (const juce::String& message, const juce::String& buttonText,
                                            std::function<void()> onButtonToUse)
    : onButton (std::move (onButtonToUse))
{
    messageLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setText (message, juce::dontSendNotification);
    addAndMakeVisible (messageLabel);

    button.setButtonText (buttonText);
    button.addListener (this);
    addAndMakeVisible (button);
}

QVSimpleMessageModal::QVSimpleMessageModal (const juce::String& message)
    : QVSimpleMessageModal (message, "OK", nullptr)
{
    // Replaces the empty callback stored by the delegated constructor, which a click would skip.
    onButton = [this] { closeSelf(); };
}

QVSimpleMessageModal::~QVSimpleMessageModal()
{
    QVLogger::getInstance()->logDebug ("QVSimpleMessageModal got destroyed");
    button.removeListener (this);
}

juce::Point<int> QVSimpleMessageModal::getSizeShowingWholeText (juce::Point<int> minimum, juce::Point<int> maximum) const
{
    // The label's margins (resized()) and its own border; from the smallest size on, its
    // height gives it its largest font.
    constexpr int sideMargins = 20, otherHeight = 60, slack = 2;
    const auto border = messageLabel.getBorderSize();
    const auto font = messageLabel.getFont().withHeight (messageLabel.maximumFontHeight);
    const auto text = messageLabel.getText();

    auto widestWord = 0.0f;

    for (const auto& word : juce::StringArray::fromTokens (text, " \t\r\n", {}))
        widestWord = juce::jmax (widestWord, font.getStringWidthFloat (word));

    // With a widest word of 150.3 pixels and a border of 5 on each side, this is 151 + 20 + 10 + 2
    // = 183.
    const auto neededWidth = (int) std::ceil (widestWord) + sideMargins + border.getLeftAndRight() + slack;
    // The inner jmax keeps the limits in order when the maximum is below the minimum; the minimum
    // then wins.
    const auto width = juce::jlimit (minimum.x, juce::jmax (minimum.x, maximum.x), neededWidth);

    // Laid out as the label lays out a text of several lines: wrapped at the spaces.
    juce::GlyphArrangement lines;
    // The wrap width is the label's inner width: 183 - 20 - 10 = 153 in the example above, so the
    // slack keeps the 151-pixel word from being broken.
    lines.addJustifiedText (font, text, 0.0f, 0.0f, (float) (width - sideMargins - border.getLeftAndRight()),
                            juce::Justification::centred);
    const auto textHeight = lines.getBoundingBox (0, -1, true).getHeight();
    const auto neededHeight = (int) std::ceil (textHeight) + otherHeight + border.getTopAndBottom() + slack;

    return { width, juce::jlimit (minimum.y, juce::jmax (minimum.y, maximum.y), neededHeight) };
}

void QVSimpleMessageModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVSimpleMessageModal::resized()
{
    const auto w = getWidth(), h = getHeight();
    messageLabel.setBounds (10, 10, w - 20, h - 60);

    const auto buttonWidth = juce::jmax (button.getIdealWidth(), 100);
    // The label ends at h - 50, which leaves 5 pixels above the button and 15 below it.
    button.setBounds ((w - buttonWidth) / 2, h - 45, buttonWidth, 30);
}

void QVSimpleMessageModal::buttonClicked (juce::Button*)
{
    // The callback is a member and may close the dialog, so the dialog is held until the call has
    // returned.
    const auto keepAlive = keepAliveDuringCallback();

    if (onButton)
        onButton();
}
