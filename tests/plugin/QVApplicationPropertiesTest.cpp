/*
 * Checks how the settings store opens, saves and recovers its XML file. The tests work on one
 * named file in the settings folder, in several cases written by hand first, then build a store on
 * it, read through getUserSettings() and look at what is left on disk. A store saves pending
 * changes when it is destroyed, so a test that needs the file written ends the store's scope
 * before reading it. The fixture deletes the settings file after each test, while the backup
 * copies are deleted by the tests that cause them.
 */
#include "plugin/QVApplicationProperties.h"
#include "loading/QVHostileFileHelpers.h"
#include "shared/QVHelpers.h"
#include "shared/QVNumbers.h"

#include "shared/QVLoggerTestHelpers.h"
#include "model/QVStartupNotices.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace
{
    class QVApplicationPropertiesTest : public ::testing::Test
    {
    protected:
        // Stores are locals of the test body, so they are gone, and have written what was pending,
        // before the file is deleted.
        void TearDown() override  { file().deleteFile(); }

        static juce::File file()  { return getSettingsDirectory().getChildFile ("QVApplicationPropertiesTest.xml"); }
    };
}

TEST_F (QVApplicationPropertiesTest, OpensItsNamedFileInTheSettingsFolderOnFirstUse)
{
    QVApplicationProperties store ("QVApplicationPropertiesTest.xml");

    EXPECT_EQ (store.getSettingsFile(), file());
    EXPECT_EQ (file().getParentDirectory(), qvtest::homeFolder().getChildFile (".config/Quorvantelisk"));
    // Neither building the store nor asking for its path creates the file.
    EXPECT_FALSE (file().exists());

    auto* settings = store.getUserSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (store.getUserSettings(), settings);
    EXPECT_EQ (settings->getFile(), file());
    EXPECT_EQ (settings->getIntValue ("maxVoices", 100), 100);
    EXPECT_TRUE (store.getOptions().ignoreCaseOfKeyNames);
    // An automatic save waits 3000 ms after a change, which is why a value just set is not yet on
    // disk in the next test.
    EXPECT_EQ (store.getOptions().millisecondsBeforeSaving, 3000);
}

TEST_F (QVApplicationPropertiesTest, WritesOnlyWhenAskedOrAfterItsDelayAsJucesXmlForm)
{
    {
        QVApplicationProperties store ("QVApplicationPropertiesTest.xml");
        auto* settings = store.getUserSettings();
        settings->setValue ("maxVoices", 64);
        settings->setValue ("mpeEnabled", true);
        EXPECT_FALSE (file().exists());

        EXPECT_TRUE (store.saveIfNeeded());
        ASSERT_TRUE (file().existsAsFile());

        const auto xml = juce::parseXML (file());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));

        auto* value = xml->getChildByAttribute ("name", "mpeEnabled");
        ASSERT_NE (value, nullptr);
        EXPECT_TRUE (value->hasTagName ("VALUE"));
        // JUCE writes a true bool as the text 1.
        EXPECT_EQ (value->getStringAttribute ("val"), "1");

        // Not followed by a save: the file holds 64 at this point, so reading back 80 proves that
        // the store's destruction wrote it.
        settings->setValue ("maxVoices", 80);
    }

    // The last change was saved when the store went away.
    QVApplicationProperties store ("QVApplicationPropertiesTest.xml");
    EXPECT_EQ (store.getUserSettings()->getIntValue ("maxVoices"), 80);
}

TEST_F (QVApplicationPropertiesTest, FindsKeysWrittenWithOtherCapitals)
{
    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", "MaxVoices");
    value->setAttribute ("val", "12");
    ASSERT_TRUE (root.writeTo (file()));

    QVApplicationProperties store ("QVApplicationPropertiesTest.xml");
    // The file spells the key with a capital M. Without ignoreCaseOfKeyNames the lookup would miss
    // it and give the default 100 instead of 12.
    EXPECT_EQ (store.getUserSettings()->getIntValue ("maxVoices", 100), 12);
}

