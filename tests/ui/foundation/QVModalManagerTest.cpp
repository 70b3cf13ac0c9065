#include "ui/foundation/QVModalManager.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVDisplayTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVXServerTestHelpers.h"
#include "ui/foundation/QVYesNoModal.h"

#include <gtest/gtest.h>

namespace
{
    // A dialog that writes what happens to it into a shared journal.
    struct RecordingDialog : QVModal
    {
        RecordingDialog (juce::String nameToUse, std::vector<juce::String>& journalToUse, bool editorStyled = false)
            : name (std::move (nameToUse)), journal (journalToUse), editorLook (editorStyled) {}

        ~RecordingDialog() override { journal.push_back ("destroyed " + name); }

        bool usesEditorLookAndFeel() const override { return editorLook; }
        void modalShown() override { journal.push_back ("shown " + name); }
        void modalClosed() override
        {
            journal.push_back ("closed " + name);
            if (onClosed) onClosed();
        }

        void paint (juce::Graphics& g) override { paintBackground (g); }

        juce::String name;
        std::vector<juce::String>& journal;
        bool editorLook = false;
        std::function<void()> onClosed;
    };

    struct ManagerFixture : ::testing::Test
    {
        ManagerFixture()
        {
            manager.setLookAndFeel (&look);
            manager.setBounds (0, 0, 600, 400);
        }

        ~ManagerFixture() override { manager.setLookAndFeel (nullptr); }

        std::shared_ptr<RecordingDialog> make (const juce::String& name, bool editorStyled = false)
        {
            return std::make_shared<RecordingDialog> (name, journal, editorStyled);
        }

        void clickBackdrop()  { qvtest::clickBackdrop (manager); }

        QVLookAndFeel look;
        std::vector<juce::String> journal;
        QVModalManager manager;
    };
}

TEST_F (ManagerFixture, ShowingADialogThatReplacesOthersClosesThemTopFirst)
{
    EXPECT_FALSE (manager.isVisible());
    EXPECT_TRUE (manager.isAlwaysOnTop());

    manager.showModal (make ("a"), 200, 100);
    manager.showModal (make ("b"), 200, 100);
    EXPECT_TRUE (manager.isVisible());
    EXPECT_EQ (manager.getNumModals(), 2);

    manager.showModal (make ("c"), 200, 100, false);

    const std::vector<juce::String> expected { "shown a", "shown b", "closed b", "closed a", "destroyed b", "destroyed a", "shown c" };
    EXPECT_EQ (journal, expected);
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_EQ (manager.getTopModal()->getParentComponent(), &manager);
}

TEST_F (ManagerFixture, ABackdropClickClosesAllOnlyWhenEveryDialogAllowsIt)
{
    auto a = make ("a");
    auto b = make ("b");
    manager.showModal (a, 200, 100);
    manager.showModal (b, 200, 100);

    a->closeOnOutsideClick = false;
    clickBackdrop();
    EXPECT_EQ (manager.getNumModals(), 2);

    a->closeOnOutsideClick = true;
    clickBackdrop();
    EXPECT_EQ (manager.getNumModals(), 0);
    EXPECT_TRUE (a->isClosed());
    EXPECT_TRUE (b->isClosed());
    EXPECT_FALSE (manager.isVisible());

    // A question asked through the manager is never closed by a click outside it; one
    // shown directly is.
    bool answered = false;
    manager.askYesNo ("Install?", "Yes", "No", [&] (bool) { answered = true; }, 300, 120, true);
    clickBackdrop();
    EXPECT_EQ (manager.getNumModals(), 1);
    EXPECT_FALSE (answered);

    manager.closeAllModals();
    manager.showModal (std::make_shared<QVYesNoModal> ("Sure?", "Yes", "No", nullptr, false), 300, 120);
    clickBackdrop();
    EXPECT_EQ (manager.getNumModals(), 0);
}

