#pragma once

#include "loading/QVDownloadHandlingError.h"
#include "online/QVArchiveTransfer.h"
#include "online/QVStoreInstallation.h"
#include "shared/TaskRunner.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QVFileManagerOwner;
class QVDatabase;
class QVHttpCancelSwitch;
struct QVProductDownload;
class QVStoreProduct;
class QVTokenStore;

// The client of the store's web service: the account's login, the store's product list and
// the running product downloads. One per processor, owned by it; every request runs on its
// own task runner, one at a time, and reports back on the message thread.
//
// The login survives a restart: the e-mail address and the token's expiry are settings,
// the token itself lives in a QVTokenStore, never in the settings file or the log.
//
// Unless a method says otherwise it runs on the message thread (at start-up, the thread
// that builds the processor).
class QVOnlineManager : public juce::URL::DownloadTaskListener
{
public:
    // Thrown and caught inside the download installation steps; carries one message.
    using DownloadHandlingError = QVDownloadHandlingError;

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

    // The completion of every web call: success, status code (0 when no response
    // arrived, -1 when the call was refused before sending), response text, error
    // message and response headers. Called on the message thread, except for the two
    // immediate refusals (an account call or a refresh without a token), which call it
    // before the call returns.
    using RequestCallback = std::function<void (bool success, int statusCode, const juce::String& responseText,
                                                const juce::String& errorMessage, const juce::StringPairArray& responseHeaders)>;

    static constexpr int defaultConnectionTimeoutMs = 15000;

    // The longest a request may take in all, connection included; the catalogue, being
    // larger, may take longer. After it the caller hears what failed.
    static constexpr int defaultRequestDeadlineMs = 30000;
    static constexpr int defaultCatalogueDeadlineMs = 120000;

    // The most a reply may hold: an account or download-address reply, and the catalogue
    // (as sent, and again once unpacked). A longer one is refused as it arrives.
    static constexpr juce::int64 maxReplyBytes = 1024 * 1024;
    static constexpr juce::int64 maxCatalogueBytes = 32 * 1024 * 1024;

    // The most products a catalogue may list; one listing more is refused as a whole.
    static constexpr int maxCatalogueProducts = 20000;

    // Empty state: not logged in, no products; no thread runs yet.
    explicit QVOnlineManager (QVFileManagerOwner* processor);
    ~QVOnlineManager() override;

    // Called once by the processor's constructor, after its database and settings exist:
    // restores the product list from the products table and the login from the settings
    // and the token store, holding the named lock "api".
    void initialise (QVFileManagerOwner* processor);

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    bool isLoggedIn() const noexcept                 { return loggedIn; }
    juce::String getEmail() const                    { return email; }
    juce::Array<std::shared_ptr<QVStoreProduct>> getProducts() const;

    // The first product of the list with that id, or null.
    std::shared_ptr<QVStoreProduct> getProduct (const juce::String& productId) const;

    //==============================================================================
    // Requests

    // The one way account and store operations talk to the service. Adds
    // "Accept: application/json" and, whenever a token is held, the bearer token. An
    // account call without a token is refused at once. A 401 reply to an account call
    // starts a token refresh whose outcome the callback receives in place of the reply;
    // the call itself is not repeated.
    void doQVCall (const juce::URL& url, bool post, bool requiresAuthentication, bool gzipped, RequestCallback callback);

    // Queues one exchange on the worker. The result is posted to the message thread and
    // dropped there when this manager no longer exists.
    void doHttpCall (const juce::URL& url, const juce::String& headers, bool post, bool gzipped, RequestCallback callback);

    // The store's web service address (setting "storeServiceUrl") followed by the path.
    juce::URL makeStoreUrl (const juce::String& path) const;

    // The MD5 digest, as 32 lowercase hex digits, of the decimal Unix time of the start of
    // the current local clock hour.
    juce::String makeRequestTimeDigest() const;

    //==============================================================================
    // The account

    // Outcome to the listeners: loggedIn, then a catalogue download; or loginFailed.
    void login (const juce::String& emailToUse, const juce::String& password);

    // Outcome only to the callback; a registration that returns a token stores it.
    void registerUser (const juce::String& emailToUse, const juce::String& firstName, const juce::String& lastName,
                       const juce::String& password, RequestCallback callback);

