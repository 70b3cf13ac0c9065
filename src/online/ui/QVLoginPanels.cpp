/*
 * Builds the dialog's three panels: the account question, the sign-up form and the login form.
 * Each constructor sets up its controls and listeners, and each resized stacks rows of flex boxes
 * into one column through the shared helpers above them. A button press, or Return in a form's
 * last field, leads to a check of the fields and then to a request to the online manager; a
 * waiting flag blocks a second request meanwhile. The sign-up form gets its reply in a callback of
 * its own, whereas login passes none and leaves the outcome to the manager's listeners.
 */
#include "online/ui/QVLoginPanels.h"

#include "online/QVStoreAddresses.h"
#include "online/ui/QVLoginModal.h"
#include "online/ui/QVStoreArt.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVWebPageLauncher.h"

#include "ui/foundation/QVScreenOwner.h"
#include "online/QVOnlineManager.h"

namespace
{
    // The first byte is the alpha: e6 is 230 of 255, so the near-black text is about 90 % opaque.
    const juce::Colour textColour (0xe61a1a1a);

    void setUpTitle (QVLabel& title)
    {
        title.setStyle (2);
        title.setFixedFontSize (25.0f);
        title.setJustificationType (juce::Justification::centred);
        title.setColour (juce::Label::textColourId, textColour);
    }

    void setUpFieldLabel (QVLabel& label)
    {
        label.setJustificationType (juce::Justification::centredRight);
        label.setColour (juce::Label::textColourId, textColour);
    }

    void setUpEditor (juce::TextEditor& editor, const juce::String& placeholder)
    {
        editor.setMultiLine (false);
        editor.setJustification (juce::Justification::centredLeft);

        // With an empty placeholder the editor's own empty-text setting is left alone; the login
        // form uses it that way.
        if (placeholder.isNotEmpty())
            editor.setTextToShowWhenEmpty (placeholder, juce::Colour (0xff808080));
    }

    void setUpBackArrow (juce::ImageButton& arrow)
    {
        QVStoreArt::setButtonImage (arrow, QVStoreArt::getBackArrow());
    }

    // Every panel: one column inside its bounds less 10 on each side.
    void layOutColumn (juce::Component& panel, juce::FlexBox& column)
    {
        column.flexDirection = juce::FlexBox::Direction::column;
        column.performLayout (panel.getLocalBounds().reduced (10));
    }

    // The flex item only points to the box, so the box must live until layOutColumn has run. That
    // is why each resized keeps its rows as named local variables instead of passing temporaries.
    juce::FlexItem row (juce::FlexBox& box, float height, float bottomMargin = 0.0f)
    {
        return juce::FlexItem (box).withHeight (height).withMargin (juce::FlexItem::Margin (0.0f, 0.0f, bottomMargin, 0.0f));
    }

    // The back arrow, the title centred between it and a space as wide.
    juce::FlexBox headerRow (juce::Component& arrow, juce::Component& title)
    {
        // The equal 46 on both sides is what centres the title: in a row 380 wide it runs from 51
        // to 329, with its middle at 190.
        juce::FlexBox header;
        header.items.add (juce::FlexItem (arrow).withWidth (46.0f));
        header.items.add (juce::FlexItem (title).withFlex (1.0f).withMargin (juce::FlexItem::Margin (0.0f, 5.0f, 0.0f, 5.0f)));
        header.items.add (juce::FlexItem().withWidth (46.0f));
        return header;
    }

    juce::FlexItem rightMargin (juce::FlexItem item, float margin)
    {
        return item.withMargin (juce::FlexItem::Margin (0.0f, margin, 0.0f, 0.0f));
    }
}

