/*
 * Hosts the plugin's three screens (1 the player, 2 the library browser, 3 the preset editor) in
 * one resizable window, with a layer for dialogs above them. The owner holds the current screen
 * and the window sizes, so they outlive this editor, and resized writes them back on each change
 * of size. Switching stores the new screen number first, then detaches the old screen, then sizes
 * the window by the new one's rules. A timer on the message thread waits for loads to finish, has
 * them verified and does the start's one-time work, then stops itself until watchLoads restarts
 * it.
 */
#include "ui/performance/QVAudioProcessorEditor.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "model/QVInstrument.h"
#include "online/QVOnlineManager.h"
#include "shared/QVIdentifiers.h"
#include "ui/loading/QVSpecifySampleLibraryLocationModal.h"
#include "shared/QVLogger.h"
#include "model/QVStartupNotices.h"
#include "online/ui/QVLoginModal.h"
#include "ui/foundation/QVCodeViewerModal.h"
#include "ui/foundation/QVRunningVersion.h"
#include "ui/foundation/QVValidatePresetModal.h"
#include "ui/foundation/QVVersionChecker.h"
#include "ui/foundation/QVWelcomeModal.h"
#include "ui/foundation/QVX11KeyRepeat.h"
#include "ui/loading/QVSampleLoadingModal.h"
#include "ui/performance/QVPaperTexture.h"
#include "ui/performance/QVEditorDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>

namespace
{
    const char* const welcomeShownKey = "welcomeScreenAlreadyShown";
}

QVAudioProcessorEditor::QVAudioProcessorEditor (QVScreenOwner& owner)
    : juce::AudioProcessorEditor (owner.getAudioProcessor()),
      audioProcessor (owner),
      defaultLookAndFeel (DefaultLookAndFeel::acquire()),
      mainViewScreen (owner, *this, modalManager),
      presetEditor (owner, *this, modalManager)
{
    QVLoginModal::installWelcomeFollowUp();
    // Made before anything below can ask for it: updateForCurrentPreset shows this dialog when a
    // load is already running.
    sampleLoadingDialog = std::make_shared<QVSampleLoadingModal> (audioProcessor);

    addAndMakeVisible (mainViewScreen);
    addChildComponent (modalManager);
    modalManager.setAlwaysOnTop (true);
    modalManager.addComponentListener (this);

    // Copied before updateForCurrentPreset, which resizes the window: resized then overwrites the
    // stored size and sets the restored flag, and the saved values would be lost.
    const auto savedWidth = audioProcessor.editorWidth;
    const auto savedHeight = audioProcessor.editorHeight;
    const auto sizeSaved = audioProcessor.editorGeometryRestored;

    updateForCurrentPreset();
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    if (sizeSaved && savedWidth >= 1 && savedHeight >= 1)
    {
        setSize (savedWidth, savedHeight);
        keepStandaloneWindowOnScreen();
    }
    else
    {
        const auto scale = getDefaultWindowScale();

        // A scale within 0.005 of 1 counts as unscaled. The window then takes the minimum size,
        // and no scaled size is remembered, so later presets are not rescaled.
        if (std::abs (scale - 1.0f) < 0.005f)
        {
            setSize (minimumWidth, minimumHeight);
            keepStandaloneWindowOnScreen();
        }
        else
        {
            if (audioProcessor.currentScreen == 1)
                setWindowScale (scale);

            // Remembered so that updateForCurrentPreset can tell whether the user has resized the
            // window since.
            scaledWidth = getWidth();
            scaledHeight = getHeight();
        }
    }

    // Forced, because the screen passed in is the stored one and the call would otherwise return
    // without showing anything.
    setCurrentScreen (audioProcessor.currentScreen, true);
    startTimer (100);
    audioProcessor.getFileManager().addListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // A computer key held on the player sounds one note until it is let go, whatever the
    // system's key repeat.
    QVX11KeyRepeat::reportHeldKeysAsHeld();
}

