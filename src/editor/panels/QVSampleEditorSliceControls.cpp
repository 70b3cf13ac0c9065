#include "editor/panels/QVSampleEditorSliceControls.h"

#include "model/QVIdentifiers.h"

std::vector<int> QVSampleEditorSliceControls::getSlicePositions (bool& hasSlicesAttribute) const
{
    hasSlicesAttribute = readProperty != nullptr && readProperty (QVIdentifiers::slices).toString().trim().isNotEmpty();

    if (sound == nullptr)
        return {};

    // The engine replaces the table whole at any time; the one taken here stays valid.
    const auto table = sound->getSliceTable();
    return table != nullptr ? table->slicePositions : std::vector<int>();
}
