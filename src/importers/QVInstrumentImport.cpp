#include "importers/QVInstrumentImport.h"

#include "importers/QVExsParser.h"
#include "importers/QVPresetConverter.h"
#include "importers/QVSf2Import.h"
#include "importers/QVSfzParser.h"
#include "model/QVIdentifiers.h"

namespace
{
    // The zones of the converted preset that name a sample file.
    int countZonesWithSamples (const juce::ValueTree& preset)
    {
        int count = 0;

        for (const auto& group : preset.getChildWithName (QVIdentifiers::groups))
            if (group.hasType (QVIdentifiers::group))
                for (const auto& zone : group)
                    if (zone.hasType (QVIdentifiers::sample) && zone[QVIdentifiers::path].toString().isNotEmpty())
                        ++count;

        return count;
    }

    QVImportedPreset refused (const juce::String& message)
    {
        return { nullptr, message };
    }
}

QVImportedPreset importSfzFile (const juce::File& sfzFile)
{
    QVSfzParser parser;
    juce::String reason;

    if (! parser.parse (sfzFile, reason))
        return refused ("Unable to open the SFZ file " + sfzFile.getFullPathName() + " (the file " + reason + ")");

    QVPresetConverter converter;
    converter.convertSfz (parser.root);

    // An instrument that plays nothing is no instrument: an empty or foreign file.
    if (countZonesWithSamples (converter.preset) == 0)
        return refused ("The SFZ file " + sfzFile.getFullPathName() + " has no region that names a sample");

    return { converter.preset.createXml(), {} };
}

QVImportedPreset importExsFile (const juce::File& exsFile)
{
    // What was read before any damage is converted all the same.
    QVExsInstrument instrument;
    juce::String reason;
    const auto read = QVExsParser::parse (exsFile, instrument, reason);

    if (! read && instrument.zones.empty())
        return refused ("Unable to read the EXS file " + exsFile.getFullPathName() + " (" + reason + ")");

    const auto folder = exsFile.getParentDirectory();
    QVPresetConverter converter;
    converter.convertExs (instrument);

    if (countZonesWithSamples (converter.preset) == 0)
        return refused ("The EXS file " + exsFile.getFullPathName() + " has no zone that names a sample"
                        + (read ? juce::String() : " (" + reason + ")"));

    converter.relocateSamplePaths (folder, exsFile.getFileNameWithoutExtension());
    converter.convertLoopCrossfades (folder);
    converter.makeSamplePathsRelative (folder);
    return { converter.preset.createXml(), {} };
}

QVImportedPreset importSf2File (const juce::File& sf2File)
{
    const auto samplesFolder = sf2File.getSiblingFile ("Samples").getChildFile (sf2File.getFileNameWithoutExtension() + "_sf2");
    QVSf2ImportResult result;
    juce::String reason;

    if (! readSf2Preset (sf2File, 0, samplesFolder, result, reason))
        return { nullptr, reason.isNotEmpty() ? "SF2 import failed: " + reason : juce::String() };

    QVPresetConverter converter;
    converter.convertSf2 (result);
    converter.makeSamplePathsRelative (sf2File.getParentDirectory());
    return { converter.preset.createXml(), {} };
}