//==============================================================================
QVLoginStep1Panel::QVLoginStep1Panel (QVLoginModal& owner, bool openedFromWelcome) : dialog (owner)
{
    setUpBackArrow (backArrow);

    // The first step of the welcome sequence has nowhere to go back to.
    if (! openedFromWelcome)
    {
        backArrow.addListener (this);
        addAndMakeVisible (backArrow);
    }

    setUpTitle (title);
    title.setText (openedFromWelcome ? "WELCOME - STEP 1/2" : "ACCOUNT", juce::dontSendNotification);
    addAndMakeVisible (title);

    message.setText ("In order to download samples within Quorvantelisk, you must have a free Quorvantelisk account. "
                     "Do you already have an account?", juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centred);
    message.setColour (juce::Label::textColourId, textColour);
    addAndMakeVisible (message);

    for (auto* button : { &yesButton, &noButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }
}

void QVLoginStep1Panel::resized()
{
    // The arrow takes part in the layout even when the constructor did not add it to the panel, so
    // the title stays in the same place in both uses.
    auto header = headerRow (backArrow, title);

    juce::FlexBox messageRow;
    messageRow.items.add (juce::FlexItem (message).withFlex (1.0f));

    juce::FlexBox buttons;
    // The equal flexible spaces at both ends keep the pair of buttons in the middle.
    buttons.items.add (juce::FlexItem().withFlex (0.5f));
    buttons.items.add (juce::FlexItem (yesButton).withMinWidth (100.0f).withFlex (1.0f));
    buttons.items.add (juce::FlexItem().withWidth (20.0f));
    buttons.items.add (juce::FlexItem (noButton).withMinWidth (100.0f).withFlex (1.0f));
    buttons.items.add (juce::FlexItem().withFlex (0.5f));

    juce::FlexBox column;
    column.items.add (row (header, 36.0f));
    column.items.add (row (messageRow, 70.0f));
    column.items.add (row (buttons, 30.0f, 10.0f));
    column.items.add (juce::FlexItem().withFlex (1.0f));
    layOutColumn (*this, column);
}

// The numbers are those of QVLoginModal::setStep. Being the first step, this panel's back arrow
// closes the whole dialog, where the other panels call goBack.
void QVLoginStep1Panel::buttonClicked (juce::Button* button)
{
    if (button == &yesButton)
        dialog.setStep (2);
    else if (button == &noButton)
        dialog.setStep (1);
    else if (button == &backArrow)
        dialog.closeSelf();
}

//==============================================================================
QVRegisterPanel::QVRegisterPanel (QVOnlineManager& manager, QVLoginModal& owner) : onlineManager (manager), dialog (owner)
{
    setUpBackArrow (backArrow);
    setUpTitle (title);

    for (auto* label : { &nameLabel, &emailLabel, &passwordLabel })
        setUpFieldLabel (*label);

    setUpEditor (firstName, "First Name");
    setUpEditor (lastName, "Last Name");
    setUpEditor (email, "name@example.com");
    setUpEditor (password, "Password");
    setUpEditor (passwordAgain, "Re-type password");

    for (auto* child : std::initializer_list<juce::Component*> { &backArrow, &title, &nameLabel, &firstName, &lastName, &emailLabel,
                                                                 &email, &passwordLabel, &password, &passwordAgain, &registerButton })
        addAndMakeVisible (child);

    backArrow.addListener (this);
    registerButton.addListener (this);

    // Return is heard from all five editors; textEditorReturnKeyPressed picks out the one that
    // submits the form.
    for (auto* editor : { &firstName, &lastName, &email, &password, &passwordAgain })
        editor->addListener (this);

    // Undone in the destructor, since the manager would otherwise keep a pointer to a destroyed
    // panel. The manager has to outlive the panel for that.
    onlineManager.addListener (this);
}

QVRegisterPanel::~QVRegisterPanel()
{
    onlineManager.removeListener (this);
}

void QVRegisterPanel::setWaiting (bool isWaiting)
{
    // The flag is needed besides the disabled button, because Return calls registerButtonPressed
    // directly and does not pass through the button.
    waiting = isWaiting;
    registerButton.setButtonText (isWaiting ? "Sending..." : "REGISTER");
    registerButton.setEnabled (! isWaiting);
}

void QVRegisterPanel::registerButtonPressed()
{
    if (waiting)
        return;

    // The checks stop at the first problem, so one message is shown per attempt. The names are not
    // checked and may be sent empty.
    if (email.getText().isEmpty())
        return dialog.showMessage ("Email can not be blank.");

    if (password.getText().isEmpty())
        return dialog.showMessage ("Password can not be blank.");

    // An exact comparison: a difference in case or a trailing blank counts as a mismatch.
    if (password.getText() != passwordAgain.getText())
        return dialog.showMessage ("The two passwords you entered do not match.");

    // The reply may come after the dialog was closed and destroyed.
    juce::Component::SafePointer<QVLoginModal> safeDialog (&dialog);
    juce::Component::SafePointer<QVRegisterPanel> safePanel (this);
    // Set before the request goes out, so that a reply arriving during the call is not overwritten
    // by the waiting state.
    setWaiting (true);

    onlineManager.registerUser (email.getText(), firstName.getText(), lastName.getText(), password.getText(),
                                [safeDialog, safePanel] (bool success, int, const juce::String&, const juce::String& errorMessage,
                                                         const juce::StringPairArray&)
    {
        // Done before the result is looked at, so the form can be used again after a refusal.
        if (safePanel != nullptr)
            safePanel->setWaiting (false);

        if (safeDialog == nullptr)
            return;

        if (! success)
            return safeDialog->showMessage (errorMessage);

        safeDialog->showMessage ("Registration successful. Welcome! Click the BROWSE button in the header to go to the Sample Library.");

        // Checked a second time because the dialog may have gone while the message was being
        // shown.
        if (safeDialog != nullptr)
            safeDialog->closeSelf();
    });
}

void QVRegisterPanel::resized()
{
    auto header = headerRow (backArrow, title);

    juce::FlexBox names;
    // The label width of 120 is the same in all three rows, which lines up the left edges of the
    // fields. In a row 380 wide the two name fields share 245, or 122.5 each.
    names.items.add (rightMargin (juce::FlexItem (nameLabel).withWidth (120.0f), 5.0f));
    names.items.add (rightMargin (juce::FlexItem (firstName).withFlex (1.0f), 5.0f));
    names.items.add (rightMargin (juce::FlexItem (lastName).withFlex (1.0f), 5.0f));

    juce::FlexBox emails;
    emails.items.add (rightMargin (juce::FlexItem (emailLabel).withWidth (120.0f), 5.0f));
    emails.items.add (rightMargin (juce::FlexItem (email).withFlex (1.0f), 5.0f));

    juce::FlexBox passwords;
    passwords.items.add (rightMargin (juce::FlexItem (passwordLabel).withWidth (120.0f), 5.0f));
    passwords.items.add (rightMargin (juce::FlexItem (password).withFlex (1.0f), 5.0f));
    passwords.items.add (juce::FlexItem (passwordAgain).withFlex (1.0f));

    juce::FlexBox buttons;
    buttons.items.add (juce::FlexItem().withFlex (1.0f));
    buttons.items.add (rightMargin (juce::FlexItem (registerButton).withWidth (100.0f), 5.0f));
    // This space is as wide as the login form's forgotPassword button, so both forms have their
    // main button in the same place: from 125 to 225 in a row 380 wide.
    buttons.items.add (juce::FlexItem().withWidth (150.0f));

    juce::FlexBox column;
    column.items.add (row (header, 36.0f, 5.0f));
    column.items.add (row (names, 30.0f, 5.0f));
    column.items.add (row (emails, 30.0f, 5.0f));
    column.items.add (row (passwords, 30.0f, 5.0f));
    column.items.add (row (buttons, 30.0f));
    column.items.add (juce::FlexItem().withFlex (1.0f));
    layOutColumn (*this, column);
}

void QVRegisterPanel::buttonClicked (juce::Button* button)
{
    if (button == &registerButton)
        registerButtonPressed();
    else if (button == &backArrow)
        dialog.goBack();
}

void QVRegisterPanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Return in one of the earlier fields does nothing, so a half-filled form is not sent by
    // accident.
    if (&editor != &passwordAgain)
        return;

    // The focus moves first, since the press may disable the button and a disabled component does
    // not take the focus.
    registerButton.grabKeyboardFocus();
    registerButtonPressed();
}