QVAudioProcessorEditor::~QVAudioProcessorEditor()
{
    // The listeners come off while the members they report about still exist. Clearing the weak
    // references last makes calls still queued on the message thread find no editor.
    modalManager.removeComponentListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopTimer();
    audioProcessor.getFileManager().removeListener (this);
    masterReference.clear();
}

void QVAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The texture is resampled only when the size has changed; other repaints copy the finished
    // image. Without a size the image stays empty and nothing is drawn.
    if (paperAtSize.getWidth() != getWidth() || paperAtSize.getHeight() != getHeight())
    {
        paperAtSize = {};

        if (getWidth() > 0 && getHeight() > 0)
        {
            paperAtSize = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false);
            juce::Graphics scaled (paperAtSize);
            scaled.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            scaled.drawImage (QVPaperTexture::get(), paperAtSize.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
        }
    }

    g.drawImageAt (paperAtSize, 0, 0);
}

void QVAudioProcessorEditor::resized()
{
    // Runs for sizes set by code as well as by the user. The size is filed under the current
    // screen, so a method that switches screens has to store the new number before it calls
    // setSize.
    audioProcessor.editorGeometryRestored = true;
    audioProcessor.editorWidth = getWidth();
    audioProcessor.editorHeight = getHeight();

    if (audioProcessor.currentScreen == 1)
    {
        audioProcessor.playerScreenWidth = getWidth();
        audioProcessor.playerScreenHeight = getHeight();
    }
    else if (audioProcessor.currentScreen == 2)
    {
        audioProcessor.browserScreenWidth = getWidth();
        audioProcessor.browserScreenHeight = getHeight();
    }

    const auto area = getLocalBounds();
    mainViewScreen.setBounds (area);
    modalManager.setBounds (area);
    presetEditor.setBounds (area);

    // The browser is created when it is first shown, so there may be none yet.
    if (libraryBrowser != nullptr)
        libraryBrowser->setBounds (area);
}

bool QVAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // The comparison includes modifier keys, so Shift+F12 does not match. Keys that are not used
    // return false and go on to the parent.
    if (audioProcessor.currentScreen == 3 && key == juce::KeyPress (juce::KeyPress::F12Key))
    {
        showMainViewScreen();
        return true;
    }

    return false;
}

//==============================================================================
namespace
{
    // Rounds to the nearest integer, an exact half to the even neighbour.
    int roundEven (double value)
    {
        return (int) std::lrint (value);
    }
}

juce::Point<int> QVAudioProcessorEditor::getDesignSize() const
{
    if (mainViewScreen.isBarebonesLayout())
        return { minimumWidth, minimumHeight };

    // A preset that gives no size, or a size of 0 or less, is drawn at the default size
    // rather than dividing by zero or turning the window inside out.
    const auto& ui = audioProcessor.getInstrument().uiTree;
    // The defaults cover missing properties; the checks below cover sizes that are present but not
    // positive. applyAspectRatioConstraint and fitHeightToAspectRatio divide by these numbers.
    const auto width = (int) ui.getProperty (QVIdentifiers::width, minimumWidth);
    const auto height = (int) ui.getProperty (QVIdentifiers::height, minimumHeight);

    return { width > 0 ? width : minimumWidth, height > 0 ? height : minimumHeight };
}

juce::Point<int> QVAudioProcessorEditor::getBaseSize() const
{
    return getDesignSize();
}

float QVAudioProcessorEditor::getDefaultWindowScale() const
{
    const auto* settings = audioProcessor.getUserSettings();
    const auto scale = settings != nullptr ? settings->getDoubleValue ("defaultWindowScale", 1.0) : 1.0;

    // Keeps a stored value within usable bounds: 0.2 becomes 0.5 and 6 becomes 4.
    return juce::jlimit (0.5f, 4.0f, (float) scale);
}

void QVAudioProcessorEditor::setWindowScale (float scale)
{
    const auto base = getBaseSize();
    // The top left corner stays in place. A base of 801 by 375 at 1.5 gives 1201.5 by 562.5, which
    // rounds to 1202 by 562.
    setBounds (getX(), getY(), roundEven (base.x * (double) scale), roundEven (base.y * (double) scale));
    keepStandaloneWindowOnScreen();
}

