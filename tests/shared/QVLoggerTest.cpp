/*
 * Tests the logger by letting it write real files and reading them back. There is one shared
 * QVLogger instance, so most tests hold a FreshLogger, which closes any running logger, opens a
 * new one with the given threshold and closes it at the end of the scope. Tests that need to start
 * and stop the logger step by step call deleteInstance themselves. Starting a logger also prunes
 * the settings folder, so the pruning tests either plant their files in a temporary folder or put
 * them in place before the start.
 */
#include "shared/QVLogger.h"

#include "QVTestEnvironment.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace
{
    // Makes a file whose modification time lies ageDays before now, with its folders if needed.
    // The time is set last, since writing the text would set it back to the present.
    juce::File makeFileAgedDays (const juce::File& file, double ageDays)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("old"));
        EXPECT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime()
                                                   - juce::RelativeTime::days (ageDays)));
        return file;
    }

    // Full paths of the log files directly in the folder, sub-folders left out. Two such sets,
    // taken before and after, tell which files a test has made.
    std::set<juce::String> logFilesIn (const juce::File& folder)
    {
        std::set<juce::String> names;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "QVLog_*.log"))
            names.insert (f.getFullPathName());

        return names;
    }
}

//==============================================================================
TEST (QVLoggerThreshold, WritesAlwaysAndLevelsAtOrAboveTheThreshold)
{
    struct Case
    {
        int minimumLevel;
        QVLogger::LogLevel level;
        bool written;
    };

    const Case cases[] = {
        // Detailed logging off.
        { 300, QVLogger::always,   true },
        { 300, QVLogger::info,     false },
        { 300, QVLogger::warning,  true },
        { 300, QVLogger::critical, true },
        // Detailed logging on.
        { 200, QVLogger::always,   true },
        { 200, QVLogger::debug,    false },
        { 200, QVLogger::info,     true },
        { 200, QVLogger::error,    true },
    };

    qvtest::FreshLogger logger (300);
    juce::StringArray expected;

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        logger->minimumLevel = cases[i].minimumLevel;
        const auto message = "case " + juce::String ((int) i) + " level " + juce::String ((int) cases[i].level);
        logger->log (cases[i].level, message);

        if (cases[i].written)
            expected.add (message);
    }

    EXPECT_EQ (logger.messages(), expected);
}

TEST (QVLoggerThreshold, ShortcutsLogAtTheirLevels)
{
    // One above the warning level: the table above has a warning written at 300, so 301 must drop
    // it and leave only the error.
    qvtest::FreshLogger logger (301);

    logger->logDebug ("debug line");
    logger->logInfo ("info line");
    logger->logWarning ("warning line");
    logger->logError ("error line");

    EXPECT_EQ (logger.messages(), juce::StringArray ("error line"));

    logger->minimumLevel = 100;
    logger->logDebug ("debug line");
    logger->logInfo ("info line");
    logger->logWarning ("warning line");

    // The file keeps what was written earlier, so the error line stays first. The three lines
    // dropped at the higher threshold are lost, not written later: each appears once, from the
    // second round of calls.
    EXPECT_EQ (logger.messages(), juce::StringArray ("error line", "debug line", "info line", "warning line"));
}

TEST (QVLoggerThreshold, NewLoggerStartsAtWarning)
{
    QVLogger::deleteInstance();
    EXPECT_EQ (QVLogger::getInstance()->minimumLevel.load(), 300);
    QVLogger::deleteInstance();
}

//==============================================================================
TEST (QVLoggerFormat, StampHasDateTimeAndThreeDigitMilliseconds)
{
    const std::pair<int, const char*> cases[] = {
        { 5,   "2025-01-05 21:07:03.005: Sample loaded: Piano C4.wav" },
        { 42,  "2025-01-05 21:07:03.042: Sample loaded: Piano C4.wav" },
        { 0,   "2025-01-05 21:07:03.000: Sample loaded: Piano C4.wav" },
        { 999, "2025-01-05 21:07:03.999: Sample loaded: Piano C4.wav" },
    };

    for (const auto& [millis, expected] : cases)
    {
        // juce counts months from 0, so 0 is January, and the last argument makes this local time,
        // which is what formatLine prints.
        const juce::Time time (2025, 0, 5, 21, 7, 3, millis, true);
        EXPECT_EQ (QVLogger::formatLine (time, "Sample loaded: Piano C4.wav"), juce::String (expected)) << millis;
    }
}

