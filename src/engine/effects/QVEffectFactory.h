#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

#include <memory>

class QVTempoManager;

// Which processor class each effect type code makes. One kind of processor answers to
// exactly one name, so a chain can tell from a processor's name whether it can be kept
// for a setting: the filter types share "Filter", the EQ types share "EQ".
class QVEffectFactory
{
public:
    // The processor name of a type code; nullptr for a code that makes no effect.
    static const char* getProcessorName (int typeCode) noexcept;

    // The kind of processor a type code makes, as a number that type codes sharing a
    // processor (the filter types, the EQ types) have in common; 0 when the code makes no
    // processor in this build. Two chains whose slots have the same kinds hold processors of
    // the same classes.
    static int getProcessorKind (int typeCode) noexcept;

    // A new processor of the type code's kind, in its initial state. Null for a code that
    // makes no effect and for kinds this build does not make yet.
    static std::unique_ptr<QVModulatableProcessorBase> createProcessor (int typeCode, QVTempoManager& tempoManager);
};
