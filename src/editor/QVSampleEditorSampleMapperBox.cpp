/*
 * Lays the scrolling map out beside a fixed label column and paints the velocity numbers there.
 * The labels take their heights from the stage, so they depend on the layout that resized() makes.
 */
#include "editor/QVSampleEditorSampleMapperBox.h"

#include "editor/QVEditorFonts.h"
#include "ui/foundation/QVEditorTheme.h"

QVSampleEditorSampleMapperBox::QVSampleEditorSampleMapperBox (juce::MidiKeyboardState& keyboardState, juce::UndoManager& undoManager)
    : regionEditBar (undoManager), mapper (keyboardState)
{
    viewport.setScrollBarsShown (false, true, false, false);
    // The mapper is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&mapper, false);
    addAndMakeVisible (viewport);
}

void QVSampleEditorSampleMapperBox::resized()
{
    viewport.setBounds (labelWidth, 0, juce::jmax (0, getWidth() - labelWidth), getHeight());
    // Leaves room for the scroll bar, which would otherwise cover the bottom of the keyboard.
    mapper.setSize (mapper.getFullWidth(), juce::jmax (0, viewport.getHeight() - viewport.getScrollBarThickness()));
}

void QVSampleEditorSampleMapperBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (QVThemeColourIds::windowBackground));

    auto& stage = getStage();
    const auto& tops = stage.getVelocityTops();
    const int vy = viewport.getY(), sy = stage.getY(), stageHeight = stage.getHeight();

    g.setFont (makeEditorTextFont (false, 9.0f));
    g.setColour (findColour (QVThemeColourIds::textMuted));

    const auto label = [&] (int velocity, int y)
    {
        g.drawText (juce::String (velocity), 0, y, 23, 12, juce::Justification::centredRight, false);
    };

    label (127, vy + 1);

    // From stage y to box y; minus 6 centres the 12 pixel text, so a top at 100 with both offsets
    // 0 gives 94 to 106.
    for (const auto velocity : { 96, 64, 32 })
        label (velocity, vy + juce::roundToInt (tops[velocity] + (float) sy) - 6);

    label (1, vy + stageHeight - 13);
}
