/*
 * Opens an SF2 sound bank, finds its record lists and turns one of its presets into regions that
 * play WAV files written from the bank's sample data. Loading checks the header and notes where
 * each chunk lies; the records are parsed later, by the first readPreset, and that outcome is kept
 * for the next ones. For a bank loaded from disk the descriptor stays open and the sample points
 * are read when a sample is written, so a large bank costs little to open. readPreset merges the
 * preset's and the instruments' zones into candidates, has the samples extracted, and builds a
 * region from each candidate whose sample has a file. The offsets in the spans, the parsed records
 * and the extraction results all belong to the bank loaded last.
 */
#include "importers/QVSf2Bank.h"

#include "shared/QVRegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Generator numbers read from the zones.
    enum Generator
    {
        // The plain address offsets count single sample points, the coarse ones steps of 32768
        // points; makeRegion adds the two.
        startAddrsOffset = 0,
        endAddrsOffset = 1,
        startAddrsCoarseOffset = 4,
        endAddrsCoarseOffset = 12,
        pan = 17,
        instrument = 41,
        keyRange = 43,
        velRange = 44,
        initialAttenuation = 48,
        coarseTune = 51,
        fineTune = 52,
        sampleID = 53,
        sampleModes = 54,
        scaleTuning = 56,
        overridingRootKey = 58
    };

    // Sizes in bytes as packed in the file. The records are read field by field at byte offsets,
    // so the padding a compiler would give a struct plays no part.
    constexpr size_t phdrRecordSize = 38, bagRecordSize = 4, genRecordSize = 4, instRecordSize = 22, shdrRecordSize = 46;

    // Built byte by byte, lowest first, so neither the machine's byte order nor the alignment of p
    // matters: 0x34 0x12 gives 0x1234.
    std::uint16_t readU16 (const std::uint8_t* p)  { return (std::uint16_t) (p[0] | (p[1] << 8)); }
    std::int16_t readS16 (const std::uint8_t* p)   { return (std::int16_t) readU16 (p); }
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
    // would not fit when shifted by 24.
    std::uint32_t readU32 (const std::uint8_t* p)  { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }

    // Compares exactly four bytes and knows no length, so the caller must have made sure that four
    // bytes are there.
    bool hasId (const std::uint8_t* p, const char* id)
    {
        return std::memcmp (p, id, 4) == 0;
    }

    // A fixed-size name: the bytes up to the first zero, each taken as ISO 8859-1.
    juce::String readName (const std::uint8_t* p, size_t width)
    {
        juce::String name;

        // A name that fills its whole field has no closing zero, so the width has to end the loop
        // too.
        for (size_t i = 0; i < width && p[i] != 0; ++i)
            name += (juce::juce_wchar) p[i];

        return name.trim();
    }

    // The chunks between begin and end: id, data offset, data size. A chunk that would end
    // past `end` stops the walk.
    template <typename Function>
    void forEachChunk (const std::uint8_t* data, size_t begin, size_t end, Function&& function)
    {
        auto position = begin;

        // The sizes are unsigned, so end >= 8 must be tested before end - 8 is formed. The pad
        // byte of a last odd chunk can put position one past end, which also ends the loop.
        while (end >= 8 && position <= end - 8)
        {
            const auto size = (size_t) readU32 (data + position + 4);
            const auto dataStart = position + 8;

            // Compared by subtraction, which cannot wrap because dataStart is at most end here;
            // dataStart + size could wrap where size_t has 32 bits.
            if (size > end - dataStart)
                break;

            function (data + position, dataStart, size);
            // Chunks start at even distances: one of 5 bytes is followed by a pad byte that its
            // size does not count, so the walk moves on by 6.
            position = dataStart + size + (size & 1);
        }
    }

    // Low and high byte of a range generator, each at most 127; 0..127 when absent.
    std::pair<int, int> rangeOf (const QVSf2Bank::GeneratorSet& set, int generator)
    {
        if (! set.has (generator))
            return { 0, 127 };

        // Taken as unsigned first, or a high byte of 128 or more would make the shifted value
        // negative. An amount of 0x483C gives 60 and 72. A reversed range is passed on as it is,
        // and makeRegion drops the zone.
        const auto amount = (std::uint16_t) set.get (generator);
        return { std::min (amount & 0xff, 127), std::min (amount >> 8, 127) };
    }

    // A preset's value is an offset on top of the instrument's, and an absent one counts as 0. The
    // sum is an int, which holds the sum of two 16-bit amounts.
    int sumOf (const QVSf2Bank::GeneratorSet& p, const QVSf2Bank::GeneratorSet& i, int generator)
    {
        return (int) p.getOr (generator, 0) + (int) i.getOr (generator, 0);
    }
}

