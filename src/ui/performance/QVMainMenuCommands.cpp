/*
 * Carries out what was chosen in the file menu. perform switches on the kind of the action, passes
 * the kind `command` on to performCommand, and leaves most of the work to the file manager, the
 * editor, the processor or a dialog. Where a choice changes something the menu shows as a tick,
 * the state is changed first and the menu rebuilt after it, so the rebuild reads the new value.
 * File and folder names come from ask, and an empty file is taken as nothing chosen. Answers that
 * arrive later, from the folder scan or the A4 box, come back through weak pointers.
 */
#include "ui/performance/QVMainMenuCommands.h"

#include "engine/processor/QVScalaTuning.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "online/QVOnlineManager.h"
#include "online/ui/QVLoginModal.h"
#include "online/ui/QVMyAccountModal.h"
#include "ui/foundation/QVConsoleLogModal.h"
#include "shared/QVDesktop.h"
#include "ui/foundation/QVEngineStatusModal.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVMainViewScreen.h"
#include "ui/performance/QVMidiLearnMenu.h"
#include "engine/processor/QVTuningManager.h"
#include "model/QVInstrument.h"

#include <cmath>

namespace
{
    using Menu = QVMainMenu;
}

QVMainMenuCommands::QVMainMenuCommands (QVScreenOwner& owner, QVAudioProcessorEditor& parent, QVMainViewScreen& player,
                                        QVModalManager& dialogs)
    : processor (owner), editor (parent), screen (player), modalManager (dialogs)
{
}

void QVMainMenuCommands::logMissing (const juce::String& what)
{
    if (auto* logger = QVLogger::getInstance())
        logger->logWarning (what + " is not available in this version yet.");
}

// Packs the arguments into one request and returns the chooser's answer directly, so the calling
// code carries on in the same pass with no callback.
juce::File QVMainMenuCommands::ask (const juce::String& title, const juce::File& start, const juce::String& filter, bool forSaving,
                                    QVFileChooser::Selects selects)
{
    return QVFileChooser::ask ({ title, start, filter, forSaving, selects });
}

void QVMainMenuCommands::rescanSamplesFolder()
{
    // The summary arrives through a callback, by which time this object may be gone. The weak
    // reference then reads null and the summary is dropped.
    juce::WeakReference<QVMainMenuCommands> weakThis (this);

    processor.getDatabase().scanSampleLibrariesForPresets ([weakThis] (const QVDatabase::ScanSummary& summary)
    {
        if (weakThis != nullptr)
            weakThis->modalManager.showSizedMessage (summary.describe(), 420, 170);
    });
}

