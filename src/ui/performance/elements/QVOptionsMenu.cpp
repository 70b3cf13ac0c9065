/*
 * Fills a combo box from the element's tree and keeps the two in step. build attaches the tree
 * listener, adds the items and applies the stored choice and look. Later tree changes are stored
 * by valueTreePropertyChanged in atomic pending fields and reach the widget through
 * handleAsyncUpdate. In the other direction, comboBoxChanged writes the user's choice to the tree.
 */
#include "ui/performance/elements/QVOptionsMenu.h"

#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

namespace id = QVIdentifiers;

namespace
{
    // The order must match the Pending enum, because the same index also selects the slot in
    // pendingColours and colourChanged and the case in applyColour. For example, 1 is
    // backgroundColour and gives id::backgroundColor.
    const juce::Identifier& colourAttribute (int which)
    {
        static const juce::Identifier* names[] = { &id::textColor, &id::backgroundColor,
                                                   &id::highlightedTextColor, &id::highlightedBackgroundColor };
        return *names[which];
    }

    // Menu colours are plain hexadecimal AARRGGBB: only the hex digits count.
    juce::Colour menuColour (const juce::String& text)
    {
        // The digits fill a 32-bit value from the right, so the alpha digits must be written:
        // "FF102030" is opaque, while "102030" becomes 0x00102030 and is fully transparent.
        return juce::Colour::fromString (text);
    }
}

QVOptionsMenu::QVOptionsMenu (bool& showBoxes, juce::UndoManager* undo) : QVUIElement (showBoxes), undoManager (undo)
{
    elementKind = optionsMenuKind;
    addAndMakeVisible (comboBox);
    comboBox.addListener (this);
}

QVOptionsMenu::~QVOptionsMenu()
{
    // An update still queued must not reach handleAsyncUpdate once the element is gone.
    cancelPendingUpdate();
    // The combo box holds the look by plain pointer, so it lets go of it before sizedLookAndFeel
    // is released.
    comboBox.setLookAndFeel (nullptr);
    comboBox.removeListener (this);

    if (tree.isValid())
        tree.removeListener (this);
}

void QVOptionsMenu::setValueTree (const juce::ValueTree& newTree)
{
    // A listener belongs to the ValueTree object it was added to, here the member itself, so it is
    // taken off before that member is pointed at another node.
    if (tree.isValid())
        tree.removeListener (this);

    tree = newTree;
    tree.addListener (this);
}

juce::Justification QVOptionsMenu::justificationOf (const juce::ValueTree& t)
{
    return justificationFromStrings (t.getProperty (id::vAlign, "center").toString(), t.getProperty (id::hAlign, "left").toString());
}

void QVOptionsMenu::build (const juce::ValueTree& elementTree)
{
    setValueTree (elementTree);

    // Ids count every `option` child, named or not, so that the value names the same
    // option the instrument applies.
    int itemId = 0;

    for (const auto& child : tree)
    {
        if (! child.hasType (id::option))
            continue;

        // Counting before the name check leaves gaps: options named "A", "" and "C" give items
        // with ids 1 and 3, and a stored value of 3 selects "C".
        ++itemId;

        if (const auto name = child.getProperty (id::name).toString(); name.isNotEmpty())
            comboBox.addItem (name, itemId);
    }

    if (const auto value = (int) tree.getProperty (id::value, 0); value > 0)
    {
        // Showing the stored choice is no edit: nothing is written back.
        comboBox.setSelectedId (value, juce::dontSendNotification);
        // handleAsyncUpdate compares this with the shown id whichever property changed. Left at 0,
        // it would clear the restored choice on the first colour or visibility change.
        pendingValue = value;
    }

    comboBox.setTooltip (tree.getProperty (id::tooltip).toString());

    if (const auto placeholder = tree.getProperty (id::placeholderText).toString(); placeholder != comboBox.getTextWhenNothingSelected())
    {
        comboBox.setTextWhenNothingSelected (placeholder);
        comboBox.repaint();
    }

    // The text is read as a number: "14" installs a look of that size, while "0", a negative
    // number or a word puts the default look back.
    if (const auto size = tree.getProperty (id::textSize).toString(); size.isNotEmpty())
    {
        if (const auto v = size.getFloatValue(); v > 0.0f)
        {
            sizedLookAndFeel = std::make_unique<QVOptionsMenuSizedLookAndFeel>();
            // The size is set before the look is handed over, so the combo box never works with a
            // look that lacks it.
            sizedLookAndFeel->textSize = v;
            comboBox.setLookAndFeel (sizedLookAndFeel.get());
            comboBox.repaint();
        }
        else
        {
            comboBox.setLookAndFeel (nullptr);
        }
    }

    // Both flags are stored as well as applied, since handleAsyncUpdate checks them against the
    // component after a change to any followed property.
    pendingEnabled = (bool) tree.getProperty (id::enabled, true);
    pendingVisible = (bool) tree.getProperty (id::visible, true);
    setEnabled (pendingEnabled);
    setVisible (pendingVisible);

    // An absent or empty colour leaves the combo box's own colour in place. The colourChanged
    // flags stay false because the colour is applied right here.
    for (int which = 0; which < numColours; ++which)
    {
        if (const auto text = tree.getProperty (colourAttribute (which)).toString(); text.isNotEmpty())
        {
            const auto colour = menuColour (text);
            pendingColours[which] = colour.getARGB();
            applyColour (which, colour);
        }
    }

    // With neither attribute the combo box keeps its own alignment. With just one, justificationOf
    // fills in the other: "center" vertically, "left" horizontally.
    if (tree.hasProperty (id::vAlign) || tree.hasProperty (id::hAlign))
    {
        const auto justification = justificationOf (tree);
        pendingJustification = justification.getFlags();
        comboBox.setJustificationType (justification);
    }
}

