/*
 * Checks the shared helpers against real files in temporary folders and, for the text parsers,
 * against tables of inputs and expected results. The folder tests point HOME or TMPDIR at a folder
 * of their own before calling a helper, so the order is always folder first, variable second, call
 * last. Fixtures hold the temporary folder and build paths or small file trees from it, and the
 * free functions below turn results into names, permission bits or log text that can be compared.
 * The tree and parser tests touch no files.
 */
#include "shared/QVHelpers.h"

#include "QVScopedEnvironment.h"
#include "QVTestEnvironment.h"
#include "shared/QVLogger.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    using qvtest::ScopedEnvironmentVariable;

    // Uses lstat, so a symbolic link reports its own mode and not that of its target. The mask
    // keeps the nine read, write and execute bits and drops the file type. A failed call is
    // reported but does not stop the test; the zeroed struct then gives 0.
    mode_t permissionBits (const juce::File& file)
    {
        struct stat info {};
        EXPECT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();
        return info.st_mode & 0777;
    }

    // Keeps the order and any repeats of the search result, since some tests check exactly those.
    // Parent folders are dropped, so a file in "sub" shows up by its bare name.
    juce::StringArray fileNames (const juce::Array<juce::File>& files)
    {
        juce::StringArray names;

        for (const auto& file : files)
            names.add (file.getFileName());

        return names;
    }

    // For searches that enter subfolders or match several entries, where the order on disk is not
    // fixed. Works on its own copy and sorts case-sensitively.
    juce::StringArray sorted (juce::StringArray names)
    {
        names.sort (false);
        return names;
    }

    // Reads the whole log file, so a line written by an earlier test would match too. Callers put
    // the full path of their own temporary folder in the text to tie it to their test. Without a
    // logger the answer is false.
    bool logContains (const juce::String& text)
    {
        auto* logger = QVLogger::getInstance();
        return logger != nullptr && logger->getLogFile().loadFileAsString().contains (text);
    }

    // Makes the parent folders as well, which is why callers can pass paths such as
    // "sub/deeper/f.qvpreset" straight away. With no content a new file stays empty, 0 bytes long.
    juce::File makeFile (const juce::File& file, const juce::String& content = {})
    {
        EXPECT_TRUE (file.create().wasOk()) << file.getFullPathName();

        if (content.isNotEmpty())
            file.replaceWithText (content);

        return file;
    }

    // Holds the text's UTF-8 bytes without the closing zero, so "data" gives 4 bytes and the file
    // written from it reads back as the same string.
    juce::MemoryBlock blockOf (const juce::String& text)
    {
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
}

//==============================================================================
// Folders

TEST (QVHelpersFolders, SettingsFolderIsMadeInTheConfigFolderAndLeftClean)
{
    // A home of its own: other tests of the run may have made the library folder already.
    qvtest::TempFolder home;
    // Declared after the temporary folder and so destroyed before it: HOME stops pointing there
    // before the folder goes away. The other tests that set a variable keep the same order.
    const ScopedEnvironmentVariable fakeHome ("HOME", home.get().getFullPathName());

    const auto expected = home.get().getChildFile (".config/Quorvantelisk");
    const auto settings = getSettingsDirectory();

    EXPECT_EQ (settings, expected);
    EXPECT_TRUE (settings.isDirectory());
    // The writability check makes a test file in the folder; none may stay behind for the user to
    // find.
    EXPECT_TRUE (settings.findChildFiles (juce::File::findFiles, false, "test-file*").isEmpty());

    EXPECT_EQ (getDefaultSampleLibraryDirectory(), expected.getChildFile ("Sample Libraries"));
    // Asking for the library folder only works out its path. Unlike the settings folder, it is not
    // created by the question.
    EXPECT_FALSE (getDefaultSampleLibraryDirectory().exists());
}

// Tests that read the log close the logger again, so its file logger does not outlive the run.
class QVHelpersFolderLogging : public ::testing::Test
{
protected:
    void SetUp() override    { QVLogger::getInstance(); } // made while HOME is the test run's own
    void TearDown() override { QVLogger::deleteInstance(); }
};

// The logger is opened in SetUp, before HOME changes, so its log file does not depend on the
// folder that is blocked here.
TEST_F (QVHelpersFolderLogging, UnwritableSettingsFolderIsReportedAndStillReturned)
{

    qvtest::TempFolder home;
    const ScopedEnvironmentVariable fakeHome ("HOME", home.get().getFullPathName());

    // A plain file where the folder should be: neither the folder nor the test file can be made.
    const auto blocked = makeFile (home / ".config/Quorvantelisk");

    // The path comes back even though it cannot be used, so callers get no sign of the failure
    // from the return value; the log line is the only trace checked here.
    EXPECT_EQ (getSettingsDirectory(), blocked);
    EXPECT_TRUE (blocked.existsAsFile());
    EXPECT_TRUE (logContains ("Unable to write to the settings folder " + blocked.getFullPathName()));
}

