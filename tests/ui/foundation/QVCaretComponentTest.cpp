#include "ui/foundation/QVCaretComponent.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "ui/foundation/QVDisplayTestHelpers.h"
#include "ui/foundation/QVLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    QVCaretComponent* caretOf (juce::Component& field)
    {
        for (auto* child : field.getChildren())
        {
            if (auto* caret = dynamic_cast<QVCaretComponent*> (child))
                return caret;

            if (auto* found = caretOf (*child))
                return found;
        }

        return nullptr;
    }
}

// A field without the focus keeps its caret hidden and its timer stopped, so that text fields
// on screens nobody looks at do not wake the message loop; the focused one blinks.
TEST (QVCaretComponentTest, BlinksOnlyWhileItsFieldHasTheFocus)
{
    qvtest::skipTestWithoutDisplay();

    QVLookAndFeel look;
    juce::Component window;
    juce::TextEditor first, second;
    window.setBounds (100, 100, 300, 100);

    for (auto* field : { &first, &second })
    {
        field->setLookAndFeel (&look);
        field->setText ("some text");
        window.addAndMakeVisible (field);
    }

    first.setBounds (10, 10, 200, 24);
    second.setBounds (10, 50, 200, 24);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (false);

    auto* firstCaret = caretOf (first);
    auto* secondCaret = caretOf (second);
    ASSERT_NE (firstCaret, nullptr);
    ASSERT_NE (secondCaret, nullptr);
    EXPECT_FALSE (firstCaret->isBlinking());
    EXPECT_FALSE (secondCaret->isBlinking());
    EXPECT_FALSE (firstCaret->isVisible());

    // Deadlines, not delays: a loaded machine (or X server) may take seconds for what
    // otherwise takes milliseconds, and each wait ends as soon as its condition holds.
    constexpr int deadlineMs = 30000;

    first.grabKeyboardFocus();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return first.hasKeyboardFocus (false); }, deadlineMs));
    EXPECT_TRUE (firstCaret->isBlinking());
    EXPECT_FALSE (secondCaret->isBlinking());

    // It blinks: hidden, then shown again.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! firstCaret->isVisible(); }, deadlineMs));
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return firstCaret->isVisible(); }, deadlineMs));

    second.grabKeyboardFocus();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return second.hasKeyboardFocus (false); }, deadlineMs));
    EXPECT_FALSE (firstCaret->isBlinking());
    EXPECT_FALSE (firstCaret->isVisible());
    EXPECT_TRUE (secondCaret->isBlinking());

    window.removeFromDesktop();

    for (auto* field : { &first, &second })
        field->setLookAndFeel (nullptr);
}