//==============================================================================
void QVSf2Bank::GeneratorSet::overlay (const GeneratorSet& other)
{
    // What the other set holds wins, and what it lacks stays as it was. Copying a global zone and
    // overlaying a local one therefore gives the local zone with the global values as its
    // defaults.
    for (int g = 0; g < numGenerators; ++g)
        if (other.has (g))
            set (g, other.get (g));
}

//==============================================================================
QVSf2Bank::~QVSf2Bank()
{
    closeFile();
}

// Can be called again at any time: the descriptor goes back to -1, which closeFile skips and which
// readFromFile takes as a sign that the bytes are all in memory.
void QVSf2Bank::closeFile()
{
    if (fileDescriptor >= 0)
        ::close (fileDescriptor);

    fileDescriptor = -1;
}

bool QVSf2Bank::loadFromFile (const juce::File& file, juce::String& reason)
{
    // Done before any check, so that after a refusal the bank counts as not loaded instead of
    // still answering for the previous file.
    closeFile();
    loaded = false;

    // The text passed in continues the sentence "The file ...", so it has to begin with a verb, as
    // in "cannot be read".
    const auto fail = [this, &reason] (const juce::String& why)
    {
        closeFile();
        fileData.reset();
        reason = "Unable to read SF2 file from disk. The file " + why + ".";
        return false;
    };

    // Only a regular file is read; the cheap check first, so that a FIFO or a device is
    // never opened at all.
    if (const auto why = QVRegularFile::whyNotReadable (file, QVRegularFile::maxSoundFontBytes); why.isNotEmpty())
        return fail (why);

    // Opened without waiting, and checked again through the descriptor: should a FIFO have
    // taken the file's place since the check, the open returns at once and is refused.
    fileDescriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};

    // The size limit is tested again because this st_size, not the one seen by the earlier check,
    // decides how large the block below becomes.
    if (fileDescriptor < 0 || ::fstat (fileDescriptor, &info) != 0 || ! S_ISREG (info.st_mode)
        || (juce::int64) info.st_size > QVRegularFile::maxSoundFontBytes)
        return fail ("cannot be read");

    ::fcntl (fileDescriptor, F_SETFL, ::fcntl (fileDescriptor, F_GETFL) & ~O_NONBLOCK);

    // A block of the file's size whose pages are only touched where something is read.
    juce::MemoryBlock data;

    try
    {
        // False leaves the block unfilled, since zeroing it would touch every page. Bytes not read
        // yet have no meaning, so a range must go through readFromFile before anything looks at
        // it.
        data.setSize ((size_t) info.st_size, false);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("is too large to read into memory");
    }

    // Has to come before readStructureFromFile, which reads into fileData and takes the file's
    // size from it.
    fileData = std::move (data);

    if (! readStructureFromFile())
        return fail ("cannot be read");

    // readBank has set its own reason, which the fail helper would replace with a reading error.
    if (! readBank (reason))
    {
        closeFile();
        return false;
    }

    return true;
}

// Fills one range of the block from the same range of the file. False means that the range lies
// outside the block or could not be read in full.
bool QVSf2Bank::readFromFile (size_t offset, size_t size)
{
    // A bank from memory holds every byte already.
    if (fileDescriptor < 0)
        return true;

    if (offset > fileData.getSize() || size > fileData.getSize() - offset)
        return false;

    // The block mirrors the file byte for byte, so one offset is both the position in the file and
    // the place in memory.
    auto* destination = static_cast<char*> (fileData.getData()) + offset;

    // pread may deliver fewer bytes than asked for, so the loop goes on from where it stopped. A
    // call interrupted by a signal is simply repeated.
    for (size_t done = 0; done < size;)
    {
        const auto count = ::pread (fileDescriptor, destination + done, size - done, (off_t) (offset + done));

        if (count < 0 && errno == EINTR)
            continue;

        // The file shrank since it was opened, or cannot be read any more.
        if (count <= 0)
            return false;

        done += (size_t) count;
    }

    return true;
}