//==============================================================================
QVLoginPanel::QVLoginPanel (QVOnlineManager& manager, QVLoginModal& owner) : onlineManager (manager), dialog (owner)
{
    setUpBackArrow (backArrow);
    setUpTitle (title);
    setUpFieldLabel (emailLabel);
    setUpFieldLabel (passwordLabel);
    setUpEditor (email, {});
    setUpEditor (password, {});

    forgotPassword.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    forgotPassword.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff555555));

    for (auto* child : std::initializer_list<juce::Component*> { &backArrow, &title, &emailLabel, &email, &passwordLabel,
                                                                 &password, &loginButton, &forgotPassword })
        addAndMakeVisible (child);

    for (auto* button : std::initializer_list<juce::Button*> { &backArrow, &loginButton, &forgotPassword })
        button->addListener (this);

    email.addListener (this);
    password.addListener (this);
    // The panel registers apart from the dialog, which is a listener of the same manager; each
    // removes itself in its own destructor.
    onlineManager.addListener (this);
}

QVLoginPanel::~QVLoginPanel()
{
    onlineManager.removeListener (this);
}

void QVLoginPanel::setWaiting (bool isWaiting)
{
    waiting = isWaiting;
    loginButton.setButtonText (isWaiting ? "Logging in..." : "Login");
    loginButton.setEnabled (! isWaiting);
}

