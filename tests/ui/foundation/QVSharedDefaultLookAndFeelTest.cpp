/*
 * Follows the desktop's default look while holders come and go: two holders share one object, the
 * default stays while one of them remains, and the last release puts the former default back.
 */
#include "ui/foundation/QVSharedDefaultLookAndFeel.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

TEST (QVSharedDefaultLookAndFeelTest, OneSharedLookIsTheDefaultWhileAnyoneHoldsIt)
{
    auto& desktop = juce::Desktop::getInstance();
    auto* before = &desktop.getDefaultLookAndFeel();
    // Has no look of its own, so it resolves to the desktop's default each time it is asked and
    // follows every change below.
    juce::Component component;

    auto first = QVSharedDefaultLookAndFeel::acquire();
    auto second = QVSharedDefaultLookAndFeel::acquire();
    EXPECT_EQ (first, second);
    EXPECT_EQ (&desktop.getDefaultLookAndFeel(), &first->getLookAndFeel());
    EXPECT_EQ (&component.getLookAndFeel(), &first->getLookAndFeel());

    first.reset();
    EXPECT_EQ (&desktop.getDefaultLookAndFeel(), &second->getLookAndFeel());

    second.reset();
    EXPECT_EQ (dynamic_cast<QVLookAndFeel*> (&desktop.getDefaultLookAndFeel()), nullptr);
    EXPECT_EQ (dynamic_cast<QVLookAndFeel*> (&component.getLookAndFeel()), nullptr);
    EXPECT_EQ (&desktop.getDefaultLookAndFeel(), before);

    // A later window makes a new one.
    auto third = QVSharedDefaultLookAndFeel::acquire();
    EXPECT_NE (dynamic_cast<QVLookAndFeel*> (&desktop.getDefaultLookAndFeel()), nullptr);
}