TEST (QVLoggerFormat, WrittenLineCarriesTheTimeOfTheCallAndEndsInCrLf)
{
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
    // and the e would otherwise become part of it.
    const auto message = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x99\xaa");

    qvtest::FreshLogger logger (300);
    // The stamp's exact millisecond is not known from outside, so the clock is read on both sides
    // of the call and the milliseconds from one reading to the other are tried in turn.
    const auto before = juce::Time::currentTimeMillis();
    logger->logWarning (message);
    const auto after = juce::Time::currentTimeMillis();

    // Read while the logger is still open: a line has to be in the file by the time the call
    // returns, not only after closing.
    const auto text = logger->getLogFile().loadFileAsString();
    ASSERT_TRUE (text.endsWith (juce::String (message) + "\r\n"));

    const auto line = juce::StringArray::fromLines (text.trimEnd()).strings.getLast();

    bool matched = false;
    for (auto ms = before; ms <= after && ! matched; ++ms)
        matched = (line == QVLogger::formatLine (juce::Time (ms), message));

    EXPECT_TRUE (matched) << line;

    // The message reaches the disk as UTF-8.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (logger->getLogFile().loadFileAsData (bytes));
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_NE (raw.find ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x99\xaa\r\n"), std::string::npos);
}

//==============================================================================
TEST (QVLoggerFile, IsNamedAfterNumberAndStartTimeInTheSettingsFolder)
{
    qvtest::FreshLogger logger (300);
    const auto file = logger->getLogFile();

    EXPECT_EQ (file.getParentDirectory(), qvtest::homeFolder().getChildFile (".config/Quorvantelisk"));
    EXPECT_EQ (QVLogger::getLogFolder(), file.getParentDirectory());
    EXPECT_TRUE (file.existsAsFile());

    const std::regex namePattern (R"(^QVLog_(\d{5})_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}( \(\d+\))?\.log$)");
    const auto name = file.getFileName().toStdString();
    std::smatch match;
    ASSERT_TRUE (std::regex_match (name, match, namePattern)) << name;

    const auto number = std::stoi (match[1].str());
    EXPECT_GE (number, 1);
    EXPECT_LE (number, 99998);
}

TEST (QVLoggerFile, OpensWithTheBanner)
{
    qvtest::FreshLogger logger (300);
    const auto text = logger->getLogFile().loadFileAsString().toStdString();

    // Has to match the whole text, so a new file holds the banner and nothing else. The day has no
    // leading zero and the hour runs from 1 to 12, as in 5 Jan 2025 9:07:03pm.
    const std::regex banner (R"(^\r\n\*{58}\r\nQuorvantelisk 1\.38\.0\r\n)"
                             R"(Log started: ([1-9]|[12]\d|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} )"
                             R"(([1-9]|1[0-2]):[0-5]\d:[0-5]\d(am|pm)\r\n\r\n$)");

    EXPECT_TRUE (std::regex_match (text, banner)) << text;
}

TEST (QVLoggerFile, TakesTheNextFreeNameWhenTheNameIsTaken)
{
    qvtest::TempFolder folder;
    const juce::Time start (2025, 0, 5, 21, 7, 3, 0, true);

    // Each chosen file is created before the next call, because a name counts as taken by the file
    // on disk. Number and start time stay the same in the first three calls, which forces the "
    // (2)" and " (3)" endings.
    const auto first = QVLogger::chooseLogFile (folder.get(), 42, start);
    EXPECT_EQ (first, folder / "QVLog_00042_2025-01-05_21-07-03.log");
    ASSERT_TRUE (first.create());

    const auto second = QVLogger::chooseLogFile (folder.get(), 42, start);
    EXPECT_EQ (second, folder / "QVLog_00042_2025-01-05_21-07-03 (2).log");
    ASSERT_TRUE (second.create());

    EXPECT_EQ (QVLogger::chooseLogFile (folder.get(), 42, start), folder / "QVLog_00042_2025-01-05_21-07-03 (3).log");

    EXPECT_EQ (QVLogger::chooseLogFile (folder.get(), 1, start).getFileName(), "QVLog_00001_2025-01-05_21-07-03.log");
    EXPECT_EQ (QVLogger::chooseLogFile (folder.get(), 99998, start).getFileName(), "QVLog_99998_2025-01-05_21-07-03.log");
}

//==============================================================================
TEST (QVLoggerPruning, DeletesOnlyItsOwnFilesOlderThanSevenDaysInTheFolderItself)
{
    struct Case
    {
        const char* path;
        double ageDays;
        bool kept;
    };

    const Case cases[] = {
        { "QVLog_00001_2020-01-01_00-00-00.log",     8.0, false },
        { "QVLog_00002_2020-01-01_00-00-00 (2).log", 8.0, false },
        { "QVLog_00003_2020-01-01_00-00-00.log",     6.0, true },
        { ".QVLog_00004_2020-01-01_00-00-00.log",    8.0, true },   // hidden
        { "notes.log",                               8.0, true },   // not the logger's
        { "QVLog_00005_2020-01-01_00-00-00.txt",     8.0, true },
        { "Sample Libraries/QVLog_00006_x.log",      8.0, true },   // sub-folders are never touched
        { "Sample Libraries/Lib/QVLog_00007_x.log",  8.0, true },
        { "Sample Libraries/Lib/render.log",         8.0, true },
    };

    qvtest::TempFolder folder;

    for (const auto& c : cases)
        makeFileAgedDays (folder / c.path, c.ageDays);

    // Starting this logger prunes the settings folder, not the temporary one, so the planted files
    // are untouched until the explicit call.
    qvtest::FreshLogger logger (300);
    logger->pruneOldLogFiles (folder.get(), juce::Time::getCurrentTime());

    for (const auto& c : cases)
        EXPECT_EQ ((folder / c.path).existsAsFile(), c.kept) << c.path;
}

TEST (QVLoggerPruning, AgeIsMeasuredFromTheGivenTime)
{
    qvtest::TempFolder folder;
    const auto file = makeFileAgedDays (folder / "QVLog_00001_x.log", 6.0);

    qvtest::FreshLogger logger (300);
    // The file is 6 days old, so half a day later it is 6.5 and stays; the second call, at 1.5
    // days later, makes it 7.5 and past the seven-day limit.
    logger->pruneOldLogFiles (folder.get(), juce::Time::getCurrentTime() + juce::RelativeTime::days (0.5));
    EXPECT_TRUE (file.existsAsFile());

    logger->pruneOldLogFiles (folder.get(), juce::Time::getCurrentTime() + juce::RelativeTime::days (1.5));
    EXPECT_FALSE (file.existsAsFile());
}

TEST (QVLoggerPruning, StartingALoggerPrunesTheSettingsFolderButKeepsItsNewFile)
{
    QVLogger::deleteInstance();
    const auto settings = QVLogger::getLogFolder();

    // These files must exist before the logger starts below, as that is when the pruning runs.
    const auto old = makeFileAgedDays (settings.getChildFile ("QVLog_00011_2020-01-01_00-00-00.log"), 8.0);
    const auto recent = makeFileAgedDays (settings.getChildFile ("QVLog_00012_2020-01-01_00-00-00.log"), 6.0);
    const auto usersLog = makeFileAgedDays (settings.getChildFile ("Sample Libraries/My Library/QVLog_00013_x.log"), 30.0);
    const auto otherLog = makeFileAgedDays (settings.getChildFile ("install.log"), 30.0);

    {
        qvtest::FreshLogger logger (300);
        EXPECT_FALSE (old.exists());
        EXPECT_TRUE (recent.existsAsFile());
        EXPECT_TRUE (usersLog.existsAsFile());
        EXPECT_TRUE (otherLog.existsAsFile());
        EXPECT_TRUE (logger->getLogFile().existsAsFile());
    }

    recent.deleteFile();
    otherLog.deleteFile();
    settings.getChildFile ("Sample Libraries").deleteRecursively();
}

//==============================================================================
TEST (QVLoggerLifecycle, DeleteThenGetMakesANewLoggerWithANewFile)
{
    QVLogger::deleteInstance();
    auto* first = QVLogger::getInstance();
    EXPECT_EQ (QVLogger::getInstance(), first);

    first->logWarning ("before");
    // Kept now, because a closed logger no longer tells its file: after deleteInstance the old
    // pointer can still be used, but getLogFile gives an empty File.
    const auto firstFile = first->getLogFile();

    QVLogger::deleteInstance();
    EXPECT_EQ (first->getLogFile(), juce::File());

    // A thread that still holds the old pointer logs nothing (and does not crash).
    first->logWarning ("through the closed logger");
    first->log (QVLogger::always, "through the closed logger");

    auto* second = QVLogger::getInstance();
    second->logWarning ("after");
    const auto secondFile = second->getLogFile();

    EXPECT_NE (secondFile, firstFile);
    EXPECT_TRUE (secondFile.existsAsFile());
    // Exact lists, so they also prove that the lines sent through the closed logger went into
    // neither file.
    EXPECT_EQ (qvtest::loggedMessages (firstFile), juce::StringArray ("before"));
    EXPECT_EQ (qvtest::loggedMessages (secondFile), juce::StringArray ("after"));

    QVLogger::deleteInstance();
}

TEST (QVLoggerLifecycle, DeleteInstanceWhileOtherThreadsLog)
{
    QVLogger::deleteInstance();
    const auto before = logFilesIn (QVLogger::getLogFolder());

    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&stop, t]
        {
            // The instance is fetched anew for each line, so after a deleteInstance the next call
            // makes a new logger. A thread may be holding the old one at that moment and its line
            // is then dropped, which is why the test checks the form of the lines and not how many
            // there are.
            for (int i = 0; ! stop.load(); ++i)
                QVLogger::getInstance()->logWarning ("thread " + juce::String (t) + " line " + juce::String (i));
        });

    for (int round = 0; round < 5; ++round)
    {
        juce::Thread::sleep (20);
        QVLogger::deleteInstance();
    }

    stop = true;
    for (auto& thread : threads)
        thread.join();

    // A thread may have made another logger after the last round, so it is closed once the threads
    // have ended.
    QVLogger::deleteInstance();

    const std::regex linePattern (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}: thread \d line \d+$)");
    int filesChecked = 0;

    for (const auto& path : logFilesIn (QVLogger::getLogFolder()))
    {
        if (before.count (path) != 0)
            continue;

        ++filesChecked;
        const auto lines = juce::StringArray::fromLines (juce::File (path).loadFileAsString().trimEnd());

        // Banner: empty line, asterisks, welcome, start time, empty line.
        ASSERT_GE (lines.size(), 5);
        for (int i = 5; i < lines.size(); ++i)
            EXPECT_TRUE (std::regex_match (lines[i].toStdString(), linePattern)) << lines[i];
    }

    // Two new files show that at least one logger was closed and followed by another while the
    // threads ran.
    EXPECT_GE (filesChecked, 2);
}

