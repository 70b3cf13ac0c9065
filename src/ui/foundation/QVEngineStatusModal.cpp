/*
 * Shows live engine counts in two caption and value rows. A timer started in the constructor polls
 * the statistics and rewrites the value labels until the destructor stops it. The dialog keeps a
 * reference to the statistics, not a copy, so each tick sees current numbers.
 */
#include "ui/foundation/QVEngineStatusModal.h"

QVEngineStatusModal::QVEngineStatusModal (const QVLevelStatistics& statisticsToRead)
    : statistics (statisticsToRead)
{
    voicesCaption.setText ("Num Voices: ", juce::dontSendNotification);
    wavePlayersCaption.setText ("Num Wave Players: ", juce::dontSendNotification);

    // Dark text, as in the other light dialogs: the look's own label colour is white.
    for (auto* label : { &voicesCaption, &voicesValue, &wavePlayersCaption, &wavePlayersValue })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xe61a1a1a));
        addAndMakeVisible (*label);
    }

    startTimer (100);
}

QVEngineStatusModal::~QVEngineStatusModal()
{
    // The statistics are never read once the dialog is going.
    stopTimer();
}

void QVEngineStatusModal::refresh()
{
    // Each count is read once; the audio thread may change the others in between.
    const auto mpeVoices = statistics.activeVoices.load (std::memory_order_relaxed);
    const auto controllerVoices = statistics.activeControllerVoices.load (std::memory_order_relaxed);

    // The sum is built from the two values just read, so the line adds up, as in "3 + 2 = 5", even
    // if a count changes meanwhile. Loading again for the sum could break that.
    voicesValue.setText (juce::String (mpeVoices) + " + " + juce::String (controllerVoices) + " = "
                             + juce::String (mpeVoices + controllerVoices),
                         juce::dontSendNotification);
    wavePlayersValue.setText (juce::String (statistics.wavePlayersInUse.load (std::memory_order_relaxed)),
                              juce::dontSendNotification);
}

void QVEngineStatusModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVEngineStatusModal::resized()
{
    juce::FlexBox voicesRow, wavePlayersRow;

    // The tuples hold pointers, so the loop fills the row boxes declared above and not copies of
    // them.
    for (auto [row, caption, value] : { std::tuple { &voicesRow, &voicesCaption, &voicesValue },
                                        std::tuple { &wavePlayersRow, &wavePlayersCaption, &wavePlayersValue } })
    {
        row->flexDirection = juce::FlexBox::Direction::row;
        // The fixed caption width makes both values start at the same x position.
        row->items.add (juce::FlexItem (*caption).withWidth (150.0f));
        row->items.add (juce::FlexItem (*value).withFlex (1.0f));
    }

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (voicesRow).withMinHeight (30.0f));
    column.items.add (juce::FlexItem (wavePlayersRow).withMinHeight (30.0f));
    // This empty item takes the height left over, which keeps the two rows together at the top.
    column.items.add (juce::FlexItem().withFlex (1.0f));
    // The column's items refer to the row boxes, so those must be filled and still alive here;
    // this one call places the labels inside them too.
    column.performLayout (getLocalBounds().reduced (10));
}
