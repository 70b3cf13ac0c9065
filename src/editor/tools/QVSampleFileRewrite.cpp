/*
 * Rewrites WAV files chunk by chunk in two ways: one gives a sample a single loop and replaces the
 * file, the other writes a range of its frames, with optional changes, to a new file beside it.
 * Both read the chunk layout, put together a plan of pieces and stream that plan to a descriptor,
 * which is synced and closed before success is reported. The plan refers to the source by offset,
 * so the source stream has to stay open until the plan is written. A failure comes back as a text
 * in the result, and the unfinished file is deleted.
 */
#include "editor/tools/QVSampleFileRewrite.h"

#include "shared/QVRegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// Returning true for a step makes writeLoopPointsIntoWav() treat that step as failed; while the
// hook is empty, no fault is injected.
std::function<bool (QVRewriteStep)> sampleRewriteFaultForTests;

namespace
{
    bool failsAt (QVRewriteStep step)
    {
        return sampleRewriteFaultForTests != nullptr && sampleRewriteFaultForTests (step);
    }

    // With links resolved, the later rename replaces the real file and not the link that points to
    // it. A path that cannot be resolved is kept as given, and the stat() that follows reports it.
    juce::File followLinks (const juce::File& file)
    {
        std::error_code error;
        const auto target = std::filesystem::canonical (file.getFullPathName().toStdString(), error);
        return error ? file : juce::File (juce::String (target.string()));
    }

    // Has to be called before another system call can change errno.
    juce::String systemError()
    {
        return juce::String (std::strerror (errno));
    }

    //==========================================================================
    // The bytes of the new file, in order: pieces of the source copied as they are and
    // pieces made here.
    struct WritePiece
    {
        std::int64_t sourceOffset = -1;     // -1: the bytes below
        // Set for both kinds of piece, so the plan's size can be added up without looking at where
        // the bytes come from.
        std::int64_t length = 0;
        juce::MemoryBlock bytes;
    };

    // Only made pieces hold their bytes; copied ones are an offset and a length, so a long sample
    // does not have to fit into memory. The file's final size is known before anything is written.
    struct WritePlan
    {
        std::vector<WritePiece> pieces;

        void copy (std::int64_t offset, std::int64_t length)
        {
            if (length > 0)
                pieces.push_back ({ offset, length, {} });
        }

        void add (juce::MemoryBlock bytes)
        {
            // Initialisers in braces are evaluated from left to right, so the size is taken before
            // the bytes are moved away.
            if (! bytes.isEmpty())
                pieces.push_back ({ -1, (std::int64_t) bytes.getSize(), std::move (bytes) });
        }

        std::int64_t size() const
        {
            std::int64_t total = 0;

            for (const auto& piece : pieces)
                total += piece.length;

            return total;
        }
    };

    // A failed or short read gives an empty block, never a partly filled one. Callers that must
    // notice this compare the block's size with the length they asked for.
    juce::MemoryBlock readRange (juce::InputStream& stream, std::int64_t offset, std::int64_t length)
    {
        juce::MemoryBlock block ((size_t) juce::jmax ((std::int64_t) 0, length));

        if (length > 0 && (! stream.setPosition (offset) || stream.read (block.getData(), (int) length) != (int) length))
            return {};

        return block;
    }

    // A whole chunk: header (its 4-byte id as given), data and, for an odd size, its pad byte.
    juce::MemoryBlock makeChunk (const void* id, const juce::MemoryBlock& data)
    {
        // The size field leaves out the pad byte, as RIFF demands: 5 bytes of data give a size of
        // 5 but 14 bytes in the file, so that the next chunk starts at an even offset.
        auto chunk = QVRiff::chunkHeader (static_cast<const char*> (id), (std::uint32_t) data.getSize());
        chunk.append (data.getData(), data.getSize());

        if (data.getSize() % 2 != 0)
            chunk.append ("", 1);

        return chunk;
    }

