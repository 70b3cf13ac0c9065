/*
 * Fills the three choice boxes supplied by the base dialog and turns their selected ids back into
 * settings when apply runs. Item ids start at 1 because a JUCE combo box reserves 0 for no
 * selection, so getResult has to translate them, and the item order here and the mapping there
 * must change together.
 */
#include "editor/tools/QVGenerateInBetweenNotesModal.h"

QVGenerateInBetweenNotesModal::QVGenerateInBetweenNotesModal (std::function<void (const Result&)> applyCallback)
    : QVNoteGeneratorModal ("Generate In-Between Notes", { "Behavior:", "Spacing:", "Max Shift Distance:" },
                            "past the max shift distance with no eligible source"),
      onApply (std::move (applyCallback))
{
    auto& behavior = getChoiceBox (0);
    behavior.addItemList ({ "Pitchbend Nearest Note", "Pitchbend Note Above", "Pitchbend Note Below", "Blend Note Above And Note Below" }, 1);
    behavior.setSelectedId (4, juce::dontSendNotification);

    auto& spacing = getChoiceBox (1);
    spacing.addItemList ({ "Every Semitone", "Every 2 Semitones", "Every 3 Semitones" }, 1);
    spacing.setSelectedId (1, juce::dontSendNotification);

    auto& distance = getChoiceBox (2);
    distance.addItemList ({ "4 Semitones", "7 Semitones", "9 Semitones", "12 Semitones", "No Limit" }, 1);
    distance.setSelectedId (2, juce::dontSendNotification);
}

QVGenerateInBetweenNotesModal::Result QVGenerateInBetweenNotesModal::getResult()
{
    // Runs parallel to the items of the third box: id 2 becomes index 1 and so 7 semitones. With
    // nothing selected the index would be -1, which the clamp below turns into the first entry.
    static constexpr int distances[] { 4, 7, 9, 12, -1 };

    const auto behaviorId = getChoiceBox (0).getSelectedId();
    Result result;
    // Ids 1 to 3 become behaviors 0 to 2; id 4 and an empty selection both mean the blend.
    result.behavior = behaviorId >= 1 && behaviorId <= 3 ? behaviorId - 1 : 3;
    // The id is already the distance in semitones, so these items must stay in the order 1, 2, 3.
    result.spacing = getChoiceBox (1).getSelectedId();
    result.maxShiftDistance = distances[juce::jlimit (0, 4, getChoiceBox (2).getSelectedId() - 1)];
    return result;
}

void QVGenerateInBetweenNotesModal::apply()
{
    const auto result = getResult();

    if (onApply)
        onApply (result);
}
