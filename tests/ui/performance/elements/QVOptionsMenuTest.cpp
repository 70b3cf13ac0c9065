/*
 * Drives options menus built from preset XML and checks the link between the combo box and the
 * `value` property of the menu's tree node. A choice in the box is written to the node through the
 * undo manager and applies the bindings of the chosen option; a write to the node moves the
 * selection. Options are numbered from 1 and 0 means no choice. Writes on the test's own thread
 * show at once, those from another thread after the message loop has run.
 */
#include "ui/performance/elements/QVOptionsMenu.h"

#include "plugin/QVAudioProcessor.h"
#include "ui/performance/elements/QVElementTestFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    namespace id = QVIdentifiers;
    using MenuFixture = qvtest::ElementFixture;

    // An option whose binding sets the instrument's volume to v.
    juce::String option (const juce::String& name, double v)
    {
        // The options get different fixed values, so the volume read back tells which option's
        // binding ran.
        return "<option name=\"" + name + "\"><binding level=\"instrument\" type=\"amp\" position=\"0\" parameter=\"AMP_VOLUME\""
               " translation=\"fixed_value\" translationValue=\"" + juce::String (v) + "\"/></option>";
    }
}

TEST_F (MenuFixture, AChoiceWritesTheOptionsNumberUndoablyAndAppliesItsBindings)
{
    load ("<menu value=\"2\" placeholderText=\"Choose\">" + option ("Soft", 0.1) + option ("Warm", 0.2) + option ("Hard", 0.3) + "</menu>"
          "<menu value=\"0\" placeholderText=\"Choose\">" + option ("Soft", 0.1) + option ("", 0.2) + option ("Hard", 0.3) + "</menu>");

    auto& menu = dynamic_cast<QVOptionsMenu&> (element (0));
    auto& box = menu.getComboBox();
    auto node = tabTree().getChild (0);
    auto& undo = processor->getUndoManager();
    // A missing property reads as -1, which matches none of the expected volumes, so a binding
    // that was not applied cannot pass.
    const auto volume = [this] { return (double) processor->getInstrument().groupsTree.getProperty (id::volume, -1.0); };

    EXPECT_EQ (menu.elementKind, QVUIElement::optionsMenuKind);
    EXPECT_EQ (box.getText(), "Warm");
    EXPECT_EQ ((int) node.getProperty (id::value), 2);
    // Emptied here so that canUndo() below can only be true because of the choice.
    undo.clearUndoHistory();

    // The user's choice: one undoable step, the third option's binding applied.
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ ((int) node.getProperty (id::value), 3);
    EXPECT_NEAR (volume(), 0.3, 1e-9);
    EXPECT_TRUE (undo.canUndo());

    // Undo is a write by someone else: the menu follows it.
    undo.undo();
    EXPECT_EQ ((int) node.getProperty (id::value), 2);
    EXPECT_EQ (box.getSelectedId(), 2);
    // The volume has to match option 2 as well; moving the selection alone would leave 0.3 in
    // place.
    EXPECT_NEAR (volume(), 0.2, 1e-9);

    // An unnamed option adds no item but keeps its number; nothing chosen shows the
    // placeholder.
    auto& second = dynamic_cast<QVOptionsMenu&> (element (1)).getComboBox();
    EXPECT_EQ (second.getNumItems(), 2);
    // "Hard" is the second item but still option 3, so a choice has to be read by item id and not
    // by its index.
    EXPECT_EQ (second.getItemId (1), 3);
    EXPECT_EQ (second.getSelectedId(), 0);
    EXPECT_EQ (second.getTextWhenNothingSelected(), "Choose");
    EXPECT_EQ (second.getText(), "");

    second.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ ((int) tabTree().getChild (1).getProperty (id::value), 3);
}