// The bytes walkChunks and the record readers look at: the header, every top-level
// chunk's header, every list's contents except the sample data's, of which only the
// sub-chunk headers. The walk stops where walkChunks' would.
bool QVSf2Bank::readStructureFromFile()
{
    const auto size = fileData.getSize();
    const auto* bytes = static_cast<const std::uint8_t*> (fileData.getData());

    // A file shorter than the header is read as far as it goes; the size test that follows keeps
    // the ids from being compared beyond it.
    if (! readFromFile (0, std::min (size, (size_t) 12)))
        return false;

    if (size < 12 || ! hasId (bytes, "RIFF") || ! hasId (bytes + 8, "sfbk"))
        return true;   // refused by the header check

    // Repeats the arithmetic of forEachChunk, because each header must be fetched before its size
    // can be used. The two have to stay in step: a chunk that walkChunks visits but this loop
    // missed would be parsed from unfilled memory.
    for (size_t position = 12; size >= 8 && position <= size - 8;)
    {
        if (! readFromFile (position, 8))
            return false;

        const auto chunkSize = (size_t) readU32 (bytes + position + 4);
        const auto dataStart = position + 8;

        if (chunkSize > size - dataStart)
            break;

        if (hasId (bytes + position, "LIST") && chunkSize >= 4)
        {
            // The list type has to be in memory before it can tell the sample data from the lists
            // that are read whole.
            if (! readFromFile (dataStart, 4))
                return false;

            if (hasId (bytes + dataStart, "sdta"))
            {
                const auto end = dataStart + chunkSize;

                // Fetches eight bytes per sub-chunk and jumps over the contents. The points
                // themselves come in later, through writeSampleFile, or through readRecords when
                // they are in several pieces.
                for (auto sub = dataStart + 4; end >= 8 && sub <= end - 8;)
                {
                    if (! readFromFile (sub, 8))
                        return false;

                    const auto subSize = (size_t) readU32 (bytes + sub + 4);

                    if (subSize > end - (sub + 8))
                        break;

                    sub = sub + 8 + subSize + (subSize & 1);
                }
            }
            else if (! readFromFile (dataStart + 4, chunkSize - 4))
            {
                return false;
            }
        }

        position = dataStart + chunkSize + (chunkSize & 1);
    }

    return true;
}

// Closing the file first matters: with the descriptor at -1, readFromFile leaves the given bytes
// alone instead of reading an earlier file over them.
bool QVSf2Bank::loadFromData (juce::MemoryBlock data, juce::String& reason)
{
    closeFile();
    fileData = std::move (data);
    return readBank (reason);
}

// Drops everything derived from the bank before. Without the reset of recordsRead the old records
// would be used with the new data, and without clearing the extraction results the old sample
// files would pass for this bank's.
bool QVSf2Bank::readBank (juce::String& reason)
{
    loaded = false;
    recordsRead.reset();
    extractedFolder = juce::File();
    extracted.clear();
    extractionTried.clear();

    for (auto* spans : { &phdrSpans, &pbagSpans, &pgenSpans, &instSpans, &ibagSpans, &igenSpans, &shdrSpans, &smplSpans })
        spans->clear();

    const auto* bytes = static_cast<const std::uint8_t*> (fileData.getData());

    if (fileData.getSize() < 12 || ! hasId (bytes, "RIFF") || ! hasId (bytes + 8, "sfbk"))
    {
        reason = "Invalid SF2 file header.";
        return false;
    }

    walkChunks();
    // Loaded means that the header matched and the chunks were walked. Missing or short record
    // lists come to light in readRecords.
    loaded = true;
    return true;
}

// Notes places and copies nothing. A sub-chunk that occurs more than once gets one span for each
// occurrence, in file order, and joined puts the pieces together.
void QVSf2Bank::walkChunks()
{
    const auto* bytes = static_cast<const std::uint8_t*> (fileData.getData());

    forEachChunk (bytes, 12, fileData.getSize(), [&] (const std::uint8_t* chunk, size_t dataStart, size_t size)
    {
        if (! hasId (chunk, "LIST") || size < 4)
            return;

        const auto* listType = bytes + dataStart;
        const auto isPdta = hasId (listType, "pdta");
        const auto isSdta = hasId (listType, "sdta");

        // The sub-chunks start after the four bytes of the list type. The walk is given the start
        // of the whole file as its data, so the spans hold offsets into the file, not into the
        // list.
        forEachChunk (bytes, dataStart + 4, dataStart + size, [&] (const std::uint8_t* sub, size_t subStart, size_t subSize)
        {
            const Span span { subStart, subSize };

            if (isSdta && hasId (sub, "smpl"))
                smplSpans.push_back (span);

            if (! isPdta)
                return;

            if (hasId (sub, "phdr"))      phdrSpans.push_back (span);
            else if (hasId (sub, "pbag")) pbagSpans.push_back (span);
            else if (hasId (sub, "pgen")) pgenSpans.push_back (span);
            else if (hasId (sub, "inst")) instSpans.push_back (span);
            else if (hasId (sub, "ibag")) ibagSpans.push_back (span);
            else if (hasId (sub, "igen")) igenSpans.push_back (span);
            else if (hasId (sub, "shdr")) shdrSpans.push_back (span);
        });
    });
}

// The pieces are joined before they are cut into records, so a record split between two chunks
// comes out whole. The bytes of the spans must have been read by then.
std::vector<std::uint8_t> QVSf2Bank::joined (const std::vector<Span>& spans) const
{
    const auto* bytes = static_cast<const std::uint8_t*> (fileData.getData());
    std::vector<std::uint8_t> result;

    for (const auto& span : spans)
        result.insert (result.end(), bytes + span.offset, bytes + span.offset + span.size);

    return result;
}

