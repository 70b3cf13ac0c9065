#pragma once

#include "loading/TaskRunner.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <exception>
#include <memory>

class QVAudioProcessor;
class QVStoreProduct;

// The client of the store's web service: the account's login, the store's product list and
// the running product downloads. One per processor, owned by it; every request runs on its
// own task runner and reports back on the message thread.
class QVOnlineManager
{
public:
    // Thrown and caught inside the download installation steps; carries one message.
    class DownloadHandlingError : public std::exception
    {
    public:
        explicit DownloadHandlingError (juce::String text) : message (std::move (text)), utf8 (message.toStdString()) {}

        const char* what() const noexcept override  { return utf8.c_str(); }
        const juce::String& getMessage() const noexcept  { return message; }

    private:
        juce::String message;
        std::string utf8;
    };

    // Told on the message thread about the login, the product list and the downloads.
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void loggedIn() {}
        virtual void loginFailed (const juce::String& /*errorMessage*/) {}
        virtual void loggedOut() {}
        virtual void productListChanged() {}
        virtual void productListDownloadFailed (const juce::String& /*errorMessage*/) {}
        virtual void downloadProgress (const juce::String& /*productId*/, double /*progress*/) {}
        virtual void downloadFinished (bool /*success*/, const juce::String& /*productId*/, const juce::String& /*message*/) {}
    };

    // Empty state: not logged in, no products; no thread runs yet.
    explicit QVOnlineManager (QVAudioProcessor* processor);
    ~QVOnlineManager();

    // Called once by the processor's constructor, after its database and settings exist.
    void initialise (QVAudioProcessor* processor);

    // Renews the login's token when it is due and fetches the store's catalogue when it is
    // stale. Message thread.
    void refreshTokenAndDownloadCatalogIfNeeded();

    // Hands a push-notification device token to the service; an empty token is ignored.
    void registerDeviceToken (const juce::String& token);

    // The catalogue entry with that id, or null.
    std::shared_ptr<QVStoreProduct> getProduct (const juce::String& productId) const;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    bool isLoggedIn() const noexcept                 { return loggedIn; }
    juce::String getEmail() const                    { return email; }
    juce::Array<std::shared_ptr<QVStoreProduct>> getProducts() const;

    // The processor clears these as the first step of its own destruction: from then on no
    // request runs and no reply is delivered.
    void setProcessor (QVAudioProcessor* newProcessor) noexcept  { processor = newProcessor; }
    void setShuttingDown() noexcept                               { shuttingDown = true; }
    bool isShuttingDown() const noexcept                          { return shuttingDown; }
    QVAudioProcessor* getProcessor() const noexcept               { return processor; }

private:
    juce::ListenerList<Listener> listeners;
    QVAudioProcessor* processor = nullptr;
    TaskRunner taskRunner { "OnlineManager TaskRunner" };
    juce::String jwt;
    bool loggedIn = false;
    bool productListDownloading = false;
    std::atomic<bool> shuttingDown { false };
    juce::String email;
    juce::int64 jwtExpiresAt = 0;
    juce::int64 lastCatalogDownloadTime = 0;
    juce::Array<std::shared_ptr<QVStoreProduct>> products;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVOnlineManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOnlineManager)
};