// Uses the home folder of the test run, so the folder may be there already from another test. The
// second call must give the same path when the folder exists.
TEST (QVHelpersFolders, CacheFolderIsMadeBelowTheHomeFolder)
{
    const auto images = getCacheDirectory ("Images");

    EXPECT_EQ (images, qvtest::homeFolder().getChildFile (".cache/Quorvantelisk/Images"));
    EXPECT_TRUE (images.isDirectory());
    EXPECT_EQ (getCacheDirectory ("Images"), images);
}

// A failed cache folder is told apart by an empty juce::File, whereas a failed settings folder
// still returns its path. Callers of the two must check in different ways.
TEST_F (QVHelpersFolderLogging, CacheFolderThatCannotBeMadeGivesAnEmptyFileAndAnError)
{
    qvtest::TempFolder home;
    const ScopedEnvironmentVariable fakeHome ("HOME", home.get().getFullPathName());
    const auto blocked = makeFile (home / ".cache/Quorvantelisk/DemoTracks");

    EXPECT_EQ (getCacheDirectory ("DemoTracks"), juce::File());
    EXPECT_TRUE (blocked.existsAsFile());
    EXPECT_TRUE (logContains ("Unable to create a cache directory at " + blocked.getFullPathName()));
}

// Gives each test a system temp folder of its own. The members are initialised in the order
// written, and both later ones read systemTemp, so it has to stay first. "ours" is just a path;
// nothing exists there until the test or the helper makes it.
class QVHelpersTemporaryFolder : public ::testing::Test
{
protected:
    qvtest::TempFolder systemTemp;
    ScopedEnvironmentVariable tmpdir { "TMPDIR", systemTemp.get().getFullPathName() };
    juce::File ours = systemTemp / "Quorvantelisk";
};

// Mode 0700 lets only the owner in. The second call meets the folder made by the first and has to
// accept it rather than fall back to the system temp folder.
TEST_F (QVHelpersTemporaryFolder, IsMadePrivateAndReused)
{
    const auto folder = getTemporaryDirectory();

    ASSERT_EQ (folder, ours);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (permissionBits (folder), 0700u);

    EXPECT_EQ (getTemporaryDirectory(), ours);
}

// In each case the name is already taken by something unsuitable, and the helper falls back to the
// system temp folder itself. The entry is removed between cases, because a leftover would make the
// next mkdir or symlink fail or decide the result in its place.
TEST_F (QVHelpersTemporaryFolder, AnEntryThatIsNotOurPrivateFolderIsNotUsed)
{
    // Readable by others.
    ASSERT_EQ (::mkdir (ours.getFullPathName().toRawUTF8(), 0755), 0);
    // mkdir takes the umask off the mode: under a umask of 077 the folder would come out as 0700
    // and be accepted. chmod sets 0755 whatever the umask is.
    ASSERT_EQ (::chmod (ours.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ (getTemporaryDirectory(), systemTemp.get());
    ASSERT_TRUE (ours.deleteRecursively());

    // A plain file.
    makeFile (ours);
    EXPECT_EQ (getTemporaryDirectory(), systemTemp.get());
    ASSERT_TRUE (ours.deleteFile());

    // A link to a private folder of ours: someone else may have placed the link.
    const auto elsewhere = systemTemp / "elsewhere";
    // The link's target has the right owner and mode, so the link itself is the only reason to
    // refuse. A check that followed the link would accept it.
    ASSERT_EQ (::mkdir (elsewhere.getFullPathName().toRawUTF8(), 0700), 0);
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), ours.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (getTemporaryDirectory(), systemTemp.get());
}

// The folder has the right type and mode, which leaves the owner as the only difference.
TEST_F (QVHelpersTemporaryFolder, AFolderOfAnotherUserIsNotUsed)
{
    ASSERT_EQ (::mkdir (ours.getFullPathName().toRawUTF8(), 0700), 0);

    // Takes the next user id after our own, for example 1 when running as root, and a group of -1
    // leaves the group unchanged. GTEST_SKIP returns from the test, so the check below runs only
    // when the owner did change.
    if (::chown (ours.getFullPathName().toRawUTF8(), ::geteuid() + 1, (gid_t) -1) != 0)
        GTEST_SKIP() << "changing a folder's owner needs root";

    EXPECT_EQ (getTemporaryDirectory(), systemTemp.get());
}

// Each call must make a new folder inside our private one, with the same 0700 mode.
TEST_F (QVHelpersTemporaryFolder, UniqueFoldersAreFreshPrivateAndNamedInHex)
{
    std::set<juce::String> seen;

    for (int i = 0; i < 20; ++i)
    {
        const auto folder = getUniqueTempFolder();

        ASSERT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getParentDirectory(), ours);
        EXPECT_EQ (permissionBits (folder), 0700u);
        EXPECT_TRUE (folder.createDirectory().wasOk()); // callers may create it again

        const auto name = folder.getFileName();
        ASSERT_TRUE (name.startsWith ("temp_")) << name;
        // Drops the five characters of "temp_". What is left is a hex number without leading
        // zeros, at most eight digits long: "temp_0" and "temp_1f" pass, "temp_01f" does not.
        const auto hex = name.substring (5);
        EXPECT_TRUE (hex.isNotEmpty() && hex.containsOnly ("0123456789abcdef")) << name;
        EXPECT_TRUE (hex == "0" || ! hex.startsWithChar ('0')) << name;
        EXPECT_LE (hex.length(), 8);

        // insert reports false in "second" when the name is already in the set, so a repeated name
        // fails at once.
        EXPECT_TRUE (seen.insert (name).second) << name;
    }
}