std::vector<QVSf2Bank::PresetHeader> QVSf2Bank::readPresetHeaders (const void* data, size_t size)
{
    std::vector<PresetHeader> headers;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto count = size / phdrRecordSize;

    // The last record only marks the end and is left out: 114 bytes are three records and give two
    // headers. Writing r + 1 < count also copes with a count of 0, where count - 1 would wrap.
    for (size_t r = 0; r + 1 < count; ++r)
    {
        const auto* record = bytes + r * phdrRecordSize;
        // The numbers are filled in by position, so their order here has to match the order of the
        // fields in PresetHeader.
        headers.push_back ({ readName (record, 20), readU16 (record + 20), readU16 (record + 22), readU16 (record + 24) });
    }

    return headers;
}

// Works from the chunk places alone, without readRecords, so the presets can be listed even for a
// bank whose other lists are missing. A bank that is not loaded gives an empty list.
std::vector<QVSf2Bank::PresetHeader> QVSf2Bank::getPresetHeaders() const
{
    if (! loaded)
        return {};

    const auto data = joined (phdrSpans);
    return readPresetHeaders (data.data(), data.size());
}

//==============================================================================
bool QVSf2Bank::readRecords (juce::String& reason)
{
    // Success and failure are both remembered. After a failure, later calls give the same reason
    // again without parsing anything.
    if (recordsRead.has_value())
    {
        reason = recordsFailure;
        return *recordsRead;
    }

    const auto fail = [this, &reason] (const juce::String& text)
    {
        recordsRead = false;
        recordsFailure = reason = text;
        return false;
    };

    const auto sizeOf = [] (const std::vector<Span>& spans)
    {
        size_t total = 0;

        for (const auto& span : spans)
            total += span.size;

        return total;
    };

    // Two records each of headers, bags, instruments and samples, a real one and the closing one
    // (76 is 2 x 38, 44 is 2 x 22, 92 is 2 x 46), one generator, and two sample points.
    if (sizeOf (phdrSpans) < 76 || sizeOf (pbagSpans) < 8 || sizeOf (pgenSpans) < 4 || sizeOf (instSpans) < 44
        || sizeOf (ibagSpans) < 8 || sizeOf (igenSpans) < 4 || sizeOf (shdrSpans) < 92 || sizeOf (smplSpans) < 4)
        return fail ("SF2 is missing required pdta/sdta chunks.");

    {
        const auto phdr = joined (phdrSpans);
        presets = readPresetHeaders (phdr.data(), phdr.size());
    }

    // Keeps the first number of each record, the index of the zone's first generator. The closing
    // bag is kept as well, unlike the closing headers, because zoneGenerators takes a zone's end
    // from the bag after it.
    const auto readBags = [this] (const std::vector<Span>& spans, std::vector<int>& bags)
    {
        const auto data = joined (spans);
        bags.clear();

        for (size_t r = 0; r < data.size() / bagRecordSize; ++r)
            bags.push_back (readU16 (data.data() + r * bagRecordSize));
    };

    // The operators and amounts are parallel lists with one entry per record. Amounts are stored
    // signed; code that needs a range or an index casts them back to unsigned.
    const auto readGenerators = [this] (const std::vector<Span>& spans, std::vector<std::uint16_t>& operators,
                                        std::vector<std::int16_t>& amounts)
    {
        const auto data = joined (spans);
        operators.clear();
        amounts.clear();

        for (size_t r = 0; r < data.size() / genRecordSize; ++r)
        {
            operators.push_back (readU16 (data.data() + r * genRecordSize));
            amounts.push_back (readS16 (data.data() + r * genRecordSize + 2));
        }
    };

    readBags (pbagSpans, presetBags);
    readBags (ibagSpans, instrumentBags);
    readGenerators (pgenSpans, presetGenOperators, presetGenAmounts);
    readGenerators (igenSpans, instrumentGenOperators, instrumentGenAmounts);

    {
        const auto inst = joined (instSpans);
        instruments.clear();

        // Without the closing record the last instrument has no successor, and readPreset ends its
        // zones by the size of the bag list.
        for (size_t r = 0; r + 1 < inst.size() / instRecordSize; ++r)
        {
            const auto* record = inst.data() + r * instRecordSize;
            instruments.push_back ({ readName (record, 20), readU16 (record + 20) });
        }
    }

    {
        const auto shdr = joined (shdrSpans);
        sampleHeaders.clear();

        for (size_t r = 0; r + 1 < shdr.size() / shdrRecordSize; ++r)
        {
            const auto* record = shdr.data() + r * shdrRecordSize;
            SampleHeader header;
            header.name = readName (record, 20);
            header.start = readU32 (record + 20);
            header.end = readU32 (record + 24);
            header.startLoop = readU32 (record + 28);
            header.endLoop = readU32 (record + 32);
            header.sampleRate = readU32 (record + 36);
            header.originalPitch = record[40];
            header.pitchCorrection = (std::int8_t) record[41];

            // A rate of 0 cannot describe a playable file. The replacement is made here so that
            // the written WAV and the test of an existing one use the same rate.
            if (header.sampleRate == 0)
                header.sampleRate = 44100;

            sampleHeaders.push_back (header);
        }
    }

    if (smplSpans.size() == 1)
    {
        // Points into fileData without reading: for a bank on disk these bytes are not filled yet,
        // and writeSampleFile fetches the range it needs. The pointer holds until fileData is
        // replaced, after which readBank has the records read anew.
        samplePoints = static_cast<const std::uint8_t*> (fileData.getData()) + smplSpans.front().offset;
        numSamplePoints = smplSpans.front().size / 2;
    }
    else
    {
        // Pieces of sample data are rare: they are read whole and joined once.
        for (const auto& span : smplSpans)
            if (! readFromFile (span.offset, span.size))
                return fail ("Unable to read SF2 file from disk. The file cannot be read.");

        joinedSamplePoints = joined (smplSpans);
        samplePoints = joinedSamplePoints.data();
        numSamplePoints = joinedSamplePoints.size() / 2;
    }

    if (presets.empty() || instruments.empty() || sampleHeaders.empty() || numSamplePoints == 0)
        return fail ("SF2 file has no usable presets/instruments/samples.");

    recordsRead = true;
    recordsFailure.clear();
    return true;
}

