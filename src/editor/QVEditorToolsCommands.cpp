/*
 * Builds the preset editor's menu of preset and library tools and carries out the chosen entry.
 * buildMenu() gives each entry an id and remembers the template files behind the variable ones;
 * showMenu() passes the chosen id to perform(), which opens a dialog or starts a path of check,
 * question and action. Answers can come after the method that asked has returned, so callbacks
 * that come back to this object hold it weakly. Changes to the preset are made with the
 * processor's undo manager, and applying a template or the standard set then refreshes the editor.
 */
#include "editor/QVEditorToolsCommands.h"

#include "editor/QVSampleEditor.h"
#include "editor/dialogs/QVManageTemplatesModal.h"
#include "editor/dialogs/QVPresetEditorPreferencesModal.h"
#include "editor/dialogs/QVPresetMenuEditorModal.h"
#include "editor/dialogs/QVSaveAsTemplateModal.h"
#include "editor/tools/QVSequenceManagerModal.h"
#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "library/browser/QVLibraryCleanupModal.h"
#include "library/database/QVLibraryInfoFile.h"
#include "loading/QVLibraryCleanupScan.h"
#include "loading/QVSampleCollection.h"
#include "model/QVStandardControls.h"
#include "shared/QVIdentifiers.h"
#include "model/QVTemplates.h"
#include "shared/QVDesktop.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVValidatePresetModal.h"
#include "ui/foundation/QVYesNoModal.h"
#include "ui/foundation/QVScreenHost.h"

namespace id = QVIdentifiers;

namespace
{
    // A question that only its buttons answer. Not the manager's shared question: that one
    // outlives its closing and would keep the editor's look after the editor is gone.
    void ask (QVModalManager& dialogs, const juce::String& question, const juce::String& yesText, const juce::String& noText,
              std::function<void (bool)> answer, int width, int height)
    {
        auto dialog = std::make_shared<QVYesNoModal> (question, yesText, noText, std::move (answer), false);
        dialog->closeOnOutsideClick = false;
        dialogs.showModal (dialog, width, height, true);
    }

    // Whether the template's sections would land beside content the preset already has.
    bool templateOverlapsPreset (const juce::ValueTree& templateTree, const juce::ValueTree& preset)
    {
        // On the template's side the mere presence of a section counts, even an empty one; on the
        // preset's side it must have content. Group effects are left to the test below, because
        // they are compared with the groups' own effects.
        for (const auto& sectionName : getTemplateSectionNames())
            if (sectionName != "groupEffects" && templateTree.getChildWithName (sectionName).isValid()
                && templateSectionHasContent (preset, sectionName))
                return true;

        // One preset group with effects of its own is enough, whichever group it is. A template
        // without this section gives an invalid tree, which has no children, so the test is simply
        // false.
        if (templateTree.getChildWithName (id::groupEffects).getNumChildren() > 0)
            for (const auto& group : preset.getChildWithName (id::groups))
                if (group.hasType (id::group) && group.getChildWithName (id::effects).getNumChildren() > 0)
                    return true;

        return false;
    }
}

QVEditorToolsCommands::QVEditorToolsCommands (QVScreenOwner& owner, QVScreenHost& parent, QVSampleEditor& editor,
                                              QVModalManager& dialogs)
    : processor (owner), processorEditor (parent), sampleEditor (editor), modalManager (dialogs)
{
}

QVEditorToolsCommands::~QVEditorToolsCommands() = default;