//==============================================================================
TEST (QVLoggerConcurrency, LinesFromManyThreadsNeverInterleave)
{
    constexpr int numThreads = 8;
    constexpr int linesPerThread = 200;
    const auto padding = juce::String::repeatedString ("x", 300);  // longer than one stream buffer

    qvtest::FreshLogger logger (300);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&logger, &padding, t]
        {
            for (int i = 0; i < linesPerThread; ++i)
                logger->logError ("T" + juce::String (t) + "#" + juce::String (i) + " " + padding);
        });

    // The threads hold references to logger and padding, so they must end before the file is read
    // and before those go out of scope.
    for (auto& thread : threads)
        thread.join();

    const auto messages = logger.messages();
    ASSERT_EQ (messages.size(), numThreads * linesPerThread);

    std::set<juce::String> seen;
    for (const auto& message : messages)
    {
        // The id is the part before the first space, such as T3#17, and the rest must be the
        // unbroken padding; text from another line in between would make the comparison fail.
        const auto id = message.upToFirstOccurrenceOf (" ", false, false);
        EXPECT_EQ (message, id + " " + padding);
        seen.insert (id);
    }

    EXPECT_EQ ((int) seen.size(), numThreads * linesPerThread);

    // Every line of the file is either banner or a whole log line.
    const auto lines = juce::StringArray::fromLines (logger->getLogFile().loadFileAsString().trimEnd());
    // 5 banner lines and 1,600 messages give 1,605. loggedMessages skips lines without a stamp, so
    // a torn piece on a line of its own shows up only in this count.
    EXPECT_EQ (lines.size(), 5 + numThreads * linesPerThread);
}