    // Writes the planned bytes to a new file through a descriptor, so they can be synced
    // to the disk before anything relies on them.
    bool writePlan (const WritePlan& plan, juce::InputStream& source, int fd, juce::String& problem)
    {
        std::vector<char> buffer (1 << 20);

        // write() may take fewer bytes than it is given, so the rest is offered again until
        // everything is out.
        const auto writeAll = [fd, &problem] (const void* data, size_t size)
        {
            for (size_t done = 0; done < size;)
            {
                const auto n = ::write (fd, static_cast<const char*> (data) + done, size - done);

                // A signal interrupted the call before it wrote anything; this is no error and the
                // call is repeated.
                if (n < 0 && errno == EINTR)
                    continue;

                // A result of 0 counts as a failure too, or the loop could go on for ever without
                // progress.
                if (n <= 0)
                {
                    problem = "writing failed (" + systemError() + ")";
                    return false;
                }

                done += (size_t) n;
            }

            return true;
        };

        for (const auto& piece : plan.pieces)
        {
            if (piece.sourceOffset < 0)
            {
                if (! writeAll (piece.bytes.getData(), piece.bytes.getSize()))
                    return false;

                continue;
            }

            if (! source.setPosition (piece.sourceOffset))
            {
                problem = "the file could not be read again";
                return false;
            }

            // Copies through the 1 MiB buffer: a piece of 2.5 MiB takes two full rounds and one of
            // half a MiB.
            for (std::int64_t done = 0; done < piece.length;)
            {
                const auto want = (int) juce::jmin ((std::int64_t) buffer.size(), piece.length - done);

                // The layout was read from this same stream, so a short read here means the file
                // can no longer deliver what the plan counts on.
                if (source.read (buffer.data(), want) != want)
                {
                    problem = "the file could not be read again";
                    return false;
                }

                if (! writeAll (buffer.data(), (size_t) want))
                    return false;

                done += want;
            }
        }

        return true;
    }

    // Makes a rename in this folder last through a power cut, since the name belongs to the folder
    // and not to the file. Failure is ignored: by then the new file is already in place.
    void syncFolder (const juce::File& folder)
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    //==========================================================================
    // The `smpl` chunk: a 36-byte header, 24 bytes per loop, then the sampler's own data.
    constexpr int smplHeaderSize = 36, smplLoopSize = 24;

    // Builds the chunk's data, without its header, from what the file had before. Its old loops
    // are all replaced by the one given; an empty block stands for a file that had no such chunk.
    juce::MemoryBlock smplWithOneLoop (const juce::MemoryBlock& existing, int loopStart, int loopEnd)
    {
        juce::MemoryBlock header (smplHeaderSize, true);
        juce::MemoryBlock samplerData;
        auto* h = static_cast<std::uint8_t*> (header.getData());

        if (existing.getSize() >= (size_t) smplHeaderSize)
        {
            // Manufacturer, product, period, root note, pitch fraction and SMPTE fields stay.
            std::memcpy (h, existing.getData(), smplHeaderSize);
            // The old loop count is needed to find the sampler's data and must be read before
            // offset 28 is overwritten below. With two old loops that data starts at 36 + 2 * 24 =
            // 84. The sum is done in 64 bits, so a nonsensical count cannot wrap round.
            const auto oldLoops = (std::int64_t) QVRiff::readU32 (h + 28);
            const auto samplerBytes = (std::int64_t) QVRiff::readU32 (h + 32);
            const auto samplerOffset = smplHeaderSize + oldLoops * smplLoopSize;

            // Sizes that point past the end of the chunk are not believed; the sampler's data is
            // then left out.
            if (samplerBytes > 0 && samplerOffset + samplerBytes <= (std::int64_t) existing.getSize())
                samplerData.append (static_cast<const char*> (existing.getData()) + samplerOffset, (size_t) samplerBytes);
        }
        else
        {
            QVRiff::writeU32 (h + 12, 60);   // the MIDI unity note when the file named none
        }

        QVRiff::writeU32 (h + 28, 1);
        // Zero when no sampler data was taken over, so the header matches what is appended below.
        QVRiff::writeU32 (h + 32, (std::uint32_t) samplerData.getSize());

        juce::MemoryBlock loop (smplLoopSize, true);
        auto* l = static_cast<std::uint8_t*> (loop.getData());
        QVRiff::writeU32 (l + 8, (std::uint32_t) loopStart);    // identifier 0, type 0: forward
        QVRiff::writeU32 (l + 12, (std::uint32_t) loopEnd);     // fraction 0, play count 0: endless

        header.append (loop.getData(), loop.getSize());
        header.append (samplerData.getData(), samplerData.getSize());
        return header;
    }

