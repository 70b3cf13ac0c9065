#pragma once

#include "library/database/QVDatabase.h"
#include "library/database/QVSqliteConnection.h"
#include "shared/QVLoggerTestHelpers.h"
#include "QVMessagePump.h"
#include "QVTestEnvironment.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qvtest
{
    // The database file and everything beside it that belongs to it: its journal files
    // and the damaged files moved aside.
    inline void deleteDatabaseFiles()
    {
        const auto file = QVDatabase::getDatabaseFile();

        for (const auto& sibling : file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                                              file.getFileName() + "*"))
            sibling.deleteRecursively();
    }

    // The first column of every row the statement yields, as text, read through a
    // connection of its own.
    inline std::vector<std::string> queryColumn (const juce::File& file, const std::string& sql)
    {
        QVSqliteConnection connection (file.getFullPathName().toStdString(), QVSqliteConnection::Mode::readWriteCreate, 5000);
        auto statement = connection.prepare (sql);
        std::vector<std::string> values;

        while (statement.step())
            values.push_back (statement.getText (0));

        return values;
    }

    inline void executeSql (const juce::File& file, const std::string& sql)
    {
        QVSqliteConnection connection (file.getFullPathName().toStdString(), QVSqliteConnection::Mode::readWriteCreate, 5000);
        connection.execute (sql);
    }

    // Each statement of the list, in order, on one connection.
    inline void executeSql (const juce::File& file, const std::vector<std::string>& statements)
    {
        QVSqliteConnection connection (file.getFullPathName().toStdString(), QVSqliteConnection::Mode::readWriteCreate, 5000);

        for (const auto& sql : statements)
            connection.execute (sql);
    }

    // The CREATE TABLE texts of the seven tables, as the schema defines them.
    inline std::vector<std::string> expectedCreateStatements()
    {
        return {
            R"(CREATE TABLE "schema_version" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "version" INTEGER NOT NULL))",
            R"(CREATE TABLE "sample_libraries" ("sample_library_id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL, "file_url" TEXT NOT NULL, "product_id" TEXT NOT NULL, "cover_art_url" TEXT NOT NULL, "apple_bookmark" TEXT NOT NULL, "is_favorite" INTEGER DEFAULT (0) NOT NULL, "version" TEXT NOT NULL))",
            R"(CREATE TABLE "presets" ("preset_id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "sample_library_id" INTEGER DEFAULT (-1) NOT NULL, "name" TEXT NOT NULL, "file_url" TEXT NOT NULL, "product_id" TEXT NOT NULL, "cover_art_url" TEXT NOT NULL, "apple_bookmark" TEXT NOT NULL, "is_favorite" INTEGER DEFAULT (0) NOT NULL))",
            R"(CREATE TABLE "products" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "product_id" INTEGER UNIQUE NOT NULL, "name" TEXT NOT NULL, "short_description" TEXT NOT NULL, "long_description" TEXT NOT NULL, "long_description_markdown" TEXT NOT NULL, "cover_art_url" TEXT NOT NULL, "price" REAL NOT NULL, "publisher_name" TEXT NOT NULL, "publisher_id" INTEGER NOT NULL, "release_date" INTEGER NOT NULL, "online_url" TEXT NOT NULL, "latest_version" TEXT NOT NULL, "downloaded_version" TEXT NOT NULL, "for_patrons_only" INTEGER DEFAULT (0) NOT NULL, "installation_directory" TEXT NOT NULL, "preserve_archive_hierarchy" INTEGER DEFAULT (0) NOT NULL, "sort_order" INTEGER DEFAULT (0) NOT NULL, "demo_tracks_json" TEXT DEFAULT ('[]') NOT NULL, "trial_of_product_id" TEXT DEFAULT ('') NOT NULL))",
            R"(CREATE TABLE "temp_directories" ("temp_directory_id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "path" TEXT NOT NULL, "created_at" INTEGER NOT NULL))",
            R"(CREATE TABLE "search_index" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "search_index" INTEGER DEFAULT (0) NOT NULL, "path" TEXT NOT NULL, "name" TEXT NOT NULL, "is_preset" INTEGER DEFAULT (0) NOT NULL))",
            R"(CREATE TABLE "settings" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL, "value" TEXT NOT NULL))"
        };
    }

    // The CREATE texts of the file's own tables (SQLite's bookkeeping table left out),
    // in the order of the schema.
    inline std::vector<std::string> createStatementsInFile (const juce::File& file)
    {
        return queryColumn (file, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
                                  "ORDER BY CASE name WHEN 'schema_version' THEN 0 WHEN 'sample_libraries' THEN 1 "
                                  "WHEN 'presets' THEN 2 WHEN 'products' THEN 3 WHEN 'temp_directories' THEN 4 "
                                  "WHEN 'search_index' THEN 5 WHEN 'settings' THEN 6 ELSE 7 END, name");
    }

    // The messages logged since the fixture started that begin with the text.
    inline juce::StringArray messagesStartingWith (const juce::StringArray& messages, const juce::String& start)
    {
        juce::StringArray found;

        for (const auto& message : messages)
            if (message.startsWith (start))
                found.add (message);

        return found;
    }

    //==============================================================================
    // Records as text, field by field, so that a comparison that fails shows the field.

    inline juce::String fieldText (int value)                       { return juce::String (value); }
    inline juce::String fieldText (bool value)                      { return value ? "true" : "false"; }
    inline juce::String fieldText (float value)                     { return juce::String (value); }
    inline juce::String fieldText (const std::string& value)        { return juce::String::fromUTF8 (value.c_str()); }
    inline juce::String fieldText (const juce::String& value)       { return value; }
    inline juce::String fieldText (const juce::URL& value)          { return value.toString (true); }
    inline juce::String fieldText (const QVVersion& value)          { return value.toString(); }
    inline juce::String fieldText (const juce::Time& value)         { return juce::String (value.toMilliseconds()) + " ms"; }

    // (JUCE's own comparison of two empty blocks passes null to memcmp.)
    inline juce::String fieldText (const juce::MemoryBlock& value)  { return value.getSize() == 0 ? "<empty>" : value.toBase64Encoding(); }

    template <typename... Fields>
    std::string fieldsText (const Fields&... fields)
    {
        juce::StringArray texts;
        (texts.add (fieldText (fields)), ...);
        return texts.joinIntoString (" | ").toStdString();
    }

    inline std::string describe (const QVSampleLibraryRecord& r)
    {
        return fieldsText (r.sample_library_id, r.name, r.file_url, r.cover_art_url, r.version, r.product_id, r.apple_bookmark, r.is_favorite);
    }

    inline std::string describe (const QVPresetRecord& r)
    {
        return fieldsText (r.preset_id, r.sample_library_id, r.name, r.file_url, r.cover_art_url, r.product_id, r.apple_bookmark, r.is_favorite);
    }

    inline std::string describe (const QVProductRecord& r)
    {
        return fieldsText (r.id, r.product_id, r.name, r.latest_version, r.downloaded_version, r.cover_art_url, r.short_description,
                           r.long_description, r.long_description_markdown, r.price, r.publisher_name, r.publisher_id, r.release_date,
                           r.online_url, r.for_patrons_only, r.installation_directory, r.preserve_archive_hierarchy, r.sort_order,
                           r.demo_tracks_json, r.trial_of_product_id);
    }

    inline std::string describe (const QVTempDirectoryRecord& r)  { return fieldsText (r.temp_directory_id, r.path, r.created_at); }
    inline std::string describe (const QVSearchIndexRecord& r)    { return fieldsText (r.id, r.search_index, r.path, r.name, r.is_preset); }
    inline std::string describe (const QVSettingRecord& r)        { return fieldsText (r.id, r.name, r.value); }
    inline std::string describe (const QVSchemaVersionRecord& r)  { return fieldsText (r.id, r.version); }

    //==============================================================================
    // Runs the message loop (the test thread is the message thread) until the condition
    // holds or the time is up; returns whether it holds.
    inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 20000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    // Delivers whatever is already waiting on the message thread (and what that posts: a fixed
    // time alone may run out first on a loaded machine), then runs the loop a moment more.
    inline void pumpMessages (int milliseconds = 50)
    {
        dispatchPosted();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Holds the database's write lock through a connection of its own (the way another
    // process would), so that the database's writes fail once its busy timeout is over
    // while its reads go on.
    class WriteBlocker
    {
    public:
        explicit WriteBlocker (const juce::File& file)
            : connection (file.getFullPathName().toStdString(), QVSqliteConnection::Mode::readWriteCreate, 10000)
        {
            connection.execute ("BEGIN IMMEDIATE");
        }

        ~WriteBlocker() { release(); }

        void release()
        {
            if (held.exchange (false))
                connection.execute ("ROLLBACK");
        }

    private:
        QVSqliteConnection connection;
        std::atomic<bool> held { true };
    };

    // Counts what the database announces, and whether each call came on the message thread.
    class RecordingListener : public QVDatabase::Listener
    {
    public:
        void rowAdded (int rowId) override                    { record(); addedRows.push_back (rowId); }
        void sampleLibraryRemoved (int id) override           { record(); removedLibraries.push_back (id); }
        void presetRemoved (int id) override                  { record(); removedPresets.push_back (id); }
        void favoritesUpdated() override                      { record(); ++favoritesUpdates; }

        std::vector<int> addedRows, removedLibraries, removedPresets;
        int favoritesUpdates = 0;
        int callsOffTheMessageThread = 0;

    private:
        void record()
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++callsOffTheMessageThread;
        }
    };

    //==============================================================================
    // Every database test starts without a database file and with a fresh log, and
    // leaves no database file behind.
    class DatabaseTest : public ::testing::Test
    {
    protected:
        DatabaseTest()            { deleteDatabaseFiles(); }
        ~DatabaseTest() override  { deleteDatabaseFiles(); }

        juce::File databaseFile() const { return QVDatabase::getDatabaseFile(); }

        // From here on newMessages() gives what is logged (a fresh file's opening logs the
        // tables it could not read before creating them).
        void markLog() { logMark = logger.messages().size(); }

        juce::StringArray newMessages() const
        {
            auto messages = logger.messages();
            messages.removeRange (0, logMark);
            return messages;
        }

        FreshLogger logger { QVLogger::warning };
        int logMark = 0;
    };
}