TEST_F (ManagerFixture, TheOverlayHidesWithTheLastDialogUnlessAClosingDialogOpensAnother)
{
    auto a = make ("a");
    manager.showModal (a, 200, 100);
    manager.closeModal (a.get());
    EXPECT_FALSE (manager.isVisible());
    EXPECT_TRUE (a->isClosed());
    EXPECT_EQ (a->getParentComponent(), nullptr);

    // Closing a dialog that is not open changes nothing.
    manager.closeModal (a.get());
    EXPECT_EQ (manager.getNumModals(), 0);

    // A kept dialog shown again can close itself again.
    manager.showModal (a, 200, 100);
    EXPECT_FALSE (a->isClosed());
    a->closeSelf();
    EXPECT_EQ (manager.getNumModals(), 0);

    auto b = make ("b");
    b->onClosed = [this] { manager.showModal (make ("follow-up"), 200, 100); };
    manager.showModal (b, 200, 100);
    manager.closeModal (b.get());
    EXPECT_TRUE (manager.isVisible());
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_EQ (static_cast<RecordingDialog*> (manager.getTopModal())->name, "follow-up");

    // A dialog opened by a closing hook while all close stays open.
    auto c = make ("c");
    c->onClosed = [this] { manager.showModal (make ("late"), 200, 100); };
    manager.showModal (c, 200, 100);
    manager.closeAllModals();
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_EQ (static_cast<RecordingDialog*> (manager.getTopModal())->name, "late");

    // The same dialog shown twice is closed twice over.
    manager.closeAllModals();
    auto twice = make ("twice");
    manager.showModal (twice, 100, 100);
    manager.showModal (twice, 100, 100);
    journal.clear();
    manager.closeModal (twice.get());
    EXPECT_EQ (journal, (std::vector<juce::String> { "closed twice", "closed twice" }));
    EXPECT_FALSE (manager.isVisible());
}

TEST_F (ManagerFixture, DialogsAreCentredAtTheirOpenedSizeAndReCentredOnResize)
{
    auto a = make ("a");
    auto b = make ("b");
    manager.showModal (a, 200, 100);
    manager.showModal (b, 320, 150);
    EXPECT_EQ (a->getBounds(), juce::Rectangle<int> (200, 150, 200, 100));
    EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (140, 125, 320, 150));

    a->setSize (10, 10);   // a dialog that changed its own size is put back
    manager.setBounds (0, 0, 1000, 700);
    EXPECT_EQ (a->getBounds(), juce::Rectangle<int> (400, 300, 200, 100));
    EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (340, 275, 320, 150));
}

TEST_F (ManagerFixture, TheBackdropDimsAndOnlyEditorStyledDialogsCastShadows)
{
    manager.showModal (make ("plain"), 200, 100);
    const auto playerImage = qvtest::snapshot (manager, "manager-player-look");

    // The player look: dim 0x80000000, no shadow at all.
    EXPECT_EQ (qvtest::argbAt (playerImage, 5, 5), 0x80000000u);
    EXPECT_EQ (qvtest::argbAt (playerImage, 300, 270), 0x80000000u);
    EXPECT_TRUE (qvtest::nearlyEqual (playerImage.getPixelAt (300, 200),
                                      juce::Colour (0x80000000).overlaidWith (juce::Colour (0xf2555555)), 3));

    QVEditorLookAndFeel editorLook;
    editorLook.applyTheme (QVEditorTheme::dark());
    manager.setEditorLookAndFeel (&editorLook);
    manager.closeAllModals();

    auto styled = make ("styled", true);
    auto plain = make ("plain");
    manager.showModal (styled, 200, 100);
    EXPECT_EQ (&styled->getLookAndFeel(), &editorLook);

    const auto image = qvtest::snapshot (manager, "manager-editor-look-shadow");
    EXPECT_EQ (qvtest::argbAt (image, 5, 5), 0xad000000u);
    // Below the dialog the shadow (offset 16 down) darkens the dim.
    EXPECT_GT (image.getPixelAt (300, 265).getAlpha(), 0xad);
    EXPECT_EQ (qvtest::argbAt (image, 300, 200), 0xff2a2c31u);   // the dark dialog fill

    manager.closeAllModals();
    manager.showModal (plain, 200, 100);
    EXPECT_NE (&plain->getLookAndFeel(), &editorLook);
    const auto unshadowed = qvtest::snapshot (manager, "manager-editor-look-plain-dialog");
    EXPECT_EQ (qvtest::argbAt (unshadowed, 300, 265), 0xad000000u);

    manager.closeAllModals();
    manager.setEditorLookAndFeel (nullptr);
}

