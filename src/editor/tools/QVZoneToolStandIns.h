#pragma once

#include "model/QVInstrument.h"

#include <juce_data_structures/juce_data_structures.h>

// The zone list's tools that come with the editor's tool set: the first-drop wizard and the
// runs behind the note generators' dialogs. Until they arrive each one only notes that it
// was asked, with what, so the commands that start them can be checked; the first-drop
// offer already settles the instrument's flag. Message thread only.
class QVZoneToolStandIns
{
public:
    explicit QVZoneToolStandIns (QVInstrument& model) : instrument (model) {}

    // The first-drop offer is made once per new preset, whatever the user answers.
    void maybeShowFirstDropWizard (const juce::Array<juce::ValueTree>& newZones)
    {
        instrument.isNewPreset = false;
        note ("maybeShowFirstDropWizard " + juce::String (newZones.size()));
    }

    void runGenerateInBetweenNotes (const juce::var& result)      { note ("runGenerateInBetweenNotes " + result.toString()); }
    void runExtendRangeUpward (const juce::var& result)           { note ("runExtendRangeUpward " + result.toString()); }

    // What was asked, oldest first.
    juce::StringArray calls;

private:
    void note (const juce::String& call)  { calls.add (call); }

    QVInstrument& instrument;
};