//==============================================================================
std::vector<int> QVSf2Bank::presetIndicesByBankAndProgram (const std::vector<PresetHeader>& presets)
{
    // Sorts indices and leaves the headers alone, because readPreset expects a place in file
    // order. Programs 5 and 0 of bank 0 followed by program 0 of bank 1 give 1, 0, 2.
    std::vector<int> order ((size_t) presets.size());

    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int) i;

    // Banks and programs are unsigned in the file; the file's order breaks ties.
    std::stable_sort (order.begin(), order.end(), [&presets] (int a, int b)
    {
        const auto& x = presets[(size_t) a];
        const auto& y = presets[(size_t) b];
        return x.bank != y.bank ? x.bank < y.bank : x.preset < y.preset;
    });

    return order;
}

// The index keeps names apart when two samples are called the same or become the same once
// characters are dropped. "Piano C#4" with index 7 gives "Piano_C4_7.wav"; a name with no usable
// character and index 3 gives "sample_3.wav".
juce::String QVSf2Bank::sampleFileName (const juce::String& sampleName, int index)
{
    auto name = sampleName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_ ")
                          .trim()
                          .replaceCharacter (' ', '_');

    if (name.isEmpty())
        name = "sample";

    return name + "_" + juce::String (index) + ".wav";
}

// Returns true when the sample's file is in place, whether kept or newly written. The caller must
// have checked that start is below end and that end is within the sample points.
bool QVSf2Bank::writeSampleFile (const SampleHeader& header, const juce::File& file)
{
    const auto length = (int) (header.end - header.start);

    // A file from an earlier import is kept when it holds exactly this sample's audio
    // format; a damaged or different file is written again.
    if (! rewriteExistingSamples && QVRegularFile::isReadable (file, -1) && file.getSize() > 0)
    {
        juce::WavAudioFormat wav;

        // A reader owns its stream, and the true has the stream deleted when no reader can be
        // made, so it is freed either way. Rate and length are compared too, since another bank
        // may have left a file of the same name.
        if (const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
            reader != nullptr && reader->numChannels == 1 && reader->bitsPerSample == 16 && ! reader->usesFloatingPointData
            && juce::approximatelyEqual (reader->sampleRate, (double) header.sampleRate) && reader->lengthInSamples == length)
            return true;
    }

    // The points of a bank read from a file come in now (joined pieces are in already).
    if (smplSpans.size() == 1 && ! readFromFile (smplSpans.front().offset + (size_t) header.start * 2,
                                                 (size_t) length * 2))
        return false;

    // The audio goes to a temporary file that replaces the target at the very end, so a failure
    // halfway leaves an existing file as it was.
    juce::TemporaryFile temporary (file);
    juce::WavAudioFormat wav;

    {
        // The inner scope ends the writer before the file is moved: its destructor completes the
        // WAV header and closes the stream.
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (! stream->openedOk())
            return false;

        // createWriterFor takes over the stream only if it succeeds. Until that is known the
        // unique_ptr remains the owner and frees the stream on failure.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), header.sampleRate, 1, 16, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release();   // the writer owns it now

        // The writer takes 32-bit samples and keeps their top 16 bits, so each point goes
        // through unchanged.
        constexpr int blockSize = 16384;
        std::vector<int> block ((size_t) blockSize);

        // Writes in blocks so that memory use does not grow with the sample: 40000 points go out
        // as 16384, 16384 and 7232.
        for (int done = 0; done < length;)
        {
            const auto count = std::min (blockSize, length - done);
            const auto* points = samplePoints + ((size_t) header.start + (size_t) done) * 2;

            // Multiplying puts the point into the top 16 bits and is also well defined for
            // negative values: -2 becomes -131072, and -32768 just fits an int.
            for (int i = 0; i < count; ++i)
                block[(size_t) i] = (int) readS16 (points + (size_t) i * 2) * 65536;

            const int* channels[] = { block.data(), nullptr };

            if (! writer->write (channels, count))
                return false;

            done += count;
        }
    }

    return temporary.overwriteTargetFileWithTemporary();
}

