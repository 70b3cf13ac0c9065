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

    // What writing a bundle came to: the message for the user when it failed.
    struct BundleOutcome
    {
        juce::String failure;
        int width = messageWidth;
        bool stopped = false;
    };

    // Writes every preset of the bank (its samples first) and the library information
    // file into the bundle folder. Runs on the import's thread when there is one: it only
    // reads the bank and writes files. A preset file is replaced whole or not at all.
    BundleOutcome writeBundleFiles (QVSf2Bank& bank, const juce::StringArray& fileNames, const juce::File& bundleFolder,
                                    const QVImportProgress& progress)
    {
        if (! bundleFolder.exists())
        {
            if (! bundleFolder.createDirectory())
                return { "SF2 import failed: Could not create the chosen .qvbundle directory." };
        }
        else if (! bundleFolder.isDirectory())
        {
            return { "SF2 import failed: The chosen .qvbundle path is not a directory." };
        }

        const auto samplesFolder = bundleFolder.getChildFile ("Samples");

        if (! samplesFolder.createDirectory() && ! samplesFolder.isDirectory())
            return { "SF2 import failed: Could not create the Samples directory inside the .qvbundle." };

        // The first preset read writes out every sample of the bank, nearly all the work.
        const auto presetsShare = 0.1;
        bank.onExtractionProgress = [&progress, presetsShare] (double share) { progress.tell ((1.0 - presetsShare) * share); };
        bank.shouldStop = [&progress] { return progress.shouldStop(); };

        const juce::ScopeGuard forgetProgress { [&bank]
        {
            bank.onExtractionProgress = nullptr;
            bank.shouldStop = nullptr;
        } };

        for (int i = 0; i < fileNames.size(); ++i)
        {
            if (progress.shouldStop())
                return { {}, messageWidth, true };

            QVSf2ImportResult result;
            juce::String reason;

            if (! bank.readPreset (i, samplesFolder, result, reason))
            {
                if (progress.shouldStop())
                    return { {}, messageWidth, true };

                return { "SF2 import failed while converting preset " + juce::String (i) + ": " + reason, wideMessageWidth };
            }

            QVPresetConverter converter;
            converter.verbose = false;
            converter.convertSf2 (result);
            converter.makeSamplePathsRelative (bundleFolder);

            const auto presetFile = bundleFolder.getChildFile (fileNames[i] + ".qvpreset");

            juce::XmlElement::TextFormat format;
            format.newLineChars = "\r\n";
            format.lineWrapLength = 20000;
            const auto xml = converter.preset.createXml();

            // Written beside it and then moved over it: a preset being replaced is never
            // gone before its new version is complete.
            juce::TemporaryFile temporary (presetFile);

            if (xml == nullptr || ! xml->writeTo (temporary.getFile(), format))
                return { "SF2 import failed: Could not write preset file " + presetFile.getFileName(), wideMessageWidth };

            if (! temporary.overwriteTargetFileWithTemporary())
                return { "SF2 import failed: Could not overwrite preset file " + presetFile.getFileName(), wideMessageWidth };

            // Later presets find their samples written already: the share goes on from here.
            bank.onExtractionProgress = nullptr;
            progress.tell ((1.0 - presetsShare) + presetsShare * (double) (i + 1) / (double) fileNames.size());
        }

        writeLibraryInfoFile (bundleFolder, bundleFolder.getFileNameWithoutExtension(), {}, {}, QVVersion (0, 0, 0));
        return {};
    }

    // Writes the bundle and opens it: on the import's thread behind the loading dialog
    // when the caller runs work in the background, else here with the loading indicator
    // on from the start to the end. True when it was written and opened before returning.
    bool writeBundle (const std::shared_ptr<QVSf2Bank>& bank, const juce::StringArray& fileNames, const juce::File& sf2File,
                      const juce::File& bundleFolder, const QVSf2BundleImportCallbacks& callbacks)
    {
        // A bundle this import makes is removed again when the import is stopped half-way;
        // one that was there keeps what it had (a replaced preset is whole, old or new).
        const auto madeHere = ! bundleFolder.exists();

        const QVImportWork work = [bank, fileNames, bundleFolder, callbacks, madeHere] (const QVImportProgress& progress)
                                      -> std::function<bool()>
        {
            const auto outcome = writeBundleFiles (*bank, fileNames, bundleFolder, progress);

            if (outcome.stopped)
            {
                if (madeHere)
                    bundleFolder.deleteRecursively();

                return {};
            }

            return [outcome, bundleFolder, callbacks]
            {
                if (outcome.failure.isNotEmpty())
                {
                    tell (callbacks, outcome.failure, outcome.width);
                    return false;
                }

                if (callbacks.openBundle != nullptr)
                    callbacks.openBundle (bundleFolder);

                return true;
            };
        };

        if (callbacks.runInBackground != nullptr)
        {
            callbacks.runInBackground (sf2File.getFileName(), work);
            return false;
        }

        if (callbacks.loadingStarted != nullptr)
            callbacks.loadingStarted (sf2File.getFileName());

        const auto rest = work (QVImportProgress {});
        const auto written = rest != nullptr && rest();

        if (callbacks.loadingFinished != nullptr)
            callbacks.loadingFinished();

        return written;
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
        return writeBundle (bank, fileNames, sf2File, bundleFolder, callbacks);

    // Presets already in the bundle are never replaced without asking.
    if (callbacks.askYesNo == nullptr)
        return false;

    auto written = std::make_shared<bool> (false);

    callbacks.askYesNo ("The bundle \"" + bundleFolder.getFileName() + "\" already holds presets with the names of "
                            "presets in \"" + sf2File.getFileName() + "\". Replace them?",
                        "Replace", "Cancel",
                        [bank, fileNames, sf2File, bundleFolder, callbacks, written] (bool replace)
                        {
                            *written = replace && writeBundle (bank, fileNames, sf2File, bundleFolder, callbacks);
                        });

    // True only when the answer came at once and the bundle was written.
    return *written;
}