// The assignments must come from the same menu rebuild as the action, because a mapping to be
// removed is named only by its index in that array. Kinds without a case, such as none, do
// nothing.
void QVMainMenuCommands::perform (const QVMainMenu::Action& action,
                                  const juce::Array<QVScreenOwner::MidiLearnAssignment>& midiAssignments)
{
    auto& files = processor.getFileManager();
    auto& sampler = processor.getSampler();

    switch (action.kind)
    {
        case Menu::loadUrl:
            // An entry without an address is passed over silently instead of starting a load that
            // has no target.
            if (! action.url.isEmpty())
                files.loadLibraryOrPresetFromUrl (action.url, false, false, QVFileManager::LoadState::userRequest);
            break;

        case Menu::command:            performCommand (action.argument); break;
        case Menu::openBundleFolder:
        {
            const auto folder = ask ("Select a .qvbundle folder...", {}, {}, false, QVFileChooser::Selects::folders);

            // Guards against a cancelled dialog and against a path that is not a folder, since
            // openBundleFolder goes on to look at the folder's contents.
            if (folder != juce::File() && folder.isDirectory())
                openBundleFolder (folder);

            break;
        }
        case Menu::browsePresets:      editor.setCurrentScreen (2, false); break;
        case Menu::openSamplesDirectory:
            // A folder that could not be opened is answered with a message naming its path.
            if (! files.openSampleLibraryFolder())
                modalManager.showSizedMessage (QVDesktop::describeMissingFolderOpener (files.getSampleLibraryDirectory()), 420, 170);

            break;
        case Menu::rescanSamplesFolder:  rescanSamplesFolder(); break;
        case Menu::showEngineStatus:
            modalManager.showModal (std::make_shared<QVEngineStatusModal> (processor.getStatistics()), 300, 190, true);
            break;
        case Menu::showMyAccount:      QVMyAccountModal::show (processor.getOnlineManager(), modalManager); break;
        case Menu::beginMidiLearn:     beginMidiLearn (action.argument); break;
        case Menu::cancelMidiLearn:
            processor.cancelMidiLearn();
            screen.rebuildMainMenu();
            break;
        case Menu::removeMidiMapping:
            // getReference checks its index only by an assertion in debug builds, so the range is
            // tested here. The menu is rebuilt in either case, which gives the remaining mappings
            // fresh indexes.
            if (juce::isPositiveAndBelow (action.argument, midiAssignments.size()))
                QVMidiLearnMenu::removeMapping (processor, midiAssignments.getReference (action.argument));
            else if (auto* logger = QVLogger::getInstance())
                logger->logError ("midiLearnRemoveMapping menu handler received an index that was out of bounds. This should never happen.");

            screen.rebuildMainMenu();
            break;
        case Menu::showMidiInputSettings:  processor.showMidiInputSettings (modalManager); break;
        case Menu::revertToDefaultTuning:
            processor.getTuningManager().customTuning = 0;
            processor.getTuningManager().resetToStandardTuning();
            break;
        case Menu::remapA4:
        {
            // The box is answered after this method has returned, when the window may already be
            // closed. The callback reaches the commands through the guarded screen and does not
            // capture this, so the one pointer covers both.
            juce::Component::SafePointer<QVMainViewScreen> player (&screen);
            auto question = std::make_shared<QVSimpleTextboxModal> ("Frequency for A 69", "Frequency for A", "440.0",
                                                                     [player] (bool confirmed, juce::String text)
                                                                     {
                                                                         if (confirmed && player != nullptr)
                                                                             player->getMainMenuCommands().remapA4 (text);
                                                                     });
            modalManager.showModal (question, 300, 110);
            break;
        }
        case Menu::loadKeyboardMapping:    loadTuningFile (false); break;
        case Menu::loadScale:              loadTuningFile (true); break;
        case Menu::toggleSelectSamplesByTuning:
            // Flipped before it is stored, so the settings receive the new value. Without a
            // settings file the switch still takes effect but is not written down.
            processor.selectSamplesBasedOnAdjustedTuning = ! processor.selectSamplesBasedOnAdjustedTuning;

            if (auto* settings = processor.getUserSettings())
            {
                settings->setValue ("selectSamplesBasedOnAdjustedTuning", processor.selectSamplesBasedOnAdjustedTuning);
                settings->saveIfNeeded();
            }
            screen.rebuildMainMenu();
            break;
        case Menu::toggleMtsEspClient:
            processor.setMTSClientEnabled (! processor.getTuningManager().mtsClientEnabled.load());
            screen.rebuildMainMenu();
            break;
        case Menu::setWindowSize:
            // The size is applied only while the processor's current screen is number 1; on
            // another screen the choice has no effect. The argument is a percentage, so 125
            // becomes a scale of 1.25.
            if (processor.currentScreen == 1)
                editor.setWindowScale ((float) action.argument / 100.0f);
            break;
        case Menu::makeCurrentSizeDefault:   makeCurrentSizeTheDefault(); break;
        case Menu::showAbout:                screen.showAboutBox(); break;
        case Menu::saveAsBundle:
        {
            // A preset that is not a local file gives an empty file here, so that proposeFile
            // falls back to a name on the desktop.
            const auto current = files.presetUrl.isLocalFile() ? files.presetUrl.getLocalFile() : juce::File();
            const auto proposal = QVEditorFileCommands::proposeFile (current, files.presetName.getValue().toString(), ".qvbundle");

            const auto folder = ask ("Choose a .qvbundle directory name...", proposal, "*.qvbundle", true);

            if (folder != juce::File())
                files.savePresetAsQVBundle (folder);

            break;
        }
        case Menu::saveAsSfz:                editor.savePresetAsSfz(); break;
        case Menu::importInstrument:         importInstrument(); break;
        case Menu::showPresetEditor:         editor.setCurrentScreen (3, false); break;
        case Menu::showPresetXml:            editor.showPresetXML(); break;
        case Menu::validatePreset:           editor.showPresetValidation(); break;
        case Menu::toggleVoiceCount:
            screen.getVoiceCountOverlay().setVisible (! screen.getVoiceCountOverlay().isVisible());
            screen.rebuildMainMenu();
            break;
        case Menu::toggleBoundingBoxes:
            // The view is repainted at once because changing the flag does not draw anything by
            // itself.
            screen.getPerformanceView().showBoundingBoxes = ! screen.getPerformanceView().showBoundingBoxes;
            screen.getPerformanceView().repaint();
            screen.rebuildMainMenu();
            break;
        case Menu::toggleGlobalEffects:
            // The load and the store are two separate steps, so this toggle, like the one for
            // voice-level effects below, relies on nothing else changing the flag in between.
            sampler.disableGlobalEffects.store (! sampler.disableGlobalEffects.load());
            screen.rebuildMainMenu();
            break;
        case Menu::toggleVoiceLevelEffects:
            sampler.disableVoiceLevelEffects.store (! sampler.disableVoiceLevelEffects.load());
            screen.rebuildMainMenu();
            break;
        case Menu::saveScreenshot:
        case Menu::saveScreenshotWithoutBackground:
        {
            // Both screenshot kinds share this case. The picture without background is offered as
            // PNG, which can hold transparency, and the full one as JPEG, which can't;
            // saveScreenshot picks its format by the same flag.
            const auto bare = action.kind == Menu::saveScreenshotWithoutBackground;
            const auto file = ask (bare ? "Save Screenshot (without Background Image)..." : "Save Screenshot...",
                                   juce::File::getSpecialLocation (juce::File::userDesktopDirectory), bare ? "*.png" : "*.jpg", true);

            if (file != juce::File())
                saveScreenshot (file, bare);

            break;
        }
        default:
            break;
    }
}