TEST_F (QVApplicationPropertiesTest, AFileThatIsNoSettingsFileReadsAsEmptyAndIsKeptAside)
{
    const auto backup = file().getSiblingFile ("QVApplicationPropertiesTest.xml.bak");

    // The first content does not parse at all; the second is well-formed XML with the wrong root
    // element, so its 3 must not be taken for a setting.
    for (const char* content : { "this is not XML", "<OTHER><VALUE name=\"maxVoices\" val=\"3\"/></OTHER>" })
    {
        ASSERT_TRUE (file().replaceWithText (content));
        {
            QVApplicationProperties store ("QVApplicationPropertiesTest.xml");
            EXPECT_EQ (store.getUserSettings()->getIntValue ("maxVoices", 100), 100) << content;
            // A changed value makes the store write its file when the scope ends, which would lose
            // the old content had it not been copied.
            store.getUserSettings()->setValue ("maxVoices", 50);
        }

        // The defaults and the new value replaced the file; what it held is in the copy.
        EXPECT_EQ (backup.loadFileAsString(), content);
        EXPECT_EQ (QVApplicationProperties ("QVApplicationPropertiesTest.xml").getUserSettings()->getIntValue ("maxVoices"), 50);
        // Removed so that the next case cannot pass on the strength of this case's copy.
        backup.deleteFile();
    }

    // An empty file, or a readable one, leaves no copy.
    for (const char* content : { "", "<PROPERTIES><VALUE name=\"maxVoices\" val=\"3\"/></PROPERTIES>" })
    {
        ASSERT_TRUE (file().replaceWithText (content));
        // The store opens its file on getUserSettings(), so the call is needed although its result
        // is dropped.
        QVApplicationProperties ("QVApplicationPropertiesTest.xml").getUserSettings();
        EXPECT_FALSE (backup.exists()) << content;
    }
}

// JUCE reads a settings file whole and parses it recursively: a FIFO would stop the start
// for good, a document nested thousands deep would overflow the stack. Such a file is moved
// aside without being opened, and the window is told why.
TEST_F (QVApplicationPropertiesTest, AFileThatCannotBeReadSafelyIsMovedAsideUnopened)
{
    const auto backup = file().getSiblingFile ("QVApplicationPropertiesTest.xml.bak");

    // Each case pairs a step that puts the file in place with the reason expected in the notice.
    // The second document is 30000 levels deep against a limit of 256; the third declares an
    // entity that refers to itself, so expanding it would never end.
    const std::vector<std::pair<std::function<void()>, juce::String>> cases {
        { [] { qvtest::makeFifo (file()); }, "is a pipe, device or socket, not a regular file" },
        { [] { file().replaceWithText (qvtest::nestedDocument ("PROPERTIES", 30000)); }, "nests its elements more than 256 deep" },
        { [] { file().replaceWithText ("<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;&a;\">]><PROPERTIES/>"); }, "declares a document type" },
    };

    for (const auto& [make, why] : cases)
    {
        SCOPED_TRACE (why);
        make();
        // Drains notices left from earlier, so that the single one counted below belongs to this
        // case.
        QVStartupNotices::take();

        {
            QVApplicationProperties store ("QVApplicationPropertiesTest.xml");
            EXPECT_EQ (store.getUserSettings()->getIntValue ("maxVoices", 100), 100);
            store.getUserSettings()->setValue ("maxVoices", 50);
        }

        // Checked by existence alone: in the first case the backup is a FIFO with no writer, and
        // opening it to read would block.
        EXPECT_TRUE (backup.exists());
        EXPECT_EQ (QVApplicationProperties ("QVApplicationPropertiesTest.xml").getUserSettings()->getIntValue ("maxVoices"), 50);

        const auto notices = QVStartupNotices::take();
        // One notice although two stores have opened the path: by the second, an ordinary settings
        // file had taken the place of the one moved aside.
        ASSERT_EQ (notices.size(), 1);
        EXPECT_EQ (notices[0], "The settings file " + file().getFullPathName() + " " + why + ", so it was not read; it was moved to "
                                   + backup.getFullPathName() + " and the default settings are used.");

        // TearDown() removes the settings file only after the last case and leaves the backup, so
        // each case clears both paths for the next.
        backup.deleteFile();
        file().deleteFile();
    }
}

