/*
 * Lets the user edit one text value and reports it to the owner only when it differs from the
 * value last shown. Return and Escape both give the focus away, and losing the focus runs the
 * commit again, so the last shown value must be up to date by then. Layout and painting take the
 * field's rectangle from the same function, which keeps the background under the editor.
 */
#include "editor/inspector/QVInspectorTextRow.h"

#include "editor/QVEditorFonts.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVNumericInput.h"

QVInspectorTextRow::QVInspectorTextRow (const juce::String& rowCaption)
    : caption (rowCaption)
{
    editor.setName ({});
    editor.setPasswordCharacter (0);
    editor.setFont (makeEditorTextFont (false, 12.0f));
    editor.setJustification (juce::Justification::centredRight);
    editor.setIndents (8, 0);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.onReturnKey = [this] { commit(); };
    editor.onFocusLost = [this] { commit(); };
    editor.onEscapeKey = [this] { revert(); };
    addAndMakeVisible (editor);
}

void QVInspectorTextRow::commit()
{
    const auto text = editor.getText().trim();

    // A mixed row has an empty last value, so leaving its field empty reports nothing and the
    // differing values stay.
    if (text != lastValue && onCommit)
        onCommit (text);

    editor.giveAwayKeyboardFocus();
}

void QVInspectorTextRow::revert()
{
    // The old text goes in before the focus leaves, because the commit that follows would
    // otherwise report the abandoned edit.
    editor.setText (lastValue, false);
    editor.giveAwayKeyboardFocus();
}

juce::Rectangle<int> QVInspectorTextRow::fieldBounds (int width, int height)
{
    // A row of 300 by 28 gets a field 132 wide and 24 high at (168, 2); a row 200 wide gets one
    // 100 wide.
    const int fieldWidth = juce::jmin (width / 2, 132);
    const int fieldHeight = juce::jmin (height, 24);
    return { width - fieldWidth, height >= 24 ? (height - 24) / 2 : 0, fieldWidth, fieldHeight };
}

void QVInspectorTextRow::refreshTextColour()
{
    // The field's own colour is never set, so that it keeps following the look; only the
    // text already in it is recoloured.
    editor.applyColourToAllText (editor.findColour (juce::TextEditor::textColourId), false);
}

void QVInspectorTextRow::lookAndFeelChanged()
{
    refreshTextColour();
}

void QVInspectorTextRow::parentHierarchyChanged()
{
    refreshTextColour();
}

void QVInspectorTextRow::resized()
{
    editor.setBounds (fieldBounds (getWidth(), getHeight()));
}

void QVInspectorTextRow::paint (juce::Graphics& g)
{
    const auto field = fieldBounds (getWidth(), getHeight());
    const juce::Rectangle<int> captionArea (0, 0, juce::jmax (0, getWidth() - field.getWidth() - 8), getHeight());
    const auto font = makeEditorTextFont (false, 12.0f);

    g.setColour (findColour (QVThemeColourIds::textSecondary));
    g.setFont (font);
    g.drawText (caption, captionArea, juce::Justification::centredLeft, true);

    paintInheritedValueSource (g, *this, captionArea, caption, font, valueSource);
    paintInspectorFieldBackground (g, *this, field, editor.hasKeyboardFocus (true), valueSource);
}
