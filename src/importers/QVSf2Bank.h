#pragma once

#include "importers/QVSf2ImportResult.h"

#include <juce_core/juce_core.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// An SF2 bank read once: its chunks walked, its records read on demand, its sample points
// written out as WAV files on demand. Any number of presets can then be resolved into
// regions without reading the file again, which is what a whole-bank import needs. Read
// from a file, the bank reads its structure and records at once and each sample's points
// only when that sample is written out: opening one preset of a large bank reads a few
// megabytes rather than all of it.
//
// Every index, size and offset of the file is checked before it is used: a malformed
// file gives a failure text, never a read outside the data.
class QVSf2Bank
{
public:
    QVSf2Bank() = default;
    ~QVSf2Bank();

    struct PresetHeader
    {
        juce::String name;
        int preset = 0;                     // wPreset
        int bank = 0;                       // wBank
        int bagIndex = 0;                   // wPresetBagNdx
    };

    struct Instrument
    {
        juce::String name;
        int bagIndex = 0;                   // wInstBagNdx
    };

    struct SampleHeader
    {
        juce::String name;
        std::uint32_t start = 0, end = 0;   // sample points, end excluded
        std::uint32_t startLoop = 0, endLoop = 0;
        std::uint32_t sampleRate = 44100;   // 0 in the file counts as 44100
        std::uint8_t originalPitch = 60;
        std::int8_t pitchCorrection = 0;    // cents
    };

    // The generators one zone sets, by generator number; later ones replace earlier ones.
    struct GeneratorSet
    {
        static constexpr int numGenerators = 64;   // every generator read has a number below this

        std::array<std::int16_t, numGenerators> amounts {};
        std::bitset<numGenerators> present;

        bool has (int generator) const                  { return present.test ((size_t) generator); }
        std::int16_t get (int generator) const          { return amounts[(size_t) generator]; }
        std::int16_t getOr (int generator, std::int16_t fallback) const  { return has (generator) ? get (generator) : fallback; }
        void set (int generator, std::int16_t amount)   { amounts[(size_t) generator] = amount; present.set ((size_t) generator); }
        void overlay (const GeneratorSet& other);
    };

    // Reads the file's structure and records, and keeps the file open for its sample
    // points. False, with "Unable to read SF2 file from disk." followed by why (only a
    // regular file of at most 2 GB is read), or "Invalid SF2 file header.", when it cannot
    // be read or is not an SF2 bank. A sample whose points can no longer be read (the file
    // shrank since) is not written out.
    bool loadFromFile (const juce::File& file, juce::String& reason);

    // The same, for the bytes of a file.
    bool loadFromData (juce::MemoryBlock data, juce::String& reason);

    // The bank's presets, from every "phdr" chunk of the file, the terminal record dropped.
    // Empty when the file did not load.
    std::vector<PresetHeader> getPresetHeaders() const;

    // Which samples a preset read writes out: all of the bank's (a whole-bank import, which
    // reads every preset), or only those the preset plays (one preset opened to play).
    enum class SampleExtraction { allSamples, presetSamplesOnly };

    // Resolves one preset into regions, writing samples into the folder as mono 16-bit WAV
    // files first (see extractSamples). The preset index (in file order) is lowered to the
    // last preset. False, with the reason, when the preset yields no region.
    bool readPreset (int presetIndex, const juce::File& samplesFolder, QVSf2ImportResult& result, juce::String& reason,
                     SampleExtraction extraction = SampleExtraction::allSamples);

    // Told, on the reading thread, the share (0 to 1) of the samples a preset read has
    // written or found so far.
    std::function<void (double)> onExtractionProgress;

    // Asked before each sample is written out; true stops the preset read, which then
    // fails with "The import was stopped.". Reading thread.
    std::function<bool()> shouldStop;

    // True: sample files found in the folder are written again rather than trusted (they
    // were made from another version of the bank).
    bool rewriteExistingSamples = false;

    // The file indices of the presets in the order a player offers them: by bank, then by
    // program, file order between equals. The first is the preset a bank opens with.
    static std::vector<int> presetIndicesByBankAndProgram (const std::vector<PresetHeader>& presets);

    // The WAV file name of sample header k: its name in letters, digits, "-", "_" and
    // spaces turned to "_", then "_k.wav" ("Piano C4", 12 -> "Piano_C4_12.wav").
    static juce::String sampleFileName (const juce::String& sampleName, int index);

    // Reads preset headers from the bytes of "phdr" chunks, the terminal record dropped.
    static std::vector<PresetHeader> readPresetHeaders (const void* data, size_t size);

private:
    struct Span
    {
        size_t offset = 0, size = 0;
    };

    struct ExtractedSample
    {
        juce::String path;                  // empty: no audio for this header
        int length = 0;
    };

    void walkChunks();
    void closeFile();
    bool readStructureFromFile();
    bool readBank (juce::String& reason);
    bool readFromFile (size_t offset, size_t size);
    std::vector<std::uint8_t> joined (const std::vector<Span>& spans) const;
    bool readRecords (juce::String& reason);
    bool extractSamples (const juce::File& folder, const std::vector<size_t>& wanted, juce::String& reason);
    bool writeSampleFile (const SampleHeader& header, const juce::File& file);
    bool zoneGenerators (const std::vector<int>& bags, const std::vector<std::uint16_t>& generatorOperators,
                         const std::vector<std::int16_t>& generatorAmounts, size_t bag, GeneratorSet& zone) const;
    std::optional<QVSf2Region> makeRegion (const GeneratorSet& p, const GeneratorSet& i, int sampleIndex) const;

    // The file's bytes at their offsets. Read from a file, the block has the file's size
    // but holds only what has been read: the chunk headers, every list but the sample
    // data's, and the points of the samples written out so far (the rest of the block is
    // never touched, so it takes no memory).
    juce::MemoryBlock fileData;
    bool loaded = false;

    // The open file the sample points are read from; -1 when the bank came from memory.
    int fileDescriptor = -1;

    // Sub-chunk spans of the file: pdta's records and sdta's sample points.
    std::vector<Span> phdrSpans, pbagSpans, pgenSpans, instSpans, ibagSpans, igenSpans, shdrSpans, smplSpans;

    // Records, read on the first preset.
    std::optional<bool> recordsRead;
    juce::String recordsFailure;
    std::vector<PresetHeader> presets;
    std::vector<Instrument> instruments;
    std::vector<SampleHeader> sampleHeaders;
    std::vector<int> presetBags, instrumentBags;                 // wGenNdx of each bag
    std::vector<std::uint16_t> presetGenOperators, instrumentGenOperators;
    std::vector<std::int16_t> presetGenAmounts, instrumentGenAmounts;
    std::vector<std::uint8_t> joinedSamplePoints;                // only when "smpl" came in pieces
    const std::uint8_t* samplePoints = nullptr;
    size_t numSamplePoints = 0;

    // The samples as written into extractedFolder.
    juce::File extractedFolder;
    std::vector<ExtractedSample> extracted;
    std::vector<bool> extractionTried;

    JUCE_DECLARE_NON_COPYABLE (QVSf2Bank)
};
