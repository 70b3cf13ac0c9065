/*
 * Edits the velocity preprocessor reached through the processor and keeps no copy of its settings.
 * The constructor configures the inputs before it fills them with the live values; from then on an
 * edit arrives in numericInputValueChanged, is clamped, written straight to the preprocessor and
 * followed by a graph repaint. Restoring takes the opposite path, from the preprocessor back to
 * the inputs. The graph function and every handler use the processor by reference, so it must
 * outlive this screen.
 */
#include "plugin/preferences/QVVelocitySettingsScreen.h"

#include "plugin/preferences/QVSettingsPageLayout.h"
#include "plugin/QVAudioProcessor.h"

QVVelocitySettingsScreen::QVVelocitySettingsScreen (QVAudioProcessor& owner)
    : processor (owner)
{
    QVSettingsPageLayout::styleTitle (title);
    addAndMakeVisible (title);

    // These limits are repeated as clamps in numericInputValueChanged, so a range has to be
    // changed in both places.
    outLow.setUp (*this, *this, "OUT LOW", 0.0, 127.0, 0, 0.0, 20);
    outHigh.setUp (*this, *this, "OUT HIGH", 0.0, 127.0, 0, 127.0, 20);
    compression.setUp (*this, *this, "COMPRESSION", -1.0, 1.0, 2, 0.0, 20);
    drive.setUp (*this, *this, "DRIVE", -1.0, 1.0, 2, 0.0, 20);
    random.setUp (*this, *this, "RANDOM", 0.0, 64.0, 0, 0.0, 20);
    showLiveValues();

    // The processor's own preprocessor, so the plot shows the live random spread too.
    auto& preprocessor = processor.getVelocityPreprocessor();
    graph.graphFunction = [&preprocessor] (float x) { return (float) preprocessor.processVelocity ((int) x); };
    graph.xMin = graph.yMin = 0.0f;
    graph.xMax = graph.yMax = 127.0f;
    graph.xAxisLabel = "Input";
    graph.yAxisLabel = "Output";
    // One point for each whole velocity from 0 to 127; the graph function cuts x to an int, so
    // 63.9 would be evaluated as 63.
    graph.numPoints = 128;
    graph.drawAsLine = true;
    addAndMakeVisible (graph);

    saveButton.setTooltip ("Saves the current velocity preprocessor settings\nso that they are used as default settings when the plugin is started up.");
    restoreButton.setTooltip ("Resets the velocity preprocessor settings to their factory defaults.");
    saveButton.onClick = [this] { processor.saveVelocityPreprocessorSettings(); };
    restoreButton.onClick = [this] { restoreFactorySettings(); };
    addAndMakeVisible (saveButton);
    addAndMakeVisible (restoreButton);
}

QVVelocitySettingsScreen::~QVVelocitySettingsScreen()
{
    // The inputs are members and outlive this body, so the screen leaves their listener lists
    // while it is still whole. A new input belongs in this list too.
    for (auto* input : { &outLow, &outHigh, &compression, &drive, &random })
        input->removeListener (this);
}

void QVVelocitySettingsScreen::showLiveValues()
{
    const auto& preprocessor = processor.getVelocityPreprocessor();
    outLow.show (preprocessor.outLow);
    outHigh.show (preprocessor.outHigh);
    compression.show (preprocessor.compression);
    drive.show (preprocessor.drive);
    random.show (preprocessor.random);
}

void QVVelocitySettingsScreen::restoreFactorySettings()
{
    // The fields are written directly, not through numericInputValueChanged, so the inputs and the
    // graph have to be refreshed by hand. Saving comes last because it must find the new values.
    auto& preprocessor = processor.getVelocityPreprocessor();
    preprocessor.outLow = 0;
    preprocessor.outHigh = 127;
    preprocessor.compression = 0.0f;
    preprocessor.drive = 0.0f;
    preprocessor.random = 0;
    showLiveValues();
    graph.repaint();

    // The factory values also become what the next start reads.
    processor.saveVelocityPreprocessorSettings();
}

// Tells the inputs apart by address. Whole-number settings lose their fraction before the clamp:
// 99.7 becomes 99, and 130 becomes 127.
void QVVelocitySettingsScreen::numericInputValueChanged (const QVNumericInput* input, double value)
{
    auto& preprocessor = processor.getVelocityPreprocessor();

    if (input == &outLow)
        preprocessor.outLow = juce::jlimit (0, 127, (int) value);
    else if (input == &outHigh)
        preprocessor.outHigh = juce::jlimit (0, 127, (int) value);
    else if (input == &compression)
        preprocessor.compression = juce::jlimit (-1.0f, 1.0f, (float) value);
    else if (input == &drive)
        preprocessor.drive = juce::jlimit (-1.0f, 1.0f, (float) value);
    else if (input == &random)
        preprocessor.random = juce::jlimit (0, 64, (int) value);

    graph.repaint();
}

void QVVelocitySettingsScreen::resized()
{
    using Item = juce::FlexItem;

    // Gives both components equal shares; the two inner margins of 2.5 add up to a gap of 5.
    const auto pair = [] (juce::Component& left, juce::Component& right)
    {
        auto box = QVSettingsPageLayout::row();
        box.items.add (Item (left).withFlex (1.0f).withMargin ({ 0, 2.5f, 0, 0 }));
        box.items.add (Item (right).withFlex (1.0f).withMargin ({ 0, 0, 0, 2.5f }));
        return box;
    };

    // A FlexItem only points to its nested FlexBox, so these rows must stay named locals until
    // performLayout has run.
    auto outputRow = pair (outLow, outHigh);
    auto shapeRow = pair (compression, drive);
    auto buttonRow = pair (saveButton, restoreButton);

    auto randomRow = QVSettingsPageLayout::row();
    // Equal spacers centre the input. In a row 200 wide, the 100 left over is split in three:
    // about 133 for the input, 33 for each spacer.
    randomRow.items.add (Item().withFlex (1.0f));
    randomRow.items.add (Item (random).withWidth (100.0f).withFlex (1.0f));
    randomRow.items.add (Item().withFlex (1.0f));

    juce::FlexBox left;
    left.flexDirection = juce::FlexBox::Direction::column;

    for (auto* row : { &outputRow, &shapeRow, &randomRow })
        left.items.add (Item (*row).withHeight (40.0f).withMargin ({ 0, 0, 5, 0 }));

    // The spacer takes the spare height and so pushes the buttons to the bottom of the column.
    left.items.add (Item().withFlex (1.0f).withMargin ({ 0, 0, 5, 0 }));
    left.items.add (Item (buttonRow).withHeight (40.0f));

    juce::FlexBox right;
    right.flexDirection = juce::FlexBox::Direction::column;
    right.items.add (Item (graph).withHeight (200.0f));
    right.items.add (Item().withFlex (1.0f));

    auto body = QVSettingsPageLayout::row();
    body.items.add (Item (left).withWidth (200.0f));
    body.items.add (Item (right).withFlex (1.0f).withHeight (200.0f).withMargin ({ 0, 0, 0, 5 }));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (Item (title).withHeight (25.0f).withMargin ({ 5, 0, 15, 0 }));
    column.items.add (Item (body).withFlex (1.0f).withMargin ({ 0, 0, 5, 0 }));
    // Lays out the nested boxes as well, so this one call positions every component.
    column.performLayout (getLocalBounds());
}

void QVVelocitySettingsScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey.withAlpha (0.97f));
}
