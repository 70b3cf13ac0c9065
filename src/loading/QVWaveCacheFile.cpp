/*
 * Opens one sample file and serves its audio as float frames, read through a reader or kept in
 * memory. open checks the file's kind and chunk layout, makes a mapped reader for WAV and AIFF or
 * a stream reader for FLAC and Ogg Vorbis, and marks the file loaded before it tells the
 * listeners. read does the work for readFrames, readSpan and loadIntoMemory, the last of which
 * needs a successful open first. openLock covers opening, the failure text and filling the memory
 * copy, fileLock the readers and the resolved file; where both are held, openLock is taken first.
 */
#include "loading/QVWaveCacheFile.h"

#include "engine/effects/QVFiniteAudio.h"
#include "engine/processor/QVAudioProcessor.h"
#include "model/QVHelpers.h"
#include "model/QVRegularFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

namespace
{
    // Puts the first character in the lowest byte, as a little-endian read of the four bytes does:
    // "RIFF" gives 0x46464952. AIFF ids are read the same way through readId, although that
    // format's numbers are big-endian.
    constexpr std::uint32_t fourCC (const char (&id)[5]) noexcept
    {
        return (std::uint32_t) (std::uint8_t) id[0] | ((std::uint32_t) (std::uint8_t) id[1] << 8)
             | ((std::uint32_t) (std::uint8_t) id[2] << 16) | ((std::uint32_t) (std::uint8_t) id[3] << 24);
    }

    std::uint32_t readId (juce::InputStream& in)              { return (std::uint32_t) in.readInt(); }
    std::uint32_t readLittleEndian32 (juce::InputStream& in)  { return (std::uint32_t) in.readInt(); }
    std::uint32_t readBigEndian32 (juce::InputStream& in)     { return (std::uint32_t) in.readIntBigEndian(); }

    bool isSupportedBitDepth (int bits) noexcept
    {
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }

    // Walks a WAV file's chunks before the reader sees it. JUCE's reader trusts the sizes
    // the file declares (it allocates and reads whole metadata chunks, and maps the data
    // chunk by its declared size), so a file whose chunks do not fit inside it is refused
    // here, as is one without a format and a data chunk of a kind the reader decodes.
    bool isWellFormedWav (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        const auto fileSize = in.getTotalLength();

        if (fileSize < 12)
            return false;

        const auto riffId = readId (in);
        const bool isRF64 = riffId == fourCC ("RF64");

        if (riffId != fourCC ("RIFF") && ! isRF64)
            return false;

        // The header's size leaves out its own 8 bytes: a 1044-byte file declares 1036. The sum is
        // made in 64 bits, so a size near the 32-bit limit does not wrap.
        const auto riffEnd = (juce::int64) readLittleEndian32 (in) + 8;

        if (readId (in) != fourCC ("WAVE"))
            return false;

        // -1 means that no ds64 chunk has been seen yet; an RF64 data chunk that comes before it
        // is refused.
        juce::int64 rf64DataSize = -1;
        bool sawFormat = false, sawData = false;

        // Bytes after the end the RIFF header gives are not the reader's business; every
        // chunk must still fit inside the file.
        auto walkEnd = (! isRF64 && riffEnd <= fileSize) ? riffEnd : fileSize;

        // Starts after the 12-byte header and goes on only while a whole 8-byte chunk header fits.
        // Fewer than 8 bytes left at the end are ignored.
        for (juce::int64 position = 12; position + 8 <= walkEnd;)
        {
            in.setPosition (position);

            const auto chunkId = readId (in);
            const auto declaredSize = readLittleEndian32 (in);
            const auto bodyStart = position + 8;
            auto size = (juce::int64) declaredSize;

            if (isRF64 && chunkId == fourCC ("ds64"))
            {
                // 28 bytes hold the three 64-bit sizes and the 32-bit table length of a ds64
                // chunk. The bounds are tested before the body is read.
                if (size < 28 || bodyStart + size > fileSize)
                    return false;

                const auto rf64End = in.readInt64() + 8;
                rf64DataSize = in.readInt64();

                if (rf64DataSize < 0)
                    return false;

                // A declared size of 0 or one that runs past the file leaves the walk going to the
                // file's end.
                if (rf64End > 8 && rf64End <= fileSize)
                    walkEnd = rf64End;
            }
            else if (isRF64 && chunkId == fourCC ("data"))
            {
                // The reader takes the size from the ds64 chunk.
                if (rf64DataSize < 0)
                    return false;

                size = rf64DataSize;
            }

            // size is 64-bit, so a declared size near 4 GB cannot wrap round and seem to fit.
            if (bodyStart + size > fileSize)
                return false;

            if (chunkId == fourCC ("fmt "))
            {
                // The fields read below take up exactly these 16 bytes; a longer chunk is accepted
                // and its extra bytes are skipped.
                if (size < 16)
                    return false;

                const auto format = (std::uint16_t) in.readShort();
                const auto channels = (std::uint16_t) in.readShort();
                const auto rate = in.readInt();
                in.readInt();                    // bytes per second
                in.readShort();                  // block align
                const auto bits = (int) (std::uint16_t) in.readShort();

                // Format code 3 passes only with 32 bits; the other two pass with any depth that
                // isSupportedBitDepth accepts.
                const bool knownFormat = format == 1 || format == 0xfffe || (format == 3 && bits == 32);

                if (! knownFormat || channels == 0 || rate <= 0 || ! isSupportedBitDepth (bits))
                    return false;

                sawFormat = true;
            }
            else if (chunkId == fourCC ("data"))
            {
                sawData = true;
            }

            // Chunks are padded to an even size; the last one may lack its pad byte.
            position = bodyStart + size + (size & 1);
        }

        // The two chunks may come in either order here; only their presence counts.
        return sawFormat && sawData;
    }