// Handles the actions of kind `command`, whose argument is one of the negative Command values. A
// value without a case is ignored.
void QVMainMenuCommands::performCommand (int command)
{
    auto& files = processor.getFileManager();

    switch (command)
    {
        case Menu::loadCommand:              editor.showOpenPresetDialog(); break;
        case Menu::savePresetCommand:        editor.savePresetAs(); break;
        case Menu::reloadCommand:            files.reloadCurrentPreset(); break;
        case Menu::randomNotesTestCommand:   processor.toggleRandomNotesTest(); break;
        case Menu::preferencesCommand:       processor.showPreferences (modalManager); break;
        case Menu::loginCommand:             QVLoginModal::show (processor, modalManager, false); break;
        case Menu::logoutCommand:            processor.getOnlineManager().logout(); break;
        case Menu::clearRecentFilesCommand:  files.getRecentFiles().clearRecentFiles(); break;
        case Menu::logConsoleCommand:
            // Leaves 10 units free on each side if the dialog is centred: a screen of 800 x 400
            // gives a console of 780 x 380.
            modalManager.showModal (std::make_shared<QVConsoleLogModal>(), screen.getWidth() - 20, screen.getHeight() - 20);
            break;
        default:
            break;
    }
}

void QVMainMenuCommands::beginMidiLearn (int index)
{
    auto& instrument = processor.getInstrument();

    if (index >= 0)
    {
        // The knob is looked up again by its child position. A missing tab or an index past the
        // end yields an invalid tree, which fails the test below, so no learn is started.
        const auto control = instrument.uiTree.getChildWithName (QVIdentifiers::tab).getChild (index);

        if (QVMainMenu::isLearnableControl (control))
            processor.startMidiLearn (control, QVScreenOwner::learnControl);
    }
    else if (index == QVScreenOwner::learnGlobalTuning || index == QVScreenOwner::learnMainVolume)
    {
        processor.startMidiLearn (instrument.groupsTree, (QVScreenOwner::MidiLearnType) index);
    }

    // Rebuilt so that the target is marked as being learned and the cancel item appears while the
    // learn is armed.
    screen.rebuildMainMenu();
}

void QVMainMenuCommands::openBundleFolder (const juce::File& folder)
{
    // Looks at files directly inside the folder and not in its sub-folders.
    const auto holds = [&folder] (const char* pattern)
    {
        return folder.getNumberOfChildFiles (juce::File::findFiles, pattern) > 0;
    };

    // Either the name or the contents will do: a folder "Piano" holding "Piano.qvpreset" is
    // accepted without the bundle extension, but not if that file lies one level deeper.
    if (folder.hasFileExtension (".qvbundle") || holds ("*.qvpreset") || holds ("*.qvproduct"))
    {
        processor.getFileManager().loadLibraryOrPresetFromUrl (juce::URL (folder), true, false,
                                                               QVFileManager::LoadState::userRequest);
        return;
    }

    modalManager.showMessage ("The selected folder does not appear to be a .qvbundle. Please select a folder with a .qvbundle "
                              "extension or one that contains a .qvpreset file.");
}