    // The loops of a `smpl` chunk moved by -first, those that no longer lie within count
    // frames dropped.
    juce::MemoryBlock smplMoved (const juce::MemoryBlock& existing, std::int64_t first, std::int64_t count)
    {
        // Too short to hold a header, so there is nothing to move and the bytes are kept as they
        // are.
        if (existing.getSize() < (size_t) smplHeaderSize)
            return existing;

        const auto* e = static_cast<const std::uint8_t*> (existing.getData());
        const auto oldLoops = (std::int64_t) QVRiff::readU32 (e + 28);
        const auto samplerBytes = (std::int64_t) QVRiff::readU32 (e + 32);
        // When the stated loops do not fit into the chunk, none of them is read: the result has no
        // loops and no sampler data.
        const auto loopsFit = smplHeaderSize + oldLoops * smplLoopSize <= (std::int64_t) existing.getSize();

        juce::MemoryBlock moved (e, smplHeaderSize);
        juce::MemoryBlock loops;

        for (std::int64_t i = 0; loopsFit && i < oldLoops; ++i)
        {
            juce::MemoryBlock loop (e + smplHeaderSize + i * smplLoopSize, smplLoopSize);
            auto* l = static_cast<std::uint8_t*> (loop.getData());
            const auto start = (std::int64_t) QVRiff::readU32 (l + 8) - first;
            const auto end = (std::int64_t) QVRiff::readU32 (l + 12) - first;

            // The end is the loop's last frame, so it must lie below count. For a copy of 500
            // frames from frame 1000, a loop from 1100 to 1499 becomes 100 to 499, while one that
            // starts at 900 or ends at 1500 is dropped.
            if (start < 0 || end < start || end >= count)
                continue;

            QVRiff::writeU32 (l + 8, (std::uint32_t) start);
            QVRiff::writeU32 (l + 12, (std::uint32_t) end);
            loops.append (loop.getData(), loop.getSize());
        }

        // Counted from the loops that were kept, since the copied header still holds the old
        // number.
        QVRiff::writeU32 (static_cast<std::uint8_t*> (moved.getData()) + 28, (std::uint32_t) (loops.getSize() / smplLoopSize));
        moved.append (loops.getData(), loops.getSize());

        // Located with the old loop count, because this offset is into the chunk as it was.
        const auto samplerOffset = smplHeaderSize + oldLoops * smplLoopSize;

        if (loopsFit && samplerBytes > 0 && samplerOffset + samplerBytes <= (std::int64_t) existing.getSize())
            moved.append (e + samplerOffset, (size_t) samplerBytes);
        else
            QVRiff::writeU32 (static_cast<std::uint8_t*> (moved.getData()) + 32, 0);

        return moved;
    }

    // The cue points of a `cue ` chunk moved by -first, those outside the copy dropped.
    juce::MemoryBlock cueMoved (const juce::MemoryBlock& existing, std::int64_t first, std::int64_t count)
    {
        constexpr int pointSize = 24;

        // Without the four bytes of the count there are no points to move.
        if (existing.getSize() < 4)
            return existing;

        const auto* e = static_cast<const std::uint8_t*> (existing.getData());
        // The stated count is limited to the points that are there: a count of 10 in a chunk of 52
        // bytes gives (52 - 4) / 24 = 2.
        const auto points = juce::jmin ((std::int64_t) QVRiff::readU32 (e), ((std::int64_t) existing.getSize() - 4) / pointSize);
        juce::MemoryBlock kept;

        for (std::int64_t i = 0; i < points; ++i)
        {
            juce::MemoryBlock point (e + 4 + i * pointSize, pointSize);
            auto* p = static_cast<std::uint8_t*> (point.getData());
            // The frame offset at byte 20 decides whether a point is kept; the position at byte 4
            // only moves along with it.
            const auto offset = (std::int64_t) QVRiff::readU32 (p + 20) - first;

            if (offset < 0 || offset >= count)
                continue;

            QVRiff::writeU32 (p + 20, (std::uint32_t) offset);

            // The field is unsigned, so a position that would become negative keeps its old value.
            if (const auto position = (std::int64_t) QVRiff::readU32 (p + 4) - first; position >= 0)
                QVRiff::writeU32 (p + 4, (std::uint32_t) position);

            kept.append (point.getData(), point.getSize());
        }

        juce::MemoryBlock moved (4, true);
        QVRiff::writeU32 (moved.getData(), (std::uint32_t) (kept.getSize() / pointSize));
        moved.append (kept.getData(), kept.getSize());
        return moved;
    }