TEST_F (MenuFixture, ItsLookComesFromTheTreeAndFollowsItsColoursAndAlignment)
{
    // The first menu has a usable text size; the other three give zero, a word and nothing, which
    // all count as no size of their own.
    load (R"(<menu textSize="24" vAlign="bottom" textColor="FF112233" backgroundColor="#80445566"><option name="A"/></menu>
             <menu textSize="0"><option name="A"/></menu>
             <menu textSize="big"><option name="A"/></menu>
             <menu><option name="A"/></menu>)");

    auto& sized = dynamic_cast<QVOptionsMenu&> (element (0));
    auto& box = sized.getComboBox();

    ASSERT_NE (sized.getSizedLookAndFeel(), nullptr);
    EXPECT_EQ (&box.getLookAndFeel(), sized.getSizedLookAndFeel());
    EXPECT_EQ (box.getLookAndFeel().getComboBoxFont (box).getHeight(), 24.0f);
    EXPECT_EQ (box.getLookAndFeel().getPopupMenuFont().getHeight(), 24.0f);
    // Only vAlign is given, so the horizontal part stays at its default: bottom and left.
    EXPECT_EQ (box.getJustificationType().getFlags(), juce::Justification::bottomLeft);
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xff112233));
    EXPECT_EQ (box.findColour (juce::PopupMenu::textColourId), juce::Colour (0xff112233));
    // Only the hex digits count, the hash sign is skipped.
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0x80445566));

    for (int i = 1; i < 4; ++i)
    {
        auto& plain = dynamic_cast<QVOptionsMenu&> (element (i));
        EXPECT_EQ (plain.getSizedLookAndFeel(), nullptr) << i;
        EXPECT_NE (&plain.getComboBox().getLookAndFeel(), sized.getSizedLookAndFeel()) << i;
        // Without vAlign and hAlign the box keeps its own centred-left text.
        EXPECT_EQ (plain.getComboBox().getJustificationType().getFlags(), juce::Justification::centredLeft) << i;
    }

    auto node = tabTree().getChild (0);
    // The new hAlign is combined with the vAlign already in the node, giving bottom right.
    node.setProperty (id::hAlign, "right", nullptr);
    node.setProperty (id::highlightedBackgroundColor, "FF00FF00", nullptr);
    node.setProperty (id::textColor, "", nullptr);   // ignored
    EXPECT_EQ (box.getJustificationType().getFlags(), juce::Justification::bottomRight);
    EXPECT_EQ (box.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff00ff00));
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xff112233));
}

TEST_F (MenuFixture, AValueFromAnotherThreadSelectsLaterWithoutAWriteBack)
{
    load ("<menu value=\"1\">" + option ("Soft", 0.1) + option ("Warm", 0.2) + option ("Hard", 0.3) + "</menu>");

    auto& menu = dynamic_cast<QVOptionsMenu&> (element (0));
    auto& box = menu.getComboBox();
    auto node = tabTree().getChild (0);
    // Counts every write of `value` into the menu's node.
    struct Writes : juce::ValueTree::Listener
    {
        // Other properties, such as `enabled`, are written to the same node and must not be
        // counted.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override  { count += property == id::value; }
        int count = 0;
    } writes;

    node.addListener (&writes);

    // The copied handle refers to the same node, so the listener above sees these writes, and
    // join() completes them before the count is read.
    std::thread ([node]() mutable
    {
        node.setProperty (id::value, 3, nullptr);
        node.setProperty (id::enabled, false, nullptr);
    }).join();

    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_TRUE (menu.isEnabled());
    // Waits for the second write, `enabled`, so the selection from the first is expected to be in
    // place too.
    qvtest::pumpUntil ([&menu] { return ! menu.isEnabled(); });
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_FALSE (menu.isEnabled());
    // The one write is the thread's own. A menu that answered with another number, such as its old
    // 1, would raise the count.
    EXPECT_EQ (writes.count, 1);
    // The tree keeps a plain pointer to its listener, and `writes` is destroyed before `node`.
    node.removeListener (&writes);

}