    // The same check for AIFF and AIFF-C files (big-endian chunk sizes).
    bool isWellFormedAiff (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        const auto fileSize = in.getTotalLength();

        if (fileSize < 12 || readId (in) != fourCC ("FORM"))
            return false;

        const auto formEnd = (juce::int64) readBigEndian32 (in) + 8;
        const auto formType = readId (in);

        if (formType != fourCC ("AIFF") && formType != fourCC ("AIFC"))
            return false;

        // The -1 values mark a COMM or SSND chunk not yet seen, and the final test refuses the
        // file if either is left.
        juce::int64 frames = -1, bytesPerFrame = 0, soundBytes = -1;
        const auto walkEnd = formEnd <= fileSize ? formEnd : fileSize;

        for (juce::int64 position = 12; position + 8 <= walkEnd;)
        {
            in.setPosition (position);

            const auto chunkId = readId (in);
            const auto size = (juce::int64) readBigEndian32 (in);
            const auto bodyStart = position + 8;

            if (bodyStart + size > fileSize)
                return false;

            if (chunkId == fourCC ("COMM"))
            {
                // The fixed part of COMM is 18 bytes: channels 2, frames 4, bits 2 and a 10-byte
                // sample rate, which is not read here.
                if (size < 18)
                    return false;

                const auto channels = (int) (std::uint16_t) in.readShortBigEndian();
                frames = (juce::int64) readBigEndian32 (in);
                const auto bits = (int) (std::uint16_t) in.readShortBigEndian();

                if (channels == 0 || ! isSupportedBitDepth (bits))
                    return false;

                // Stereo at 16 bits gives 2 * 2 = 4 bytes a frame, so 1000 frames need 4000 bytes
                // of sound data.
                bytesPerFrame = (juce::int64) channels * (bits / 8);
            }
            else if (chunkId == fourCC ("SSND"))
            {
                if (size < 8)
                    return false;

                const auto offset = (juce::int64) readBigEndian32 (in);
                // The chunk body opens with two 4-byte fields, the offset and a block size, and
                // the sound starts offset bytes after them. A body of 4008 bytes with offset 0
                // holds 4000; an offset larger than the rest makes this negative and the file is
                // refused.
                soundBytes = size - 8 - offset;

                if (soundBytes < 0)
                    return false;
            }

            position = bodyStart + size + (size & 1);
        }

        // The frame count comes from the COMM chunk: the sound data must hold all of it.
        return frames >= 0 && soundBytes >= 0 && frames * bytesPerFrame <= soundBytes;
    }

    void printUnrecognizable (const juce::File& file)
    {
        std::printf ("File %s is an unrecognizable format.\n", file.getFullPathName().toRawUTF8());
        std::fflush (stdout);
    }