void QVAudioProcessorEditor::setFixedAspectRatio (double ratio)
{
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (ratio > 0.0 ? ratio : 0.0);
}

// Sets the constrainer's ratio for the current screen and then fits the window to it. It reads
// currentScreen and keepAspectRatio, so both must be up to date before the call.
void QVAudioProcessorEditor::applyAspectRatioConstraint()
{
    if (! keepAspectRatio)
    {
        setFixedAspectRatio (0.0);
        return;
    }

    if (audioProcessor.currentScreen == 3)
    {
        setFixedAspectRatio (0.0);

        // The maximum is raised where it lies below the minimum, since the constrainer needs
        // limits that are in order.
        if (auto* limits = getConstrainer())
            limits->setSizeLimits (minimumWidth, minimumHeight, juce::jmax (minimumWidth, limits->getMaximumWidth()),
                                   juce::jmax (minimumHeight, limits->getMaximumHeight()));
        return;
    }

    const auto design = getDesignSize();
    auto w = (double) design.x, h = (double) design.y;
    const auto ratio = w / h;
    setFixedAspectRatio (ratio);

    // The design already fits inside the window, so the width is kept and the height follows from
    // it: a 800 by 400 design in a 1000 by 700 window gives 1000 by 500.
    if (w <= getWidth() && h <= getHeight())
    {
        setSize (getWidth(), (int) (getWidth() / ratio));
        return;
    }

    // The window is smaller than the design in at least one direction. It should grow to the
    // design size, but no further than the display allows.
    const auto area = getAvailableEditorArea (*this);
    const auto sx = area.getWidth() / w, sy = area.getHeight() / h;

    if (sx < 1.0)
    {
        // A 1600 by 800 design on a 1200 by 900 area gives factors of 0.75 and 1.125; the smaller
        // one applies to both sides and makes 1200 by 600.
        const auto s = juce::jmin (sx, sy);
        w *= s;
        h *= s;
    }
    else if (sy < 1.0)
    {
        w *= sy;
        h *= sy;
    }

    const auto width = roundEven (w), height = roundEven (h);

    // A window that is at least as large as the reduced design in both directions is left as it
    // is.
    if (width > getWidth() || height > getHeight())
        setSize (width, height);
}

void QVAudioProcessorEditor::fitHeightToAspectRatio()
{
    if (audioProcessor.currentScreen == 3)
        return;

    const auto design = getDesignSize();
    const auto ratio = (double) design.x / (double) design.y;
    // The height is cut, not rounded: a width of 1001 at a ratio of 2 gives 500.
    setSize (getWidth(), (int) (getWidth() / ratio));
    keepStandaloneWindowOnScreen();
}

void QVAudioProcessorEditor::applyScreenSize()
{
    if (audioProcessor.currentScreen == 3)
    {
        const auto* settings = audioProcessor.getUserSettings();
        // Stored sizes below 800 by 600 are raised to that, and 1024 by 768 stands in when there
        // are no settings or no stored value.
        const auto width = juce::jmax (800, settings != nullptr ? settings->getIntValue ("sampleEditorWidth", 1024) : 1024);
        const auto height = juce::jmax (600, settings != nullptr ? settings->getIntValue ("sampleEditorHeight", 768) : 768);

        // The flag has to be true although this screen has no fixed shape: with false,
        // applyAspectRatioConstraint returns before it reaches the part that sets this screen's
        // size limits.
        keepAspectRatio = true;
        applyAspectRatioConstraint();
        setSize (width, height);

        // The editor is much larger than the player: the window may now reach past the
        // display's edge.
        keepStandaloneWindowOnScreen();
        return;
    }

    // A browser that was left is no longer a child, though it still counts itself visible.
    if (libraryBrowser != nullptr && libraryBrowser->getParentComponent() == this && libraryBrowser->isVisible())
    {
        if (keepAspectRatio)
        {
            keepAspectRatio = false;
            setFixedAspectRatio (0.0);
        }

        // The browser may take any shape, so its window is not fitted to the preset's design.
        return;
    }

    keepAspectRatio = true;
    applyAspectRatioConstraint();
    fitHeightToAspectRatio();
}

