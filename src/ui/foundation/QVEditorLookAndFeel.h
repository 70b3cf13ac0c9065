#pragma once

#include "ui/foundation/QVLookAndFeel.h"

// The preset editor's flat, themed look: it keeps a theme, maps it onto JUCE's own colour
// ids as well as the program's, and draws scroll bars, text editors, table headers, resizer
// bars, tooltips and the inspector's slider text boxes in the editor's style.
class QVEditorLookAndFeel : public QVLookAndFeel
{
public:
    QVEditorLookAndFeel() = default;

    // Keeps the theme and registers its colours. The caller then sends a look-and-feel
    // change to the components that use this look.
    void applyTheme (const QVEditorTheme& theme);

    const QVEditorTheme& getTheme() const noexcept  { return theme; }

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Font getPopupMenuFont() override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawStretchableLayoutResizerBar (juce::Graphics&, int width, int height, bool isVerticalBar,
                                          bool isMouseOver, bool isMouseDragging) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;

    // The component property that gives a slider the inspector's text box.
    static const juce::Identifier inspectorProperty;

private:
    QVEditorTheme theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEditorLookAndFeel)
};