// With TMPDIR naming a folder that does not exist, there is neither a private folder nor a
// fallback to create in. The helper must report this with an empty file and must not create the
// missing folder itself.
TEST (QVHelpersUniqueTempFolder, GivesAnEmptyFileWhenNothingCanBeCreated)
{
    qvtest::TempFolder systemTemp;
    const auto missing = systemTemp / "does-not-exist";
    const ScopedEnvironmentVariable tmpdir ("TMPDIR", missing.getFullPathName());

    EXPECT_EQ (getUniqueTempFolder(), juce::File());
    EXPECT_FALSE (missing.exists());
}

//==============================================================================
// Files and searches

class QVHelpersFindFiles : public ::testing::Test
{
protected:
    // The tree has a hidden file at the top, a hidden file in a visible folder and a visible file
    // in a hidden folder, so each way of meeting a hidden name is covered.
    void SetUp() override
    {
        for (const auto* path : { "a.qvpreset", "b.qvproduct", ".hidden.qvpreset", "notes.txt",
                                  "sub/d.qvpreset", "sub/.e.qvpreset", "sub/deeper/f.qvpreset",
                                  ".hid/g.qvpreset" })
            makeFile (root / path);
    }

    qvtest::TempFolder root;
};

// The results come grouped by pattern, so swapping the patterns swaps the names. Each pattern
// matches one visible file here, which makes the order certain without sorting. The second call
// uses the overload with a depth, and "|" in place of ";".
TEST_F (QVHelpersFindFiles, ListsEveryPatternButNeverHiddenNames)
{
    const auto found = findFilesWithPatterns (root.get(), juce::File::findFiles, "*.qvpreset;*.qvproduct");
    EXPECT_EQ (fileNames (found), juce::StringArray ({ "a.qvpreset", "b.qvproduct" })); // in pattern order

    EXPECT_EQ (fileNames (findFilesWithPatterns (root.get(), 0, juce::File::findFiles, "*.qvproduct|*.qvpreset")),
               juce::StringArray ({ "b.qvproduct", "a.qvpreset" }));
}

// A comma separates patterns too, and blanks and quotes around a pattern are taken off. Empty
// patterns, as in ";;", match nothing; they do not stand for "*".
TEST_F (QVHelpersFindFiles, SeparatorsBlanksAndQuotes)
{
    EXPECT_EQ (fileNames (findFilesWithPatterns (root.get(), juce::File::findFiles, "*.qvpreset, *.qvproduct")),
               juce::StringArray ({ "a.qvpreset", "b.qvproduct" }));

    EXPECT_EQ (fileNames (findFilesWithPatterns (root.get(), juce::File::findFiles, "\"*.txt\";\"*.qvproduct\"")),
               juce::StringArray ({ "notes.txt", "b.qvproduct" }));

    EXPECT_TRUE (findFilesWithPatterns (root.get(), juce::File::findFiles, ";;").isEmpty());
}

// Matches are not merged across patterns: a.qvpreset fits both and appears once for each. Callers
// that need unique files must remove the repeats themselves.
TEST_F (QVHelpersFindFiles, AFileMatchedTwiceIsListedTwice)
{
    EXPECT_EQ (fileNames (findFilesWithPatterns (root.get(), juce::File::findFiles, "*.qvpreset;a.*")),
               juce::StringArray ({ "a.qvpreset", "a.qvpreset" }));
}

// The depth counts levels below the root: 0 stays in the root, 1 adds "sub", 2 adds "sub/deeper".
// A larger depth finds no more, and a negative one acts like 0. g.qvpreset is absent at any of
// these depths because its folder is hidden.
TEST_F (QVHelpersFindFiles, DescendsIntoVisibleSubfoldersUpToTheDepth)
{
    const auto files = [this] (int depth)
    {
        return sorted (fileNames (findFilesWithPatterns (root.get(), depth, juce::File::findFiles, "*.qvpreset")));
    };

    EXPECT_EQ (files (0), juce::StringArray ({ "a.qvpreset" }));
    EXPECT_EQ (files (1), juce::StringArray ({ "a.qvpreset", "d.qvpreset" }));
    EXPECT_EQ (files (2), juce::StringArray ({ "a.qvpreset", "d.qvpreset", "f.qvpreset" }));
    EXPECT_EQ (files (10), files (2));
    EXPECT_EQ (files (-1), files (0));
}