// Results are kept per sample index, not per place in the wanted list, so several presets read
// into one folder share them. The wanted indices must be below the number of sample headers.
bool QVSf2Bank::extractSamples (const juce::File& folder, const std::vector<size_t>& wanted, juce::String& reason)
{
    if (extractedFolder != folder || extracted.size() != sampleHeaders.size())
    {
        extractedFolder = folder;
        extracted.assign (sampleHeaders.size(), {});
        extractionTried.assign (sampleHeaders.size(), false);
    }

    auto anyExtracted = false;

    for (size_t n = 0; n < wanted.size(); ++n)
    {
        const auto k = wanted[n];

        // Asked before each sample. What was extracted so far stays recorded, so a later call for
        // the same folder goes on from there.
        if (shouldStop != nullptr && shouldStop())
        {
            reason = "The import was stopped.";
            return false;
        }

        if (! extractionTried[k])
        {
            // Marked before the attempt, so a sample that fails is not tried again for the next
            // preset using it.
            extractionTried[k] = true;
            const auto& header = sampleHeaders[k];
            const auto file = folder.getChildFile (sampleFileName (header.name, (int) k));

            // An empty, reversed or out-of-range sample keeps an empty path, which makes
            // readPreset skip its zones without failing the import.
            if (header.start < header.end && header.end <= numSamplePoints && writeSampleFile (header, file))
                extracted[k] = { file.getFullPathName(), (int) (header.end - header.start) };
        }

        // Counts samples extracted by earlier calls as well, so a preset whose samples are all
        // there already succeeds.
        anyExtracted = anyExtracted || extracted[k].path.isNotEmpty();

        // Reported for skipped and failed samples too, so the value climbs evenly and ends at 1:
        // four samples give 0.25, 0.5, 0.75 and 1.
        if (onExtractionProgress != nullptr)
            onExtractionProgress ((double) (n + 1) / (double) wanted.size());
    }

    if (! anyExtracted)
    {
        // Nothing was written: the next attempt tries again.
        extractedFolder = juce::File();
        reason = "No usable sample audio could be extracted from SF2.";
        return false;
    }

    return true;
}

//==============================================================================
bool QVSf2Bank::zoneGenerators (const std::vector<int>& bags, const std::vector<std::uint16_t>& generatorOperators,
                                const std::vector<std::int16_t>& generatorAmounts, size_t bag, GeneratorSet& zone) const
{
    if (bag >= bags.size())
        return false;

    // A zone's generators run from its own index up to the next bag's: with bags 0, 4 and 9, bag 1
    // owns generators 4 to 8. A bag with none after it runs to the end of the list.
    const auto first = (size_t) bags[bag];
    const auto end = bag + 1 < bags.size() ? (size_t) bags[bag + 1] : generatorOperators.size();

    if (first > end || end > generatorOperators.size())
        return false;

    // Numbers beyond the set's table have no slot in it and are passed over.
    for (auto g = first; g < end; ++g)
        if (generatorOperators[g] < GeneratorSet::numGenerators)
            zone.set (generatorOperators[g], generatorAmounts[g]);

    return true;
}

