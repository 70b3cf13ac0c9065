#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class QVModalManager;

// The base of every dialog: an ordinary component drawn inside the plug-in window by the
// editor's QVModalManager, never a window of its own and never a modal loop. Dialogs are
// shared objects (whoever opens one hands the manager a std::shared_ptr) and report through
// callbacks they store; nothing blocks. Message thread only.
class QVModal : public juce::Component,
                public std::enable_shared_from_this<QVModal>
{
public:
    QVModal() = default;
    ~QVModal() override;

    // Whether a click on the dimmed area outside every dialog may close this one.
    virtual bool closesOnOutsideClick() const  { return closeOnOutsideClick; }

    // Whether the dialog takes the preset editor's look while the preset editor is visible
    // (and then gets a drop shadow).
    virtual bool usesEditorLookAndFeel() const  { return false; }

    // Called by the manager after the dialog became visible.
    virtual void modalShown() {}

    // The part of the dialog that holds the keyboard focus while it is the top dialog: by
    // default its first text field the user can type into (of those on the screen, the
    // top-most, then the left-most); null when it has none. The manager gives it the focus
    // when the dialog shows, and hands the focus back to it whenever the focus lands
    // elsewhere in the window (beneath the dialogs, or in a dialog below this one): after a
    // pop-up menu closes, or when the window itself gets the focus back and restores it to
    // what had it before.
    virtual juce::Component* getFocusTarget();

    // Gives the keyboard focus to getFocusTarget() when it is on the screen and does not
    // have it. The manager calls it when the dialog shows; a dialog that switches panels
    // calls it after the switch, so the new panel's first field takes the keys.
    void focusTarget();

    // Called by the manager while closing the dialog, after it was hidden and before it is
    // removed. May open another dialog.
    virtual void modalClosed() {}

    // Whether this is the dialog in which the user signs in to the store account. Openers of
    // that dialog ask it so that a second one is not stacked over the first.
    virtual bool isAccountSignInDialog() const  { return false; }

    // Asks the manager to close this dialog; nothing when it is already closed or was never
    // shown. Every button or callback that ends a dialog goes through here, so a dialog
    // that something else closed first is not closed twice.
    void closeSelf();

    // Shows a message over this dialog (320 x 150). Nothing when the dialog was never shown.
    void showMessage (const juce::String& text);

    // The standard dialog background: a rounded fill in the dialog colour and, when the look
    // gives one, a one-pixel rounded outline.
    void paintBackground (juce::Graphics& g);

    // Text already typed into the dialog's text editors takes the new look's text colour.
    void lookAndFeelChanged() override;

    bool isClosed() const noexcept                  { return closed; }
    QVModalManager* getModalManager() const noexcept;

    bool closeOnOutsideClick = true;

protected:
    // A strong reference to this dialog while it runs a callback of its own, so that a
    // callback that closes every dialog cannot destroy it half-way. Null when the dialog is
    // not held by a std::shared_ptr.
    std::shared_ptr<QVModal> keepAliveDuringCallback();

private:
    friend class QVModalManager;

    bool closed = false;

    // Set when first shown; becomes null by itself if the manager goes first.
    juce::Component::SafePointer<QVModalManager> modalManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVModal)
};