TEST_F (QVApplicationPropertiesTest, ARemovedKeyStaysRemovedAndTheFolderIsTheUsersAlone)
{
    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", "loginJwtToken");
    value->setAttribute ("val", "secret");
    ASSERT_TRUE (root.writeTo (file()));

    QVApplicationProperties store ("QVApplicationPropertiesTest.xml");
    auto* settings = store.getUserSettings();
    ASSERT_TRUE (settings->containsKey ("loginJwtToken"));
    // The key is removed while the file on disk still holds it; from here on a lookup gives the
    // caller's default.
    settings->removeValue ("loginJwtToken");
    EXPECT_FALSE (settings->containsKey ("loginJwtToken"));
    EXPECT_EQ (settings->getValue ("loginJwtToken", "none"), "none");

    struct stat info;
    ASSERT_EQ (::stat (file().getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. 0700 leaves the group and
    // others no access.
    EXPECT_EQ (info.st_mode & 0777, 0700);
}

TEST_F (QVApplicationPropertiesTest, ANumberThatIsNotFiniteReadsAsAbsentAndTheFileStaysAsItIs)
{
    qvtest::FreshLogger logger (QVLogger::warning);
    // Clears the record of numbers already reported in this process, so that the messages expected
    // below are not held back.
    QVNumbers::forgetReported();

    const juce::String content ("<PROPERTIES><VALUE name=\"velocityPreprocessorDrive\" val=\"nan\"/>"
                                "<VALUE name=\"maxVoices\" val=\"inf\"/><VALUE name=\"mpeTimbreMax\" val=\"-1e999\"/>"
                                "<VALUE name=\"notePitchBendRange\" val=\"24\"/><VALUE name=\"presetEditorTheme\" val=\"inf\"/>"
                                "</PROPERTIES>");
    ASSERT_TRUE (file().replaceWithText (content));

    {
        QVApplicationProperties store ("QVApplicationPropertiesTest.xml");
        auto* settings = store.getUserSettings();

        // nan, inf and -1e999, which is too large for a double and overflows to minus infinity,
        // give the caller's default. The finite 24 is read in place of the default 48.
        EXPECT_EQ (settings->getDoubleValue ("velocityPreprocessorDrive", 0.25), 0.25);
        EXPECT_EQ (settings->getIntValue ("maxVoices", 100), 100);
        EXPECT_EQ (settings->getDoubleValue ("mpeTimbreMax", 1.0), 1.0);
        EXPECT_EQ (settings->getIntValue ("notePitchBendRange", 48), 24);
        // Text is text, whatever it spells.
        EXPECT_EQ (settings->getValue ("presetEditorTheme"), "inf");
        // Refusing a number must not mark the settings as changed, or the store would rewrite the
        // file on destruction and the comparison below would fail.
        EXPECT_FALSE (settings->needsToBeSaved());
    }

    EXPECT_EQ (file().loadFileAsString(), content);

    const auto messages = logger.messages().joinIntoString ("\n");

    // Each named once.
    for (const auto* key : { "velocityPreprocessorDrive = \"nan\"", "maxVoices = \"inf\"", "mpeTimbreMax = \"-1e999\"" })
    {
        EXPECT_TRUE (messages.contains (key)) << key << "\n" << messages;
        // First and last position agree only if the text occurs a single time.
        EXPECT_EQ (messages.indexOf (key), messages.lastIndexOf (key)) << key;
    }

    // This value was asked for as text, so its inf is no bad number and is not reported.
    EXPECT_FALSE (messages.contains ("presetEditorTheme"));
}