    void printNotRegular (const juce::File& file)
    {
        std::printf ("File %s is not a regular file.\n", file.getFullPathName().toRawUTF8());
        std::fflush (stdout);
    }

    // A shared constant, because open compares a reason with this text to tell a missing file from
    // other failures.
    const char* const notFoundReason = "the file does not exist";

    // Text that does not start with a number gives 0, as getIntValue does.
    int metadataInt (const juce::StringPairArray& metadata, const juce::String& key, const juce::String& fallback)
    {
        return metadata.getValue (key, fallback).getIntValue();
    }
}

//==============================================================================
QVWaveCacheFile::QVWaveCacheFile (QVAudioProcessor* ownerToUse, const juce::String& path)
    : owner (ownerToUse),
      pathText (path)
{
    // The folder is taken once, at construction. Without an owner, relative paths start from the
    // working directory. open later replaces the result with the file it really opened.
    const auto baseFolder = owner != nullptr ? owner->getFileManager().presetFolder
                                             : juce::File::getCurrentWorkingDirectory();
    resolvedFile = resolvePathIgnoringCase (baseFolder, pathText);
}

QVWaveCacheFile::~QVWaveCacheFile()
{
    const juce::ScopedLock sl (fileLock);

    if (usesMemoryMappedReader)
        memoryMappedReader.reset();
    else
        streamReader.reset();

    fullyInMemory = false;
    // Drops only this object's share; a buffer that someone got from getInMemoryAudio lives until
    // they let go of it.
    inMemoryAudio.store (nullptr);

    if (! listenersNotified)
        listeners.clear();

    listenersNotified = true;
}

// Takes no lock itself. read calls it with fileLock held, because open sets the flag and the
// reader under that lock.
juce::AudioFormatReader* QVWaveCacheFile::getReader() const noexcept
{
    if (usesMemoryMappedReader)
        return memoryMappedReader.get();

    return streamReader.get();
}

void QVWaveCacheFile::readFrames (juce::AudioBuffer<float>& destination, int destinationOffset, int numSamples,
                                  juce::int64 startFrame)
{
    read (destination, destinationOffset, numSamples, startFrame, true);
}

juce::File QVWaveCacheFile::getResolvedFile() const
{
    const juce::ScopedLock sl (fileLock);
    return resolvedFile;
}

