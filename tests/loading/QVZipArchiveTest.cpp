/*
 * Builds small zip archives on disk and checks what QVZipArchive makes of them. The first test
 * runs a table of archives whose listing or data is wrong: each is opened, unpacked if opening
 * worked, and the error text is compared with the expected reason. The second unpacks well-formed
 * archives and compares their contents. Both go through unpackAll, which stops at the first failed
 * entry.
 */
#include "loading/QVZipArchive.h"

#include "loading/QVHostileFileHelpers.h"
#include "loading/QVLibraryTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
    using Entries = std::vector<qvtest::RawZipEntry>;

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        // The size is counted in UTF-8 bytes without the terminator, so "audio" gives a block of 5
        // bytes.
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // Unpacks every entry into a map of name to content; the first failure ends it.
    juce::Result unpackAll (QVZipArchive& zip, std::map<juce::String, juce::String>& contents)
    {
        for (const auto& entry : zip.getEntries())
        {
            // A new stream for each entry keeps one entry's bytes out of the next one's content.
            juce::MemoryOutputStream out;
            // The callback hands the stream's own success or failure back to unpack.
            const auto result = zip.unpack (entry, [&out] (const void* data, size_t size) { return out.write (data, size); });

            if (result.failed())
                return result;

            // Folders are unpacked too, so that their errors show, but they leave no key in the
            // map.
            if (! entry.isFolder)
                contents[entry.name] = out.toString();
        }

        return juce::Result::ok();
    }

    struct ArchiveCase
    {
        const char* name;
        // Gets a folder named after the case, so the cases can all call their archive a.zip
        // without overwriting each other.
        std::function<juce::File (const juce::File& folder)> make;
        const char* reason;     // a part of the reason opening or unpacking gives
    };
}

