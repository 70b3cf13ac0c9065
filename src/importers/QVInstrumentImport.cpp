#include "importers/QVInstrumentImport.h"

#include "shared/QVRegularFile.h"
#include "importers/QVExsParser.h"
#include "importers/QVPresetConverter.h"
#include "importers/QVSf2Bank.h"
#include "importers/QVSf2Import.h"
#include "importers/QVSfzParser.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

#include <sys/stat.h>
#include <unistd.h>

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

namespace
{
    // A folder the program may fill for the user: one the user owns and can write to. Root
    // owns the system's folders too, so for root only its home counts as its own.
    bool isUsersOwnFolder (const juce::File& folder)
    {
        struct stat info {};
        const auto path = folder.getFullPathName().toRawUTF8();

        if (::stat (path, &info) != 0 || ! S_ISDIR (info.st_mode) || ::access (path, W_OK | X_OK) != 0
            || info.st_uid != ::geteuid())
            return false;

        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        return ::geteuid() != 0 || folder == home || folder.isAChildOf (home);
    }

    // What the extracted samples were made from: a later version of the bank, or another
    // bank under the same name, has another stamp.
    juce::String stampOf (const juce::File& sf2File)
    {
        return sf2File.getFullPathName() + "\n" + juce::String (sf2File.getSize()) + "\n"
             + juce::String (sf2File.getLastModificationTime().toMilliseconds()) + "\n";
    }

    const char* const stampFileName = ".QVSoundFontStamp";
}

juce::File sf2SamplesFolderFor (const juce::File& sf2File)
{
    const auto folder = sf2File.getParentDirectory();
    const auto name = sf2File.getFileNameWithoutExtension() + "_sf2";

    if (isUsersOwnFolder (folder))
    {
        const auto samples = folder.getChildFile ("Samples");

        if (! samples.exists() || isUsersOwnFolder (samples))
            return samples.getChildFile (name);
    }

    const auto cache = getCacheDirectory ("SoundFonts");

    if (cache == juce::File())
        return {};

    return cache.getChildFile (sf2File.getFileNameWithoutExtension() + "_"
                               + juce::String::toHexString (sf2File.getFullPathName().hashCode64()) + "_sf2");
}

QVImportedPreset importSf2File (const juce::File& sf2File, const std::function<void (double)>& progress,
                                const std::function<bool()>& stopRequested)
{
    const auto failed = [] (const juce::String& reason)
    {
        return QVImportedPreset { nullptr, reason.isNotEmpty() ? "SF2 import failed: " + reason : juce::String() };
    };

    const auto report = [&progress] (double share)
    {
        if (progress != nullptr)
            progress (share);
    };

    QVSf2Bank bank;
    juce::String reason;

    if (! bank.loadFromFile (sf2File, reason))
        return failed (reason);

    report (0.1);

    const auto samplesFolder = sf2SamplesFolderFor (sf2File);

    if (samplesFolder == juce::File())
        return failed ("No folder for the samples could be made in the cache folder.");

    // Samples found in the folder are trusted only when they came from this very bank.
    const auto stampFile = samplesFolder.getChildFile (stampFileName);
    const auto stamp = stampOf (sf2File);
    juce::String storedStamp, unreadable;
    bank.rewriteExistingSamples = ! QVRegularFile::readText (stampFile, QVRegularFile::megabyte, storedStamp, unreadable) || storedStamp != stamp;
    bank.onExtractionProgress = [&report] (double share) { report (0.1 + 0.9 * share); };
    bank.shouldStop = stopRequested;

    // The bank opens where every player opens it: its lowest bank and program.
    const auto order = QVSf2Bank::presetIndicesByBankAndProgram (bank.getPresetHeaders());
    QVSf2ImportResult result;

    if (! bank.readPreset (order.empty() ? 0 : order.front(), samplesFolder, result, reason,
                           QVSf2Bank::SampleExtraction::presetSamplesOnly))
        return failed (reason);

    if (bank.rewriteExistingSamples)
        stampFile.replaceWithText (stamp, false, false, "\n");

    QVPresetConverter converter;
    converter.convertSf2 (result);

    // Samples beside the bank are named relative to it; those in the cache by their full path.
    if (samplesFolder.isAChildOf (sf2File.getParentDirectory()))
        converter.makeSamplePathsRelative (sf2File.getParentDirectory());

    return { converter.preset.createXml(), {} };
}
