/*
 * Gives JUCE's stock widgets the look of the preset editor. applyTheme keeps a copy of the theme
 * and spreads its palette over the JUCE colour ids; the draw methods then mostly ask the widget
 * itself for its colour, so a colour set on a single widget still wins. The resizer bar and the
 * inspector sliders' text boxes read the stored theme directly, which is why applyTheme has to run
 * before they are drawn or made. Fonts come from the shared font set, with a plain JUCE font as
 * the fallback for menus and slider boxes.
 */
#include "ui/foundation/QVEditorLookAndFeel.h"

#include "ui/foundation/QVFontSet.h"

#include <juce_audio_utils/juce_audio_utils.h>

// A slider that carries this property with a true value gets the inspector's text box from
// createSliderTextBox.
const juce::Identifier QVEditorLookAndFeel::inspectorProperty ("qvInspector");

namespace
{
    juce::Font regularFontWithHeight (float height)
    {
        if (auto* fonts = QVFontSet::getInstance())
            return fonts->regularFont.withHeight (height);

        return juce::Font (height);
    }
}

// Maps one palette onto many widget colours. Indexes are reused on purpose: 9 is the normal text
// nearly everywhere, 13 marks focus, ticks and highlights, and 15 and 16 are the background and
// text of something selected. Setting colours here only stores them; it repaints no component.
void QVEditorLookAndFeel::applyTheme (const QVEditorTheme& newTheme)
{
    // The copy comes first, because the c helper below reads the member and not the argument.
    theme = newTheme;
    setThemeColours (theme);

    const auto c = [this] (int index) { return theme.colours[(size_t) index]; };
    const auto dark = theme.isDark;
    // For colours that have no place in the palette: the first value is for dark themes, the
    // second for light ones.
    const auto either = [dark] (juce::uint32 darkValue, juce::uint32 lightValue) { return juce::Colour (dark ? darkValue : lightValue); };
    const juce::Colour none (0x00000000);

    setColour (juce::ResizableWindow::backgroundColourId, c (0));
    setColour (juce::Label::textColourId, c (9));
    setColour (juce::Label::textWhenEditingColourId, c (9));
    setColour (juce::Label::backgroundWhenEditingColourId, c (3));
    setColour (juce::Label::outlineWhenEditingColourId, c (13));
    setColour (juce::TextButton::buttonColourId, c (4));
    setColour (juce::TextButton::buttonOnColourId, c (15));
    setColour (juce::TextButton::textColourOffId, c (9));
    setColour (juce::TextButton::textColourOnId, c (16));
    setColour (juce::ToggleButton::textColourId, c (9));
    setColour (juce::ToggleButton::tickColourId, c (13));
    setColour (juce::ToggleButton::tickDisabledColourId, c (12));
    setColour (juce::TextEditor::backgroundColourId, c (3));
    setColour (juce::TextEditor::textColourId, c (9));
    // At 35% alpha the selection is a tint, so the selected text can keep its normal colour in the
    // line below.
    setColour (juce::TextEditor::highlightColourId, c (13).withAlpha (0.35f));
    setColour (juce::TextEditor::highlightedTextColourId, c (9));
    setColour (juce::TextEditor::outlineColourId, c (8));
    setColour (juce::TextEditor::focusedOutlineColourId, c (13));
    setColour (juce::CaretComponent::caretColourId, c (9));
    setColour (juce::ComboBox::backgroundColourId, c (4));
    setColour (juce::ComboBox::textColourId, c (9));
    setColour (juce::ComboBox::arrowColourId, c (10));
    setColour (juce::ComboBox::outlineColourId, none);
    setColour (juce::ListBox::backgroundColourId, c (1));
    setColour (juce::ListBox::textColourId, c (9));
    setColour (juce::ListBox::outlineColourId, none);
    setColour (juce::TableHeaderComponent::backgroundColourId, c (1));
    setColour (juce::TableHeaderComponent::textColourId, c (10));
    setColour (juce::TableHeaderComponent::outlineColourId, c (6));
    setColour (juce::TableHeaderComponent::highlightColourId, c (4));
    setColour (juce::ScrollBar::thumbColourId, either (0xff4a4e56, 0xffa9a9a4));
    // The track and background stay transparent, so only the thumb painted by drawScrollbar is
    // seen.
    setColour (juce::ScrollBar::trackColourId, none);
    setColour (juce::ScrollBar::backgroundColourId, none);
    setColour (juce::Slider::textBoxTextColourId, c (9));
    setColour (juce::Slider::textBoxBackgroundColourId, none);
    setColour (juce::Slider::textBoxOutlineColourId, none);
    setColour (juce::Slider::textBoxHighlightColourId, c (13).withAlpha (0.35f));
    setColour (juce::PopupMenu::backgroundColourId, either (0xff26282d, 0xfffbfbfa));
    setColour (juce::PopupMenu::textColourId, c (9));
    setColour (juce::PopupMenu::headerTextColourId, c (10));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, c (15));
    setColour (juce::PopupMenu::highlightedTextColourId, c (16));
    setColour (juce::TooltipWindow::backgroundColourId, either (0xff2b2d32, 0xff1c1d20));
    // The tooltip's background is dark in both kinds of theme, so a light theme cannot use its own
    // dark text here and gets a light one. Its outline equals the background and so disappears.
    setColour (juce::TooltipWindow::textColourId, dark ? c (9) : juce::Colour (0xffecedef));
    setColour (juce::TooltipWindow::outlineColourId, dark ? c (8) : juce::Colour (0xff1c1d20));
    setColour (juce::MidiKeyboardComponent::whiteNoteColourId, c (28));
    setColour (juce::MidiKeyboardComponent::blackNoteColourId, c (29));
    setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, either (0xff9ca0a6, 0xffb5b5b0));
    setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, c (13).withAlpha (0.25f));
    setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, c (13).withAlpha (0.6f));
    setColour (juce::MidiKeyboardComponent::textLabelColourId, dark ? juce::Colour (0xff4a4e55) : c (11));
    setColour (juce::MidiKeyboardComponent::shadowColourId, none);
    setColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId, c (4));
    setColour (juce::KeyboardComponentBase::upDownButtonArrowColourId, c (10));
}

