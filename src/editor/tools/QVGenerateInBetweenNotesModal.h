#pragma once

#include "editor/tools/QVNoteGeneratorModal.h"

// "Generate In-Between Notes": which neighbouring sample a missing note is rendered from,
// how far apart the new notes are and how far a source may be shifted. Message thread only.
class QVGenerateInBetweenNotesModal : public QVNoteGeneratorModal
{
public:
    struct Result
    {
        int behavior = 3;            // 0 nearest, 1 above, 2 below, 3 blend of both
        int spacing = 1;             // semitones between new notes
        int maxShiftDistance = -1;   // semitones; -1 for no limit
    };

    explicit QVGenerateInBetweenNotesModal (std::function<void (const Result&)> applyCallback);

    // The settings the choices stand for.
    Result getResult();

private:
    void apply() override;

    std::function<void (const Result&)> onApply;
};
