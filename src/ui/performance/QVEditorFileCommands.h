#pragma once

#include "library/database/QVSampleLibraryRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVScreenOwner;
class QVModalManager;

// The editor's file work: saving the preset in place or under a new name, opening a file,
// the developer's save under an ".sfz" name, the two choose dialogs the file manager asks
// for, and the files dropped on the window. Every file or folder name is asked through
// QVFileChooser. Failures of a save, an open or an import are reported by the file manager
// or the tuning; nothing here adds a message of its own. Message thread only.
class QVEditorFileCommands
{
public:
    QVEditorFileCommands (QVScreenOwner& processor, QVModalManager& modalManager);

    // Saves over the current preset's own ".qvpreset" file when it has one and may keep its
    // name (a preset opened from a product file may not), else as savePresetAs.
    void savePreset();

    // Asks for a ".qvpreset" name (the current preset's file, else one named after the
    // preset on the desktop, numbered when taken) and saves there.
    void savePresetAs();

    // Asks for a preset, product, library, bundle or archive and opens it.
    void showOpenPresetDialog();

    // Asks for an ".sfz" name and writes the preset document there; the file becomes the
    // current preset once it is written.
    void savePresetAsSfz();

    // The lists the file manager asks the user to choose from, each at 320 x 300 in place of
    // the dialogs open.
    void showChooseLibraryPresetModal (const juce::Array<juce::URL>& presetUrls, const juce::URL& libraryUrl);
    void showChooseProductLibraryModal (const juce::Array<QVSampleLibraryRecord>& libraries);

    // Whether any of the dropped paths is something a drop can open: a preset, product,
    // library, bundle, archive, EXS, SFZ or SF2 instrument, a Scala scale or mapping (the
    // extension in any case), or a folder.
    static bool isInterestedInFileDrag (const juce::StringArray& files);

    // Acts on the first dropped path that isInterestedInFileDrag accepts and ignores the rest.
    void filesDropped (const juce::StringArray& files);

    // Asks where the SF2 bank's bundle goes (beside the bank, else on the desktop) and
    // converts the bank into it.
    void importSf2AsBundle (const juce::File& sf2File);

    // Loads a Scala scale or keyboard mapping file; a file that does not parse is told in a message.
    void loadTuningFile (const juce::File& file, bool scale);

    // The file proposed for saving something named `name` with the extension: `beside` with
    // that extension when its folder exists, else a name on the desktop (the user's
    // XDG_DESKTOP_DIR, else ~/Desktop) numbered "Name(2)", "Name(3)" when taken.
    static juce::File proposeFile (const juce::File& beside, const juce::String& name, const juce::String& extension);

private:
    QVScreenOwner& processor;
    QVModalManager& modalManager;

    JUCE_DECLARE_NON_COPYABLE (QVEditorFileCommands)
};