//==============================================================================
int QVEditorLookAndFeel::getDefaultScrollbarWidth()
{
    // Wide enough for the 6-pixel active thumb with 2 pixels free on either side.
    return 10;
}

void QVEditorLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                         bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                         bool isMouseOver, bool isMouseDown)
{
    const auto active = isMouseOver || isMouseDown;
    // The thumb grows when hovered or dragged but stays centred: in a bar 10 wide it is 4 thick at
    // offset 3 when idle, and 6 thick at offset 2 when active.
    const auto thickness = active ? 6 : 4;

    // One pixel is left free at each end of the thumb, so a thumb of 40 starting at 20 is painted
    // from 21 to 59.
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int> (x + (width - thickness) / 2, thumbStartPosition + 1, thickness, thumbSize - 2)
                           : juce::Rectangle<int> (thumbStartPosition + 1, y + (height - thickness) / 2, thumbSize - 2, thickness);

    auto colour = scrollbar.findColour (juce::ScrollBar::thumbColourId);

    if (active)
        colour = colour.brighter (0.15f);

    g.setColour (colour);
    g.fillRect (thumb);
}

void QVEditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // Fills the whole clip area, so the width and height passed in are not needed.
    g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
}

void QVEditorLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! editor.isEnabled())
        return;

    // A read-only editor can hold the focus for selecting and copying, but keeps the normal
    // outline, since the focus colour is meant for editors that accept typing. A disabled one has
    // no outline at all.
    const auto focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font QVEditorLookAndFeel::getPopupMenuFont()
{
    return regularFontWithHeight (14.0f);
}

