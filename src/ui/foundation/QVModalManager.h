#pragma once

#include "ui/foundation/QVModal.h"

#include <functional>
#include <memory>
#include <vector>

class QVYesNoModal;

// A transparent overlay over the whole editor that shows the program's dialogs: it keeps a
// stack of open dialogs, dims what lies beneath, centres each dialog at the size it was
// opened with, draws drop shadows under editor-styled dialogs and closes dialogs on request
// or on a click outside them. It is visible exactly while a dialog is open, and then takes
// every click that misses the dialogs. The top dialog keeps the keyboard focus it asks for
// (QVModal::getFocusTarget), whatever opened it. Message thread only; other threads post here
// first.
class QVModalManager : public juce::Component,
                       private juce::FocusChangeListener
{
public:
    QVModalManager();
    ~QVModalManager() override;

    // Opens the dialog on top of the stack at the given size; with keepOthersOpen false,
    // closes every open dialog first.
    void showModal (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen = true);

    // Closes the dialog (every entry of it); the overlay hides when none is left.
    void closeModal (QVModal* dialog);

    // Closes every dialog open when it starts, top first.
    void closeAllModals();

    // A message with an "OK" button that closes it, stacked over the open dialogs: 320 x 150
    // or the given size, larger when the text needs it to show whole.
    void showMessage (const juce::String& text);
    void showSizedMessage (const juce::String& text, int width, int height);

    // A yes/no question that a click outside does not close; the answer goes to the callback.
    // The manager keeps the question until the next one replaces it.
    void askYesNo (const juce::String& message, const juce::String& yesText, const juce::String& noText,
                   std::function<void (bool)> answerCallback, int width, int height, bool keepOthersOpen);

    // The preset editor's dialog look while the preset editor is visible, else null.
    void setEditorLookAndFeel (juce::LookAndFeel* newLookAndFeel);
    juce::LookAndFeel* getEditorLookAndFeel() const noexcept  { return editorLookAndFeel; }

    // The editor look's colours changed: the dialogs that use it are told and repainted.
    void editorLookAndFeelColoursChanged();

    int getNumModals() const noexcept  { return (int) modals.size(); }

    // The dialog of a stack entry, bottom first; null outside the stack.
    QVModal* getModal (int index) const noexcept;
    QVModal* getTopModal() const noexcept  { return getModal (getNumModals() - 1); }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct Entry
    {
        QVModal* dialog = nullptr;
        std::shared_ptr<QVModal> owner;
        int width = 0, height = 0;
        juce::uint64 serial = 0;   // tells two entries of the same dialog apart
    };

    void giveEditorLook (QVModal& dialog);

    // Focus that lands in this window outside every dialog goes to the top dialog's target.
    void globalFocusChanged (juce::Component* focusedComponent) override;

    // The target holding the keys becomes what its window gives them back to when it gets
    // the X focus again.
    static void settleWindowFocusOn (juce::Component* target);

    // Hides the entry's dialog, tells it, marks it closed and removes the entry (the
    // manager's share of the dialog goes with it).
    void close (juce::uint64 serial);
    void removeEntry (juce::uint64 serial);
    void hideWhenEmpty();

    juce::LookAndFeel* editorLookAndFeel = nullptr;
    std::vector<Entry> modals;
    std::shared_ptr<QVYesNoModal> currentQuestion;
    juce::uint64 nextSerial = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVModalManager)
};