    // Claims the first free name by creating it exclusively, so a file that appears between
    // the test and the write is never overwritten.
    int createFreeSibling (const juce::File& source, const juce::String& suffix, juce::File& target)
    {
        const auto base = source.getFileNameWithoutExtension() + suffix;

        for (int number = 1; number < 100000; ++number)
        {
            // The first name tried has no number: with the suffix "_x", kick.wav gives kick_x.wav,
            // then kick_x2.wav, kick_x3.wav and so on.
            target = source.getSiblingFile (base + (number > 1 ? juce::String (number) : juce::String()) + ".wav");

            // Only saves a pointless open; what really settles whether the name is free is O_EXCL
            // below.
            if (target.exists())
                continue;

            const auto fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            // A name taken in the meantime leads on to the next number. Any other error, such as a
            // folder that cannot be written to, would meet every name alike, so it is returned at
            // once with errno still telling the cause.
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }

        return -1;
    }
}

//==============================================================================
juce::File findRewriteSibling (const juce::File& sample)
{
    // Only picks a name and creates nothing, so whoever writes to it has to open it exclusively.
    // For kick.wav the names are kick_qvtmp.wav, kick_qvtmp2.wav and so on.
    const auto stem = sample.getFileNameWithoutExtension() + "_qvtmp";
    auto candidate = sample.getSiblingFile (stem + ".wav");

    for (int n = 2; candidate.exists(); ++n)
        candidate = sample.getSiblingFile (stem + juce::String (n) + ".wav");

    return candidate;
}

