#include "importers/QVSf2Import.h"

#include "importers/QVPresetConverter.h"
#include "library/database/QVLibraryInfoFile.h"
#include "model/QVVersion.h"

#include <memory>
#include <set>

bool readSf2Preset (const juce::File& file, int presetIndex, const juce::File& samplesFolder,
                    QVSf2ImportResult& result, juce::String& reason)
{
    result = {};
    QVSf2Bank bank;

    if (! bank.loadFromFile (file, reason))
        return false;

    return bank.readPreset (presetIndex, samplesFolder, result, reason);
}

std::vector<QVSf2Bank::PresetHeader> readSf2PresetHeaders (const void* phdrData, size_t size)
{
    return QVSf2Bank::readPresetHeaders (phdrData, size);
}

juce::StringArray sf2PresetFileNames (const std::vector<QVSf2Bank::PresetHeader>& presets)
{
    juce::StringArray names;
    std::set<juce::String> used;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        auto base = juce::File::createLegalFileName (presets[i].name);

        if (base.isEmpty())
            base = "Preset_" + juce::String ((int) i + 1);

        auto name = base;

        for (int suffix = 2; used.count (name) > 0; ++suffix)
            name = base + "_" + juce::String (suffix);

        used.insert (name);
        names.add (name);
    }

    return names;
}

namespace
{
    constexpr int messageWidth = 420, wideMessageWidth = 460, messageHeight = 220;

    void tell (const QVSf2BundleImportCallbacks& callbacks, const juce::String& message, int width)
    {
        if (callbacks.showMessage != nullptr)
            callbacks.showMessage (message, width, messageHeight);
    }

    // Writes the bundle; the loading indicator is on from the start to the end.
    bool writeBundle (QVSf2Bank& bank, const juce::StringArray& fileNames, const juce::File& sf2File,
                      const juce::File& bundleFolder, const QVSf2BundleImportCallbacks& callbacks)
    {
        if (callbacks.loadingStarted != nullptr)
            callbacks.loadingStarted (sf2File.getFileName());

        const auto finish = [&callbacks] (bool written)
        {
            if (callbacks.loadingFinished != nullptr)
                callbacks.loadingFinished();

            return written;
        };

        if (! bundleFolder.exists())
        {
            if (! bundleFolder.createDirectory())
            {
                tell (callbacks, "SF2 import failed: Could not create the chosen .qvbundle directory.", messageWidth);
                return finish (false);
            }
        }
        else if (! bundleFolder.isDirectory())
        {
            tell (callbacks, "SF2 import failed: The chosen .qvbundle path is not a directory.", messageWidth);
            return finish (false);
        }

        const auto samplesFolder = bundleFolder.getChildFile ("Samples");

        if (! samplesFolder.createDirectory() && ! samplesFolder.isDirectory())
        {
            tell (callbacks, "SF2 import failed: Could not create the Samples directory inside the .qvbundle.", messageWidth);
            return finish (false);
        }

        for (int i = 0; i < fileNames.size(); ++i)
        {
            QVSf2ImportResult result;
            juce::String reason;

            if (! bank.readPreset (i, samplesFolder, result, reason))
            {
                tell (callbacks, "SF2 import failed while converting preset " + juce::String (i) + ": " + reason, wideMessageWidth);
                return finish (false);
            }

            QVPresetConverter converter;
            converter.verbose = false;
            converter.convertSf2 (result);
            converter.makeSamplePathsRelative (bundleFolder);

            const auto presetFile = bundleFolder.getChildFile (fileNames[i] + ".qvpreset");

            if (presetFile.exists() && ! presetFile.deleteFile())
            {
                tell (callbacks, "SF2 import failed: Could not overwrite preset file " + presetFile.getFileName(), wideMessageWidth);
                return finish (false);
            }

            juce::XmlElement::TextFormat format;
            format.newLineChars = "\r\n";
            format.lineWrapLength = 20000;
            const auto xml = converter.preset.createXml();

            if (xml == nullptr || ! xml->writeTo (presetFile, format))
            {
                tell (callbacks, "SF2 import failed: Could not write preset file " + presetFile.getFileName(), wideMessageWidth);
                return finish (false);
            }
        }

        writeLibraryInfoFile (bundleFolder, bundleFolder.getFileNameWithoutExtension(), {}, {}, QVVersion (0, 0, 0));

        if (callbacks.openBundle != nullptr)
            callbacks.openBundle (bundleFolder);

        return finish (true);
    }
}

bool importSf2ToBundle (const juce::File& sf2File, const juce::File& bundleFolder,
                        const QVSf2BundleImportCallbacks& callbacks)
{
    if (sf2File == juce::File())
        return false;

    // The bank is read once, here, for the preset list and every preset.
    auto bank = std::make_shared<QVSf2Bank>();
    juce::String reason;
    bank->loadFromFile (sf2File, reason);
    const auto presets = bank->getPresetHeaders();

    if (presets.empty() || bundleFolder == juce::File())
    {
        if (callbacks.loadingStarted != nullptr)
            callbacks.loadingStarted (sf2File.getFileName());

        if (presets.empty())
            tell (callbacks, "SF2 import failed: No presets were found in this SF2 file.", messageWidth);

        if (callbacks.loadingFinished != nullptr)
            callbacks.loadingFinished();

        return false;
    }

    const auto fileNames = sf2PresetFileNames (presets);
    auto replacesPresets = false;

    if (bundleFolder.isDirectory())
        for (const auto& name : fileNames)
            replacesPresets = replacesPresets || bundleFolder.getChildFile (name + ".qvpreset").exists();

    if (! replacesPresets)
        return writeBundle (*bank, fileNames, sf2File, bundleFolder, callbacks);

    // Presets already in the bundle are never replaced without asking.
    if (callbacks.askYesNo == nullptr)
        return false;

    auto written = std::make_shared<bool> (false);

    callbacks.askYesNo ("The bundle \"" + bundleFolder.getFileName() + "\" already holds presets with the names of "
                            "presets in \"" + sf2File.getFileName() + "\". Replace them?",
                        "Replace", "Cancel",
                        [bank, fileNames, sf2File, bundleFolder, callbacks, written] (bool replace)
                        {
                            *written = replace && writeBundle (*bank, fileNames, sf2File, bundleFolder, callbacks);
                        });

    // True only when the answer came at once and the bundle was written.
    return *written;
}
