#pragma once

#include "ui/foundation/QVOptionsMenuSizedLookAndFeel.h"
#include "ui/performance/elements/QVUIElement.h"

#include <atomic>
#include <memory>

// The `menu` element: a drop-down list whose items are the element's `option` children. Its
// `value` is the chosen item's id, the option's position among the `option` children from 1;
// 0 chooses nothing and shows the placeholder text. A choice is written through the undo
// history without notifying the element itself; a `value`, enablement, visibility, colour or
// alignment written by anyone else follows, deferred to the message thread when it arrives
// on another thread. Tooltip, placeholder and text size are read once, when it is built.
class QVOptionsMenu : public QVUIElement,
                      private juce::ComboBox::Listener,
                      private juce::ValueTree::Listener,
                      private juce::AsyncUpdater
{
public:
    QVOptionsMenu (bool& showBoundingBoxes, juce::UndoManager* undoManager);
    ~QVOptionsMenu() override;

    // Builds the menu from its tree: its items, its chosen option and its look.
    void build (const juce::ValueTree& elementTree);

    void setValueTree (const juce::ValueTree& newTree) override;

    // Selects the stored value with a notification, so that the menu writes it back.
    void applyCurrentValue() override;

    juce::ComboBox& getComboBox() noexcept  { return comboBox; }
    // Null unless a positive text size is in force.
    const QVOptionsMenuSizedLookAndFeel* getSizedLookAndFeel() const noexcept  { return sizedLookAndFeel.get(); }

    void resized() override;

private:
    void comboBoxChanged (juce::ComboBox* box) override;
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    enum Pending
    {
        textColour,
        backgroundColour,
        highlightedTextColour,
        highlightedBackgroundColour,
        numColours
    };

    void applyColour (int which, juce::Colour colour);
    void applyPendingLook();

    static juce::Justification justificationOf (const juce::ValueTree& t);

    std::unique_ptr<QVOptionsMenuSizedLookAndFeel> sizedLookAndFeel;
    juce::ComboBox comboBox;
    juce::UndoManager* undoManager;

    // Received from any thread, applied on the message thread.
    std::atomic<int> pendingValue { 0 };
    std::atomic<bool> pendingVisible { true }, pendingEnabled { true };
    std::atomic<juce::uint32> pendingColours[numColours] {};
    std::atomic<bool> colourChanged[numColours] {};
    std::atomic<int> pendingJustification { juce::Justification::centredLeft };
    std::atomic<bool> justificationChanged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOptionsMenu)
};
