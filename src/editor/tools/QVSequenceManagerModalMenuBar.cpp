#include "editor/tools/QVSequenceManagerModalMenuBar.h"

#include "ui/foundation/QVEditorTheme.h"

QVSequenceManagerModalMenuBar::QVSequenceManagerModalMenuBar()
{
    // The bar and its button are the same greys in both editor themes, so their texts keep the
    // light text of the dark theme; the theme's own text colour would be dark on dark in the
    // light one.
    title.setFixedFontSize (16.0f);
    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, QVEditorTheme::dark()[QVThemeColourIds::textPrimary]);
    addAndMakeVisible (title);

    editButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff6f6f6f));
    editButton.setColour (juce::TextButton::textColourOffId, QVEditorTheme::dark()[QVThemeColourIds::textPrimary]);
    editButton.addListener (this);
    addAndMakeVisible (editButton);

    // Kept for the bar's shape; this dialog has nothing to put on them.
    addChildComponent (unusedLeftButton);
    addChildComponent (unusedRightButton);
}

QVSequenceManagerModalMenuBar::~QVSequenceManagerModalMenuBar()
{
    editButton.removeListener (this);
}

juce::PopupMenu QVSequenceManagerModalMenuBar::buildEditMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (juce::PopupMenu::Item ("Import MIDI File...").setID (importMidiFile));

    juce::PopupMenu::Item remove ("Delete " + juce::String (numSelected == 1 ? "Sequence" : "Sequences") + "...");
    remove.setID (deleteSequences).setEnabled (numSelected > 0);
    remove.shortcutKeyDescription = juce::KeyPress (juce::KeyPress::backspaceKey).getTextDescription();
    menu.addItem (remove);

    menu.addSeparator();

    juce::PopupMenu::Item all ("Select All");
    all.setID (selectAll);
    all.shortcutKeyDescription = juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0).getTextDescription();
    menu.addItem (all);
    return menu;
}

void QVSequenceManagerModalMenuBar::chooseMenuItem (int itemId)
{
    listeners.call ([itemId] (Listener& l) { l.menuOptionSelected (itemId); });
}

void QVSequenceManagerModalMenuBar::buttonClicked (juce::Button* button)
{
    if (button != &editButton)
        return;

    juce::Component::SafePointer<QVSequenceManagerModalMenuBar> safeThis (this);

    buildEditMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&editButton), [safeThis] (int result)
    {
        if (auto* bar = safeThis.getComponent())
            bar->chooseMenuItem (result);
    });
}

void QVSequenceManagerModalMenuBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff393939));
}

void QVSequenceManagerModalMenuBar::resized()
{
    const auto x = juce::jmax (101, (getWidth() - 200) / 2);
    title.setBounds (x, 0, juce::jmin (getWidth() - x, 200), getHeight());
    editButton.setBounds (5, 5, 96, getHeight() - 10);
}