// Expects both sets with their global zones already merged in, and a sample that has been
// extracted, because its length limits every frame position. No value means that no key or
// velocity is left to play.
std::optional<QVSf2Region> QVSf2Bank::makeRegion (const GeneratorSet& p, const GeneratorSet& i, int sampleIndex) const
{
    const auto& header = sampleHeaders[(size_t) sampleIndex];
    const auto& sample = extracted[(size_t) sampleIndex];
    QVSf2Region region;

    region.name = header.name;
    region.path = sample.path;

    const auto [presetLoKey, presetHiKey] = rangeOf (p, keyRange);
    const auto [instLoKey, instHiKey] = rangeOf (i, keyRange);
    // The region plays where both ranges overlap: preset keys 36 to 60 and instrument keys 48 to
    // 72 leave 48 to 60. Velocities work the same way.
    region.loNote = std::max (presetLoKey, instLoKey);
    region.hiNote = std::min (presetHiKey, instHiKey);

    const auto [presetLoVel, presetHiVel] = rangeOf (p, velRange);
    const auto [instLoVel, instHiVel] = rangeOf (i, velRange);
    region.loVel = std::max (presetLoVel, instLoVel);
    region.hiVel = std::min (presetHiVel, instHiVel);

    if (region.loNote > region.hiNote || region.loVel > region.hiVel)
        return std::nullopt;

    // Root keys above 127 are not notes (255 marks an unpitched sample): such a sample
    // plays at its own pitch on middle C.
    const auto originalPitch = header.originalPitch <= 127 ? (int) header.originalPitch : 60;
    region.rootNote = originalPitch;

    // -1 stands for no override, and a key above 127 leaves the sample's own root in place.
    if (i.has (overridingRootKey) && i.get (overridingRootKey) != -1)
        if (const auto key = i.get (overridingRootKey) & 0xff; key <= 127)
            region.rootNote = key;

    // In semitones; the fine tuning and the sample's correction are in cents. Coarse -1, fine 25
    // and correction -5 give -0.8.
    region.tuning = (float) sumOf (p, i, fineTune) / 100.0f + (float) sumOf (p, i, coarseTune)
                    + (float) header.pitchCorrection / 100.0f;

    // Pan runs -500..500 in the file and -100..100 in the preset.
    region.pan = juce::jlimit (-100.0f, 100.0f, (float) sumOf (p, i, pan) / 5.0f);
    // Attenuation is in tenths of a decibel and lowers the level, so a sum of 60 becomes -6.
    region.volume = -((float) sumOf (p, i, initialAttenuation) / 10.0f);
    // Only a scale tuning of exactly 0 turns key tracking off; other values leave it on.
    region.pitchKeyTrack = ! (i.has (scaleTuning) && i.get (scaleTuning) == 0);

    const auto length = (juce::int64) sample.length;
    const auto lastFrame = std::max (length - 1, (juce::int64) 0);
    // Frames count from the start of the extracted file, not of the bank. A fine offset of 100 and
    // a coarse one of 1 give 32868, then limited to the file; the 64-bit sums leave room for
    // extreme offsets.
    const auto start = juce::jlimit ((juce::int64) 0, lastFrame,
                                     (juce::int64) i.getOr (startAddrsOffset, 0) + 32768 * (juce::int64) i.getOr (startAddrsCoarseOffset, 0));
    // The end is the last frame played, so a length of 1000 with an offset of -100 gives 899. It
    // is kept from falling before the start.
    const auto end = juce::jlimit (start, std::max (length - 1, start),
                                   length - 1 + i.getOr (endAddrsOffset, 0) + 32768 * (juce::int64) i.getOr (endAddrsCoarseOffset, 0));
    region.start = (int) start;
    region.end = (int) end;

    // Bit 0 of the sample modes asks for a loop. The loop points must also be in order and not lie
    // before the sample, or the region stays without one.
    if (i.has (sampleModes) && (i.get (sampleModes) & 1) != 0
        && header.startLoop < header.endLoop && header.start <= header.startLoop)
    {
        const auto loopStart = juce::jlimit (start, end, (juce::int64) header.startLoop - (juce::int64) header.start);
        // The bank's loop end is one past the last looped frame and counts from the start of the
        // sample data. A sample at 1000 with loop points 1200 and 1500 loops from 200 to 499.
        const auto loopEndInFile = (juce::int64) header.endLoop - 1 - (juce::int64) header.start;
        const auto loopEnd = loopEndInFile >= loopStart + 1 ? std::min (loopEndInFile, end) : loopStart + 1;

        region.loopStart = (int) loopStart;
        region.loopEnd = (int) loopEnd;
        // A loop that begins and ends beyond the region's end is squeezed onto that one frame and
        // stays off.
        region.loopEnabled = loopStart < loopEnd;
    }

    return region;
}

