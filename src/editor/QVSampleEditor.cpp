/*
 * Runs the preset editor's screen: a header with buttons and the preset's name, above a group list
 * and a zone list split by a draggable bar. Buttons, menu results and shortcuts lead to the same
 * few commands, which act on the processor's file and undo managers or on the screen host. Group
 * selection flows one way, from the group list into the zone list. A timer polls the preset's
 * state, so the header also follows changes made elsewhere. While the editor is visible it lends
 * its look to the dialogs, and the destructor must take that back before the looks are destroyed.
 */
#include "editor/QVSampleEditor.h"

#include "editor/QVEditorFonts.h"
#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "model/QVInstrument.h"
#include "engine/voice/QVMPESampler.h"
#include "model/QVWaveCache.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVScreenHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
    const char* const inspectorCollapsedKey = "presetEditorInspectorCollapsed";

    // The letter must be given in lower case, since the key code is lowered before comparing.
    // Shift has to match exactly, which keeps Command+S apart from Command+Shift+S, and Alt rules
    // the key out. JUCE's command modifier is Ctrl on Windows and Linux.
    bool isCommandKey (const juce::KeyPress& key, juce::juce_wchar letter, bool shift)
    {
        const auto mods = key.getModifiers();
        return mods.isCommandDown() && mods.isShiftDown() == shift && ! mods.isAltDown()
               && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == letter;
    }
}

