#include "ui/foundation/QVModalManager.h"

#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVYesNoModal.h"

QVModalManager::QVModalManager()
{
    setVisible (false);
    setAlwaysOnTop (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

QVModalManager::~QVModalManager()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    currentQuestion.reset();

    // Dialogs that others still hold must not reach back to a manager that is gone.
    for (auto& entry : modals)
        removeChildComponent (entry.dialog);

    for (auto& entry : modals)
        entry.owner.reset();

    modals.clear();
}

QVModal* QVModalManager::getModal (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, getNumModals()) ? modals[(size_t) index].dialog : nullptr;
}

void QVModalManager::showModal (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (dialog == nullptr)
        return;

    auto* modal = dialog.get();
    modal->modalManager = this;

    if (! keepOthersOpen)
        closeAllModals();

    // A dialog shown again after it was closed (the owner kept it) can close itself again.
    modal->closed = false;
    modals.push_back ({ modal, std::move (dialog), width, height, nextSerial++ });

    giveEditorLook (*modal);
    addAndMakeVisible (modal);
    resized();
    setVisible (true);

    // The overlay draws the dialogs' shadows around them, beyond what the dialog repaints.
    repaint();

    modal->modalShown();
    modal->focusTarget();
    settleWindowFocusOn (modal->getFocusTarget());
}

void QVModalManager::settleWindowFocusOn (juce::Component* target)
{
    // A pop-up menu's window takes the X focus on mouse-down. When this window's loss of it
    // is handled while the menu still holds it, and its return only after the dialog took the
    // keys, the window gives the keys back to what had them before the menu, and the keys
    // typed meanwhile (queued behind that return and handled in the same pass) go there.
    // Making the dialog's target the component the window last had focused turns that late
    // return into a no-op.
    if (target == nullptr || ! target->hasKeyboardFocus (false))
        return;

    if (auto* peer = target->getPeer())
    {
        peer->handleFocusLoss();
        peer->handleFocusGain();
    }
}

void QVModalManager::globalFocusChanged (juce::Component* focusedComponent)
{
    auto* top = getTopModal();

    if (top == nullptr || focusedComponent == nullptr || ! isShowing())
        return;

    auto* target = top->getFocusTarget();

    // Focus inside the top dialog, or in another window (a menu, another program's), is left
    // alone; anywhere else in this window (the player, a dialog beneath whose button opened
    // the menu) it goes back to the top dialog.
    if (target == nullptr || ! target->isShowing() || top == focusedComponent || top->isParentOf (focusedComponent)
        || focusedComponent->getTopLevelComponent() != getTopLevelComponent())
        return;

    target->grabKeyboardFocus();
    settleWindowFocusOn (target);
}

void QVModalManager::closeModal (QVModal* dialog)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The dialogs are kept until the pass is over: one may be destroyed once its entry goes,
    // and the caller may be that dialog's own button.
    std::vector<std::shared_ptr<QVModal>> keptAlive;

    for (auto i = (int) modals.size() - 1; i >= 0; --i)
    {
        if (i >= (int) modals.size() || modals[(size_t) i].dialog != dialog)
            continue;

        keptAlive.push_back (modals[(size_t) i].owner);
        close (modals[(size_t) i].serial);
    }

    hideWhenEmpty();
}

void QVModalManager::closeAllModals()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only the dialogs open now: one opened by a modalClosed hook during the pass stays.
    const std::vector<Entry> open (modals.rbegin(), modals.rend());

    for (const auto& entry : open)
        close (entry.serial);

    hideWhenEmpty();
}

void QVModalManager::close (juce::uint64 serial)
{
    const auto found = std::find_if (modals.begin(), modals.end(), [serial] (const Entry& e) { return e.serial == serial; });

    // A modalClosed hook may have closed it already.
    if (found == modals.end())
        return;

    auto* dialog = found->dialog;
    dialog->setVisible (false);

    // Its shadow, drawn by the overlay beyond the dialog's bounds, goes with it.
    repaint();
    dialog->modalClosed();
    dialog->closed = true;
    removeChildComponent (dialog);
    removeEntry (serial);
}

void QVModalManager::removeEntry (juce::uint64 serial)
{
    for (auto it = modals.begin(); it != modals.end(); ++it)
    {
        if (it->serial == serial)
        {
            modals.erase (it);
            return;
        }
    }
}

void QVModalManager::hideWhenEmpty()
{
    if (modals.empty())
        setVisible (false);
}

void QVModalManager::showMessage (const juce::String& text)
{
    showSizedMessage (text, 320, 150);
}

void QVModalManager::showSizedMessage (const juce::String& text, int width, int height)
{
    // A text longer than the size was chosen for (a path, a reason) gets the room it needs
    // within the overlay, rather than lines squeezed over each other and words cut.
    auto message = std::make_shared<QVSimpleMessageModal> (text);
    const auto size = message->getSizeShowingWholeText ({ width, height }, { getWidth() - 40, getHeight() - 40 });
    showModal (message, size.x, size.y, true);
}

void QVModalManager::askYesNo (const juce::String& message, const juce::String& yesText, const juce::String& noText,
                               std::function<void (bool)> answerCallback, int width, int height, bool keepOthersOpen)
{
    currentQuestion = std::make_shared<QVYesNoModal> (message, yesText, noText, std::move (answerCallback), false);
    currentQuestion->closeOnOutsideClick = false;
    showModal (currentQuestion, width, height, keepOthersOpen);
}

void QVModalManager::setEditorLookAndFeel (juce::LookAndFeel* newLookAndFeel)
{
    editorLookAndFeel = newLookAndFeel;
    repaint();

    for (auto& entry : modals)
        giveEditorLook (*entry.dialog);
}

void QVModalManager::editorLookAndFeelColoursChanged()
{
    repaint();

    for (auto& entry : modals)
        if (entry.dialog->usesEditorLookAndFeel())
            entry.dialog->sendLookAndFeelChange();
}

void QVModalManager::giveEditorLook (QVModal& dialog)
{
    if (dialog.usesEditorLookAndFeel() && &dialog.getLookAndFeel() != editorLookAndFeel)
        dialog.setLookAndFeel (editorLookAndFeel);
}

void QVModalManager::mouseDown (const juce::MouseEvent&)
{
    for (auto it = modals.rbegin(); it != modals.rend(); ++it)
        if (! it->dialog->closesOnOutsideClick())
            return;

    closeAllModals();
}

void QVModalManager::resized()
{
    for (auto& entry : modals)
        entry.dialog->centreWithSize (entry.width, entry.height);
}

void QVModalManager::paint (juce::Graphics& g)
{
    auto& look = editorLookAndFeel != nullptr ? *editorLookAndFeel : getLookAndFeel();

    g.fillAll (look.findColour (QVThemeColourIds::modalDim));

    const auto shadowColour = look.findColour (QVThemeColourIds::modalShadow);

    if (shadowColour.getAlpha() == 0)
        return;

    const juce::DropShadow shadow (shadowColour, 48, { 0, 16 });

    for (auto& entry : modals)
    {
        if (! entry.dialog->usesEditorLookAndFeel() || ! entry.dialog->isVisible())
            continue;

        juce::Path outline;
        outline.addRoundedRectangle (entry.dialog->getBounds().toFloat(), 10.0f);
        shadow.drawForPath (g, outline);
    }
}