    // Asks for a new token with the current one. A reply of 400 or above drops the token
    // in memory (the stored one stays); the callback is told once either way.
    void refreshToken (RequestCallback callback);

    // Reads a token reply; true when a token was stored, else fills errorMessage.
    bool handleTokenResponse (const juce::String& responseText, juce::String& errorMessage);

    // Forgets the login here and in the settings and the token store; sends nothing.
    void logout();

    // The check made once after start-up and whenever the library browser is shown:
    // accepts a token with an hour or more left, else refreshes it, then refreshes the
    // catalogue when due. Re-reads the token and its expiry first, so that a login stored
    // meanwhile by another instance is seen.
    void refreshTokenAndDownloadCatalogIfNeeded();

    // Hands a push-notification device token to the service; failures are only logged.
    void registerDeviceToken (const juce::String& token);

    // The web site's auto-login address for one of its account pages; empty while logged
    // out or when the web site's address is not one the store may be reached at.
    juce::URL getAutoLoginUrl (const juce::String& path) const;

    //==============================================================================
    // The catalogue and the product list

    // Makes the list from the products table, in the table's order. Run by initialise.
    void restoreProductsFromDatabase();

    // Downloads the catalogue unless one was applied within the hour or one is on its way.
    void refreshCatalog();

    // Fetches the gzipped catalogue, falling back to the plain one.
    void downloadProductList();

    // Applies a catalogue reply: merges it into the list, writes the list to the products
    // table and tells the listeners; a text that is no JSON array is reported instead.
    void handleCatalogReply (const juce::String& responseText, const juce::StringPairArray& responseHeaders);

    // Updates the listed products from the catalogue's objects and appends new ones.
    void getProductsFromCatalogJson (const juce::var& catalog);

    // Writes every titled product to the table and removes stale rows, unless half or
    // more of the rows would go (a damaged catalogue never empties the table).
    void saveCatalogToDatabase();

    // After an installation: the product's versions and libraries from the database, or
    // the product's removal from the list when its row is gone. Tells no listener.
    void refreshInstalledStateOfProduct (int productId);

    //==============================================================================
    // Product downloads

    // Asks the service where the product's archive is, then fetches it on a thread of its
    // own and installs it into the library folder. isUpdate: the download replaces an
    // installed older version, which is tidied away once the new one is installed. The
    // listeners hear downloadProgress and, once, downloadFinished.
    void download (const juce::String& productId, bool isUpdate);

    // Stops the product's running downloads and deletes what they fetched; each reports
    // downloadFinished (false). Returns once their transfers have ended.
    void cancelDownload (const juce::String& productId);

    // Whether a transfer of the product is running.
    bool isDownloading (const juce::String& productId) const;

    // The transfer's thread.
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finished (juce::URL::DownloadTask* task, bool success) override;

    // The completion of a transfer, posted by finished: installs the archive, tidies up
    // after an update and tells the listeners. The task is only compared, never called.
    void handleDownloadFinished (const juce::URL::DownloadTask* task, bool success);

    //==============================================================================
    // The processor clears these as the first step of its own destruction: from then on no
    // request runs and no reply is delivered. Any thread.
    void setProcessor (QVFileManagerOwner* newProcessor) noexcept  { processor = newProcessor; }
    void setShuttingDown() noexcept;
    bool isShuttingDown() const noexcept                          { return shuttingDown; }
    QVFileManagerOwner* getProcessor() const noexcept               { return processor; }

    // Tests replace the clock (milliseconds since 1970), the connection time-out and the
    // requests' deadline (the catalogue's and the archives' as well).
    void setClock (std::function<juce::int64()> newClock)          { clock = std::move (newClock); }
    void setConnectionTimeoutMs (int milliseconds) noexcept        { connectionTimeoutMs = milliseconds; }
    void setRequestDeadlineMs (int milliseconds) noexcept          { requestDeadlineMs = catalogueDeadlineMs = archiveDeadlineMs = milliseconds; }
    juce::int64 getCurrentTimeMillis() const                       { return clock(); }

    // The worker that runs the web requests of the account, the catalogue and the download
    // addresses, one at a time.
    TaskRunner& getTaskRunner() noexcept                           { return taskRunner; }

    // The worker on which the store pages fetch product pictures and demo tracks: a slow
    // picture never holds up a login or a download.
    TaskRunner& getMediaTaskRunner() noexcept                      { return mediaRunner; }