juce::Rectangle<int> QVAudioProcessorEditor::getAvailableEditorArea (const juce::Component& component)
{
    const auto& display = QVEditorDisplay::current();
    return QVEditorDisplay::availableArea (display.getUserArea (component), display.getScaleFactor (component));
}

// Works in two parts. A standalone window is moved back onto its display later, through the
// message queue; the editor's own size is cut down to the available area at once, in a plugin host
// too.
void QVAudioProcessorEditor::keepStandaloneWindowOnScreen()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    if (audioProcessor.getAudioProcessor().wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        // By the time this runs, the resizing in the current call is over, so the window is
        // measured at its new size. The editor may be gone by then, hence the weak reference.
        juce::MessageManager::callAsync ([weakThis = juce::WeakReference<QVAudioProcessorEditor> (this)]
        {
            auto* self = weakThis.get();

            if (self == nullptr)
                return;

            auto* window = self->getTopLevelComponent();

            // An editor that has not been put into a window yet is its own top level component,
            // and there is nothing to move.
            if (window == nullptr || window == self || ! window->isOnDesktop())
                return;

            const auto& display = QVEditorDisplay::current();
            const auto bounds = window->getScreenBounds();
            auto area = display.getUserAreaFor (bounds);

            if (! area.has_value())
                return;

            const auto frame = display.getFrame (*window);
            // The frame's borders are taken off the area, so the title bar also stays within
            // reach. Only the position of the result is used; the window's size is not changed
            // here.
            auto inside = frame.subtractedFrom (*area);
            const auto moved = bounds.constrainedWithin (inside);

            if (moved.getPosition() != bounds.getPosition())
                window->setTopLeftPosition (moved.getPosition());
        });
    }

    const auto area = getAvailableEditorArea (*this);

    if (getWidth() <= area.getWidth() && getHeight() <= area.getHeight())
        return;

    const auto* limits = getConstrainer();
    const auto ratio = limits != nullptr ? limits->getFixedAspectRatio() : 0.0;

    if (ratio > 0.0)
    {
        // The tighter direction decides: 1200 by 600 on an area of 1000 by 800 gives factors of
        // 0.83 and 1.33, so the width becomes 1000.
        const auto s = juce::jmin ((double) area.getHeight() / getHeight(), (double) area.getWidth() / getWidth());
        const auto width = roundEven (getWidth() * s);
        // The height comes from the rounded width and the ratio, so the two roundings can't pull
        // the shape apart.
        setSize (width, roundEven (width / ratio));
    }
    else
    {
        // With a free shape each side is cut on its own, and one that fits keeps its length.
        setSize (juce::jmin (getWidth(), area.getWidth()), juce::jmin (getHeight(), area.getHeight()));
    }
}

// Brings the editor in line with the owner's instrument: the zone selection, the header, the
// window's shape and the player's controls. The controls are rebuilt, so a needless call takes
// them away from a user who is working with them.
void QVAudioProcessorEditor::updateForCurrentPreset()
{
    uiTree = audioProcessor.getInstrument().uiTree;

    presetEditor.resetZoneSelection();
    presetEditor.updateHeader();

    // Not resized by the user since the scale was applied: the new preset gets the scale too.
    const auto scaleStillApplies = scaledWidth > 0 && std::abs (getWidth() - scaledWidth) <= 2
                                   && std::abs (getHeight() - scaledHeight) <= 2;

    // The comparison above must come before this fitting, which may change the window's size and
    // make an untouched window look resized.
    keepAspectRatio = true;
    applyAspectRatioConstraint();
    fitHeightToAspectRatio();

    if (scaleStillApplies)
    {
        if (audioProcessor.currentScreen == 1)
            setWindowScale (getDefaultWindowScale());

        // Measured afterwards rather than computed, because fitting to the display may have made
        // the window smaller than the scale asks for.
        scaledWidth = getWidth();
        scaledHeight = getHeight();
    }
    else
    {
        // With a width of 0 the test above fails from now on, so a window the user has resized is
        // not rescaled by later presets.
        scaledWidth = scaledHeight = 0;
    }

    mainViewScreen.rebuildPerformanceView();

    if (audioProcessor.getFileManager().loadInProgress)
        showSampleLoadingDialog();
}

