#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The text caret of every text field. JUCE's own caret starts blinking the first time its
// field places it and never stops, focused or not, shown or not: each text field of every
// screen ever built woke the message loop 2.6 times a second while the player sat idle.
// This one blinks only while its field has the keyboard focus, and sleeps otherwise; the
// field places it again whenever it gains or loses the focus. Message thread.
class QVCaretComponent : public juce::CaretComponent
{
public:
    static constexpr int blinkIntervalMs = 380;

    explicit QVCaretComponent (juce::Component* keyFocusOwner);
    ~QVCaretComponent() override;

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    // Whether its blink timer runs (only while the field has the focus).
    bool isBlinking() const noexcept  { return blink.isTimerRunning(); }

private:
    // Shown while the field has the focus and no modal component blocks it.
    bool shouldBeShown() const;
    void blinkNow();

    struct Blink : juce::Timer
    {
        explicit Blink (QVCaretComponent& c) : caret (c) {}
        void timerCallback() override  { caret.blinkNow(); }
        QVCaretComponent& caret;
    };

    juce::Component* const owner;
    Blink blink { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVCaretComponent)
};