//==============================================================================
juce::PopupMenu QVEditorToolsCommands::buildMenu()
{
    // Filled anew for each menu, because a path's position in this list is also the offset of its
    // item id. applyUserTemplate() finds the file by that offset, so the list must keep its order
    // while the menu is open.
    templateFiles.clear();

    for (const auto& info : getAvailableTemplates())
        templateFiles.add (info.file.getFullPathName());

    juce::PopupMenu templates;
    templates.addItem (applyStandardSet, "Apply \"Standard Controls & Effects\" template to current preset");
    templates.addSeparator();

    // With two templates the ids are firstUserTemplate and firstUserTemplate + 1. No fixed command
    // may use an id in that range: perform() matches the fixed ones first, and the template would
    // never be applied.
    for (int i = 0; i < templateFiles.size(); ++i)
        templates.addItem (firstUserTemplate + i,
                           "Apply " + juce::File (templateFiles[i]).getFileNameWithoutExtension().quoted() + " template to current preset");

    if (! templateFiles.isEmpty())
        templates.addSeparator();

    templates.addItem (saveAsTemplate, "Save current preset as template...");
    templates.addItem (manageTemplates, "Manage Templates...");

    juce::PopupMenu menu;
    menu.addItem (validatePreset, "Validate Preset...");
    menu.addItem (collectSamples, "Collect Samples...");
    menu.addItem (cleanUpSampleLibrary, "Clean Up Sample Library...");
    menu.addSeparator();
    // Maps the samples selected in the zone list, which the dialog needs: without one the
    // entry stands greyed out rather than doing nothing.
    menu.addItem (autoMapZones, "Auto Map Zones...", ! sampleEditor.getZoneList().getSelectedSamples().isEmpty());
    menu.addSeparator();
    menu.addItem (sequenceManager, "Sequence Manager...");
    menu.addItem (managePresetMenu, "Manage Preset Menu...");
    menu.addSubMenu ("Templates", templates);
    menu.addSeparator();
    menu.addItem (editorPreferences, "Preset Editor Preferences...");
    menu.addItem (resetWindowSize, "Reset Window Size");
    return menu;
}

void QVEditorToolsCommands::showMenu (juce::Component& button)
{
    juce::WeakReference<QVEditorToolsCommands> weakThis (this);

    // The Templates sub-menu has no target to take its colours from: it follows the menu's
    // look, which must be the editor's current theme rather than the player's.
    auto menu = buildMenu();
    menu.setLookAndFeel (&button.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button), [weakThis] (int result)
    {
        // JUCE answers 0 when the menu is dismissed without a choice. The weak reference is null
        // when this object was deleted while the menu was still open.
        if (weakThis != nullptr && result != 0)
            weakThis->perform (result);
    });
}

void QVEditorToolsCommands::perform (int commandId)
{
    switch (commandId)
    {
        case validatePreset:        validate(); break;
        case collectSamples:        askToCollectSamples(); break;
        case cleanUpSampleLibrary:  cleanUpLibrary(); break;
        // The selection is not tested here; it is the menu that keeps this entry from being chosen
        // without one.
        case autoMapZones:          sampleEditor.getZoneList().getMappingCommands().showAutoMapZonesModal(); break;
        case sequenceManager:
            modalManager.showModal (std::make_shared<QVSequenceManagerModal> (processor, modalManager), 400, 210, true);
            break;
        case managePresetMenu:      showManagePresetMenu(); break;
        case applyStandardSet:      askToApplyStandardSet(); break;
        case saveAsTemplate:        showSaveAsTemplate(); break;
        case manageTemplates:
            modalManager.showModal (std::make_shared<QVManageTemplatesModal> (modalManager), 480, 360, true);
            break;
        case editorPreferences:     showPreferences(); break;
        case resetWindowSize:       resetEditorWindowSize(); break;
        default:
            // The id is turned back into a list position: firstUserTemplate + 2 applies the third
            // file found by the last buildMenu().
            if (commandId >= firstUserTemplate)
                applyUserTemplate (commandId - firstUserTemplate);
            break;
    }
}

//==============================================================================
juce::File QVEditorToolsCommands::askForLibraryFolder (const juce::String& title, const juce::String& filter,
                                                       QVFileChooser::Selects selects) const
{
    // Starts where the current preset lives: its library is the likeliest answer.
    const auto& url = processor.getFileManager().presetUrl;

    QVFileChooser::Request request;
    request.title = title;
    // A preset that is not a local file, or no preset at all, leaves the start folder empty.
    request.start = url.isLocalFile() ? url.getLocalFile().getParentDirectory() : juce::File();
    request.filter = filter;
    request.selects = selects;
    // showManagePresetMenu() and cleanUpLibrary() both take an empty file to mean that nothing was
    // chosen, and stop there.
    return QVFileChooser::ask (request);
}