//==============================================================================
void QVAudioProcessorEditor::leaveScreen (int previousScreen, int screen)
{
    if (previousScreen == 2 && screen != 2 && libraryBrowser != nullptr)
    {
        libraryBrowser->releaseStoreProducts();
        // The browser is detached but not deleted; showLibraryBrowser adds the same object again.
        removeChildComponent (libraryBrowser.get());
    }

    if (previousScreen == 3 && screen != 3)
    {
        presetEditor.backToPlayer();
        removeChildComponent (&presetEditor);
    }
}

void QVAudioProcessorEditor::setCurrentScreen (int screen, bool force)
{
    const auto previousScreen = audioProcessor.currentScreen;

    if (! force && screen == previousScreen)
        return;

    // Stored before any resizing below, so that resized files the new size under the new screen
    // and the old screen's size survives for the way back.
    audioProcessor.currentScreen = screen;
    leaveScreen (previousScreen, screen);

    if (screen == 1)
    {
        // Goes back to the size the player had when it was left; 0 means that none has been
        // recorded.
        if (audioProcessor.playerScreenWidth > 0 && audioProcessor.playerScreenHeight > 0)
            setSize (audioProcessor.playerScreenWidth, audioProcessor.playerScreenHeight);

        if (force)
            fitHeightToAspectRatio();

        applyScreenSize();
        focusPlayer();
    }
    else if (screen == 2)
    {
        showLibraryBrowser();
    }
    else if (screen == 3)
    {
        showPresetEditor();
    }
}

void QVAudioProcessorEditor::showLibraryBrowser()
{
    if (libraryBrowser == nullptr)
        libraryBrowser = std::make_unique<QVLibraryBrowser> (audioProcessor, *this, modalManager, audioProcessor.getOnlineManager());

    addAndMakeVisible (*libraryBrowser);
    libraryBrowser->setVisible (true);

    if (keepAspectRatio)
    {
        keepAspectRatio = false;
        setFixedAspectRatio (0.0);
    }

    // A remembered size wins. Without one, a window lower than 400 is raised to 627 at its present
    // width, and a taller one is left alone.
    if (audioProcessor.browserScreenWidth > 0 && audioProcessor.browserScreenHeight > 0)
        setSize (audioProcessor.browserScreenWidth, audioProcessor.browserScreenHeight);
    else if (getHeight() < 400)
        setSize (getWidth(), 627);

    // Needed even when the window keeps its size, because resized is not called then and a newly
    // made browser would have no bounds.
    libraryBrowser->setBounds (getLocalBounds());
    audioProcessor.getOnlineManager().refreshTokenAndDownloadCatalogIfNeeded();
    libraryBrowser->refreshForShow();
}

void QVAudioProcessorEditor::showPresetEditor()
{
    addAndMakeVisible (presetEditor);
    presetEditor.setBounds (getLocalBounds());
    presetEditor.resetZoneSelection();
    presetEditor.updateHeader();

    // A component can take the focus only while it is on screen. With the focus inside this
    // screen, keys it does not use travel up to keyPressed, where F12 leads back to the player.
    if (isShowing())
        presetEditor.grabKeyboardFocus();

    applyScreenSize();
}