// On the screen, as the toolkit repaints only what changed: the shadow of a dialog that
// closed goes with it, and the one opened next (a confirmation after Save) casts its own.
TEST (QVModalManagerOnScreen, AClosedDialogsShadowGoesAndTheNextDialogCastsItsOwn)
{
    qvtest::skipTestWithoutDisplay();

    // A light window under the dialogs, as the light theme's preset editor is.
    struct Window : juce::Component
    {
        void paint (juce::Graphics& g) override  { g.fillAll (juce::Colour (0xffe8e8e8)); }
    };

    QVEditorLookAndFeel editorLook;
    editorLook.applyTheme (QVEditorTheme::light());
    QVLookAndFeel look;

    Window window;
    window.setOpaque (true);
    QVModalManager manager;
    manager.setLookAndFeel (&look);
    manager.setEditorLookAndFeel (&editorLook);
    window.addChildComponent (manager);
    window.setBounds (40, 40, 600, 400);
    manager.setBounds (window.getLocalBounds());
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (qvtest::pumpUntil ([&window] { return window.isShowing(); }));

    // What the window shows, against a fresh paint of all of it.
    const auto onScreenMatchesAFreshPaint = [&window] (const juce::String& name)
    {
        std::vector<std::uint32_t> pixels;

        if (! qvtest::grabWindowPixels (window.getWindowHandle(), window.getWidth(), window.getHeight(), pixels))
            return false;

        const auto fresh = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        const juce::Image::BitmapData data (fresh, juce::Image::BitmapData::readOnly);
        juce::Image shown (juce::Image::RGB, window.getWidth(), window.getHeight(), true);

        auto matches = true;

        for (int y = 0; y < window.getHeight(); ++y)
        {
            for (int x = 0; x < window.getWidth(); ++x)
            {
                const auto onScreen = juce::Colour (pixels[(size_t) (y * window.getWidth() + x)]);
                shown.setPixelAt (x, y, onScreen);
                matches = matches && qvtest::nearlyEqual (onScreen, data.getPixelColour (x, y).withAlpha (1.0f), 2);
            }
        }

        if (! matches)
            qvtest::savePng (shown, name);

        return matches;
    };

    struct Dialog : QVModal
    {
        bool usesEditorLookAndFeel() const override  { return true; }
        void paint (juce::Graphics& g) override  { paintBackground (g); }
    };

    auto saveDialog = std::make_shared<Dialog>();
    manager.showModal (saveDialog, 420, 300);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return onScreenMatchesAFreshPaint ("manager-on-screen-first"); }, 10000))
        << "the first dialog's shadow is not on the screen";

    // Save: a smaller confirmation opens over the dialog, which then closes.
    manager.showModal (std::make_shared<Dialog>(), 320, 150);
    manager.closeModal (saveDialog.get());
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return onScreenMatchesAFreshPaint ("manager-on-screen-confirmation"); }, 10000))
        << "the screen keeps the closed dialog's shadow, or lacks the new one's";

    manager.closeAllModals();
    manager.setEditorLookAndFeel (nullptr);
    manager.setLookAndFeel (nullptr);
    window.removeFromDesktop();
}

TEST_F (ManagerFixture, TheEditorLookFollowsTheEditorsVisibility)
{
    QVEditorLookAndFeel editorLook;
    editorLook.applyTheme (QVEditorTheme::light());

    auto styled = make ("styled", true);
    auto plain = make ("plain");
    manager.showModal (styled, 200, 100);
    manager.showModal (plain, 200, 100);
    EXPECT_EQ (&styled->getLookAndFeel(), &look);

    manager.setEditorLookAndFeel (&editorLook);
    EXPECT_EQ (&styled->getLookAndFeel(), &editorLook);
    EXPECT_EQ (&plain->getLookAndFeel(), &look);
    EXPECT_EQ (styled->findColour (QVThemeColourIds::modalBackground).getARGB(), 0xffffffffu);

    manager.setEditorLookAndFeel (nullptr);
    EXPECT_EQ (&styled->getLookAndFeel(), &look);
    EXPECT_EQ (styled->findColour (QVThemeColourIds::modalBackground).getARGB(), 0xf2555555u);
}

