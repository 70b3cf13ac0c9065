/*
 * Fills three choice boxes of the base class with notes, spacings and sample types, and decodes
 * the selected item ids into a Result when apply() runs. The ids carry the values, so the
 * constructor and getResult() must agree on how they are encoded.
 */
#include "editor/tools/QVExtendRangeUpwardModal.h"

#include "shared/QVNoteNames.h"

QVExtendRangeUpwardModal::QVExtendRangeUpwardModal (std::function<void (const Result&)> applyCallback)
    : QVNoteGeneratorModal ("Extend Range Upward", { "Generate Up To Note:", "Spacing:", "Sample Type:" },
                            "source too short to render"),
      onApply (std::move (applyCallback))
{
    auto& upTo = getChoiceBox (0);

    for (int note = 0; note < 128; ++note)
        upTo.addItem (midiNoteToName (note), note + 1);

    // Ids are the note plus 1, as JUCE reserves id 0 for no selection, so 109 selects note 108.
    upTo.setSelectedId (109, juce::dontSendNotification);

    auto& spacing = getChoiceBox (1);
    spacing.addItem ("Every Semitone", 1);

    // Here the id is the spacing itself, which getResult() returns unchanged.
    for (int id = 2; id <= 12; ++id)
        spacing.addItem ("Every " + juce::String (id) + " Semitones" + (id == 12 ? " (Octave)" : ""), id);

    spacing.setSelectedId (2, juce::dontSendNotification);

    auto& type = getChoiceBox (2);
    type.addItemList ({ "Auto-Detect (Recommended)", "Percussive (Preserve Transient)", "Sustained (No Transient)" }, 1);
    type.setSelectedId (1, juce::dontSendNotification);
}

QVExtendRangeUpwardModal::Result QVExtendRangeUpwardModal::getResult()
{
    const auto typeId = getChoiceBox (2).getSelectedId();
    Result result;
    result.upToNote = getChoiceBox (0).getSelectedId() - 1;
    result.spacing = getChoiceBox (1).getSelectedId();
    // Ids 2 and 3 become 1 and 2; id 1 and no selection both become 0.
    result.sampleType = typeId == 2 ? 1 : (typeId == 3 ? 2 : 0);
    return result;
}

void QVExtendRangeUpwardModal::apply()
{
    const auto result = getResult();

    if (onApply)
        onApply (result);
}