void QVAudioProcessorEditor::showMainViewScreen()
{
    const auto previousScreen = audioProcessor.currentScreen;

    if (previousScreen == 1)
        return;

    // From here the steps match those of an unforced setCurrentScreen (1), so a change to one
    // belongs in the other as well.
    audioProcessor.currentScreen = 1;
    leaveScreen (previousScreen, 1);

    if (audioProcessor.playerScreenWidth > 0 && audioProcessor.playerScreenHeight > 0)
        setSize (audioProcessor.playerScreenWidth, audioProcessor.playerScreenHeight);

    applyScreenSize();
    focusPlayer();
}

void QVAudioProcessorEditor::focusPlayer()
{
    // The player takes no focus itself: its keyboard does, and the keys it leaves reach the
    // player's shortcuts.
    if (audioProcessor.currentScreen == 1 && mainViewScreen.isShowing())
        mainViewScreen.getKeyboard().grabKeyboardFocus();
}

void QVAudioProcessorEditor::globalFocusChanged (juce::Component* focusedComponent)
{
    // Only what lies outside the editor in the same window (its title bar's buttons); the
    // dialogs and screens inside keep whatever they focused.
    if (focusedComponent == nullptr || focusedComponent == this || isParentOf (focusedComponent)
        || focusedComponent->getTopLevelComponent() != getTopLevelComponent())
        return;

    focusPlayer();
}

void QVAudioProcessorEditor::componentVisibilityChanged (juce::Component& component)
{
    // While a dialog is up, keys typed into it must not play notes.
    if (&component == &modalManager)
        mainViewScreen.getKeyboard().setComputerKeysHeldOff (modalManager.isVisible());
}

void QVAudioProcessorEditor::showSampleLoadingDialog()
{
    // The same dialog object serves all loads. If it is already up it stays as it is, with the
    // messages it has gathered.
    if (sampleLoadingDialog->getParentComponent() == &modalManager && ! sampleLoadingDialog->isClosed())
        return;

    modalManager.showModal (sampleLoadingDialog, 400, 290, true);
}

void QVAudioProcessorEditor::showPresetXML()
{
    modalManager.showModal (std::make_shared<QVCodeViewerModal> (audioProcessor, false), getWidth() - 40, getHeight() - 40, false);
}

void QVAudioProcessorEditor::showPresetValidation()
{
    modalManager.showModal (std::make_shared<QVValidatePresetModal> (audioProcessor.getFileManager().validateCurrentPresetOnDisk()),
                            getWidth() - 40, getHeight() - 40, false);
}

void QVAudioProcessorEditor::watchLoads()
{
    // The timer stops itself once nothing is left to do, so a load that starts later goes
    // unwatched unless this is called.
    if (! isTimerRunning())
        startTimer (100);
}

// Decides whether the timer goes on. It must name each condition timerCallback waits for; one left
// out would stop the timer before that work is done.
bool QVAudioProcessorEditor::timerHasWork()
{
    auto& fileManager = audioProcessor.getFileManager();

    return ! windowPlacedOnce || ! startupWorkDone
        || fileManager.loadInProgress || fileManager.isLoadingLockHeld()
        || ((bool) fileManager.loadState.presetLoaded.getValue() && ! fileManager.loadState.verificationComplete);
}

