/*
 * Checks reading and writing of a library folder's info XML against real files in a temporary
 * folder. One test seeds the file and reads it into variables that already hold values, so
 * whatever the file leaves out shows up as an unchanged value. The other writes over a seeded file
 * and parses the result again to see what was added, replaced or kept.
 */
#include "library/database/QVLibraryInfoFile.h"

#include "library/database/QVDatabaseTestHelpers.h"

namespace
{
    class QVLibraryInfoFileTest : public ::testing::Test
    {
    protected:
        juce::File writeInfo (const juce::String& xml)
        {
            // The functions under test are given only the folder, so the file must have exactly
            // this name to be found.
            const auto file = folder / "QVLibraryInfo.xml";
            file.replaceWithText (xml);
            return file;
        }

        qvtest::TempFolder folder;
    };
}

TEST_F (QVLibraryInfoFileTest, ReadingReplacesOnlyWhatTheFileStates)
{
    // The root tag's odd casing is deliberate: it must still be accepted. With no productId
    // attribute, "7" has to survive, while "2.5" becomes 2.5.0 and the relative cover path
    // resolves against the folder.
    writeInfo (R"(<quorvanteliskLIBRARYinfo name="Strings" version="2.5" coverArt="art/cover.png"/>)");

    juce::String name ("before"), productId ("7");
    juce::URL coverArt;
    QVVersion version (1, 1, 1);
    readLibraryInfoFile (folder.get(), name, productId, coverArt, version);

    EXPECT_EQ (name, "Strings");
    EXPECT_EQ (productId, "7");
    EXPECT_EQ (version, QVVersion (2, 5, 0));
    EXPECT_EQ (coverArt.getLocalFile(), folder / "art/cover.png");

    // Another root, or no file at all, changes nothing.
    for (const auto* xml : { R"(<SomethingElse name="x"/>)", "not xml" })
    {
        writeInfo (xml);
        readLibraryInfoFile (folder.get(), name, productId, coverArt, version);
        EXPECT_EQ (name, "Strings");
    }

    juce::String otherName ("kept");
    readLibraryInfoFile (folder / "missing", otherName, productId, coverArt, version);
    EXPECT_EQ (otherName, "kept");
}

TEST_F (QVLibraryInfoFileTest, WritingMergesIntoTheExistingFile)
{
    const auto file = writeInfo (R"(<QuorvanteliskLibraryInfo name="Old" author="Someone"><menu item="1"/></QuorvanteliskLibraryInfo>)");

    // An empty product id, a web address and a default version each leave their attribute out.
    EXPECT_TRUE (writeLibraryInfoFile (folder.get(), "New", "", juce::URL ("https://example.com/a.png"), QVVersion()));

    auto root = juce::XmlDocument::parse (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("name"), "New");
    EXPECT_EQ (root->getStringAttribute ("author"), "Someone");
    EXPECT_FALSE (root->hasAttribute ("productId"));
    EXPECT_FALSE (root->hasAttribute ("coverArt"));   // not a local file
    EXPECT_FALSE (root->hasAttribute ("version"));
    EXPECT_NE (root->getChildByName ("menu"), nullptr);
    // The seeded text has no line breaks, so these come from the write.
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // The absolute cover path inside the folder is stored relative to it, as "img/c.png".
    EXPECT_TRUE (writeLibraryInfoFile (folder.get(), "New", "12", juce::URL (folder / "img/c.png"), QVVersion (3, 0, 1)));
    root = juce::XmlDocument::parse (file);
    EXPECT_EQ (root->getStringAttribute ("productId"), "12");
    EXPECT_EQ (root->getStringAttribute ("coverArt"), "img/c.png");
    EXPECT_EQ (root->getStringAttribute ("version"), "3.0.1");

    // Neither a folder nor a bundle: nothing written.
    const auto plainFile = folder / "plain.qvlibrary";
    // Creates an ordinary file, so this path exists without being a directory, unlike "absent"
    // below.
    plainFile.create();
    EXPECT_FALSE (writeLibraryInfoFile (plainFile, "X", {}, {}, {}));
    EXPECT_FALSE (writeLibraryInfoFile (folder / "absent", "X", {}, {}, {}));
}