// Starts from the base class's label and restyles it only for sliders marked with
// inspectorProperty. The property is read when the box is made, so setting it later changes
// nothing until the slider makes its box again.
juce::Label* QVEditorLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = QVLookAndFeel::createSliderTextBox (slider);

    if ((bool) slider.getProperties().getWithDefault (inspectorProperty, false))
    {
        // The font height, right alignment and 8-pixel side insets match the value box of
        // QVDualTextButton's inspector row, so both kinds of row line up; change them together.
        label->setFont (regularFontWithHeight (12.0f));
        label->setJustificationType (juce::Justification::centredRight);
        label->setBorderSize (juce::BorderSize<int> (0, 8, 0, 8));
        // Colours set on the label are fixed from now on and do not follow a later theme by
        // themselves; a newly made box picks up the new ones.
        label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
        label->setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
        label->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
        // A label passes the colours set on it to the text editor it opens, so these two style the
        // box while a value is being typed.
        label->setColour (juce::TextEditor::backgroundColourId, theme.colours[3]);
        label->setColour (juce::TextEditor::highlightColourId, theme.colours[13].withAlpha (0.35f));
    }

    return label;
}

void QVEditorLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    drawTooltipWithTextColour (g, text, width, height, findColour (juce::TooltipWindow::textColourId));
}

void QVEditorLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int width, int height, bool isVerticalBar,
                                                           bool isMouseOver, bool isMouseDragging)
{
    g.fillAll (theme.colours[0]);
    // Only a one-pixel line is drawn in the middle of the bar, at x = 3 in a bar 7 wide. The rest
    // is painted like the window background but still belongs to the area that can be dragged.
    g.setColour ((isMouseOver || isMouseDragging) ? theme.colours[13] : theme.colours[6]);

    if (isVerticalBar)
        g.fillRect (width / 2, 0, 1, height);
    else
        g.fillRect (0, height / 2, width, 1);
}

void QVEditorLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    auto bounds = header.getLocalBounds();
    g.setColour (header.findColour (juce::TableHeaderComponent::backgroundColourId));
    g.fillRect (bounds);
    g.setColour (header.findColour (juce::TableHeaderComponent::outlineColourId));
    // Drawn after the fill, since it covers the header's lowest row of pixels with the dividing
    // line.
    g.fillRect (bounds.removeFromBottom (1));
}

// Paints one column's title in coordinates that start at the column's own left edge: highlight
// first, then the text, then a chevron if the table is sorted by this column.
void QVEditorLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                                 const juce::String& columnName, int, int width, int height,
                                                 bool isMouseOver, bool isMouseDown, int columnFlags)
{
    if (isMouseOver || isMouseDown)
    {
        g.setColour (header.findColour (juce::TableHeaderComponent::highlightColourId).withAlpha (isMouseDown ? 1.0f : 0.6f));
        // JUCE clips the drawing to this column, so filling everything does not reach its
        // neighbours.
        g.fillAll();
    }

    const auto font = makeEditorFont (10.0f);
    const auto textColour = header.findColour (juce::TableHeaderComponent::textColourId);
    // The capitals are kept in a variable because the chevron's position below is measured from
    // the same string.
    const auto text = columnName.toUpperCase();

    g.setFont (font);
    g.setColour (textColour);
    // Leaves 12 pixels on each side, so a column of 100 has 76 for its title; longer titles end in
    // an ellipsis. The jmax calls keep a very narrow column from giving a negative size.
    g.drawText (text, 12, 0, juce::jmax (0, width - 24), juce::jmax (0, height), juce::Justification::centredLeft, true);

    const auto forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const auto backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (! forwards && ! backwards)
        return;

    // The title's 12-pixel inset plus a gap of 4: a title 40 wide puts the chevron from x = 56 to
    // x = 64.
    const auto ax = font.getStringWidthFloat (text) + 16.0f;
    const auto ay = (float) (height / 2);
    // The sign decides the direction. In a header 28 high, forwards gives y values of 12, 16, 12,
    // which points down; backwards gives 16, 12, 16, which points up.
    const auto tip = forwards ? 2.0f : -2.0f;

    juce::Path chevron;
    chevron.startNewSubPath (ax, ay - tip);
    chevron.lineTo (ax + 4.0f, ay + tip);
    chevron.lineTo (ax + 8.0f, ay - tip);
    // Still uses the text colour set before the title was drawn.
    g.strokePath (chevron, juce::PathStrokeType (1.5f));
}
