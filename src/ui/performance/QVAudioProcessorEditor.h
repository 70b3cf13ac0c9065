#pragma once

#include "editor/QVSampleEditor.h"
#include "library/browser/QVLibraryBrowser.h"
#include "loading/QVFileManager.h"
#include "shared/QVIdleWatch.h"
#include "shared/TaskRunner.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVScreenHost.h"
#include "ui/foundation/QVSharedDefaultLookAndFeel.h"
#include "ui/foundation/QVTooltipHost.h"
#include "ui/foundation/QVX11EventPump.h"
#include "ui/performance/QVEditorFileCommands.h"
#include "ui/performance/QVMainViewScreen.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QVScreenOwner;
class QVSampleLoadingModal;
class QVVersionChecker;

// The plug-in's window content: the player, the library screen and the preset editor, with
// the dialog layer over them. While any editor exists the program's look is the desktop's
// default look; every dialog opens in the editor's dialog manager, which covers it.
//
// The editor decides the window's size: the preset interface's aspect ratio, the user's
// window scale, remembered sizes for the player and the library screen (kept by the
// processor, so a new editor opens as the last one left), and a rule that keeps the window
// on its display. Message thread only.
//
// The editor keeps the sample-loading dialog; the player shows it whenever a load begins.
class QVAudioProcessorEditor : public juce::AudioProcessorEditor,
                               public QVFileManager::Listener,
                               public juce::FileDragAndDropTarget,
                               public QVScreenHost,
                               private juce::Timer,
                               private juce::FocusChangeListener,
                               private juce::ComponentListener
{
public:
    using DefaultLookAndFeel = QVSharedDefaultLookAndFeel;

    static constexpr int minimumWidth = 812, minimumHeight = 375;
    static constexpr int maximumWidth = 1920, maximumHeight = 1080;

    explicit QVAudioProcessorEditor (QVScreenOwner& owner);
    ~QVAudioProcessorEditor() override;

    QVModalManager& getModalManager() noexcept  { return modalManager; }
    QVMainViewScreen& getMainViewScreen() noexcept  { return mainViewScreen; }
    QVSampleEditor& getPresetEditor() noexcept  { return presetEditor; }
    // Null until the library screen is first shown.
    QVLibraryBrowser* getLibraryBrowser() noexcept  { return libraryBrowser.get(); }
    QVSampleLoadingModal& getSampleLoadingDialog() noexcept  { return *sampleLoadingDialog; }
    std::shared_ptr<QVSampleLoadingModal> getSampleLoadingDialogPointer() const  { return sampleLoadingDialog; }

    // Shows the sample-loading dialog over the open dialogs unless it is open already.
    void showSampleLoadingDialog();

    // The current preset's XML in a viewer, and the validation report of its file on disk;
    // each at the editor's size less 40 in each direction, closing the other dialogs.
    void showPresetXML() override;
    void showPresetValidation();

    // Brings the editor in line with the preset just loaded: its aspect ratio, and the
    // user's window scale unless the user has resized the window since it was applied.
    void updateForCurrentPreset() override;

    // The editor's size at window scale 1: the preset interface's design size (812 x 375
    // in the bare-bones layout, or when the preset gives none).
    juce::Point<int> getBaseSize() const;

    // The window scale a new editor starts with: the user setting, 1 unless set, within 0.5 to 4.
    float getDefaultWindowScale() const;

    // Sizes the editor at `scale` times the base size, then keeps the window on its display.
    void setWindowScale (float scale);

    // Shrinks the editor into its display's available area (keeping a fixed aspect ratio)
    // and, in the stand-alone window, moves the window inside the display a moment later.
    void keepStandaloneWindowOnScreen();

    // The sizing steps: the aspect ratio of the screen shown, the height that ratio gives
    // the current width, and the size of the screen shown.
    void applyAspectRatioConstraint();
    void fitHeightToAspectRatio();
    void applyScreenSize();

    // The area an editor may take on the display that shows `component`.
    static juce::Rectangle<int> getAvailableEditorArea (const juce::Component& component);

    // 1 player, 2 library browser, 3 preset editor. Nothing happens when the screen is
    // already shown, unless `force`.
    void setCurrentScreen (int screen, bool force);

    // Back to the player from the library screen or the preset editor.
    void showMainViewScreen() override;

    // Whether the window keeps the preset interface's aspect ratio now.
    bool keepsAspectRatio() const noexcept  { return keepAspectRatio; }

    // The file commands (QVEditorFileCommands): save, save as, open, the developer's SFZ
    // save, and the two choose dialogs the file manager asks for.
    QVEditorFileCommands& getFileCommands() noexcept  { return fileCommands; }
    void showOpenPresetDialog() override  { fileCommands.showOpenPresetDialog(); }
    void savePreset() override            { fileCommands.savePreset(); }
    void savePresetAs() override          { fileCommands.savePresetAs(); }
    void savePresetAsSfz()                { fileCommands.savePresetAsSfz(); }
    void showChooseLibraryPresetModal (const juce::Array<juce::URL>& presetUrls, const juce::URL& libraryUrl)
    {
        fileCommands.showChooseLibraryPresetModal (presetUrls, libraryUrl);
    }
    void showChooseProductLibraryModal (const juce::Array<QVSampleLibraryRecord>& libraries)
    {
        fileCommands.showChooseProductLibraryModal (libraries);
    }

    void setWindowBounds (juce::Rectangle<int> bounds) override  { setBounds (bounds); }

    // Files dropped on the window: the first one that can be opened is.
    bool isInterestedInFileDrag (const juce::StringArray& files) override  { return QVEditorFileCommands::isInterestedInFileDrag (files); }
    void filesDropped (const juce::StringArray& files, int, int) override  { fileCommands.filesDropped (files); }

    // The notice of a newer release, made once the start-up notices are due.
    std::shared_ptr<QVVersionChecker> getVersionChecker() const  { return versionChecker; }

    // Whether the one-time start-up work has run.
    bool hasDoneStartupWork() const noexcept  { return startupWorkDone; }
    // Whether the editor's timer runs (only while it has something to place, do or verify).
    bool isTimerTicking() const noexcept      { return isTimerRunning(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Keys the screen shown has left: F12 leads back from the preset editor to the player.
    bool keyPressed (const juce::KeyPress& key) override;

    // QVFileManager::Listener: only a loaded preset concerns the editor itself.
    void fileDownloaded (const juce::File&) override {}
    void sampleLibraryDirectoryChanged (const juce::File&) override {}
    // A load brings the timer back, to verify what it loads.
    void sampleLibraryLoadingBegins (const juce::String&) override  { watchLoads(); }
    void presetLoaded() override  { updateForCurrentPreset(); watchLoads(); }
    void sampleLibraryLoadingEnded() override  { watchLoads(); }

    // One tick of the editor's 100 ms timer: keeps the stand-alone window on its display
    // once, and when no preset is loading, verifies a loaded preset not yet verified and
    // does the one-time start-up work. With all of that done it stops until the next load.
    void timerCallback() override;

private:
    void startUpdateCheck();

    // The player's keyboard takes the keys while the player shows: when the window gains
    // the focus, it would otherwise go to the window's own first button.
    void focusPlayer();
    void globalFocusChanged (juce::Component* focusedComponent) override;

    // The dialog overlay shows exactly while a dialog is open: meanwhile the player's
    // computer keys play nothing, and the notes they held end as the first dialog opens.
    void componentVisibilityChanged (juce::Component& component) override;

    // The design size the aspect ratio comes from: the `ui` element's width and height,
    // 812 x 375 in the bare-bones layout; a size of 0 or less counts as absent.
    juce::Point<int> getDesignSize() const;

    // Leaves the library screen or the preset editor for `screen`.
    void leaveScreen (int previousScreen, int screen);
    void showLibraryBrowser();
    void showPresetEditor();

    void setFixedAspectRatio (double ratio);

    QVScreenOwner& audioProcessor;

    // Before every component that draws with it, so that it outlives them.
    std::shared_ptr<DefaultLookAndFeel> defaultLookAndFeel;

    QVModalManager modalManager;
    QVEditorFileCommands fileCommands { audioProcessor, modalManager };

    QVTooltipHost tooltips { *this, 700 };

    // While the window shows, the idle watch looks on its refresh, which the toolkit runs
    // anyway to paint, rather than waking the message loop with a timer of its own.
    juce::SharedResourcePointer<QVIdleWatch> idleWatch;
    juce::VBlankAttachment idleWatchRefresh { this, [this] { idleWatch->refreshed(); } };

    // Clicks and keys that Xlib read early reach the editor's windows and its pop-up menus.
    QVX11EventPump x11EventPump { *this };
    std::shared_ptr<QVSampleLoadingModal> sampleLoadingDialog;

    QVMainViewScreen mainViewScreen;
    std::unique_ptr<QVLibraryBrowser> libraryBrowser;
    QVSampleEditor presetEditor;

    // Background work of the editor's views; no thread until the first task.
    TaskRunner backgroundRunner { {} };
    juce::ValueTree uiTree;

    std::shared_ptr<QVVersionChecker> versionChecker;

    // The paper texture at the editor's size, scaled once per size: painting scales nothing.
    juce::Image paperAtSize;

    bool windowPlacedOnce = false;
    bool startupWorkDone = false;

    // The timer runs again (a load began or ended); it stops once it has nothing to wait
    // for or do.
    void watchLoads();
    bool timerHasWork();

    bool keepAspectRatio = true;

    // The size right after the window scale was last applied; 0 x 0 when none.
    int scaledWidth = 0, scaledHeight = 0;

    // The update lookup, once per editor. Last, so that it stops first: a running lookup is
    // waited for and what it posts finds the editor gone.
    TaskRunner updateCheckRunner { "Update Check" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVAudioProcessorEditor)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAudioProcessorEditor)
};