TEST_F (ManagerFixture, ADialogThatOutlivesItsManagerNoLongerReachesIt)
{
    auto held = make ("held");

    {
        QVModalManager shortLived;
        shortLived.setBounds (0, 0, 300, 300);
        shortLived.showModal (held, 100, 100);
        EXPECT_EQ (held->getModalManager(), &shortLived);
    }

    EXPECT_EQ (held->getModalManager(), nullptr);
    EXPECT_EQ (held->getParentComponent(), nullptr);
    held->showMessage ("nobody to show it");
    held->closeSelf();
}

TEST (QVModalManagerFocus, TheTopDialogKeepsTheKeysWhateverTookThemBeneathIt)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test shards run under Xvfb)";

    // A window with a button beneath the dialogs, as the player's FILE button: a menu it
    // opened hands the focus back to it when it closes, and so does the window when it gets
    // the focus again.
    QVLookAndFeel look;
    juce::Component window;
    juce::TextButton below ("FILE...");
    QVModalManager manager;
    window.setLookAndFeel (&look);
    window.setBounds (100, 100, 500, 300);
    below.setBounds (10, 10, 100, 30);
    manager.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (below);
    window.addChildComponent (manager);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    qvtest::pumpUntil ([&window] { return window.hasKeyboardFocus (true) || window.getPeer()->isFocused(); }, 3000);

    juce::String answer;
    auto dialog = std::make_shared<QVSimpleTextboxModal> ("Rename Folder:", "Folder name", "Drums",
                                                          [&answer] (bool ok, juce::String text) { answer = ok ? text : "<cancelled>"; });
    manager.showModal (dialog, 300, 110, true);
    EXPECT_TRUE (qvtest::pumpUntil ([&dialog] { return dialog->getTextField().hasKeyboardFocus (false); }, 3000));

    below.grabKeyboardFocus();
    EXPECT_TRUE (qvtest::pumpUntil ([&dialog] { return dialog->getTextField().hasKeyboardFocus (false); }, 3000));

    // Typed keys and Return reach the field; the button beneath is not clicked again.
    int clicks = 0;
    below.onClick = [&clicks] { ++clicks; };
    dialog->getTextField().selectAll();
    dialog->getTextField().insertTextAtCaret ("Percussion");
    const auto keyTarget = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (keyTarget, nullptr);
    keyTarget->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    qvtest::pumpUntil ([&answer] { return answer.isNotEmpty(); });
    qvtest::pumpFor (30);   // time for a click beneath that must not come
    EXPECT_EQ (answer, "Percussion");
    EXPECT_EQ (clicks, 0);

    // With no dialog left, focus goes where it is put.
    below.grabKeyboardFocus();
    qvtest::pumpUntil ([&below] { return below.hasKeyboardFocus (false); }, 3000);
    EXPECT_TRUE (below.hasKeyboardFocus (false));

    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);
}

TEST (QVModalManagerFocus, AWindowThatGetsTheFocusBackLateLeavesTheKeysInTheDialog)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test shards run under Xvfb)";

    // The order a loaded desktop produces: a pop-up menu takes the X focus on mouse-down and
    // the window handles that loss while the button beneath had the keys; the chosen item
    // opens a text dialog; only then does the window handle getting the X focus back. Keys
    // typed meanwhile are handled right after that return, before any later message.
    QVLookAndFeel look;
    juce::Component window;
    juce::TextButton below ("Presets");
    QVModalManager manager;
    window.setLookAndFeel (&look);
    window.setBounds (100, 100, 500, 300);
    below.setBounds (10, 10, 100, 30);
    manager.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (below);
    window.addChildComponent (manager);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    below.grabKeyboardFocus();
    ASSERT_TRUE (qvtest::pumpUntil ([&below] { return below.hasKeyboardFocus (false); }, 3000));

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleFocusLoss();

    auto dialog = std::make_shared<QVSimpleTextboxModal> ("Save MPE Preset:", "", "", [] (bool, juce::String) {});
    manager.showModal (dialog, 300, 110, true);
    ASSERT_TRUE (dialog->getTextField().hasKeyboardFocus (false));

    peer->handleFocusGain();
    EXPECT_TRUE (dialog->getTextField().hasKeyboardFocus (false));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &dialog->getTextField());

    // The key goes where the window sends it now, not after a later message.
    peer->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys(), 's'));
    EXPECT_EQ (dialog->getTextField().getText(), "s");

    manager.closeAllModals();
    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);
}