// A name on disk may be any bytes: one that ends inside a multi-byte sequence made the
// wildcard match read past the end of the name.
TEST_F (QVHelpersFindFiles, NamesThatAreNotUtf8AreLeftOut)
{
    // 0xe2 begins a three-byte sequence and 0xc3 a two-byte one, here cut short by a dot or by the
    // end of the name; 0xff and 0xfe cannot occur in UTF-8 at all. Two of the names end in
    // ".qvpreset", so the pattern alone would not keep them out.
    for (const auto* name : { "broken\xe2.qvpreset", "cut\xe2\x82", "\xff\xfe.qvpreset", "lone\xc3" })
    {
        const auto path = (root.get().getFullPathName() + "/" + name).toStdString();
        const auto descriptor = ::open (path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE (descriptor, 0) << name;
        ::close (descriptor);
    }

    EXPECT_EQ (fileNames (findFilesWithPatterns (root.get(), juce::File::findFiles, "*.qvpreset")),
               juce::StringArray ({ "a.qvpreset" }));
    // The counter-example: 0xc3 followed by 0xbc is a complete two-byte character, so names beyond
    // ASCII still count as valid.
    EXPECT_TRUE (isValidUtf8 (juce::String::fromUTF8 ("Fl\xc3\xbcgel.wav")));
}

// Depth 1 lists the folders in the root and in "sub", which is how "deeper" is reached. The hidden
// ".hid" is left out, as hidden files are.
TEST_F (QVHelpersFindFiles, FindsFoldersWhenAskedFor)
{
    EXPECT_EQ (sorted (fileNames (findFilesWithPatterns (root.get(), 1, juce::File::findDirectories, "*"))),
               juce::StringArray ({ "deeper", "sub" }));
}

// Files do not matter, only the number of folders: with exactly one the helper returns it, with
// none or several it returns the folder it was given. Unlike the pattern search, it counts hidden
// folders.
TEST (QVHelpersDescend, TakesTheOnlySubfolder)
{
    qvtest::TempFolder root;

    // Nothing inside, or files only.
    EXPECT_EQ (descendIntoSingleSubfolder (root.get()), root.get());
    for (const auto* name : { "one.wav", "two.wav", "three.txt" })
        makeFile (root / name);
    EXPECT_EQ (descendIntoSingleSubfolder (root.get()), root.get());

    // One folder beside three files.
    const auto only = root / "Library";
    ASSERT_TRUE (only.createDirectory().wasOk());
    EXPECT_EQ (descendIntoSingleSubfolder (root.get()), only);

    // A hidden folder counts too.
    ASSERT_TRUE ((root / ".meta").createDirectory().wasOk());
    EXPECT_EQ (descendIntoSingleSubfolder (root.get()), root.get());
}

// leftovers() looks for "*.tmp" at any depth, and the tests use it to check that no half-written
// file stays beside the target. "target" is built from "folder" and must be declared after it.
class QVHelpersAtomicWrite : public ::testing::Test
{
protected:
    juce::Array<juce::File> leftovers() const
    {
        return folder.get().findChildFiles (juce::File::findFilesAndDirectories, true, "*.tmp");
    }

    qvtest::TempFolder folder;
    juce::File target = folder / "image.png";
};

TEST_F (QVHelpersAtomicWrite, WritesTheWholeBlock)
{
    // The cast wraps each value to one byte, so byte 37 holds 259 - 256 = 3. As 7 is odd, the
    // pattern repeats only after 256 bytes, and most lost or shifted pieces would show in the
    // comparison.
    juce::MemoryBlock data (100000);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) (i * 7);

    ASSERT_TRUE (writeNewFileAtomically (target, data));

    juce::MemoryBlock readBack;
    ASSERT_TRUE (target.loadFileAsData (readBack));
    EXPECT_EQ (readBack, data);
    EXPECT_TRUE (leftovers().isEmpty());

    const auto empty = folder / "empty.bin";
    // An empty block is valid input: it gives a file of 0 bytes and counts as success.
    EXPECT_TRUE (writeNewFileAtomically (empty, {}));
    EXPECT_TRUE (empty.existsAsFile());
    EXPECT_EQ (empty.getSize(), 0);
}

// True means that a file is in place, not that this data was written. A caller that must have its
// own content in the file needs replaceFileAtomically.
TEST_F (QVHelpersAtomicWrite, KeepsATargetThatIsAlreadyThere)
{
    makeFile (target, "first");

    EXPECT_TRUE (writeNewFileAtomically (target, blockOf ("second")));
    EXPECT_EQ (target.loadFileAsString(), "first");
    EXPECT_TRUE (leftovers().isEmpty());
}

// Unlike writeNewFileAtomically, this overwrites an existing file. A missing parent folder is not
// created, and a folder at the target path is left standing; both give false.
TEST_F (QVHelpersAtomicWrite, ReplacingPutsTheNewContentInPlaceOrChangesNothing)
{
    makeFile (target, "first");

    EXPECT_TRUE (replaceFileAtomically (target, blockOf ("second")));
    EXPECT_EQ (target.loadFileAsString(), "second");

    EXPECT_FALSE (replaceFileAtomically (folder / "missing/image.png", blockOf ("data")));
    EXPECT_FALSE ((folder / "missing").exists());

    const auto aFolder = folder / "folder.png";
    ASSERT_TRUE (aFolder.createDirectory().wasOk());
    EXPECT_FALSE (replaceFileAtomically (aFolder, blockOf ("data")));
    EXPECT_TRUE (aFolder.isDirectory());
    EXPECT_TRUE (leftovers().isEmpty());
}

