/*
 * Picks the text of a table cell by column id: a waveform or path for the zone itself, note names,
 * velocity numbers or decibels. The property lookups take the caller's flag along, so text and
 * flag come from one read.
 */
#include "editor/QVSampleListCellText.h"

#include "editor/inspector/QVValueInheritance.h"
#include "editor/panels/QVWaveformNames.h"
#include "shared/QVNoteNames.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

namespace id = QVIdentifiers;

juce::String getSampleListCellText (const juce::ValueTree& zone, int columnId, int rowNumber, bool& inherited)
{
    // Cleared first, since the file column and unknown ids return without setting it.
    inherited = false;

    const auto noteName = [&] (const juce::Identifier& property, int defaultNote)
    {
        const int note = getInheritedValueAndFlag (inherited, zone, property, defaultNote);
        // Held to the MIDI range before naming, so a stored 130 reads as note 127.
        return midiNoteToName (juce::jlimit (0, 127, note));
    };

    switch (columnId)
    {
        case QVZoneColumn::file:
            if (zone.hasType (id::oscillator))
                return juce::String (juce::CharPointer_UTF8 ("\xe3\x80\x9c ")) + waveformDisplayName (getEffectiveWaveform (zone));

            if (zone.hasProperty (id::path))
                return zone.getProperty (id::path).toString();

            // A sample with no path is called by its row, so the text follows its position, not
            // its name property.
            return "Sample " + juce::String (rowNumber);

        case QVZoneColumn::root:   return noteName (id::rootNote, 48);
        case QVZoneColumn::low:    return noteName (id::loNote, 0);
        case QVZoneColumn::high:   return noteName (id::hiNote, 127);
        case QVZoneColumn::velLo:  return getInheritedValueAndFlag (inherited, zone, id::loVel, 1).toString();
        case QVZoneColumn::velHi:  return getInheritedValueAndFlag (inherited, zone, id::hiVel, 127).toString();

        case QVZoneColumn::volume:
        {
            inherited = ! zone.hasProperty (id::volume);
            const auto text = zone.getProperty (id::volume, "1").toString();
            return juce::String (parseDecibelValue (text), 1) + " dB";
        }

        default:
            return {};
    }
}
