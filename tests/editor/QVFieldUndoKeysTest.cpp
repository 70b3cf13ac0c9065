#include "editor/QVFieldUndoKeys.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "ui/foundation/QVDisplayTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // An editing area as the preset editor is: a field whose typed value is committed on
    // Return into a model through the undo history, and the area's own undo keys.
    struct Area : juce::Component
    {
        Area()
        {
            field.onReturnKey = [this] { model.setProperty ("value", field.getText(), &undo); };
            addAndMakeVisible (field);
            setBounds (100, 100, 300, 100);
            field.setBounds (10, 10, 200, 24);
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            if (! key.getModifiers().isCommandDown() || juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) != 'z')
                return false;

            undo.beginNewTransaction();

            if (key.getModifiers().isShiftDown())
                undo.redo();
            else
                undo.undo();

            return true;
        }

        juce::UndoManager undo;
        juce::ValueTree model { "model" };
        juce::TextEditor field;
    };

    bool press (juce::Component& window, const juce::KeyPress& key)
    {
        return window.getPeer()->handleKeyPress (key);
    }
}

TEST (QVFieldUndoKeysTest, TheUndoKeysUndoACommittedValueWhileTheFieldKeepsTheFocus)
{
    qvtest::skipTestWithoutDisplay();

    Area area;
    QVFieldUndoKeys keys (area);
    area.addToDesktop (0);
    area.setVisible (true);
    area.toFront (true);

    area.field.grabKeyboardFocus();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return area.field.hasKeyboardFocus (false); }));

    // The desktop tells of the focus through the message loop, as before any real key.
    qvtest::dispatchPosted();

    const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress redoKey ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);

    // Typing not yet committed is the field's own to undo. (A field tells of its changes
    // through the message loop, as it does between two typed keys.)
    area.field.insertTextAtCaret ("12");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return keys.isFieldTyping(); }));
    press (area, undoKey);
    EXPECT_EQ (area.field.getText(), "");

    // Committed, the value is the preset's edit: the keys undo and redo it there.
    area.field.insertTextAtCaret ("42");
    ASSERT_TRUE (press (area, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return area.model["value"].toString() == "42"; }));
    EXPECT_FALSE (keys.isFieldTyping());

    EXPECT_TRUE (press (area, undoKey));
    EXPECT_FALSE (area.model.hasProperty ("value"));
    EXPECT_TRUE (press (area, redoKey));
    EXPECT_EQ (area.model["value"].toString(), "42");

    area.removeFromDesktop();
}

// The preset editor's inspector fields give the keys away when they commit; the keys must
// still reach the editor's undo.
TEST (QVFieldUndoKeysTest, AFieldThatGivesTheKeysAwayOnCommitLeavesThemWithTheArea)
{
    qvtest::skipTestWithoutDisplay();

    Area area;
    area.setWantsKeyboardFocus (true);
    area.field.onReturnKey = [&area]
    {
        area.model.setProperty ("value", area.field.getText(), &area.undo);
        area.field.giveAwayKeyboardFocus();
    };

    QVFieldUndoKeys keys (area);
    area.addToDesktop (0);
    area.setVisible (true);
    area.toFront (true);

    area.field.grabKeyboardFocus();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return area.field.hasKeyboardFocus (false); }));
    qvtest::dispatchPosted();

    area.field.insertTextAtCaret ("42");
    ASSERT_TRUE (press (area, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return area.model["value"].toString() == "42"; }));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return area.hasKeyboardFocus (false); }));

    EXPECT_TRUE (press (area, juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (area.model.hasProperty ("value"));

    area.removeFromDesktop();
}