// Only an existing file counts as "already there". A folder of that name makes the write fail
// instead of reporting success.
TEST_F (QVHelpersAtomicWrite, FailsWithoutLeavingAnything)
{
    // No parent folder.
    EXPECT_FALSE (writeNewFileAtomically (folder / "missing/image.png", blockOf ("data")));
    EXPECT_FALSE ((folder / "missing").exists());

    // The target is a folder.
    ASSERT_TRUE (target.createDirectory().wasOk());
    EXPECT_FALSE (writeNewFileAtomically (target, blockOf ("data")));
    EXPECT_TRUE (target.isDirectory());
    EXPECT_TRUE (leftovers().isEmpty());
}

// The writers race for one target. The first to finish puts its file in place, and the others find
// it there and report success as well, hence eight successes for one file.
TEST_F (QVHelpersAtomicWrite, ConcurrentWritersLeaveOneWholeFile)
{
    constexpr int numWriters = 8;
    std::vector<juce::String> contents;

    // Writer 3 writes 50000 times the digit 3, and so on. A file mixed from two writers, or cut
    // short, would equal none of the eight texts.
    for (int i = 0; i < numWriters; ++i)
        contents.push_back (juce::String::repeatedString (juce::String (i), 50000));

    std::vector<std::thread> writers;
    std::atomic<int> succeeded { 0 };

    // "i" is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before those variables go
    // away.
    for (int i = 0; i < numWriters; ++i)
        writers.emplace_back ([&, i]
        {
            if (writeNewFileAtomically (target, blockOf (contents[(size_t) i])))
                ++succeeded;
        });

    for (auto& writer : writers)
        writer.join();

    EXPECT_EQ (succeeded.load(), numWriters);
    EXPECT_NE (std::find (contents.begin(), contents.end(), target.loadFileAsString()), contents.end());
    EXPECT_TRUE (leftovers().isEmpty());
}

class QVHelpersProcessedCopy : public ::testing::Test
{
protected:
    // Writes a silent WAV file. It is complete only once the function has returned, since the
    // writer fills in the header when it is destroyed. The ASSERT macros leave this function only,
    // not the test that called it.
    static void writeWav (const juce::File& file, double sampleRate, int bits, int channels, int samples)
    {
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> audio (channels, samples);
        audio.clear();

        auto stream = std::make_unique<juce::FileOutputStream> (file);
        ASSERT_TRUE (stream->openedOk());
        // The writer takes over the stream only if it could be made. The unique_ptr therefore
        // keeps it until the null check has passed; releasing it earlier would leak the stream on
        // failure.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, samples));
    }

    // The reader owns the stream it is given, and the result is null when the data is not a WAV
    // file.
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }

    // A sawtooth from -0.5 to 0.495 that starts again every 200 samples: sample 0 is -0.5, sample
    // 100 is 0 and sample 199 is 0.495. It stays well inside full scale, so writing it as integers
    // does not clip.
    static juce::AudioBuffer<float> ramp (int channels, int samples)
    {
        juce::AudioBuffer<float> audio (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                audio.setSample (c, i, (float) ((i % 200) - 100) / 200.0f);

        return audio;
    }

    qvtest::TempFolder folder;
};

// The rate and bit depth come from the source, so the 48000 passed in is ignored here. The length
// comes from the buffer: 500 samples, although the source has 1000. An existing copy is not
// overwritten; the number after the suffix starts at 2.
TEST_F (QVHelpersProcessedCopy, WritesBesideTheSourceWithItsFormatAndNextFreeName)
{
    const auto source = folder / "Kick.wav";
    writeWav (source, 44100.0, 16, 2, 1000);
    const auto audio = ramp (2, 500);

    const auto first = writeProcessedCopyOfSample (source, audio, "_trimmed", 48000.0);
    const auto second = writeProcessedCopyOfSample (source, audio, "_trimmed", 48000.0);
    const auto third = writeProcessedCopyOfSample (source, audio, "_trimmed", 48000.0);

    EXPECT_EQ (first, folder / "Kick_trimmed.wav");
    EXPECT_EQ (second, folder / "Kick_trimmed2.wav");
    EXPECT_EQ (third, folder / "Kick_trimmed3.wav");

    auto reader = open (first);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 500);

    juce::AudioBuffer<float> readBack (2, 500);
    ASSERT_TRUE (reader->read (&readBack, 0, 500, 0, true, true));
    // One step of 16-bit audio is about 0.00003, so the tolerance of 0.0001 allows for rounding
    // but not for a wrong sample.
    for (int i = 0; i < 500; i += 37)
        EXPECT_NEAR (readBack.getSample (1, i), audio.getSample (1, i), 1.0e-4f) << i;
}

// The source cannot be read as WAV, so the rate falls back to the one passed in and the depth to
// 24 bits. The channel count still comes from the buffer, and the copy is named ".wav" whatever
// the source was called.
TEST_F (QVHelpersProcessedCopy, UsesTheFallbackRateAnd24BitsForASourceThatIsNoWav)
{
    const auto source = makeFile (folder / "Snare.aif", "not audio");

    const auto copy = writeProcessedCopyOfSample (source, ramp (1, 100), "_norm", 48000.0);
    ASSERT_EQ (copy, folder / "Snare_norm.wav");

    auto reader = open (copy);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 1u);
}