void QVEditorToolsCommands::validate()
{
    // The validation has finished before the dialog is made, which only receives the result. The
    // dialog is 40 pixels smaller than the sample editor both ways: an editor of 1000 by 600 gives
    // 960 by 560.
    modalManager.showModal (std::make_shared<QVValidatePresetModal> (processor.getFileManager().validateCurrentPresetOnDisk()),
                            sampleEditor.getWidth() - 40, sampleEditor.getHeight() - 40, true);
}

void QVEditorToolsCommands::resetEditorWindowSize()
{
    // 668 high: the editor's own default of 768 does not fit many laptop screens.
    processorEditor.setWindowBounds ({ 0, 0, 1024, 668 });
}

void QVEditorToolsCommands::showPreferences()
{
    // The callback needs the sample editor alone, so it watches that component rather than this
    // object; the pointer turns null when the component is deleted.
    juce::Component::SafePointer<QVSampleEditor> safeEditor (&sampleEditor);

    modalManager.showModal (std::make_shared<QVPresetEditorPreferencesModal> (processor,
                                                                              [safeEditor]
                                                                              {
                                                                                  if (safeEditor != nullptr)
                                                                                      safeEditor->applyThemeFromSettings();
                                                                              }),
                            420, 230, true);
}

//==============================================================================
void QVEditorToolsCommands::askToApplyStandardSet()
{
    const auto preset = processor.getPresetTree();

    // The question is only worth asking when something could overlap. A preset with neither
    // controls nor effects gets the set at once.
    if (! templateSectionHasContent (preset, "ui") && ! templateSectionHasContent (preset, "effects"))
    {
        applyStandardSetNow();
        return;
    }

    juce::WeakReference<QVEditorToolsCommands> weakThis (this);

    ask (modalManager, "This preset already has some effects and/or UI controls. The standard set will be added alongside them "
                           "(not replacing anything), which may visually overlap existing controls. Continue?",
                           "Yes", "No",
                           [weakThis] (bool yes)
                           {
                               if (yes && weakThis != nullptr)
                                   weakThis->applyStandardSetNow();
                           },
                           340, 170);
}

// Reached directly or from the "Yes" answer. The tree is fetched here rather than carried over
// from the check, since time may have passed while the question was open.
void QVEditorToolsCommands::applyStandardSetNow()
{
    // Copies of a ValueTree share their data, so what is added through this local variable lands
    // in the tree that getPresetTree() handed out.
    auto preset = processor.getPresetTree();
    applyStandardControlsAndEffects (preset, &processor.getUndoManager());
    // Comes after the change, so that the editor is rebuilt from a tree that already has the
    // additions.
    processorEditor.updateForCurrentPreset();
}

void QVEditorToolsCommands::applyUserTemplate (int index)
{
    // An index outside the list of the last buildMenu() is ignored, such as 2 when there are two
    // templates.
    if (! juce::isPositiveAndBelow (index, templateFiles.size()))
        return;

    // The path is copied out of the list because a menu built while the question is open would
    // refill templateFiles, and the same index could then mean another file.
    const juce::File templateFile (templateFiles[index]);
    // Read only to look for overlaps; applyTemplateNow() passes the file on, not this tree. An
    // invalid tree skips the question and leaves it to applyTemplateNow() to report a failure.
    const auto templateTree = readValueTreeFromXmlFile (templateFile);

    if (templateTree.isValid() && templateOverlapsPreset (templateTree, processor.getPresetTree()))
    {
        juce::WeakReference<QVEditorToolsCommands> weakThis (this);

        ask (modalManager, "This preset already has content in one or more sections this template affects. It will be merged "
                               "in alongside the existing content, not replacing it. Continue?",
                               "Yes", "No",
                               [weakThis, templateFile] (bool yes)
                               {
                                   if (yes && weakThis != nullptr)
                                       weakThis->applyTemplateNow (templateFile);
                               },
                               340, 170);
        // From here the answer carries on. Without this return the template would be applied
        // before the user had decided.
        return;
    }

    applyTemplateNow (templateFile);
}