// Text and background colours cover both the closed box and its popup list, and the text colour
// also tints the arrow. The two highlight colours concern the popup alone.
void QVOptionsMenu::applyColour (int which, juce::Colour colour)
{
    switch (which)
    {
        case textColour:
            comboBox.setColour (juce::ComboBox::textColourId, colour);
            comboBox.setColour (juce::ComboBox::arrowColourId, colour);
            comboBox.setColour (juce::PopupMenu::textColourId, colour);
            break;
        case backgroundColour:
            comboBox.setColour (juce::ComboBox::backgroundColourId, colour);
            comboBox.setColour (juce::PopupMenu::backgroundColourId, colour);
            break;
        case highlightedTextColour:
            comboBox.setColour (juce::PopupMenu::highlightedTextColourId, colour);
            break;
        case highlightedBackgroundColour:
            comboBox.setColour (juce::PopupMenu::highlightedBackgroundColourId, colour);
            break;
        default:
            break;
    }
}

void QVOptionsMenu::applyCurrentValue()
{
    comboBox.setSelectedId (pendingValue, juce::sendNotificationAsync);
}

// Other listeners of the node still hear this write; only this element's valueTreePropertyChanged
// is skipped. Selections made with dontSendNotification do not come through here.
void QVOptionsMenu::comboBoxChanged (juce::ComboBox*)
{
    if (tree.isValid())
        tree.setPropertyExcludingListener (this, id::value, comboBox.getSelectedId(), undoManager);
}

void QVOptionsMenu::resized()
{
    comboBox.setBounds (getLocalBounds());
}

void QVOptionsMenu::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // The listener also hears changes inside child nodes, so edits to an option are dropped here;
    // the items stay as build made them.
    if (! changed.hasType (id::menu))
        return;

    if (property == id::enabled)
    {
        pendingEnabled = (bool) changed.getProperty (id::enabled, true);
    }
    else if (property == id::value)
    {
        pendingValue = (int) changed.getProperty (id::value);
    }
    else if (property == id::visible)
    {
        pendingVisible = (bool) changed.getProperty (id::visible, true);
    }
    else if (property == id::vAlign || property == id::hAlign)
    {
        pendingJustification = justificationOf (changed).getFlags();
        justificationChanged = true;
    }
    else
    {
        int which = 0;

        // Finds the colour index of the property. Reaching numColours means it is not an attribute
        // followed here, and no update is requested.
        while (which < numColours && property != colourAttribute (which))
            ++which;

        if (which == numColours)
            return;

        const auto text = changed.getProperty (property).toString();

        // Clearing a colour attribute keeps the colour shown so far.
        if (text.isEmpty())
            return;

        // The value is stored before its flag is raised, so whoever sees the flag finds this
        // colour or a newer one.
        pendingColours[which] = menuColour (text).getARGB();
        colourChanged[which] = true;
    }

    updateNowOrLater (*this);
}

void QVOptionsMenu::handleAsyncUpdate()
{
    // Selecting silently keeps a value that came from the tree from being written back to it. A
    // value of 0 clears the selection.
    if (pendingValue != comboBox.getSelectedId())
        comboBox.setSelectedId (pendingValue, juce::dontSendNotification);

    if (pendingEnabled != isEnabled())
        setEnabled (pendingEnabled);

    if (pendingVisible != isVisible())
        setVisible (pendingVisible);

    applyPendingLook();
}

void QVOptionsMenu::applyPendingLook()
{
    // exchange lowers the flag before the colour is read. A colour arriving in between raises it
    // again and is applied by the update it requests, so none is lost.
    for (int which = 0; which < numColours; ++which)
        if (colourChanged[which].exchange (false))
            applyColour (which, juce::Colour (pendingColours[which].load()));

    if (justificationChanged.exchange (false))
        comboBox.setJustificationType (juce::Justification (pendingJustification));
}