// Both failures are reported by an empty file. After the first, the name "Hat_x.wav" must still be
// free.
TEST_F (QVHelpersProcessedCopy, FailureLeavesNoFile)
{
    const auto source = folder / "Hat.wav";
    writeWav (source, 44100.0, 24, 1, 100);

    // A buffer without channels cannot be written as WAV.
    EXPECT_EQ (writeProcessedCopyOfSample (source, juce::AudioBuffer<float>(), "_x", 44100.0), juce::File());
    EXPECT_FALSE ((folder / "Hat_x.wav").exists());

    // Nowhere to write.
    EXPECT_EQ (writeProcessedCopyOfSample (folder / "missing/Hat.wav", ramp (1, 10), "_x", 44100.0), juce::File());
}

class QVHelpersPathCase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makeFile (base / "Samples/Piano.wav");
        makeFile (base / "Sub/readme.txt");
    }

    qvtest::TempFolder base;
};

// Pieces are matched one by one against the names on disk. A backslash separates like a slash, an
// empty piece is skipped, and ".." goes up again, so "sub/../samples" ends in "Samples" with no
// ".." left in the path.
TEST_F (QVHelpersPathCase, ResolvesPiecesIgnoringCase)
{
    const auto piano = base / "Samples/Piano.wav";

    EXPECT_EQ (resolvePathIgnoringCase (base.get(), "Samples/Piano.wav"), piano);
    EXPECT_EQ (resolvePathIgnoringCase (base.get(), "samples/PIANO.wav"), piano);
    EXPECT_EQ (resolvePathIgnoringCase (base.get(), "SAMPLES\\piano.WAV"), piano);
    EXPECT_EQ (resolvePathIgnoringCase (base.get(), "samples//piano.wav"), piano);
    EXPECT_EQ (resolvePathIgnoringCase (base.get(), "sub/../samples/piano.wav"), piano);
}

// When a piece is missing, the path comes back as it was asked for: "samples" keeps its small "s"
// although "Samples" exists. Absolute paths and those starting with "~" do not use the base.
TEST_F (QVHelpersPathCase, UnresolvedAndAbsolutePaths)
{
    EXPECT_EQ (resolvePathIgnoringCase (base.get(), "samples/missing.wav"), base / "samples/missing.wav");
    EXPECT_EQ (resolvePathIgnoringCase (base.get(), "/abs/Kick.wav"), juce::File ("/abs/Kick.wav"));
    EXPECT_EQ (resolvePathIgnoringCase (base.get(), "~/Kick.wav"), qvtest::homeFolder().getChildFile ("Kick.wav"));

    // A base that is no folder gives the plain child path.
    const auto notAFolder = base / "Samples/Piano.wav";
    EXPECT_EQ (resolvePathIgnoringCase (notAFolder, "x.wav"), notAFolder.getChildFile ("x.wav"));
}

// Returns whether a file was found and its path relative to the base, empty if not. Blanks at both
// ends, "." and doubled slashes vanish, but ".." stays in the text, unlike in
// resolvePathIgnoringCase. A trailing slash makes the lookup fail, even for a folder that exists.
TEST_F (QVHelpersPathCase, CapitalizationAsSpelledOnDisk)
{
    struct Case { const char* path; bool found; const char* spelled; };

    const Case cases[] = {
        { "samples/PIANO.WAV",           true,  "Samples/Piano.wav" },
        { "Samples/Piano.wav",           true,  "Samples/Piano.wav" },
        { "  samples\\piano.wav ",       true,  "Samples/Piano.wav" },
        { "./samples//piano.wav",        true,  "Samples/Piano.wav" },
        { "sub/../samples/piano.wav",    true,  "Sub/../Samples/Piano.wav" },
        { "samples",                     false, "" },   // a folder is no file
        { "samples/missing.wav",         false, "" },
        { "nowhere/piano.wav",           false, "" },
        { "samples/piano.wav/more",      false, "" },
        { "samples/",                    false, "" },
        { "",                            false, "" },
        { "   ",                         false, "" },
    };

    for (const auto& c : cases)
    {
        const auto [found, spelled] = resolvePathCapitalization (base.get(), c.path);
        EXPECT_EQ (found, c.found) << "\"" << c.path << "\"";
        EXPECT_EQ (spelled, juce::String (c.spelled)) << "\"" << c.path << "\"";
    }
}