//==============================================================================
bool QVWaveCacheFile::open (const juce::File& file)
{
    // Held to the end, listeners included, so two threads cannot open the file at once. The second
    // one waits and then finds loaded set.
    const juce::ScopedLock openGuard (openLock);

    // Once a file is open, a later call succeeds without looking at the file it is given.
    if (loaded)
        return true;

    // A reason found for one candidate is kept over "does not exist" for a later one.
    const auto fail = [this] (const juce::String& reason)
    {
        // For example, a damaged first candidate followed by a missing second one still reports
        // the damage. Any reason other than "does not exist" replaces the one before it.
        if (reason != notFoundReason || failureReason.isEmpty())
            failureReason = reason;

        return false;
    };

    if (! file.exists())
        return fail (notFoundReason);

    if (file.isDirectory())
        return fail ("the file is a folder");

    // Only regular files: opening a FIFO would block this thread for good, and a device
    // never ends.
    if (const auto why = QVRegularFile::whyNotReadable (file, -1); why.isNotEmpty())
    {
        printNotRegular (file);
        return fail ("the file " + why);
    }

    const auto extension = file.getFileExtension().toLowerCase();
    std::unique_ptr<juce::AudioFormatReader> newStreamReader;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> newMappedReader;

    // The extension alone picks the format, in any letter case. A file whose content does not fit
    // it ends up without a reader and is refused further down.
    if (extension == ".wav")
    {
        if (isWellFormedWav (file))
            newMappedReader.reset (juce::WavAudioFormat().createMemoryMappedReader (file));
    }
    else if (extension == ".aif" || extension == ".aiff")
    {
        if (isWellFormedAiff (file))
            newMappedReader.reset (juce::AiffAudioFormat().createMemoryMappedReader (file));
    }
    else if (extension == ".flac" || extension == ".ogg")
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);

        // The reader owns the stream once it is made; when it cannot be made the format
        // deletes the stream itself.
        if (stream->openedOk())
        {
            if (extension == ".flac")
                newStreamReader.reset (juce::FlacAudioFormat().createReaderFor (stream.release(), true));
            else
                newStreamReader.reset (juce::OggVorbisAudioFormat().createReaderFor (stream.release(), true));
        }
    }
    else
    {
        printUnrecognizable (file);
        return fail ("the file is not a WAV, AIFF, FLAC or Ogg Vorbis file");
    }

    // A mapping that does not cover every frame the file claims would read past the file.
    if (newMappedReader != nullptr
        && (! newMappedReader->mapEntireFile()
            || newMappedReader->getMappedSection() != juce::Range<juce::int64> (0, newMappedReader->lengthInSamples)))
        newMappedReader.reset();

    // This pointer and the metadata reference below stay good after the std::move further down:
    // moving a unique_ptr hands over ownership but leaves the reader where it is.
    juce::AudioFormatReader* reader = newMappedReader != nullptr ? static_cast<juce::AudioFormatReader*> (newMappedReader.get())
                                                                 : newStreamReader.get();

    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples < 0)
    {
        printUnrecognizable (file);
        return fail ("the file is damaged, or is not the kind of audio file its name says");
    }

    const auto& metadata = reader->metadataValues;
    std::vector<std::int32_t> cues;

    // The count is the file's word; there cannot be more cue points than metadata entries.
    const auto numCues = juce::jmin (metadataInt (metadata, "NumCuePoints", "0"), metadata.size());

    for (int i = 0; i < numCues; ++i)
    {
        const auto offset = metadata.getValue ("Cue" + juce::String (i) + "Offset", {});

        // A cue without an offset entry is left out, so cuePoints can be shorter than the declared
        // count.
        if (offset.isNotEmpty())
            cues.push_back (offset.getIntValue());
    }

    // Sorted by position, since the file may number its cues in another order.
    std::sort (cues.begin(), cues.end());

    const auto unityNote = metadata.getValue ("MidiUnityNote", {});

    {
        const juce::ScopedLock sl (fileLock);

        if (newMappedReader != nullptr)
        {
            memoryMappedReader = std::move (newMappedReader);
            usesMemoryMappedReader = true;
        }
        else
        {
            streamReader = std::move (newStreamReader);
            usesMemoryMappedReader = false;
        }

        numChannels = (int) reader->numChannels;
        sampleRate = reader->sampleRate;
        // Longer files are cut to INT_MAX here, as the field is 32-bit. read goes by the reader's
        // own 64-bit length instead.
        lengthInSamples = (std::int32_t) juce::jmin (reader->lengthInSamples, (juce::int64) INT_MAX);
        loopStart = metadataInt (metadata, "Loop0Start", "0");
        loopEnd = metadataInt (metadata, "Loop0End", "0");
        // -1 says that the file names no root note; 0 is a real note number and could not say so.
        rootNote = unityNote.isNotEmpty() ? unityNote.getIntValue() : -1;
        cuePoints = std::move (cues);
    }

    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with 0 and negative rates.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return fail ("the file gives no valid sample rate");

    {
        const juce::ScopedLock sl (fileLock);
        resolvedFile = file;
    }

    failureReason.clear();
    // Set before the listeners are called, so they see a loaded file. fileLock is free again by
    // then, but openLock is still held.
    loaded = true;
    listeners.call ([this] (Listener& l) { l.waveCacheFileLoaded (this); });
    listenersNotified = true;
    return true;
}

//==============================================================================
void QVWaveCacheFile::readSpan (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 startFrame, bool useRightChannel)
{
    read (destination, 0, numSamples, startFrame, useRightChannel);
}