bool QVSf2Bank::readPreset (int presetIndex, const juce::File& samplesFolder, QVSf2ImportResult& result, juce::String& reason,
                            SampleExtraction extraction)
{
    result = {};
    reason.clear();

    if (! loaded)
    {
        reason = "Invalid SF2 file header.";
        return false;
    }

    if (! readRecords (reason))
        return false;

    // An index outside the list is moved to the nearest preset, so -1 reads the first. This needs
    // the list to be non-empty, which readRecords has ensured.
    const auto index = (size_t) juce::jlimit (0, (int) presets.size() - 1, presetIndex);
    result.presetName = presets[index].name;

    if (! samplesFolder.isDirectory())
        samplesFolder.createDirectory();

    // The preset's zones end where the next preset's begin; the last preset's end before
    // the terminal bag. Zones whose bag or generators lie outside the lists are dropped.
    const auto zoneBags = [] (const std::vector<int>& bags, int first, std::optional<int> next)
    {
        std::vector<size_t> zones;
        // Without a next header the closing bag is left out by the - 1, and an empty list is
        // tested first because its size minus 1 would wrap. Bag indices 0 and 3 in neighbouring
        // headers give zones 0, 1 and 2.
        const auto end = next.has_value() ? (size_t) *next : (bags.empty() ? 0 : bags.size() - 1);

        for (auto bag = (size_t) first; bag < end && bag < bags.size(); ++bag)
            zones.push_back (bag);

        return zones;
    };

    GeneratorSet presetGlobal;
    std::vector<GeneratorSet> presetZones;

    for (const auto bag : zoneBags (presetBags, presets[index].bagIndex,
                                    index + 1 < presets.size() ? std::optional<int> (presets[index + 1].bagIndex) : std::nullopt))
    {
        GeneratorSet zone;

        if (! zoneGenerators (presetBags, presetGenOperators, presetGenAmounts, bag, zone))
            continue;

        // A preset zone that names no instrument is taken as global. The merging starts after this
        // loop, so a global zone counts for every zone of the preset wherever it stands.
        if (zone.has (instrument))
            presetZones.push_back (zone);
        else
            presetGlobal.overlay (zone);
    }

    // The zones that name a sample, with their generator sets, before any audio is written.
    struct Candidate
    {
        GeneratorSet p, i;
        size_t sampleIndex;
    };

    std::vector<Candidate> candidates;

    for (const auto& presetZone : presetZones)
    {
        // The amount is stored signed, so it goes through unsigned 16 bits first: -1 means index
        // 65535, not a huge size_t. An index without an instrument drops that zone alone.
        const auto instrumentIndex = (size_t) (std::uint16_t) presetZone.get (instrument);

        if (instrumentIndex >= instruments.size())
            continue;

        // The global values go in first and the zone's own are laid over them; the other order
        // would let the global zone win.
        auto p = presetGlobal;
        p.overlay (presetZone);

        GeneratorSet instrumentGlobal;
        std::vector<GeneratorSet> instrumentZones;
        const auto next = instrumentIndex + 1 < instruments.size() ? std::optional<int> (instruments[instrumentIndex + 1].bagIndex)
                                                                  : std::nullopt;

        for (const auto bag : zoneBags (instrumentBags, instruments[instrumentIndex].bagIndex, next))
        {
            GeneratorSet zone;

            if (! zoneGenerators (instrumentBags, instrumentGenOperators, instrumentGenAmounts, bag, zone))
                continue;

            // The same split one level down: a zone without a sample is global to this instrument,
            // and the sets start empty for each preset zone, so nothing carries over between
            // instruments.
            if (zone.has (sampleID))
                instrumentZones.push_back (zone);
            else
                instrumentGlobal.overlay (zone);
        }

        for (const auto& instrumentZone : instrumentZones)
        {
            const auto sampleIndex = (size_t) (std::uint16_t) instrumentZone.get (sampleID);

            if (sampleIndex >= sampleHeaders.size())
                continue;

            auto i = instrumentGlobal;
            i.overlay (instrumentZone);
            candidates.push_back ({ p, i, sampleIndex });
        }
    }

    // Every sample of the bank, or only those this preset plays.
    std::vector<size_t> wanted;

    if (extraction == SampleExtraction::presetSamplesOnly)
    {
        // Flags instead of a list of the candidates' samples, so a sample used by many zones is
        // wanted once, and the order follows the sample index.
        std::vector<bool> used (sampleHeaders.size(), false);

        for (const auto& candidate : candidates)
            used[candidate.sampleIndex] = true;

        for (size_t k = 0; k < used.size(); ++k)
            if (used[k])
                wanted.push_back (k);
    }
    else
    {
        for (size_t k = 0; k < sampleHeaders.size(); ++k)
            wanted.push_back (k);
    }

    if (! extractSamples (samplesFolder, wanted, reason))
        return false;

    // Candidates whose sample has no file or whose ranges do not meet are left out quietly. The
    // preset fails only when no region remains.
    for (const auto& candidate : candidates)
        if (extracted[candidate.sampleIndex].path.isNotEmpty())
            if (auto region = makeRegion (candidate.p, candidate.i, (int) candidate.sampleIndex))
                result.regions.push_back (std::move (*region));

    if (result.regions.empty())
    {
        reason = "SF2 parsed, but no playable regions were produced.";
        return false;
    }

    return true;
}
