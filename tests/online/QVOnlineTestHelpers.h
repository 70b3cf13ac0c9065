#pragma once

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "plugin/QVApplicationProperties.h"
#include "plugin/QVAudioProcessor.h"
#include "library/database/QVDatabaseTestHelpers.h"
#include "shared/QVHelpers.h"
#include "online/QVOnlineManager.h"
#include "online/QVStoreProduct.h"
#include "online/QVStoreStub.h"
#include "online/QVTokenFile.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qvtest
{
    // What the online manager told its listeners, in order: "loggedIn", "loggedOut",
    // "productListChanged", "loginFailed: <text>", "productListDownloadFailed: <text>",
    // "downloadFinished: <true|false> <product id> <text>". Download progress is kept apart.
    class RecordingOnlineListener : public QVOnlineManager::Listener
    {
    public:
        void loggedIn() override                                   { events.add ("loggedIn"); }
        void loginFailed (const juce::String& text) override       { events.add ("loginFailed: " + text); }
        void loggedOut() override                                  { events.add ("loggedOut"); }
        void productListChanged() override                         { events.add ("productListChanged"); }
        void productListDownloadFailed (const juce::String& text) override { events.add ("productListDownloadFailed: " + text); }

        void downloadProgress (const juce::String& productId, double fraction) override
        {
            progress.push_back ({ productId, fraction });
        }

        void downloadFinished (bool success, const juce::String& productId, const juce::String& text) override
        {
            events.add ("downloadFinished: " + juce::String (success ? "true " : "false ") + productId + " " + text);
        }

        juce::StringArray events;
        std::vector<std::pair<juce::String, double>> progress;
    };

    // One result handed to a RequestCallback.
    struct CallResult
    {
        bool called = false;
        bool success = false;
        int statusCode = 0;
        juce::String responseText, errorMessage;
        juce::StringPairArray headers;

        QVOnlineManager::RequestCallback recorder()
        {
            return [this] (bool ok, int status, const juce::String& text, const juce::String& error, const juce::StringPairArray& replyHeaders)
            {
                called = true;
                success = ok;
                statusCode = status;
                responseText = text;
                errorMessage = error;
                headers = replyHeaders;
            };
        }
    };

    // A processor whose online manager talks to a stub of the store, started from a fresh
    // settings file, token file and database, with a clock the test sets, a short
    // connection time-out and a deadline of 2 seconds for every request. The processor's
    // own start-up timer is stopped.
    class OnlineManagerTest : public ::testing::Test
    {
    protected:
        OnlineManagerTest()
        {
            getSettingsFile().deleteFile();
            getTokenFile().deleteFile();
            deleteDatabaseFiles();
        }

        // The database file is the process's: the next test in it starts from none.
        ~OnlineManagerTest() override
        {
            stopProcessor();
            deleteDatabaseFiles();
        }

        static juce::File getSettingsFile()   { return getSettingsDirectory().getChildFile ("Quorvantelisk.xml"); }
        static juce::File getTokenFile()      { return getSettingsDirectory().getChildFile (QVTokenStore::tokenFileName); }

        // Writes settings as an earlier run would have left them.
        static void writeSettings (const std::map<juce::String, juce::String>& values)
        {
            QVApplicationProperties store ("Quorvantelisk.xml");

            for (const auto& [key, value] : values)
                store.getUserSettings()->setValue (key, value);

            store.saveIfNeeded();
        }

        // A token an earlier run stored, with its expiry relative to the test's clock.
        void storeEarlierLogin (const juce::String& token, juce::int64 expiresInMs)
        {
            ASSERT_TRUE (QVTokenFile (getTokenFile()).write (token));
            writeSettings ({ { "loginEmail", "a@b.c" }, { "loginJwtExpiresAt", juce::String (now + expiresInMs) } });
        }

        void startProcessor()
        {
            std::map<juce::String, juce::String> values { { "storeServiceUrl", stub.getServiceAddress() } };
            writeSettings (values);

            processor = std::make_unique<QVAudioProcessor>();
            processor->stopTimer();
            manager().setClock ([this] { return now; });
            manager().setConnectionTimeoutMs (1000);
            manager().setRequestDeadlineMs (2000);
            manager().addListener (&listener);
        }

        void stopProcessor()
        {
            if (processor != nullptr)
                manager().removeListener (&listener);

            processor.reset();
        }

        QVOnlineManager& manager()  { return processor->getOnlineManager(); }

        juce::String settingsFileText() const  { return getSettingsFile().loadFileAsString(); }

        juce::String readSetting (const juce::String& key)
        {
            return processor->getUserSettings()->getAllProperties().getValue (key, {});
        }

        QVStoreStub stub;
        std::unique_ptr<QVAudioProcessor> processor;
        RecordingOnlineListener listener;
        juce::int64 now = juce::Time (2024, 2, 12, 10, 30, 0, 0, true).toMilliseconds();
    };
}