    // The store in use for the token (set by initialise).
    QVTokenStore* getTokenStore() const noexcept                   { return tokenStore.get(); }

private:
    // What a request brings back to the message thread: the RequestCallback's five values
    // and, for the catalogue, the document already parsed on the worker (or why not).
    struct Exchange
    {
        bool success = false;
        int statusCode = 0;
        juce::String responseText, errorMessage;
        juce::StringPairArray responseHeaders;
        juce::var document;
        juce::String documentProblem;
    };

    using ExchangeHandler = std::function<void (const Exchange&)>;

    // What a request may hold and how long it may take: an account-sized reply, or the
    // catalogue (parsed on the worker).
    enum class ReplyKind { account, catalogue };

    // doQVCall's body; refreshOnUnauthorised is false for the refresh itself, so that a
    // 401 to a refresh never starts another one.
    void sendCall (const juce::URL& url, bool post, bool requiresAuthentication, bool gzipped,
                   bool refreshOnUnauthorised, ReplyKind kind, ExchangeHandler handler);
    void queueExchange (const juce::URL& url, const juce::String& headers, bool post, bool gzipped, ReplyKind kind,
                        ExchangeHandler handler);

    // The token, when it may go into a request header; empty (and logged) otherwise.
    bool acceptToken (const juce::String& token, const juce::String& where);

    void restoreLogin();
    void handleDownloadUrlReply (const juce::String& productId, bool isUpdate, bool success, int statusCode,
                                 const juce::String& responseText, const juce::String& errorMessage);
    void startTransfer (const juce::String& productId, bool isUpdate, const juce::String& address);
    void installDownload (std::unique_ptr<QVProductDownload> record);
    void finishInstallation (const QVProductDownload& record, const QVStoreInstallation::Outcome& outcome);
    void tellDownloadFinished (bool success, const juce::String& productId, const juce::String& message);

    // Takes the records out of the list under the lock; the caller destroys them after
    // the lock is released, since a transfer's thread may be waiting for it.
    std::vector<std::unique_ptr<QVProductDownload>> takeDownloads (const std::function<bool (const QVProductDownload&)>& which);
    static void discardDownloads (std::vector<std::unique_ptr<QVProductDownload>> records);
    void applyCatalog (const juce::var& catalog, const juce::StringPairArray& responseHeaders, const juce::String& problem);
    void tellCatalogueFailed (const juce::String& message, const juce::String& logLine);

    juce::PropertiesFile* getSettings() const;
    QVDatabase* getDatabase() const;
    bool isProcessorBeingDestroyed() const;

    // A value of the settings file itself, never the fallback copy of the file as it was
    // at start.
    juce::String readOwnSetting (const char* key) const;
    void writeSetting (const char* key, const juce::var& value);

    juce::ListenerList<Listener> listeners;
    QVFileManagerOwner* processor = nullptr;
    TaskRunner taskRunner { "OnlineManager TaskRunner" };
    juce::String jwt;
    bool loggedIn = false;
    bool productListDownloading = false;
    std::atomic<bool> shuttingDown { false };
    juce::String email;
    juce::int64 jwtExpiresAt = 0;
    juce::int64 lastCatalogDownloadTime = 0;
    juce::Array<std::shared_ptr<QVStoreProduct>> products;
    mutable std::mutex downloadsLock;
    std::vector<std::unique_ptr<QVProductDownload>> downloads;

    std::unique_ptr<QVTokenStore> tokenStore;
    bool tokenKeptOnlyHere = false;     // the store refused it: nothing there to read again
    std::unique_ptr<QVHttpCancelSwitch> cancelSwitch;
    std::function<juce::int64()> clock { [] { return juce::Time::currentTimeMillis(); } };
    int connectionTimeoutMs = defaultConnectionTimeoutMs;
    int requestDeadlineMs = defaultRequestDeadlineMs;
    int catalogueDeadlineMs = defaultCatalogueDeadlineMs;
    int archiveDeadlineMs = QVArchiveTransfer::defaultDeadlineMs;
    TaskRunner mediaRunner { "OnlineManager Media TaskRunner" };
    TaskRunner installRunner { "Store Installation Thread" };

    // Made on the message thread when the manager is built; the transfers' threads post
    // copies of it.
    juce::WeakReference<QVOnlineManager> weakSelf;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVOnlineManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOnlineManager)
};