void QVAudioProcessorEditor::timerCallback()
{
    // The processor learns of its editor after the constructor has returned. This return comes
    // before the guard below exists, so the timer keeps running and tries again.
    if (audioProcessor.getAudioProcessor().getActiveEditor() != this)
        return;

    // Nothing else wakes the message loop for it while nothing loads.
    const juce::ScopeGuard stopWhenDone { [this]
    {
        if (! timerHasWork())
            stopTimer();
    } };

    // Waits until the window is really on screen: before that there is no position to correct and
    // nothing that can take the focus.
    if (! windowPlacedOnce && isShowing())
    {
        windowPlacedOnce = true;
        keepStandaloneWindowOnScreen();
        focusPlayer();
    }

    auto& fileManager = audioProcessor.getFileManager();

    // Not before the load has also finished on the message thread: that step starts the
    // verification afresh, and a notice shown before it would be passed over.
    if (fileManager.loadInProgress || fileManager.isLoadingLockHeld())
        return;

    // Every later load is verified here too (a restored state's missing library, a preset
    // that needs a newer program), so the timer keeps running for it.
    // (The load itself already brought the editor in line with the preset: doing it again
    // here would rebuild the preset's controls under the user's hands.)
    if ((bool) fileManager.loadState.presetLoaded.getValue() && ! fileManager.loadState.verificationComplete)
        fileManager.verifyPreset (true);

    if (startupWorkDone)
        return;

    // Set before the work, so that none of the early returns below can make it run a second time.
    startupWorkDone = true;

    // The dialog has to exist first, since the update check's answer is written into it.
    versionChecker = std::make_shared<QVVersionChecker> (audioProcessor);
    startUpdateCheck();

    // What went wrong before there was a window to say it in (a settings file that could
    // not be read, a library database held by another program) is said once, on top of
    // whatever else the start shows.
    const juce::ScopeGuard sayStartupNotices { [this]
    {
        if (const auto notices = QVStartupNotices::take(); ! notices.isEmpty())
            modalManager.showSizedMessage (notices.joinIntoString ("\n\n"), 480, 240);
    } };

    // Without settings the welcome is skipped, as there would be no place to note that it was
    // shown.
    auto* settings = audioProcessor.getUserSettings();

    if (settings != nullptr && ! settings->getBoolValue (welcomeShownKey, false))
    {
        // Closing the welcome leads on to the account dialog and, from there, to the
        // library folder when one is still needed.
        modalManager.showModal (std::make_shared<QVWelcomeModal> (audioProcessor), 320, 300, false);
        // Noted as soon as the welcome is shown, not when it is closed, so quitting with it open
        // does not bring it back at the next start.
        settings->setValue (welcomeShownKey, true);
        return;
    }

    if (fileManager.loadState.libraryLocationIssue.load() != 0)
    {
        auto dialog = std::make_shared<QVSpecifySampleLibraryLocationModal> (&audioProcessor, false);
        // The height depends on which message and buttons the dialog picked, and it is worked out
        // for the width of 360 used below.
        const auto height = dialog->getPreferredHeight();
        modalManager.showModal (dialog, 360, height, false);
    }
}

void QVAudioProcessorEditor::startUpdateCheck()
{
    // Looked up here, on the message thread, and handed to the task as a copy. The task does the
    // slow lookup and leaves everything that touches the editor to the message thread.
    const auto format = QVVersionChecker::getFormatName (audioProcessor.getAudioProcessor().wrapperType);

    updateCheckRunner.addTask ([settings = audioProcessor.getUserSettings(), format,
                                self = juce::WeakReference<QVAudioProcessorEditor> (this)]
    {
        if (settings != nullptr && settings->getBoolValue (QVVersionChecker::dontQueryForUpdateKey, false))
            return;

        const auto latest = QVVersionChecker::fetchLatestVersion (QVVersionChecker::getVersionsAddress (settings), format);

        // A failed lookup, for instance without a network connection, is only logged and does not
        // disturb the user.
        if (latest == nullptr)
        {
            if (auto* logger = QVLogger::getInstance())
                logger->logDebug ("Unable to lookup latest version.");

            return;
        }

        if (! isCurrentVersionOlderThan (latest->version))
            return;

        // The result is copied into the call because the task's own copy is gone when the task
        // ends. The weak reference is resolved on the message thread, where the editor is also
        // destroyed, so it can't vanish in between.
        juce::MessageManager::callAsync ([self, info = *latest]
        {
            auto* editor = self.get();

            if (editor == nullptr || editor->versionChecker == nullptr)
                return;

            editor->versionChecker->latestVersion = info.version;
            editor->versionChecker->releaseNotes = info.releaseNotes;
            // The texts are made from the two fields just set, so this comes after them and before
            // the dialog is shown.
            editor->versionChecker->updateTexts();
            editor->modalManager.showModal (editor->versionChecker, 500, 280, false);
        });
    });
}