void QVEditorToolsCommands::applyTemplateNow (const juce::File& templateFile)
{
    auto preset = processor.getPresetTree();

    // The editor is refreshed only when this succeeds; otherwise the user gets the message and the
    // command ends.
    if (! applyTemplate (templateFile, preset, &processor.getUndoManager()))
    {
        modalManager.showMessage ("Unable to apply that template.");
        return;
    }

    processorEditor.updateForCurrentPreset();
}

void QVEditorToolsCommands::showSaveAsTemplate()
{
    juce::ValueTree group;
    const auto selected = sampleEditor.getGroupList().getSelectedGroups();
    const auto groups = processor.getPresetTree().getChildWithName (id::groups);

    // The dialog takes a single group: the selected one if exactly one is selected, else the
    // preset's first. With three groups and the last two selected, the first is taken, not one of
    // the selection. A preset without groups passes on an invalid tree.
    if (selected.size() == 1)
        group = selected.getFirst();
    else if (groups.getNumChildren() > 0)
        group = groups.getChild (0);

    // The callback captures the modal manager, the preset and the group instead of this object, so
    // a template can still be saved after this object has gone. The manager is held by reference
    // and must still exist when the dialog answers.
    auto& dialogs = modalManager;
    const auto preset = processor.getPresetTree();

    modalManager.showModal (std::make_shared<QVSaveAsTemplateModal> (preset, group,
                                                                     [&dialogs, preset, group] (bool saved, juce::String name,
                                                                                                juce::StringArray sections)
                                                                     {
                                                                         if (! saved)
                                                                             return;

                                                                         // An empty file as the result is taken as a failure.
                                                                         // Either way the user gets a message, while a
                                                                         // cancelled dialog ends silently above.
                                                                         if (saveTemplateFile (name, preset, sections, group) == juce::File())
                                                                             dialogs.showMessage ("Unable to save that template.");
                                                                         else
                                                                             dialogs.showMessage ("Template " + name.quoted() + " saved.");
                                                                     }),
                            420, QVSaveAsTemplateModal::getPreferredHeight(), true);
}

//==============================================================================
void QVEditorToolsCommands::showManagePresetMenu()
{
    // A bundle is accepted besides plain folders and treated like one from here on: the info file
    // is looked for, and if need be written, inside it.
    const auto folder = askForLibraryFolder ("Select the instrument's overarching directory (containing all of its presets), or a .qvbundle...",
                                             "*.qvbundle", QVFileChooser::Selects::filesOrFolders);

    if (folder == juce::File())
        return;

    // With an info file present the menu editor opens at once. Without one the library needs a
    // name first, since the new file is made from it.
    if (folder.getChildFile (QVPresetMenuEditorModal::libraryInfoFileName).existsAsFile())
    {
        openPresetMenuEditor (folder);
        return;
    }

    juce::WeakReference<QVEditorToolsCommands> weakThis (this);

    modalManager.showModal (std::make_shared<QVSimpleTextboxModal> ("This folder doesn't have a QVLibraryInfo.xml yet. Enter a name for this library:",
                                                                    "Library name", juce::String(),
                                                                    [weakThis, folder] (bool ok, juce::String name)
                                                                    {
                                                                        // Cancelling or leaving the name empty ends the
                                                                        // whole command: no file is written and the menu
                                                                        // editor stays closed. The weak reference is tested
                                                                        // before the write too, so nothing is created once
                                                                        // this object has gone.
                                                                        if (! ok || name.isEmpty() || weakThis == nullptr)
                                                                            return;

                                                                        // A folder that cannot take the file is logged there; the
                                                                        // editor still opens so the author sees the presets.
                                                                        writeLibraryInfoFile (folder, name, {}, juce::URL(), QVVersion ("1.0.0"));
                                                                        weakThis->openPresetMenuEditor (folder);
                                                                    }),
                            320, 110, true);
}

