#include "editor/tools/QVZoneAudioOpening.h"

#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVSamplerSound.h"

void openZoneAudioNow (QVInstrument& instrument, const juce::Array<juce::ValueTree>& zones)
{
    namespace id = QVIdentifiers;

    for (const auto& zone : zones)
    {
        if (! zone.hasType (id::sample))
            continue;

        const auto sound = instrument.findSoundForTree (zone);

        if (sound == nullptr)
            continue;

        sound->applyProperty (id::path, true);

        // The loading thread may have taken the file this very moment and not opened it yet:
        // opening it again waits for that and then finds it open.
        if (const auto file = sound->getWaveCacheFile(); file != nullptr && ! file->loaded.load())
            if (const auto path = zone[id::path].toString(); juce::File::isAbsolutePath (path))
                file->open (juce::File (path));
    }
}
