#pragma once

#include "editor/tools/QVAutoMapZonesModal.h"
#include "editor/tools/QVMapFromFilenameModal.h"

#include <juce_data_structures/juce_data_structures.h>

class QVSampleEditorSampleListBox;

// The zone list's mapping tools and the questions before the sample-file rewrites: each
// show method opens its dialog or confirmation stacked over any open one, only when the
// selection gives the tool something to work on, and otherwise does nothing. The apply
// methods are what the dialogs hand their choices to; each reads the selection when it
// runs and is one named undo step (none when it changes nothing).
//
// The answers reach the zone list only while it lives. Message thread only.
class QVZoneMappingCommands
{
public:
    explicit QVZoneMappingCommands (QVSampleEditorSampleListBox& zoneList);

    void showAutoMapZonesModal();
    void showDistributeSamplesModal();
    void showMapFromFilenameModal();
    void showSetLoopFromPercentagesModal();

    void showCreateTruncatedCopiesConfirmation();
    void showBurnCrossfadeIntoSamplesConfirmation();
    void showWriteLoopPointsToAudioFilesConfirmation();

    // "Auto Map Zones": root notes from the files' metadata or names, round robins and
    // velocity layers from the names, then key ranges from the root notes.
    void applyAutoMapZones (const QVAutoMapZonesModal::Result& result);

    // "Distribute Samples Evenly" over lowNote to highNote.
    void applyDistributeEvenly (int lowNote, int highNote);

    // "Map From Filename": root notes (with key ranges meeting halfway), round robins and
    // velocity layers from the names, and zones moved into the group their name gives,
    // which is made when the preset has none of that name.
    void applyMapFromFilename (const QVMapFromFilenameModal::Result& result);

    // "Set Loop From Percentages" of each selected sample's whole file; samples whose audio
    // is not loaded are left alone.
    void applySetLoopFromPercentages (double startPercent, double endPercent);

    // The "_"-separated parts of the first selected sample's file name.
    juce::StringArray getExampleTokens() const;

    // Whether the selected sample loops, by the rule the engine plays it with.
    bool loops (const juce::ValueTree& sample) const;

private:
    QVSampleEditorSampleListBox& list;

    JUCE_DECLARE_NON_COPYABLE (QVZoneMappingCommands)
};