void QVEditorToolsCommands::openPresetMenuEditor (const juce::File& folder)
{
    // A third of the usual dialog width at full dialog height: a sample editor of 1000 by 600
    // gives (1000 - 40) / 3 = 320 by 560.
    modalManager.showModal (std::make_shared<QVPresetMenuEditorModal> (modalManager, folder),
                            (sampleEditor.getWidth() - 40) / 3, sampleEditor.getHeight() - 40, true);
}

//==============================================================================
void QVEditorToolsCommands::askToCollectSamples()
{
    // This question is put every time, unlike those for templates, which appear only when content
    // could overlap.
    juce::WeakReference<QVEditorToolsCommands> weakThis (this);

    ask (modalManager, "This will copy any referenced sample files that live outside this preset's own folder into its Samples/ "
                           "subfolder, and update the preset to reference the new copies. Original files are never moved or deleted. "
                           "Continue?",
                           "Collect", "Cancel",
                           [weakThis] (bool yes)
                           {
                               if (yes && weakThis != nullptr)
                                   weakThis->runSampleCollection();
                           },
                           380, 190);
}

void QVEditorToolsCommands::runSampleCollection()
{
    const auto& fileManager = processor.getFileManager();
    // canonicalUrl is the fallback when presetUrl is empty, so a preset known only by that address
    // can still be collected.
    const auto& url = fileManager.presetUrl.isEmpty() ? fileManager.canonicalUrl : fileManager.presetUrl;

    // Without a local preset file nothing is collected, and the message below describes this
    // untouched result instead.
    QVSampleCollection result;

    if (! url.isEmpty() && url.isLocalFile())
    {
        auto preset = processor.getPresetTree();
        // The preset's file tells collect() which folder the samples belong to, and the undo
        // manager is passed along for the changes to the tree.
        result = QVSampleCollection::collect (preset, url.getLocalFile(), &processor.getUndoManager());
    }

    modalManager.showMessage (result.describe());
}

void QVEditorToolsCommands::cleanUpLibrary()
{
    const auto folder = askForLibraryFolder ("Select the instrument's overarching directory (containing all of its presets)...", "*",
                                             QVFileChooser::Selects::folders);

    if (folder == juce::File())
        return;

    // The scan only finds candidates; no file is moved before the user has confirmed it in the
    // dialog below.
    const auto scan = scanLibraryForOrphanedFiles (folder);

    // Tested before the candidates, because a failed scan with an empty list would otherwise be
    // reported as a library without orphaned files.
    if (! scan.succeeded)
    {
        modalManager.showMessage (scan.errorMessage);
        return;
    }

    if (scan.candidates.isEmpty())
    {
        // The number of presets lets the user tell a library in order from a wrongly chosen
        // folder, which would show 0 preset(s).
        modalManager.showMessage ("Scanned " + juce::String (scan.presetsScanned) + " preset(s) in this directory - no orphaned files found.");
        return;
    }

    juce::WeakReference<QVEditorToolsCommands> weakThis (this);

    modalManager.showModal (std::make_shared<QVLibraryCleanupModal> (scan,
                                                                     [weakThis] (juce::Array<QVLibraryCleanupCandidate> confirmed)
                                                                     {
                                                                         juce::Array<juce::File> files;

                                                                         // Only what the dialog hands back is moved, which
                                                                         // may be fewer files than the scan found.
                                                                         for (const auto& candidate : confirmed)
                                                                             files.add (candidate.file);

                                                                         // If this object has gone by now, the confirmed
                                                                         // files stay where they are.
                                                                         if (weakThis != nullptr)
                                                                             weakThis->moveToTrash (files);
                                                                     }),
                            sampleEditor.getWidth() - 40, sampleEditor.getHeight() - 40, true);
}

void QVEditorToolsCommands::moveToTrash (const juce::Array<juce::File>& files)
{
    // Through the desktop's own trash, with the information it needs to put each file back.
    int moved = 0;

    // A file that cannot be moved does not stop the others and is just left out of the count: with
    // five files and one failure the message says "4 of 5 file(s)".
    for (const auto& file : files)
        if (QVDesktop::moveToTrash (file))
            ++moved;

    modalManager.showMessage (juce::String (moved) + " of " + juce::String (files.size()) + " file(s) moved to the Trash.");
}