QVSampleEditor::QVSampleEditor (QVScreenOwner& owner, QVScreenHost& parent, QVModalManager& dialogs)
    : processor (owner), processorEditor (parent), modalManager (dialogs),
      groupList (dialogs, owner.getInstrument(), owner.getUndoManager()),
      zoneList (dialogs, owner.getFormatManager(), owner.getSampler(), owner.getInstrument(), owner.getWaveCache(),
                owner.getUndoManager(), owner.getFileManager(), owner.getKeyboardState(), groupList)
{
    setName ("QVSampleEditor");

    // Sizes are minimum, maximum and preferred. The group list stays between 140 and 360 pixels
    // and starts at 188, the bar is fixed at 5, and the zone list takes the rest; negative values
    // are proportions, so -1.0 means the full width.
    layout.setItemLayout (0, 140, 360, 188);
    layout.setItemLayout (1, 5, 5, 5);
    layout.setItemLayout (2, 300, -1.0, -1.0);

    backButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    backButton.setTooltip ("Back to the player");
    fileButton.padding = 10;
    fileButton.setTriggeredOnMouseDown (true);
    toolsButton.padding = 10;
    toolsButton.setTriggeredOnMouseDown (true);
    undoButton.setTooltip ("Undo");
    redoButton.setTooltip ("Redo");
    validateButton.padding = 10;
    validateButton.setTooltip ("Check this preset for problems");
    saveButton.padding = 12;

    for (auto* button : std::initializer_list<juce::Button*> { &backButton, &fileButton, &toolsButton, &undoButton, &redoButton,
                                                               &validateButton, &saveButton })
    {
        // A click leaves the keyboard focus with the editor: Return typed into a dialog that
        // a menu opened never clicks the header's button again.
        button->setWantsKeyboardFocus (false);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    groupList.addListener (this);
    addAndMakeVisible (groupList);
    zoneList.addListener (this);
    addAndMakeVisible (zoneList);
    addAndMakeVisible (resizerBar);

    setWantsKeyboardFocus (true);
    setOpaque (true);
    startTimer (500);

    auto* settings = processor.getUserSettings();
    const auto collapsed = settings != nullptr && settings->getBoolValue (inspectorCollapsedKey, false);

    if (collapsed != zoneList.getInspector().isCollapsed())
        zoneList.getInspector().setCollapsed (collapsed);

    // Set only now, so that the restore above writes nothing back.
    zoneList.onInspectorCollapsedChanged = [this] (bool isCollapsed)
    {
        if (auto* userSettings = processor.getUserSettings())
        {
            userSettings->setValue (inspectorCollapsedKey, isCollapsed);
            userSettings->saveIfNeeded();
        }
    };

    juce::Desktop::getInstance().addDarkModeSettingListener (this);

    applyThemeFromSettings();
    setLookAndFeel (&looks.getMainLook());
}

QVSampleEditor::~QVSampleEditor()
{
    stopTimer();

    // The same buttons as in the constructor's list; one added there needs removing here too.
    for (auto* button : std::initializer_list<juce::Button*> { &backButton, &fileButton, &toolsButton, &undoButton, &redoButton,
                                                               &validateButton, &saveButton })
        button->removeListener (this);

    juce::Desktop::getInstance().removeDarkModeSettingListener (this);

    // Withdrawn just when the manager still holds this editor's look, so a look set by someone
    // else is left alone.
    if (modalManager.getEditorLookAndFeel() == &looks.getDialogLook())
        modalManager.setEditorLookAndFeel (nullptr);

    // No open dialog may keep drawing with a look that is about to go.
    for (int i = 0; i < modalManager.getNumModals(); ++i)
        if (auto* dialog = modalManager.getModal (i);
            dialog != nullptr && (&dialog->getLookAndFeel() == &looks.getDialogLook() || &dialog->getLookAndFeel() == &looks.getMainLook()))
            dialog->setLookAndFeel (nullptr);

    groupList.removeListener (this);
    zoneList.removeListener (this);
    // The looks are owned here and go with the editor, and JUCE requires that no component still
    // points to a look being deleted.
    setLookAndFeel (nullptr);
}

//==============================================================================
void QVSampleEditor::backToPlayer()
{
    processor.getSampler().previewPlaying.store (false, std::memory_order_seq_cst);
    // Hiding also runs visibilityChanged, which takes the lent look back from the dialogs before
    // the player is shown.
    setVisible (false);
    processorEditor.showMainViewScreen();
}

// The name comes from the values updateHeader cached, not from the file manager. A file called
// Keys with unsaved changes shows as *Keys.
juce::String QVSampleEditor::getHeaderName() const
{
    if (headerFileName.isEmpty())
        return "Untitled";

    return (headerModified ? "*" : "") + headerFileName;
}

void QVSampleEditor::updateHeader()
{
    auto& fileManager = processor.getFileManager();
    const auto& url = fileManager.presetUrl;
    // A new preset already has the file name it would be saved under, but no file yet.
    const auto hasFile = ! url.isEmpty() && url.isLocalFile() && url.getLocalFile().existsAsFile();
    const auto candidate = hasFile ? url.getLocalFile().getFileName() : juce::String();
    const auto unsaved = processor.getInstrument().hasUnsavedChanges;
    // A preset without a file gets no asterisk, as its title stays "Untitled" however much it is
    // edited.
    const auto modified = candidate.isNotEmpty() && unsaved;

    // This runs on each timer tick, so the title is repainted just when its text would differ.
    if (candidate != headerFileName || modified != headerModified)
    {
        headerFileName = candidate;
        headerModified = modified;
        repaint (titleArea);
    }

    auto& undoManager = processor.getUndoManager();
    undoButton.setEnabled (undoManager.canUndo());
    redoButton.setEnabled (undoManager.canRedo());
    // Uses unsaved and not modified, so that a new preset that has no file yet can still be saved.
    saveButton.setEnabled (unsaved);
}

void QVSampleEditor::resetZoneSelection()
{
    zoneList.clearMapSelection();
    groupList.refreshGroups();
    zoneList.attachToGroups();

    // Deselecting first makes a new preset's first group reach the zone list even when row
    // 0 was selected before.
    auto& table = groupList.getTable();
    table.deselectAllRows();

    // Without groups there is no row whose selection could reach the zone list, so the empty
    // selection is passed on directly.
    if (groupList.getNumRows() > 0)
        table.selectRow (0);
    else
        zoneList.setSelectedGroups ({});
}

//==============================================================================
void QVSampleEditor::applyThemeFromSettings()
{
    // The manager is passed along just while it uses this editor's look; a hidden editor must not
    // restyle dialogs that belong to another screen.
    const auto lendsDialogLook = modalManager.getEditorLookAndFeel() == &looks.getDialogLook();
    looks.applyThemeFromSettings (processor.getUserSettings(), this, lendsDialogLook ? &modalManager : nullptr, isDesktopDark);
    modalManager.repaint();
}

void QVSampleEditor::darkModeSettingChanged()
{
    applyThemeFromSettings();
}

void QVSampleEditor::lendLookToDialogs (juce::LookAndFeel* look)
{
    modalManager.setEditorLookAndFeel (look);
}

void QVSampleEditor::visibilityChanged()
{
    // Dialogs opened over the player should not look like the editor's, so the look is lent while
    // the editor is visible and cleared when it hides.
    lendLookToDialogs (isVisible() ? &looks.getDialogLook() : nullptr);
}

//==============================================================================
void QVSampleEditor::undo()
{
    processor.getUndoManager().undo();
    // Undoing a deletion can bring back zones whose audio is not loaded. The header is then
    // refreshed at once instead of at the next tick.
    processor.getFileManager().loadSamplesAsNeeded();
    updateHeader();
}

void QVSampleEditor::redo()
{
    processor.getUndoManager().redo();
    processor.getFileManager().loadSamplesAsNeeded();
    updateHeader();
}

// The header button and the save shortcut come through here and do nothing for an unchanged
// preset. The menu's save command calls savePreset itself.
void QVSampleEditor::saveIfChanged()
{
    if (processor.getInstrument().hasUnsavedChanges)
        processorEditor.savePreset();
}

void QVSampleEditor::buttonClicked (juce::Button* button)
{
    if (button == &backButton)
    {
        backToPlayer();
    }
    else if (button == &fileButton)
    {
        showHeaderMenu (QVSampleEditorFileMenu::createMenu (processor.getInstrument().hasUnsavedChanges,
                                                            processor.getFileManager().getRecentFiles().getEntries()),
                        fileButton);
    }
    else if (button == &undoButton)
    {
        undo();
    }
    else if (button == &redoButton)
    {
        redo();
    }
    else if (button == &toolsButton)
    {
        toolsCommands.showMenu (toolsButton);
    }
    else if (button == &validateButton)
    {
        toolsCommands.validate();
    }
    else if (button == &saveButton)
    {
        saveIfChanged();
        updateHeader();
    }
}

void QVSampleEditor::showHeaderMenu (juce::PopupMenu menu, juce::Button& button)
{
    // The recent files are handed over with the menu and come back with its result, so
    // handleMenuCommand resolves the index against that list and does not read the file manager's
    // current one.
    QVSampleEditorFileMenu::show (std::move (menu), button, *this, processor.getFileManager().getRecentFiles().getEntries(),
                                  [this] (int result, const juce::Array<QVRecentFileEntry>& recentFiles)
                                  {
                                      handleMenuCommand (result, recentFiles);
                                  });
}

void QVSampleEditor::handleMenuCommand (int result, const juce::Array<QVRecentFileEntry>& recentFiles)
{
    using Menu = QVSampleEditorFileMenu;
    auto& fileManager = processor.getFileManager();

    switch (result)
    {
        case Menu::newPreset:         fileManager.createNewPreset(); break;
        case Menu::loadPreset:        processorEditor.showOpenPresetDialog(); break;
        case Menu::savePreset:        processorEditor.savePreset(); break;
        case Menu::savePresetAs:      processorEditor.savePresetAs(); break;
        case Menu::showPresetXml:     processorEditor.showPresetXML(); break;
        case Menu::clearRecentFiles:  fileManager.getRecentFiles().clearRecentFiles(); break;

        default:
            // Ids from firstRecentFile up to, but not including, firstUserTemplate stand for
            // recent files: firstRecentFile + 2 opens the third entry. An index past the list is
            // ignored. Other ids not handled above go to the tools commands.
            if (result >= Menu::firstRecentFile && result < QVEditorToolsCommands::firstUserTemplate)
            {
                if (const auto index = result - Menu::firstRecentFile; index < recentFiles.size())
                {
                    const auto entry = recentFiles[index];
                    fileManager.loadLibraryOrPresetFromUrl (entry.url, false, false, QVFileManager::LoadState::userRequest);
                }
            }
            else
            {
                toolsCommands.perform (result);
            }

            // Recent files and tools commands skip the refresh below; the timer updates the header
            // within about half a second.
            return;
    }

    updateHeader();
}

void QVSampleEditor::groupSelectionCleared()
{
    zoneList.setSelectedGroups ({});
}

// The row passed in is ignored, because several groups can be selected at once and the zone list
// needs the whole set.
void QVSampleEditor::groupSelectionChanged (int)
{
    zoneList.setSelectedGroups (groupList.getSelectedGroupRows());
}

void QVSampleEditor::timerCallback()
{
    // Closes the current undo step twice a second, so edits within one interval undo together. A
    // drag lasting 2 seconds becomes about four steps. Intervals without edits add no empty step,
    // since JUCE starts the new transaction with the next action.
    processor.getUndoManager().beginNewTransaction();
    updateHeader();
}

bool QVSampleEditor::keyPressed (const juce::KeyPress& key)
{
    if (isCommandKey (key, 'n', false))
    {
        processor.getFileManager().createNewPreset();
        return true;
    }

    if (isCommandKey (key, 'o', false))
    {
        processorEditor.showOpenPresetDialog();
        return true;
    }

    if (isCommandKey (key, 's', false))
    {
        saveIfChanged();
        updateHeader();
        return true;
    }

    if (isCommandKey (key, 's', true))
    {
        processorEditor.savePresetAs();
        updateHeader();
        return true;
    }

    if (isCommandKey (key, 'z', false))
    {
        undo();
        return true;
    }

    if (isCommandKey (key, 'y', false) || isCommandKey (key, 'z', true))
    {
        redo();
        return true;
    }

    if (key == juce::KeyPress (juce::KeyPress::F11Key))
    {
        processorEditor.showPresetXML();
        return true;
    }

    // The audio settings belong to the stand-alone program's window; elsewhere there is none.
    if (key == juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0))
    {
        // Without a holder the key falls through to the final return and is reported as unused, so
        // that others can still receive it.
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
        {
            holder->showAudioSettingsDialog();
            return true;
        }
    }

    return false;
}