void QVWaveCacheFile::read (juce::AudioBuffer<float>& destination, int destinationOffset, int numSamples,
                            juce::int64 startFrame, bool useRightChannel)
{
    // Returns without writing anything; there is no place to put even silence.
    if (destinationOffset < 0 || destination.getNumChannels() == 0)
        return;

    // Trims the request to the room behind the offset: 512 frames at offset 300 in a 512-frame
    // buffer become 212.
    numSamples = juce::jmin (numSamples, destination.getNumSamples() - destinationOffset);

    if (numSamples <= 0)
        return;

    const juce::ScopedLock sl (fileLock);
    auto* reader = getReader();

    if (reader == nullptr)
    {
        // With no reader the caller gets silence, not old buffer content. A buffer already marked
        // as cleared is left alone.
        if (! destination.hasBeenCleared())
            destination.clear (destinationOffset, numSamples);

        return;
    }

    // Only frames that exist are asked of the reader; the rest is silence.
    const auto length = reader->lengthInSamples;
    // first and last bound the part of the request that exists in the file. For 64 frames of a
    // 1000-frame file, a start of -10 gives first 10 and last 64: 10 silent frames, then 54 read
    // from frame 0. A start of 990 gives 0 and 10: 10 frames read, then 54 silent. A request
    // wholly outside the file gives last equal to first, and nothing is read.
    const auto first = juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -startFrame);
    const auto last = juce::jlimit (first, (juce::int64) numSamples, length - startFrame);

    if (first > 0)
        destination.clear (destinationOffset, (int) first);

    if (last < numSamples)
        destination.clear (destinationOffset + (int) last, numSamples - (int) last);

    if (last > first)
    {
        reader->read (&destination, destinationOffset + (int) first, (int) (last - first),
                      startFrame + first, true, useRightChannel);

        // Every frame of audio enters the program here. Decoded floating-point data may hold
        // NaN or infinity, which no later stage could get rid of: they become silence.
        if (reader->usesFloatingPointData)
            QVFiniteAudio::silenceNonFinite (destination, destination.getNumChannels(), destinationOffset + (int) first,
                                             (int) (last - first));
    }
}

juce::String QVWaveCacheFile::getFailureReason() const
{
    // Waits while open or loadIntoMemory is running on another thread. The text is empty after a
    // successful open.
    const juce::ScopedLock sl (openLock);
    return failureReason;
}

//==============================================================================
int QVWaveCacheFile::getFramesKeptInMemory() const noexcept
{
    if (! loaded)
        return 0;

    // Compared as doubles, so a large product of seconds and rate cannot overflow; the result is
    // never more than lengthInSamples and so fits an int.
    const auto limit = juce::jmin ((double) lengthInSamples, std::floor (maxSecondsInMemory * sampleRate));
    return (int) juce::jmax (0.0, limit);
}

bool QVWaveCacheFile::loadIntoMemory()
{
    const juce::ScopedLock openGuard (openLock);

    if (! loaded)
        return false;

    if (fullyInMemory)
        return true;

    const auto frames = getFramesKeptInMemory();
    // At most two channels are kept: a six-channel file gives a stereo buffer, a mono file one
    // channel.
    const auto channels = juce::jlimit (1, 2, numChannels);
    std::shared_ptr<juce::AudioBuffer<float>> buffer;

    try
    {
        buffer = std::make_shared<juce::AudioBuffer<float>> (channels, frames + inMemoryGuardFrames);
    }
    catch (const std::bad_alloc&)
    {
        // Nothing has changed yet, so the file can still be read through its reader.
        return false;
    }

    // A new buffer's content is undefined. The loop below fills only the first frames, so the
    // guard frames after them stay silent.
    buffer->clear();

    // Read in pieces, so that the file's lock is never held for long.
    constexpr int piece = 65536;

    // 150000 frames are read as 65536, 65536 and 18928. Each read takes fileLock anew, which lets
    // other readers in between.
    for (int position = 0; position < frames; position += piece)
        read (*buffer, position, juce::jmin (piece, frames - position), position, channels > 1);

    const juce::ScopedLock sl (fileLock);
    // Published only when filled, so getInMemoryAudio cannot hand out a half-read buffer. The flag
    // means that this buffer is in place, even when the limit on seconds kept only the start of
    // the file.
    inMemoryAudio.store (std::move (buffer));
    fullyInMemory = true;
    return true;
}

void QVWaveCacheFile::releaseMemory()
{
    const juce::ScopedLock sl (fileLock);
    // Clearing the flag lets a later loadIntoMemory build the buffer again.
    fullyInMemory = false;
    inMemoryAudio.store (nullptr);
}

// Takes no lock, so it does not wait for a read in progress. The result is null when nothing is
// kept in memory; otherwise it keeps the buffer alive even if releaseMemory runs meanwhile.
std::shared_ptr<const juce::AudioBuffer<float>> QVWaveCacheFile::getInMemoryAudio() const noexcept
{
    return inMemoryAudio.load();
}