// Until the rename near the end, the sample itself is only read, so each earlier failure leaves it
// as it was. The result names the resolved file even on failure; done is set as the last step.
QVSampleFileEdit writeLoopPointsIntoWav (const juce::File& sample, int loopStart, int loopEnd)
{
    QVSampleFileEdit edit;
    const auto target = followLinks (sample);
    edit.file = target;

    struct stat info {};

    // Tested before the stream below opens the file, as opening a FIFO could block.
    if (::stat (target.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
    {
        edit.problem = "it is not a regular file";
        return edit;
    }

    // A file the user protected is not replaced behind its back by a write into its folder.
    if (::access (target.getFullPathName().toRawUTF8(), W_OK) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    {
        // The permission bits are looked at as well because access() grants root the right to
        // write whatever they say.
        edit.problem = "it is read-only";
        return edit;
    }

    juce::FileInputStream source (target);
    juce::String reason;
    const auto layout = source.openedOk() ? QVWaveFileLayout::read (source, reason) : std::nullopt;

    if (! layout.has_value())
    {
        edit.problem = reason.isNotEmpty() ? reason : "it cannot be opened";
        return edit;
    }

    // The loop below would write the new loop once for each such chunk, and the check before the
    // rename accepts exactly one.
    if (layout->count ("smpl") > 1)
    {
        edit.problem = "it holds more than one loop chunk";
        return edit;
    }

    // Both ends belong to the loop, so equal values pass as a loop of one frame.
    if (loopStart < 0 || loopEnd < loopStart)
    {
        edit.problem = "its loop is empty";
        return edit;
    }

    // The new file: the header, every chunk as it was but `smpl`, trailing bytes as they were.
    WritePlan plan;
    // These bytes hold the place as the first piece, so that offsets and sizes already count them;
    // the real values depend on the size of the whole plan.
    plan.add (juce::MemoryBlock (12));   // the RIFF header, filled in below
    // The piece is remembered by its index, since a pointer would not survive the vector's growth.
    std::int64_t ds64Piece = -1, ds64RiffSizeOffset = 0;
    bool smplWritten = false;
    bool lastLacksPad = false;

    const auto newSmpl = [&] (const juce::MemoryBlock& existing)
    {
        return makeChunk ("smpl", smplWithOneLoop (existing, loopStart, loopEnd));
    };

    for (const auto& chunk : layout->chunks)
    {
        if (chunk.id == "smpl")
        {
            // The new chunk takes the place of the old one, so the order of the chunks stays the
            // same.
            plan.add (newSmpl (readRange (source, chunk.dataOffset, chunk.size)));
            smplWritten = true;
            lastLacksPad = false;
            continue;
        }

        if (chunk.id == "ds64")
        {
            // Read into memory instead of copied by offset, because the RIFF size inside it has to
            // be changed later.
            auto ds64 = readRange (source, chunk.headerOffset, chunk.end() - chunk.headerOffset);

            // Needs the 8-byte chunk header and the 8-byte RIFF size after it. A failed read gives
            // an empty block and ends here too.
            if (ds64.getSize() < 16)
            {
                edit.problem = "its ds64 chunk cannot be read";
                return edit;
            }

            ds64Piece = (std::int64_t) plan.pieces.size();
            ds64RiffSizeOffset = 8;
            plan.add (std::move (ds64));
            continue;
        }

        // A chunk of odd size whose pad byte the file lacks gets it when a chunk follows.
        plan.copy (chunk.headerOffset, chunk.end() - chunk.headerOffset);
        // Remembered for the chunk written last, since only a new chunk placed after it makes the
        // pad byte necessary.
        lastLacksPad = chunk.size % 2 != 0 && ! chunk.padded;
    }

    if (! smplWritten)
    {
        // Without this byte the appended chunk would start at an odd offset, where a RIFF reader
        // does not look for it.
        if (lastLacksPad)
            plan.add (juce::MemoryBlock (1, true));

        plan.add (newSmpl ({}));
    }

    // Taken before the trailing bytes are added, as they lie outside the RIFF data. A file of 1044
    // bytes that gains a loop chunk of 8 + 60 bytes becomes 1112 bytes long, and its size field
    // says 1104.
    const auto riffSize = plan.size() - 8;

    if (layout->riffEnd < layout->fileLength)
        plan.copy (layout->riffEnd, layout->fileLength - layout->riffEnd);

    {
        auto* header = static_cast<std::uint8_t*> (plan.pieces.front().bytes.getData());
        std::memcpy (header, layout->isRf64 ? "RF64" : "RIFF", 4);
        std::memcpy (header + 8, "WAVE", 4);

        if (layout->isRf64 && ds64Piece >= 0)
        {
            // In an RF64 file this value marks the 32-bit size as unused, and the true size stands
            // in the ds64 chunk.
            QVRiff::writeU32 (header + 4, 0xffffffff);
            auto& ds64 = plan.pieces[(size_t) ds64Piece].bytes;
            QVRiff::writeU64 (static_cast<std::uint8_t*> (ds64.getData()) + ds64RiffSizeOffset, (std::uint64_t) riffSize);
        }
        else if (riffSize > 0xffffffffLL)
        {
            // Nothing has been created at this point, so there is nothing to clean up.
            edit.problem = "a loop chunk would make it larger than a RIFF file can be";
            return edit;
        }
        else
        {
            QVRiff::writeU32 (header + 4, (std::uint32_t) riffSize);
        }
    }

    // Written beside the sample, with its permissions, and synced before it replaces it.
    const auto temporary = findRewriteSibling (target);
    // O_EXCL makes the open fail if the name was taken since it was picked. The process's umask
    // can remove bits from the mode given here, which is why fchmod() sets them once more.
    const auto fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);

    if (fd < 0)
    {
        edit.problem = "no new file can be written in its folder (" + systemError() + ")";
        return edit;
    }

    ::fchmod (fd, info.st_mode & 07777);
    // An ordinary user may not give a file to another owner, so a failure is accepted and the new
    // file then belongs to whoever writes it.
    [[maybe_unused]] const auto owned = ::fchown (fd, info.st_uid, info.st_gid);

    juce::String problem;
    auto written = ! failsAt (QVRewriteStep::write) && writePlan (plan, source, fd, problem);

    // The data must be on the disk before the rename; otherwise a crash could leave the sample's
    // name on a file whose contents never arrived.
    if (written && (::fsync (fd) != 0 || failsAt (QVRewriteStep::flush)))
    {
        problem = "the new file could not be saved to the disk (" + systemError() + ")";
        written = false;
    }

    // close() stands first so that the descriptor is released even when writing has already
    // failed; a late error it reports counts as a failure too.
    written = ::close (fd) == 0 && written;

    // What lies on disk must read back as the file planned before it replaces the sample.
    if (written)
    {
        juce::String checkReason;
        const auto check = QVWaveFileLayout::read (temporary, checkReason);

        // Compares the length with the plan and the frame count with the sample's, and expects
        // exactly one loop chunk.
        written = check.has_value() && check->fileLength == plan.size() && check->count ("smpl") == 1
                  && check->numFrames == layout->numFrames && ! failsAt (QVRewriteStep::check);

        if (! written)
            problem = "the new file did not read back as written";
    }

    // Within one folder rename() swaps the file in a single step, so others see either the whole
    // old sample or the whole new one. An injected fault is asked for first and keeps the rename
    // from happening.
    if (written && (failsAt (QVRewriteStep::rename)
                    || std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0))
    {
        problem = "it could not be replaced (" + systemError() + ")";
        written = false;
    }

    if (! written)
    {
        // The sample has not been replaced on any path that leads here, so only the temporary file
        // has to go.
        temporary.deleteFile();
        edit.problem = problem.isNotEmpty() ? problem : "writing failed";
        return edit;
    }

    syncFolder (target.getParentDirectory());
    edit.done = true;
    return edit;
}

//==============================================================================
std::vector<std::vector<double>> readWavFrames (const juce::File& file, const QVWaveFileLayout& layout,
                                                std::int64_t first, int count)
{
    // The range must lie wholly inside the file: it is not shortened to fit, and a request that
    // reaches past the last frame gives an empty result.
    if (! layout.framesCanBeDecoded() || first < 0 || count < 0 || first + count > layout.numFrames
        || ! QVRegularFile::isReadable (file, -1))
        return {};

    juce::FileInputStream stream (file);
    // Frames have a fixed size, so they are found by multiplying: with 4 bytes per frame, frame
    // 100 starts 400 bytes into the data.
    const auto bytes = stream.openedOk()
                     ? readRange (stream, layout.data().dataOffset + first * layout.blockAlign, (std::int64_t) count * layout.blockAlign)
                     : juce::MemoryBlock();

    if (bytes.getSize() != (size_t) count * (size_t) layout.blockAlign)
        return {};

    return layout.decodeFrames (bytes.getData(), count);
}

// The source is only read. The frames copied are those from first up to, but not including, first
// + count, and the positions in the changes are counted from the start of the copy, not of the
// source.
QVSampleFileEdit writeWavCopy (const juce::File& source, const juce::String& suffix, std::int64_t first, std::int64_t count,
                               const std::vector<QVFrameChange>& changes)
{
    QVSampleFileEdit edit;
    juce::String reason;

    // Checked before it is opened: a FIFO would block here for good.
    if (const auto why = QVRegularFile::whyNotReadable (source, -1); why.isNotEmpty())
    {
        edit.problem = "it " + why;
        return edit;
    }

    juce::FileInputStream input (source);
    const auto layout = input.openedOk() ? QVWaveFileLayout::read (input, reason) : std::nullopt;

    if (! layout.has_value())
    {
        edit.problem = reason.isNotEmpty() ? reason : "it cannot be opened";
        return edit;
    }

    if (first < 0 || count < 1 || first + count > layout->numFrames)
    {
        edit.problem = "it does not hold the frames to copy";
        return edit;
    }

    // The sample format matters only when frames are changed; unchanged frames are copied as bytes
    // without being decoded.
    if (! changes.empty() && ! layout->framesCanBeDecoded())
    {
        edit.problem = "its sample format cannot be changed here";
        return edit;
    }

    const auto blockAlign = (std::int64_t) layout->blockAlign;
    const auto dataBytes = count * blockAlign;
    // A copy of all frames leaves loops and cue points where they were, so those chunks are taken
    // over untouched.
    const auto whole = first == 0 && count == layout->numFrames;

    // Every chunk is kept; those that count or place frames follow the copy's frames. The
    // copy is a plain RIFF file, its frame count in its data chunk.
    std::vector<juce::MemoryBlock> before, after;
    // Switched to the other list at the data chunk, so that the remaining chunks stay on the side
    // of the data where they were.
    auto* current = &before;

    for (const auto& chunk : layout->chunks)
    {
        if (chunk.id == "data")
        {
            current = &after;
            continue;
        }

        if (chunk.id == "ds64")
            continue;

        auto data = readRange (input, chunk.dataOffset, chunk.size);

        // A failed read gives an empty block, which would otherwise pass for an empty chunk.
        if (data.getSize() != (size_t) chunk.size)
        {
            edit.problem = "the file could not be read";
            return edit;
        }

        // The fact chunk starts with the number of frames, which has to be that of the copy.
        if (chunk.id == "fact" && data.getSize() >= 4)
            QVRiff::writeU32 (data.getData(), (std::uint32_t) count);
        else if (chunk.id == "smpl" && ! whole)
            data = smplMoved (data, first, count);
        else if (chunk.id == "cue " && ! whole)
            data = cueMoved (data, first, count);

        const auto id = readRange (input, chunk.headerOffset, 4);
        current->push_back (makeChunk (id.getData(), data));
    }

    std::int64_t otherBytes = 0;

    for (const auto* list : { &before, &after })
        for (const auto& block : *list)
            otherBytes += (std::int64_t) block.getSize();

    // Counts "WAVE", the other chunks, the data chunk's header, the frames and their pad byte.
    // With a format chunk of 24 bytes and 1000 bytes of frames this is 4 + 24 + 8 + 1000 = 1036,
    // in a file of 1044 bytes.
    const auto riffSize = 4 + otherBytes + 8 + dataBytes + (dataBytes % 2);

    if (riffSize > 0xffffffffLL)
    {
        edit.problem = "the copy would be larger than a RIFF file can be";
        return edit;
    }

    juce::File target;
    // From here on a file exists under the target's name, so each failure below has to close the
    // descriptor and delete the file.
    const auto fd = createFreeSibling (source, suffix, target);

    if (fd < 0)
    {
        edit.problem = "no new file can be written in its folder (" + systemError() + ")";
        return edit;
    }

    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (std::uint32_t) riffSize);
    header.write ("WAVE", 4);

    WritePlan plan;
    plan.add (header.getMemoryBlock());

    for (auto& block : before)
        plan.add (block);

    // Only the chunk's header is added here; the frames follow as pieces of their own, and the pad
    // byte after them.
    plan.add (QVRiff::chunkHeader ("data", (std::uint32_t) dataBytes));

    // The frames as they are, but for the changed ones, block by block.
    const auto dataStart = layout->data().dataOffset + first * blockAlign;
    // The block size limits how much is loaded for a change: a block that no change reaches stays
    // a mere offset in the plan.
    constexpr std::int64_t framesPerBlock = 65536;

    for (std::int64_t frame = 0; frame < count; frame += framesPerBlock)
    {
        const auto n = juce::jmin (framesPerBlock, count - frame);
        // Tests for overlap with the end excluded on both sides: a change of 1000 frames at 65000
        // reaches up to 66000 and touches the first two blocks.
        const auto touched = std::any_of (changes.begin(), changes.end(), [&] (const QVFrameChange& change)
        {
            const auto length = change.values.empty() ? 0 : (std::int64_t) change.values.front().size();
            return change.first < frame + n && change.first + length > frame;
        });

        if (! touched)
        {
            plan.copy (dataStart + frame * blockAlign, n * blockAlign);
            continue;
        }

        auto bytes = readRange (input, dataStart + frame * blockAlign, n * blockAlign);

        if (bytes.getSize() != (size_t) (n * blockAlign))
        {
            ::close (fd);
            target.deleteFile();
            edit.problem = "the file could not be read";
            return edit;
        }

        for (const auto& change : changes)
        {
            // A change without one list of values per channel is passed over, and its frames stay
            // as they were.
            if (change.values.size() != (size_t) layout->numChannels)
                continue;

            const auto length = (std::int64_t) change.values.front().size();
            // Cuts the change to this block. The change at 65000 with 1000 frames gives the first
            // block its values 0 to 535 and the second its values 536 to 999, written from that
            // block's beginning. Where changes overlap, the later one in the list wins.
            const auto from = juce::jmax (frame, change.first);
            const auto to = juce::jmin (frame + n, change.first + length);

            if (from < to)
                layout->encodeFrames (change.values, (int) (from - change.first), (int) (to - from),
                                      static_cast<char*> (bytes.getData()) + (from - frame) * blockAlign);
        }

        plan.add (std::move (bytes));
    }

    // The pad byte was already counted in the RIFF size above but not in the data chunk's own
    // size.
    if (dataBytes % 2 != 0)
        plan.add (juce::MemoryBlock (1, true));

    for (auto& block : after)
        plan.add (block);

    juce::String problem;
    auto written = writePlan (plan, input, fd, problem);

    if (written && ::fsync (fd) != 0)
    {
        problem = "the new file could not be saved to the disk (" + systemError() + ")";
        written = false;
    }

    written = ::close (fd) == 0 && written;

    if (! written)
    {
        target.deleteFile();
        edit.problem = problem.isNotEmpty() ? problem : "writing failed";
        return edit;
    }

    edit.done = true;
    // Set only on success, so a failed copy does not name a file that has been deleted.
    edit.file = target;
    return edit;
}