// Both kinds of slash end a folder name, whatever the platform. Only the last dot of the last
// piece counts: "archive.tar.gz" loses just ".gz", and the dot in "folder.v2" is not taken for an
// extension.
TEST (QVHelpersNames, FileNameWithoutExtension)
{
    struct Case { const char* path; const char* name; };

    const Case cases[] = {
        { "Samples/Piano C3.wav",  "Piano C3" },
        { "C:\\Kits\\Kick.aiff",   "Kick" },
        { "archive.tar.gz",        "archive.tar" },
        { "folder.v2/README",      "README" },
        { "plain",                 "plain" },
        { "",                      "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fileNameWithoutExtension (c.path), juce::String (c.name)) << c.path;
}

// Takes the text from the last dot of the whole URL, once parameters and trailing slashes are
// gone. That dot may sit in a folder name, and with no dot the whole URL comes back, so the result
// need not be a plain extension. Had "?v=1.2" been kept, the last dot would give ".2".
TEST (QVHelpersNames, FileExtensionFromUrl)
{
    struct Case { const char* url; const char* extension; };

    const Case cases[] = {
        { "file:///home/u/Samples%20Pack.qvlibrary",         ".qvlibrary" },
        { "file:///home/u/Piano.qvbundle/",                  ".qvbundle" },
        { "file:///home/u/Piano.qvbundle//",                 ".qvbundle" },
        { "https://example.com/get/Strings.zip?v=1.2",       ".zip" },       // parameters dropped
        { "file:///home/u/My.Folder/README",                 ".Folder/README" },
        { "file:///home/u/README/",                          "file:///home/u/README" },
        { "file:///home/u/A+B",                              "file:///home/u/A+B" }, // "+" stays a plus
    };

    for (const auto& c : cases)
        EXPECT_EQ (getFileExtensionFromUrl (juce::URL (c.url)), juce::String (c.extension)) << c.url;
}

//==============================================================================
// Model trees

TEST (QVHelpersTrees, ChildrenOfOneTypeAreCountedAmongThemselves)
{
    // The parent holds group, zone, group, zone, group. children[4] is thus at place 4 in the
    // parent but is number 2 among the groups, and children[3] is number 1 among the zones.
    const juce::Identifier group ("group"), zone ("zone");

    juce::ValueTree parent ("groups");
    juce::ValueTree children[] = { juce::ValueTree (group), juce::ValueTree (zone), juce::ValueTree (group),
                                   juce::ValueTree (zone), juce::ValueTree (group) };
    for (auto& child : children)
        parent.appendChild (child, nullptr);

    EXPECT_EQ (indexOfChildOfType (group, parent, children[0]), 0);
    EXPECT_EQ (indexOfChildOfType (group, parent, children[4]), 2);
    EXPECT_EQ (indexOfChildOfType (zone, parent, children[3]), 1);
    EXPECT_EQ (indexOfChildOfType (zone, parent, children[2]), -1);              // not of that type
    EXPECT_EQ (indexOfChildOfType (group, parent, juce::ValueTree (group)), -1); // not a child
    EXPECT_EQ (indexOfChildOfType (group, juce::ValueTree ("empty"), children[0]), -1);

    // The way back from an index to the child. An index past the end, a negative one or an invalid
    // parent gives an invalid tree, so callers have to test isValid().
    EXPECT_EQ (getChildOfType (parent, group, 1), children[2]);
    EXPECT_EQ (getChildOfType (parent, zone, 1), children[3]);
    EXPECT_FALSE (getChildOfType (parent, group, 3).isValid());
    EXPECT_FALSE (getChildOfType (parent, group, -1).isValid());
    EXPECT_FALSE (getChildOfType (juce::ValueTree(), group, 0).isValid());
}

//==============================================================================
// Values written as text in presets

TEST (QVHelpersParsers, Colours)
{
    // The expected value is laid out as alpha, red, green, blue. Only "#" with exactly six digits
    // gets full alpha added; "#fff" is read as the plain number 0xfff and is not widened to white.
    // Names are matched regardless of case and outer blanks.
    struct Case { const char* text; juce::uint32 argb; };

    const Case cases[] = {
        { "#FF0000",          0xffff0000u },   // "#" and six digits: opaque
        { "#00ff00",          0xff00ff00u },
        { "FFFF0000",         0xffff0000u },
        { "FF0000",           0x00ff0000u },   // six digits without "#": alpha 0
        { "#80FF0000",        0x80ff0000u },
        { "#fff",             0x00000fffu },
        { "red",              0xffff0000u },
        { " Red ",            0xffff0000u },
        { "beige",            0xfff5f5dcu },   // a name, although its letters hold hex digits
        { "",                 0x00000000u },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseColourString (c.text), c.argb) << c.text;
}

TEST (QVHelpersParsers, Justification)
{
    // The flags are sums of juce::Justification bits: left 1, right 2, centred across 4, top 8,
    // bottom 16, centred down 32. "top" with "left" is 8 + 1 = 9. Words that are not recognised
    // count as centred, so "Top" with "left" gives 32 + 1 = 33.
    struct Case { const char* vertical; const char* horizontal; int flags; };

    const Case cases[] = {
        { "top",    "left", 9 },  { "top",    "right", 10 }, { "top",    "centre", 12 },
        { "bottom", "left", 17 }, { "bottom", "right", 18 }, { "bottom", "",       20 },
        { "middle", "left", 33 }, { "",       "right", 34 }, { "center", "center", 36 },
        { "Top",    "left", 33 }, { "top",    "Left",  12 },   // case-sensitive
    };

    for (const auto& c : cases)
        EXPECT_EQ (justificationFromStrings (c.vertical, c.horizontal).getFlags(), c.flags) << c.vertical << "/" << c.horizontal;
}

TEST (QVHelpersParsers, NoteValues)
{
    // C3 is 60, so a note is (octave + 2) * 12 plus its semitone: F#2 is 48 + 6 = 54. A letter
    // without an octave is taken as octave 1, so "C" is 36. Cb and E# give -1, but since "-5" is
    // passed through as -5, a negative result alone does not prove a bad name.
    struct Case { const char* text; int note; };

    const Case cases[] = {
        { "60", 60 }, { "c3", 60 }, { "C3", 60 }, { "A3", 69 }, { "F#2", 54 }, { "Db3", 61 },
        { "C-2", 0 }, { "C", 36 }, { "-5", -5 }, { "  72", 72 },
        { "H3", 0 },     // no letter a to g: read as a number
        { "Cb3", -1 }, { "E#3", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseNoteValue (c.text), c.note) << c.text;
}

// Tells apart what parseNoteValue cannot: "H3" parses to 0 just like "C-2", but only the latter is
// a note. Numbers are not checked against a range, as "-12" shows, and blanks or a digit before
// the letter are accepted.
TEST (QVHelpersParsers, ValidNoteValues)
{
    struct Case { const char* text; bool valid; };

    const Case cases[] = {
        { "C#4", true }, { "db3", true }, { "C", true }, { " A 2 ", true }, { "3C", true },
        { "-12", true }, { "12", true }, { "+5", true }, { "  60  ", true },
        { "Cb3", false }, { "E#3", false }, { "+", false }, { "-", false }, { "", false }, { "   ", false },
        { "x", false }, { "H3", false }, { "#3", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isValidNoteValue (c.text), c.valid) << "\"" << c.text << "\"";
}

// The words must match exactly, with no trimming and no change of case; anything else gives -1.
TEST (QVHelpersParsers, SequenceModes)
{
    struct Case { const char* text; int mode; };

    const Case cases[] = {
        { "always", 0 }, { "round_robin", 1 }, { "true_random", 2 }, { "random", 3 },
        { "Always", -1 }, { " random", -1 }, { "roundrobin", -1 }, { "", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseSequenceMode (c.text), c.mode) << c.text;
}

// With "dB" at the end the number is taken as decibels and limited to -100 to 24. Without it the
// number is a multiplier turned into 20 * log10(x): 0.5 gives -6.0206, and 0.000001 would give
// -120 and is raised to -100. Multipliers of 0 or less have no logarithm and give -100.
TEST (QVHelpersParsers, DecibelValues)
{
    struct Case { const char* text; double decibels; };

    const Case cases[] = {
        { "-6dB", -6.0 }, { "3 dB", 3.0 }, { "30dB", 24.0 }, { "-200dB", -100.0 }, { "0dB", 0.0 },
        { "1", 0.0 }, { "0.5", -6.0206 }, { "4", 12.0412 }, { "0", -100.0 }, { "-3", -100.0 },
        { "0.000001", -100.0 },
        { "-6db", -100.0 },         // lower-case "db" is a multiplier, and -6 is below 0
        { "", -100.0 },
        { "nan", -100.0 }, { "nandB", -100.0 }, { "inf", -100.0 }, { "infdB", 24.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (parseDecibelValue (c.text), c.decibels, 1.0e-4) << c.text;
}

// Decibels become 10^(dB/20) after the upper limit of 24, so "30dB" equals "24dB"; -100 and below
// is exactly 0. A plain multiplier passes unchanged even when negative, where parseDecibelValue
// turns the same "-6db" into -100. The tolerance is small enough to tell "-99dB", about 0.0000112,
// from 0.
TEST (QVHelpersParsers, GainValues)
{
    struct Case { const char* text; double gain; };

    const Case cases[] = {
        { "0dB", 1.0 }, { "-6dB", 0.501187 }, { "24dB", 15.848932 }, { "30dB", 15.848932 },
        { "-99dB", 0.0000112202 }, { "-100dB", 0.0 }, { "-150dB", 0.0 },
        { "0.5", 0.5 }, { "2", 2.0 }, { "-6db", -6.0 },     // plain multipliers, unclamped
        { "", 0.0 }, { "nan", 0.0 }, { "nandB", 0.0 }, { "inf", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (parseGainValue (c.text), c.gain, 1.0e-6) << c.text;
}

TEST (QVHelpersParsers, RandomIdentifiers)
{
    std::set<juce::String> seen;

    for (int i = 0; i < 500; ++i)
    {
        const auto id = generateRandomIdentifier();

        // Stops the test on a wrong length before id[0] is read below. The first character must be
        // a letter, and the test against 128 is there because isLetter also accepts letters
        // outside ASCII.
        ASSERT_EQ (id.length(), 11) << id;
        EXPECT_TRUE (juce::CharacterFunctions::isLetter (id[0]) && id[0] < 128) << id;
        EXPECT_TRUE (id.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")) << id;
        seen.insert (id);
    }

    // One letter and ten letters or digits allow 52 * 62^10 identifiers, about 4 * 10^19. With an
    // even draw a repeat among 500 is practically ruled out, so a smaller set points to a poor
    // random source.
    EXPECT_EQ (seen.size(), 500u);
}
