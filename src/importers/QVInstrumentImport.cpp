#include "importers/QVInstrumentImport.h"

#include "importers/QVExsParser.h"
#include "importers/QVPresetConverter.h"
#include "importers/QVSf2Import.h"
#include "importers/QVSfzParser.h"

QVImportedPreset importSfzFile (const juce::File& sfzFile)
{
    QVSfzParser parser;
    parser.parse (sfzFile);

    QVPresetConverter converter;
    converter.convertSfz (parser.root);
    return { converter.preset.createXml(), {} };
}

QVImportedPreset importExsFile (const juce::File& exsFile)
{
    // What was read before any damage is converted all the same.
    QVExsInstrument instrument;
    QVExsParser::parse (exsFile, instrument);

    const auto folder = exsFile.getParentDirectory();
    QVPresetConverter converter;
    converter.convertExs (instrument);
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