void QVLoginPanel::loginButtonPressed()
{
    // Covers Return pressed again while a login is under way, which the disabled button alone
    // would not stop.
    if (waiting)
        return;

    if (email.getText().isEmpty())
        return dialog.showMessage ("Email can not be blank.");

    if (password.getText().isEmpty())
        return dialog.showMessage ("Password can not be blank.");

    // The waiting state comes first, as the listeners might be told the outcome before login
    // returns. On the dialog's side the outcome ends up in loggedIn or loginFailed.
    setWaiting (true);
    onlineManager.login (email.getText(), password.getText());
}

void QVLoginPanel::resized()
{
    auto header = headerRow (backArrow, title);

    juce::FlexBox emails;
    // Both label columns are 200 wide here, which leaves 170 for each field in a row of 380.
    emails.items.add (rightMargin (juce::FlexItem (emailLabel).withWidth (200.0f), 5.0f));
    emails.items.add (rightMargin (juce::FlexItem (email).withFlex (1.0f), 5.0f));

    juce::FlexBox passwords;
    passwords.items.add (rightMargin (juce::FlexItem (passwordLabel).withWidth (200.0f), 5.0f));
    passwords.items.add (rightMargin (juce::FlexItem (password).withFlex (1.0f), 5.0f));

    juce::FlexBox buttons;
    buttons.items.add (juce::FlexItem().withFlex (1.0f));
    buttons.items.add (rightMargin (juce::FlexItem (loginButton).withWidth (100.0f), 5.0f));
    buttons.items.add (juce::FlexItem (forgotPassword).withWidth (150.0f));

    juce::FlexBox column;
    // The fixed rows add up to 46 + 40 + 40 + 30 = 156. A panel 180 high offers 160 after its
    // border, so the flexible last item takes up the remaining 4.
    column.items.add (row (header, 36.0f, 10.0f));
    column.items.add (row (emails, 30.0f, 10.0f));
    column.items.add (row (passwords, 30.0f, 10.0f));
    column.items.add (row (buttons, 30.0f));
    column.items.add (juce::FlexItem().withFlex (1.0f));
    layOutColumn (*this, column);
}

void QVLoginPanel::buttonClicked (juce::Button* button)
{
    if (button == &loginButton)
    {
        loginButtonPressed();
    }
    else if (button == &backArrow)
    {
        dialog.goBack();
    }
    else if (button == &forgotPassword)
    {
        auto* processor = onlineManager.getProcessor();
        // The manager may have no processor; the address is then asked for with null settings. The
        // path added below begins with a slash, so the site address has to come without one at its
        // end.
        const auto site = QVStoreAddresses::getWebsiteAddress (processor != nullptr ? processor->getUserSettings() : nullptr);
        QVWebPageLauncher::open (juce::URL (site + "/my-account/lost-password/"));
    }
}

void QVLoginPanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Only Return in the password field submits; in the email field it is ignored.
    if (&editor != &password)
        return;

    loginButton.grabKeyboardFocus();
    loginButtonPressed();
}
