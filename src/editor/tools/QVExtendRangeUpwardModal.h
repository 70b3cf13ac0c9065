#pragma once

#include "editor/tools/QVNoteGeneratorModal.h"

// "Extend Range Upward": up to which note new samples are rendered above the highest one,
// how far apart, and whether the source's attack is kept unshifted. Message thread only.
class QVExtendRangeUpwardModal : public QVNoteGeneratorModal
{
public:
    struct Result
    {
        int upToNote = 108;   // highest note to generate
        int spacing = 2;      // semitones between new notes
        int sampleType = 0;   // 0 detect, 1 percussive (keep the attack), 2 sustained
    };

    explicit QVExtendRangeUpwardModal (std::function<void (const Result&)> applyCallback);

    // The settings the choices stand for.
    Result getResult();

private:
    void apply() override;

    std::function<void (const Result&)> onApply;
};