bool QVMainMenuCommands::remapA4 (const juce::String& typedText)
{
    // Text that is not a number reads as 0, which the range turns away.
    const auto frequency = typedText.trim().getDoubleValue();

    // Both limits are themselves allowed: 50 and 12000 pass, 49.9 does not. Text after the number
    // is not read, so "432 Hz" counts as 432.
    if (frequency < 50.0 || frequency > 12000.0)
        return false;

    try
    {
        processor.getTuningManager().retuneA4To ((float) frequency);
    }
    catch (const Tunings::TuningError& error)
    {
        // The tuning library reports a mapping it can't use by throwing. Catching it here keeps
        // the exception out of the dialog's callback. The method still returns true, which says
        // that the number was in range, not that the retuning succeeded.
        modalManager.showMessage ("Keyboard Mapping error: " + juce::String (error.what()));
    }

    return true;
}

void QVMainMenuCommands::loadTuningFile (bool scale)
{
    // The one flag decides the extension, the title and the filter here, and later which loader
    // the file is given to.
    const auto extension = scale ? "scl" : "kbm";
    const auto file = ask (scale ? "Select a Scala (.scl) file..." : "Select a Keyboard Mapping (.kbm) file...", {},
                           juce::String ("*.") + extension, false);

    // The extension is checked again because the filter is only passed to the chooser as a
    // request. Letter case is ignored, so "Just.SCL" passes as a scale.
    if (file == juce::File() || ! file.getFileExtension().equalsIgnoreCase (juce::String (".") + extension))
        return;

    editor.getFileCommands().loadTuningFile (file, scale);
}

void QVMainMenuCommands::importInstrument()
{
    const auto file = ask ("Select an EXS, SFZ, or SF2 file to import...", {}, "*.exs,*.sfz,*.sf2", false);

    if (file == juce::File())
        return;

    auto& files = processor.getFileManager();
    const auto extension = file.getFileExtension();

    // Compared exactly: the importers only know the lower-case forms.
    if (extension == ".exs")
    {
        files.importExs (juce::URL (file));
    }
    else if (extension == ".sfz")
    {
        files.importSfz (juce::URL (file));
    }
    else if (extension == ".sf2")
    {
        // A bank needs a second question, where to put its bundle, so it goes through the editor's
        // file commands, while the other two formats go straight to the file manager.
        editor.getFileCommands().importSf2AsBundle (file);
    }
}

// Stores the scale the window has now under the settings key for new windows. A width of 1003 over
// a base of 800 is 1.25375, which is rounded to 125 hundredths and stored as 1.25. Without
// settings nothing is stored.
void QVMainMenuCommands::makeCurrentSizeTheDefault()
{
    // To two decimals, halves away from zero.
    const auto scale = std::round (QVMainMenu::getCurrentWindowScale (editor) * 100.0) / 100.0;

    if (auto* settings = processor.getUserSettings())
    {
        settings->setValue ("defaultWindowScale", scale);
        settings->save();
    }
}

bool QVMainMenuCommands::saveScreenshot (const juce::File& file, bool withoutBackground)
{
    // The flag is set just around the snapshot, which paints the screen before it returns.
    // Clearing it straight afterwards keeps the background in the next ordinary repaint.
    screen.hideBackground = withoutBackground;
    // Drawn at twice the screen's size, so an 800 x 400 screen gives a picture of 1600 x 800
    // pixels.
    const auto image = screen.createComponentSnapshot (screen.getLocalBounds(), true, 2.0f);
    screen.hideBackground = false;

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // Both format objects exist because the reference needs a living one to refer to, and the
    // casts give the two branches a common type.
    auto& format = withoutBackground ? static_cast<juce::ImageFileFormat&> (png) : static_cast<juce::ImageFileFormat&> (jpeg);

    // Written beside the file first, so a failed write leaves the earlier picture whole.
    juce::TemporaryFile temporary (file);

    {
        // The inner block closes the stream before the temporary file takes the target's place.
        // Data could otherwise still be unwritten, and Windows may refuse to move a file that is
        // open.
        juce::FileOutputStream out (temporary.getFile());

        // On this early return the temporary file is deleted by its own destructor, and the target
        // has not been touched.
        if (! out.openedOk() || ! format.writeImageToStream (image, out))
            return false;
    }

    // Replaces the target in one go and returns false if that fails, for instance when the target
    // can't be overwritten.
    return temporary.overwriteTargetFileWithTemporary();
}