// What an archive's table of contents and data may claim that is not so.
TEST (QVZipArchiveTest, ArchivesThatLieAreRefusedWithWhatIsWrong)
{
    qvtest::TempFolder temp;

    const std::vector<ArchiveCase> cases {
        { "NameBothFileAndFolder", [] (const juce::File& f)
          {
              // The first name has no trailing slash and so is a file, while the second needs the
              // same path as a folder.
              return qvtest::writeRawZip (f.getChildFile ("a.zip"), { qvtest::storedEntry ("Lib/Samples", "x"),
                                                                      qvtest::storedEntry ("Lib/Samples/a.wav", "y") });
          },
          "Its entries \"Lib/Samples\" and \"Lib/Samples/a.wav\" make one name both a file and a folder: the archive is refused" },
        { "FolderNamesDifferingInCase", [] (const juce::File& f)
          {
              // On a file system that ignores case, these two folders would be one.
              return qvtest::writeRawZip (f.getChildFile ("a.zip"), { qvtest::storedEntry ("Lib/", ""), qvtest::storedEntry ("LIB/a.wav", "y") });
          },
          "differ only in letter case" },
        { "AbsoluteName", [] (const juce::File& f)
          {
              return qvtest::writeRawZip (f.getChildFile ("a.zip"), { qvtest::storedEntry ("/etc/passwd", "x") });
          },
          "Entry /etc/passwd is outside the target directory" },
        { "ChecksumWrong", [] (const juce::File& f)
          {
              auto entry = qvtest::storedEntry ("Lib/a.wav", "audio");
              // Data and sizes stay right, so the fault shows only when the unpacked bytes are
              // summed.
              entry.crc = 12345;
              return qvtest::writeRawZip (f.getChildFile ("a.zip"), { entry });
          },
          "The entry \"Lib/a.wav\" does not match its checksum: the archive is damaged" },
        { "DeflatedDataCutShort", [] (const juce::File& f)
          {
              auto entry = qvtest::deflatedEntry ("Lib/a.wav", bytesOf (juce::String::repeatedString ("audio data ", 2000)));
              // Halves the compressed data after the entry was built; its declared size stays 11 *
              // 2000 = 22000 bytes, the number in the expected reason.
              entry.data.setSize (entry.data.getSize() / 2);
              return qvtest::writeRawZip (f.getChildFile ("a.zip"), { entry });
          },
          "The entry \"Lib/a.wav\" holds less than the 22000 bytes it declares: the archive is damaged" },
        { "DeflatedDeclaringMoreThanDeflateCanHold", [] (const juce::File& f)
          {
              auto entry = qvtest::deflatedEntry ("Lib/a.wav", bytesOf ("audio"));
              // Declares 4,294,967,280 bytes for the deflated form of five; deflate expands by
              // little more than 1000 to 1.
              entry.size = 0xfffffff0u;
              return qvtest::writeRawZip (f.getChildFile ("a.zip"), { entry });
          },
          "declares more bytes than its data can hold: the archive is damaged" },
        { "MoreThanSixteenGigabytes", [] (const juce::File& f)
          {
              // Ten entries of 17 MB each (a hole in the file) that declare a hundred times that:
              // no zip bomb by its ratio, but more than any library.
              Entries entries;

              for (int i = 0; i < 10; ++i)
              {
                  qvtest::RawZipEntry entry;
                  entry.name = "Lib/part" + juce::String (i) + ".wav";
                  entry.method = 8;
                  entry.hole = 17 * 1024 * 1024;
                  // 17 * 1024 * 1024 * 100 is 1,782,579,200, which still fits 32 bits. Ten such
                  // entries declare 17,825,792,000 bytes, over 16 GB even when counted as 16 *
                  // 1024^3 = 17,179,869,184.
                  entry.size = (std::uint32_t) (entry.hole * 100);
                  entry.crc = 0;
                  entries.push_back (entry);
              }

              return qvtest::writeRawZip (f.getChildFile ("a.zip"), entries);
          },
          "more than the 16 GB a library may have: the archive is refused" },
        { "Encrypted", [] (const juce::File& f)
          {
              auto entry = qvtest::storedEntry ("Lib/a.wav", "audio");
              // Bit 0 of a zip entry's flags marks it as encrypted; the data itself stays plain.
              entry.flags = 1;
              return qvtest::writeRawZip (f.getChildFile ("a.zip"), { entry });
          },
          "Entry 1 is encrypted, which is not supported: the archive is refused" },
        { "DataRunningIntoTheTableOfContents", [] (const juce::File& f)
          {
              auto entry = qvtest::storedEntry ("Lib/a.wav", "audio");
              // The listing claims 1,048,576 bytes of data where the entry holds five.
              entry.listedCompressedSize = 1 << 20;
              return qvtest::writeRawZip (f.getChildFile ("a.zip"), { entry });
          },
          "The data of entry \"Lib/a.wav\" runs past the end of the entries: the archive is damaged" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QVZipArchive zip;
        auto result = zip.open (c.make (temp / c.name));
        std::map<juce::String, juce::String> contents;

        // A refusal may come from opening or from unpacking; an opening error is kept, as
        // unpacking would replace it.
        if (result.wasOk())
            result = unpackAll (zip, contents);

        // A successful result has an empty message, which contains none of the reasons, so an
        // archive that is accepted fails here.
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
    }
}

// A library as archivers make it: folders, stored and deflated entries, every byte back.
TEST (QVZipArchiveTest, AnHonestArchiveUnpacksEveryByte)
{
    qvtest::TempFolder temp;
    const auto sample = juce::String::repeatedString ("0123456789", 5000);

    // The last name carries a "." and an empty part. Both are missing from the entry's parts
    // below, while its name, the key in the map, stays as written.
    const auto zip = qvtest::writeRawZip (temp / "Lib.zip", { qvtest::storedEntry ("Lib/", ""),
                                                              qvtest::storedEntry ("Lib/Main.qvpreset", "<Quorvantelisk/>"),
                                                              qvtest::deflatedEntry ("Lib/Samples/a.wav", bytesOf (sample)),
                                                              qvtest::storedEntry ("Lib/./Samples//b.wav", "b") });

    QVZipArchive archive;
    ASSERT_TRUE (archive.open (zip).wasOk());
    EXPECT_EQ (archive.getEntries().size(), 4u);
    // 16 bytes of preset, 50,000 of sample and 1 of b.wav; the folder adds nothing. The sample is
    // plain ASCII, so its length in characters is its length in bytes.
    EXPECT_EQ (archive.getUnpackedSize(), 16 + (juce::int64) sample.length() + 1);
    EXPECT_EQ (archive.getEntries()[3].parts, juce::StringArray ({ "Lib", "Samples", "b.wav" }));

    std::map<juce::String, juce::String> contents;
    ASSERT_TRUE (unpackAll (archive, contents).wasOk());
    EXPECT_EQ (contents["Lib/Main.qvpreset"], "<Quorvantelisk/>");
    EXPECT_EQ (contents["Lib/Samples/a.wav"], sample);
    EXPECT_EQ (contents["Lib/./Samples//b.wav"], "b");

    // JUCE's own archives read the same.
    const auto made = qvtest::writeZip (temp / "Made.zip", { { "Lib/Main.qvpreset", "<Quorvantelisk/>" }, { "Lib/Samples/a.wav", sample } });
    QVZipArchive juceArchive;
    ASSERT_TRUE (juceArchive.open (made).wasOk());
    // unpackAll only adds to the map, so content left from the first archive could hide a missing
    // entry in this one.
    contents.clear();
    ASSERT_TRUE (unpackAll (juceArchive, contents).wasOk());
    EXPECT_EQ (contents["Lib/Samples/a.wav"], sample);
}