//==============================================================================
void QVSampleEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const juce::Rectangle<int> band (10, 0, juce::jmax (0, w - 20), juce::jmin (h, 53));
    const auto full = band.getHeight() >= 53;
    // A header of full height uses fixed positions; a shorter one centres the buttons. At a height
    // of 40 the 30 pixel buttons sit at 5 and the 36 pixel back button at 2.
    const auto buttonY = full ? 11 : (band.getHeight() - 30) / 2;
    const auto backY = full ? 8 : (band.getHeight() - 36) / 2;

    juce::Button* const others[] { &fileButton, &toolsButton, &undoButton, &redoButton, &validateButton, &saveButton };

    // 66 is the back button's 46 with 10 on each side. Below that it alone stays, centred: a band
    // of 60 puts it at 10 + 7 = 17. The empty title area makes paint skip the title.
    if (band.getWidth() < 66)
    {
        backButton.setBounds (band.getX() + (band.getWidth() - 46) / 2, backY, 46, 36);

        for (auto* button : others)
            button->setBounds ({});

        titleArea = {};
    }
    else
    {
        auto x = band.getX();
        auto right = band.getRight();

        // The free strip runs from x to right, and each helper shrinks it. A button gets no more
        // than what is left: with 20 pixels free, one wanting 32 becomes 20 wide and those after
        // it 0, so buttons don't overlap.
        const auto takeLeft = [&] (juce::Component& c, int wanted, int y, int height)
        {
            const auto width = juce::jmin (wanted, juce::jmax (0, right - x));
            c.setBounds (x, y, width, height);
            x += width;
        };
        const auto gapLeft = [&] (int gap) { if (right - x >= gap) x += gap; };
        const auto takeRight = [&] (juce::Component& c, int wanted)
        {
            const auto width = juce::jmin (wanted, juce::jmax (0, right - x));
            right -= width;
            c.setBounds (right, buttonY, width, 30);
        };

        takeLeft (backButton, 46, backY, 36);
        gapLeft (14);
        takeLeft (fileButton, fileButton.getIdealWidth(), buttonY, 30);
        gapLeft (8);
        takeLeft (toolsButton, toolsButton.getIdealWidth(), buttonY, 30);
        gapLeft (8);
        takeLeft (undoButton, 32, buttonY, 30);
        gapLeft (8);
        takeLeft (redoButton, 32, buttonY, 30);

        // Placed after the left-hand buttons, which therefore win when space is short; save comes
        // before validate for the same reason.
        takeRight (saveButton, saveButton.getIdealWidth());

        if (right - x >= 8)
            right -= 8;

        takeRight (validateButton, validateButton.getIdealWidth());

        // The title keeps 16 pixels from its neighbours. If redo ends at 300 and validate begins
        // at 600, it starts at 316 and is 268 wide.
        const auto titleLeft = redoButton.getRight() + 16;
        titleArea = { titleLeft, band.getY(), juce::jmax (0, validateButton.getX() - 16 - titleLeft), band.getHeight() };
    }

    juce::Component* items[] { &groupList, &resizerBar, &zoneList };
    // Starts at 54, below the 53 pixel band and its 1 pixel border. The last two arguments lay the
    // items out side by side and stretch each to the full height.
    layout.layOutComponents (items, 3, 0, 54, w, juce::jmax (0, h - 54), false, true);

    // Sizes given to a hidden editor are not what the user chose to work with, so they are not
    // stored.
    if (! isVisible())
        return;

    auto* settings = processor.getUserSettings();

    if (settings == nullptr || (w == lastStoredWidth && h == lastStoredHeight))
        return;

    if (w != lastStoredWidth)
    {
        lastStoredWidth = w;
        settings->setValue ("sampleEditorWidth", w);
    }

    if (h != lastStoredHeight)
    {
        lastStoredHeight = h;
        settings->setValue ("sampleEditorHeight", h);
    }

    settings->saveIfNeeded();
}

void QVSampleEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (QVThemeColourIds::windowBackground));

    const auto headerHeight = juce::jmin (getHeight(), 54);
    g.setColour (findColour (QVThemeColourIds::headerBackground));
    g.fillRect (0, 0, getWidth(), headerHeight);

    if (getHeight() > 53)
    {
        g.setColour (findColour (QVThemeColourIds::headerBorder));
        g.fillRect (0, 53, getWidth(), 1);
    }

    if (titleArea.isEmpty())
        return;

    const juce::String label ("PRESET EDITOR");
    const auto labelFont = makeEditorTextFont (true, 18.0f);
    const auto nameFont = makeEditorTextFont (false, 14.0f);
    const auto name = getHeaderName();

    const auto labelWidth = juce::roundToInt (labelFont.getStringWidthFloat (label));
    // The name gets at most what the label leaves, and is dropped below 40 pixels, which also
    // covers a negative remainder. With an area of 250, a label of 130 and a name of 90, the pair
    // is 228 wide and starts 11 pixels in.
    const auto nameWidth = juce::jmin (juce::roundToInt (nameFont.getStringWidthFloat (name)), titleArea.getWidth() - labelWidth - 8);
    const auto showName = nameWidth >= 40;
    const auto groupWidth = showName ? labelWidth + 8 + nameWidth : labelWidth;
    const auto left = titleArea.getX() + juce::jmax (0, (titleArea.getWidth() - groupWidth) / 2);
    const auto baseline = (float) (titleArea.getY() + titleArea.getHeight() / 2 + 6);

    juce::GlyphArrangement labelGlyphs;
    // The 2 extra pixels keep the rounded width from cutting off the label's last letter. The name
    // below is drawn with an ellipsis instead when it is too long.
    labelGlyphs.addCurtailedLineOfText (labelFont, label, (float) left, baseline, (float) (labelWidth + 2), false);
    g.setColour (findColour (QVThemeColourIds::headerTitleText));
    labelGlyphs.draw (g);

    if (showName)
    {
        juce::GlyphArrangement nameGlyphs;
        nameGlyphs.addCurtailedLineOfText (nameFont, name, (float) (left + labelWidth + 8), baseline, (float) nameWidth, true);
        g.setColour (findColour (QVThemeColourIds::headerSubtitleText));
        nameGlyphs.draw (g);
    }
}
