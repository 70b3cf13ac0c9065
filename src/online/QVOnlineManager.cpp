#include "online/QVOnlineManager.h"

#include "loading/QVFileManagerOwner.h"
#include "model/QVInstrument.h"
#include "library/database/QVDatabase.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "loading/QVDownloadInstaller.h"
#include "loading/QVFileManager.h"
#include "loading/QVLibraryInstaller.h"
#include "online/QVArchiveTransfer.h"
#include "online/QVHttpExchange.h"
#include "online/QVNamedLock.h"
#include "online/QVProductDownload.h"
#include "online/QVStoreAddresses.h"
#include "online/QVStoreInstallation.h"
#include "online/QVStoreProduct.h"
#include "online/QVTokenStore.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

namespace
{
    constexpr const char* emailKey = "loginEmail";
    constexpr const char* tokenKey = "loginJwtToken";
    constexpr const char* expiryKey = "loginJwtExpiresAt";

    const juce::String unparsableReply { "Unable to parse the Halvorind server's response." };

    void logWarning (const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning (message);
    }

    // The request runner's verdict on one exchange, handed to the caller's callback.
    void deliverReply (const QVHttpExchange::Reply& reply, const QVOnlineManager::RequestCallback& callback)
    {
        if (callback == nullptr)
            return;

        if (! reply.connected)
        {
            callback (false, reply.statusCode, reply.text, "Unknown error when trying to connect.", reply.headers);
            return;
        }

        if (reply.statusCode < 400)
        {
            callback (true, reply.statusCode, reply.text, {}, reply.headers);
            return;
        }

        // The reply's own text, unless it is a JSON object naming the problem: its
        // "message" wins over its "error".
        auto errorMessage = reply.text;
        const auto parsed = juce::JSON::parse (reply.text);

        if (const auto* object = parsed.getDynamicObject())
        {
            const auto error = object->getProperty ("error").toString();
            const auto message = object->getProperty (QVIdentifiers::message).toString();

            if (error.isNotEmpty())
                errorMessage = "Server response: " + error;

            if (message.isNotEmpty())
                errorMessage = "Server response: " + message;
        }

        callback (false, reply.statusCode, reply.text, errorMessage, reply.headers);
    }
}

QVOnlineManager::QVOnlineManager (QVFileManagerOwner* processorToUse)
    : processor (processorToUse),
      cancelSwitch (std::make_unique<QVHttpCancelSwitch>())
{
    weakSelf = this;
}

QVOnlineManager::~QVOnlineManager()
{
    shuttingDown = true;
    cancelSwitch->cancel();
    masterReference.clear();

    // Their transfers end at once; what they fetched goes with them.
    discardDownloads (takeDownloads ([] (const QVProductDownload&) { return true; }));

    // Queued exchanges are dropped; a running one ends at once and posts nothing.
    taskRunner.cancelAllTasks();
    products.clear();
}

void QVOnlineManager::setShuttingDown() noexcept
{
    shuttingDown = true;
    cancelSwitch->cancel();
}

void QVOnlineManager::initialise (QVFileManagerOwner* processorToUse)
{
    processor = processorToUse;

    const QVNamedLock lock ("api");

    if (! lock.isHeld())
        return;

    tokenStore = QVTokenStore::createForSettingsFolder (getSettingsDirectory());

    restoreProductsFromDatabase();
    restoreLogin();
}

void QVOnlineManager::restoreLogin()
{
    email = readOwnSetting (emailKey);

    juce::String token;

    // Earlier versions kept the token in the settings file: it moves to the token store
    // and leaves the file.
    if (auto* settings = getSettings(); settings != nullptr && settings->containsKey (tokenKey))
    {
        token = settings->getValue (tokenKey);

        if (token.isNotEmpty() && ! tokenStore->write (token))
        {
            logWarning ("Unable to move the store login into " + tokenStore->describe() + "; it is kept for this run only.");
            tokenKeptOnlyHere = true;
        }

        settings->removeValue (tokenKey);
        settings->saveIfNeeded();
    }

    if (token.isEmpty())
        token = tokenStore->read().value_or (juce::String());

    jwt = token;

    const auto expiry = readOwnSetting (expiryKey).getLargeIntValue();

    if (expiry > 0)
        jwtExpiresAt = expiry;
}

juce::Array<std::shared_ptr<QVStoreProduct>> QVOnlineManager::getProducts() const
{
    return products;
}

std::shared_ptr<QVStoreProduct> QVOnlineManager::getProduct (const juce::String& productId) const
{
    for (const auto& product : products)
        if (product->id == productId)
            return product;

    return {};
}

//==============================================================================
void QVOnlineManager::doQVCall (const juce::URL& url, bool post, bool requiresAuthentication, bool gzipped, RequestCallback callback)
{
    sendCall (url, post, requiresAuthentication, gzipped, true, std::move (callback));
}

void QVOnlineManager::sendCall (const juce::URL& url, bool post, bool requiresAuthentication, bool gzipped,
                                bool refreshOnUnauthorised, RequestCallback callback)
{
    juce::String headers ("Accept: application/json");

    if (requiresAuthentication && jwt.isEmpty())
    {
        if (callback != nullptr)
            callback (false, -1, {}, "This API call requires authentication.", {});

        return;
    }

    if (jwt.isNotEmpty())
        headers << "\nAuthorization: Bearer " << jwt;

    doHttpCall (url, headers, post, gzipped,
                [this, requiresAuthentication, refreshOnUnauthorised, callback = std::move (callback)]
                (bool success, int statusCode, const juce::String& responseText, const juce::String& errorMessage,
                 const juce::StringPairArray& responseHeaders)
    {
        if (shuttingDown || processor == nullptr)
            return;

        // The caller hears how the refresh went; its own call is not repeated.
        if (statusCode == 401 && ! success && requiresAuthentication && refreshOnUnauthorised)
        {
            refreshToken (callback);
            return;
        }

        if (callback != nullptr)
            callback (success, statusCode, responseText, errorMessage, responseHeaders);
    });
}

void QVOnlineManager::doHttpCall (const juce::URL& url, const juce::String& headers, bool post, bool gzipped, RequestCallback callback)
{
    // Made here, on the message thread: the posted reply checks it there before it
    // touches anything of this manager.
    const juce::WeakReference<QVOnlineManager> weakThis (this);

    taskRunner.addTask ([this, weakThis, url, headers, post, gzipped, timeout = connectionTimeoutMs,
                         callback = std::move (callback)]() mutable
    {
        if (shuttingDown)
            return;

        auto reply = QVHttpExchange::perform (url, headers, post, gzipped, timeout, *cancelSwitch);

        if (! reply.has_value() || shuttingDown)
            return;

        juce::MessageManager::callAsync ([weakThis, delivered = std::move (*reply), callback = std::move (callback)]
        {
            if (weakThis.get() != nullptr)
                deliverReply (delivered, callback);
        });
    });
}

juce::URL QVOnlineManager::makeStoreUrl (const juce::String& path) const
{
    return juce::URL (QVStoreAddresses::getServiceAddress (getSettings()) + path);
}

juce::String QVOnlineManager::makeRequestTimeDigest() const
{
    auto seconds = (std::time_t) (clock() / 1000);
    std::tm local {};
    localtime_r (&seconds, &local);
    local.tm_min = 0;
    local.tm_sec = 0;

    const auto hourStart = (juce::int64) std::mktime (&local);
    return juce::MD5 (juce::String (hourStart).toUTF8()).toHexString();
}

//==============================================================================
void QVOnlineManager::login (const juce::String& emailToUse, const juce::String& password)
{
    email = emailToUse;

    const auto url = makeStoreUrl ("/api/auth/login")
                         .withParameter ("email", emailToUse)
                         .withParameter ("password", password);

    doQVCall (url, true, false, false, [this, emailToUse] (bool success, int statusCode, const juce::String& responseText,
                                                           const juce::String& error, const juce::StringPairArray&)
    {
        auto errorMessage = error;

        if (statusCode == 401)
            errorMessage = "The username or password you entered does not match our records.";

        if (! success && errorMessage.isEmpty())
            errorMessage = "An unknown error occurred when trying to reach the Halvorind server.";

        if (errorMessage.isEmpty() && handleTokenResponse (responseText, errorMessage))
        {
            writeSetting (emailKey, emailToUse);
            listeners.call ([] (Listener& listener) { listener.loggedIn(); });
            downloadProductList();
            return;
        }

        listeners.call ([&errorMessage] (Listener& listener) { listener.loginFailed (errorMessage); });
    });
}

void QVOnlineManager::registerUser (const juce::String& emailToUse, const juce::String& firstName, const juce::String& lastName,
                                    const juce::String& password, RequestCallback callback)
{
    const auto url = makeStoreUrl ("/api/auth/register")
                         .withParameter ("email", emailToUse)
                         .withParameter ("password", password)
                         .withParameter ("first_name", firstName)
                         .withParameter ("last_name", lastName);

    doQVCall (url, true, false, false, [this, emailToUse, callback = std::move (callback)]
              (bool success, int statusCode, const juce::String& responseText, const juce::String& errorMessage,
               const juce::StringPairArray& responseHeaders)
    {
        if (success && statusCode == 200)
        {
            juce::String tokenError;
            const auto ok = handleTokenResponse (responseText, tokenError);

            if (ok)
                writeSetting (emailKey, emailToUse);

            if (callback != nullptr)
                callback (ok, 200, responseText, tokenError, responseHeaders);

            return;
        }

        if (callback == nullptr)
            return;

        // The service names its objections per form field; all of them, in order.
        juce::String messages;

        const auto errors = juce::JSON::parse (responseText).getProperty (QVIdentifiers::errors, {});

        if (auto* fields = errors.getDynamicObject())
            for (const auto& field : fields->getProperties())
                if (const auto* texts = field.value.getArray())
                    for (const auto& text : *texts)
                        messages << text.toString() << " ";

        callback (success, statusCode, responseText, messages.isNotEmpty() ? messages : errorMessage, responseHeaders);
    });
}

void QVOnlineManager::refreshToken (RequestCallback callback)
{
    if (jwt.isEmpty())
    {
        if (callback != nullptr)
            callback (false, 0, {}, "Can't refresh the JWT token because we don't have one.", {});

        return;
    }

    sendCall (makeStoreUrl ("/api/auth/refresh"), true, true, false, false,
              [this, callback = std::move (callback)] (bool, int statusCode, const juce::String& responseText,
                                                       const juce::String& errorMessage, const juce::StringPairArray& responseHeaders)
    {
        if (isProcessorBeingDestroyed())
            return;

        if (statusCode >= 400)
        {
            // Dropped here only: the next start tries the stored token again.
            loggedIn = false;
            jwt.clear();

            if (callback != nullptr)
                callback (false, statusCode, responseText, errorMessage, responseHeaders);

            return;
        }

        juce::String tokenError;
        const auto ok = handleTokenResponse (responseText, tokenError);

        if (callback != nullptr)
            callback (ok, statusCode, responseText, tokenError, responseHeaders);
    });
}

bool QVOnlineManager::handleTokenResponse (const juce::String& responseText, juce::String& errorMessage)
{
    const auto parsed = juce::JSON::parse (responseText);
    const auto* reply = parsed.getDynamicObject();

    if (reply == nullptr)
    {
        errorMessage = unparsableReply;
        return false;
    }

    const auto error = reply->getProperty ("error").toString();

    if (error.equalsIgnoreCase ("Unauthorized"))
    {
        errorMessage = "The username or password you have entered is invalid.";
        return false;
    }

    if (error.isNotEmpty())
    {
        errorMessage = "The token was not valid. Server response: " + error;
        return false;
    }

    const auto message = reply->getProperty (QVIdentifiers::message).toString();

    if (message.isNotEmpty())
    {
        errorMessage = "Server response: " + message;
        return false;
    }

    const auto token = reply->getProperty ("access_token").toString();

    if (token.isEmpty())
    {
        errorMessage = "The server's response did not contain the expected access token.";
        return false;
    }

    jwtExpiresAt = clock() + (juce::int64) reply->getProperty ("expires_in") * 1000;
    jwt = token;
    loggedIn = true;

    if (! isProcessorBeingDestroyed())
    {
        tokenKeptOnlyHere = tokenStore == nullptr || ! tokenStore->write (jwt);

        if (tokenKeptOnlyHere)
            logWarning ("Unable to keep the store login for the next start.");

        writeSetting (expiryKey, jwtExpiresAt);
    }

    return true;
}

void QVOnlineManager::logout()
{
    loggedIn = false;
    jwt.clear();
    email.clear();
    jwtExpiresAt = 0;
    tokenKeptOnlyHere = false;

    if (auto* settings = getSettings())
    {
        settings->removeValue (emailKey);
        settings->removeValue (tokenKey);
        settings->removeValue (expiryKey);
        settings->saveIfNeeded();
    }

    if (tokenStore != nullptr)
        tokenStore->remove();

    listeners.call ([] (Listener& listener) { listener.loggedOut(); });
}

void QVOnlineManager::refreshTokenAndDownloadCatalogIfNeeded()
{
    const QVNamedLock lock ("api");

    if (! lock.isHeld() || shuttingDown || processor == nullptr)
        return;

    // Another instance may have logged in, refreshed or logged out since: the token and
    // its expiry are read again. Unsaved settings of this instance are written first so
    // the re-read cannot lose them.
    if (auto* settings = getSettings())
    {
        settings->saveIfNeeded();
        settings->reload();
    }

    if (tokenStore != nullptr && ! tokenKeptOnlyHere)
    {
        if (const auto stored = tokenStore->read())
        {
            const auto wasLoggedIn = loggedIn;
            jwt = *stored;

            if (jwt.isEmpty() && wasLoggedIn)
            {
                loggedIn = false;
                listeners.call ([] (Listener& listener) { listener.loggedOut(); });
            }
        }
    }

    if (jwt.isNotEmpty())
    {
        const auto expiry = readOwnSetting (expiryKey).getLargeIntValue();

        if (expiry > 0)
        {
            jwtExpiresAt = expiry;
            const auto remainingSeconds = (float) ((double) (jwtExpiresAt - clock()) / 1000.0);

            if (remainingSeconds >= 3600.0f)
            {
                loggedIn = true;
                listeners.call ([] (Listener& listener) { listener.loggedIn(); });
                refreshCatalog();
                return;
            }
        }
    }

    // Without a token the refresh answers at once and the catalogue is still refreshed.
    refreshToken ([this] (bool, int statusCode, const juce::String& responseText, const juce::String& errorMessage,
                          const juce::StringPairArray&)
    {
        if (loggedIn)
        {
            listeners.call ([] (Listener& listener) { listener.loggedIn(); });
            refreshCatalog();
            return;
        }

        if (statusCode == 500
            && juce::JSON::parse (responseText).getProperty (QVIdentifiers::message, {}).toString() == "The token has been blacklisted")
        {
            logWarning ("Not logged in. Status code: " + juce::String (statusCode) + "\nResponse: " + responseText + "\n" + errorMessage);
            return;
        }

        refreshCatalog();
    });
}

void QVOnlineManager::registerDeviceToken (const juce::String& token)
{
    if (token.isEmpty())
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError ("registerDeviceToken() called with blank token.");

        return;
    }

    const auto url = makeStoreUrl ("/api/push-notifications/save-token")
                         .withParameter ("token", token)
                         .withParameter ("k", makeRequestTimeDigest());

    doQVCall (url, true, false, false, [] (bool success, int statusCode, const juce::String&,
                                           const juce::String& errorMessage, const juce::StringPairArray&)
    {
        if (! (success && statusCode == 200))
            logWarning ("Unable to send device token to QV servers. HTTP Status: " + juce::String (statusCode)
                        + " Error message: " + errorMessage);
    });
}

juce::URL QVOnlineManager::getAutoLoginUrl (const juce::String& path) const
{
    if (! loggedIn)
        return {};

    // The address carries the token: it is only built for a web site the store may be
    // reached at.
    const auto website = QVStoreAddresses::getWebsiteAddress (getSettings());

    if (! QVStoreAddresses::isPermittedAddress (website))
        return {};

    return juce::URL (website + "/?rest_route=/token-login/v1/autologin&redirectUrl={{site_url}}" + path + "&JWT=" + jwt);
}

//==============================================================================
void QVOnlineManager::restoreProductsFromDatabase()
{
    auto* database = getDatabase();

    if (database == nullptr)
        return;

    products.clear();

    for (const auto& row : database->getAllProducts())
        products.add (QVStoreProduct::fromProductRecord (row));
}

void QVOnlineManager::refreshCatalog()
{
    const QVNamedLock lock ("refresh-catalog");

    if (! lock.isHeld() || shuttingDown)
        return;

    // A catalogue applied within the hour, or one on its way, is enough.
    if (! productListDownloading && (double) (clock() - lastCatalogDownloadTime) * 0.001 > 3600.0)
        downloadProductList();
}

void QVOnlineManager::downloadProductList()
{
    productListDownloading = true;

    doQVCall (makeStoreUrl ("/product_catalog.json.gz"), false, loggedIn, true,
              [this] (bool success, int statusCode, const juce::String& responseText, const juce::String&,
                      const juce::StringPairArray& responseHeaders)
    {
        if (success && statusCode == 200)
        {
            const auto catalog = juce::JSON::parse (responseText);

            if (catalog.isArray())
            {
                applyCatalog (catalog, responseHeaders);
                return;
            }
        }

        // No usable compressed catalogue: the plain one, with whatever login there is now.
        doQVCall (makeStoreUrl ("/product_catalog.json"), false, loggedIn, false,
                  [this] (bool plainSuccess, int plainStatus, const juce::String& plainText, const juce::String& errorMessage,
                          const juce::StringPairArray& plainHeaders)
        {
            if (plainSuccess && plainStatus == 200)
            {
                handleCatalogReply (plainText, plainHeaders);
                return;
            }

            productListDownloading = false;
            listeners.call ([&errorMessage] (Listener& listener) { listener.productListDownloadFailed (errorMessage); });
        });
    });
}

void QVOnlineManager::handleCatalogReply (const juce::String& responseText, const juce::StringPairArray& responseHeaders)
{
    applyCatalog (juce::JSON::parse (responseText), responseHeaders);
}

void QVOnlineManager::applyCatalog (const juce::var& catalog, const juce::StringPairArray& responseHeaders)
{
    productListDownloading = false;

    // The service tells whether it saw a valid login; anything but "true" ends ours.
    for (const auto& key : responseHeaders.getAllKeys())
    {
        if (key.equalsIgnoreCase ("X-User-Logged-In"))
        {
            if (responseHeaders.getValue (key, {}) != "true")
                logout();

            break;
        }
    }

    const auto* elements = catalog.getArray();

    if (elements == nullptr)
    {
        listeners.call ([] (Listener& listener) { listener.productListDownloadFailed (unparsableReply); });
        return;
    }

    getProductsFromCatalogJson (catalog);

    std::unordered_set<juce::String> listedIds;

    for (const auto& element : *elements)
        if (element.isObject())
            listedIds.insert (element.getProperty (QVIdentifiers::id, {}).toString());

    products.removeIf ([&listedIds] (const std::shared_ptr<QVStoreProduct>& product)
    {
        return listedIds.count (product->id) == 0;
    });

    saveCatalogToDatabase();
    lastCatalogDownloadTime = clock();
    listeners.call ([] (Listener& listener) { listener.productListChanged(); });
}

void QVOnlineManager::getProductsFromCatalogJson (const juce::var& catalog)
{
    const auto* elements = catalog.getArray();

    if (elements == nullptr)
        return;

    auto* database = getDatabase();

    // Where each id sits in the list, so that a large catalogue merges in linear time.
    std::unordered_map<juce::String, juce::Array<int>> positions;

    for (int i = 0; i < products.size(); ++i)
        positions[products.getReference (i)->id].add (i);

    for (const auto& element : *elements)
    {
        if (! element.isObject())
            continue;

        const auto productId = element.getProperty (QVIdentifiers::id, {}).toString();
        const auto rows = database != nullptr ? database->getSampleLibrariesByProductId (productId)
                                              : juce::Array<QVSampleLibraryRecord>();

        if (const auto found = positions.find (productId); found != positions.end())
        {
            for (const auto index : found->second)
            {
                auto& product = *products.getReference (index);
                product.updateFromCatalogObject (element);
                product.installedLibraries = rows;
            }

            continue;
        }

        auto product = QVStoreProduct::fromCatalogObject (element);
        product->installedLibraries = rows;
        positions[product->id].add (products.size());
        products.add (std::move (product));
    }
}

void QVOnlineManager::saveCatalogToDatabase()
{
    auto* database = getDatabase();

    if (database == nullptr)
        return;

    std::unordered_set<int> written;

    for (const auto& product : products)
    {
        if (product->title.isEmpty())
            continue;

        product->saveToDatabase (*database);
        written.insert (product->getProductNumber());
    }

    const auto rows = database->getAllProducts();
    juce::Array<int> stale;

    for (const auto& row : rows)
        if (written.count (row.product_id) == 0)
            stale.add (row.product_id);

    // A catalogue missing half of what is stored is more likely damaged than true.
    if (written.empty() || stale.size() * 2 >= rows.size())
        return;

    for (const auto productId : stale)
        database->removeProduct (productId);
}

void QVOnlineManager::refreshInstalledStateOfProduct (int productId)
{
    auto* database = getDatabase();

    if (database == nullptr)
        return;

    for (int i = 0; i < products.size(); ++i)
    {
        auto product = products[i];

        if (product->getProductNumber() != productId)
            continue;

        const auto row = database->getProductByProductId (productId);

        if (row.id == -1)
        {
            products.remove (i);
            return;
        }

        product->version = row.latest_version;
        product->downloadedVersion = row.downloaded_version;
        product->installedLibraries = database->getSampleLibrariesByProductId (juce::String (productId));
        return;
    }
}

//==============================================================================
juce::PropertiesFile* QVOnlineManager::getSettings() const
{
    return processor != nullptr ? processor->getUserSettings() : nullptr;
}

QVDatabase* QVOnlineManager::getDatabase() const
{
    return processor != nullptr ? &processor->getDatabase() : nullptr;
}

bool QVOnlineManager::isProcessorBeingDestroyed() const
{
    return processor == nullptr || processor->isShuttingDown();
}

juce::String QVOnlineManager::readOwnSetting (const char* key) const
{
    auto* settings = getSettings();
    return settings != nullptr && settings->containsKey (key) ? settings->getValue (key) : juce::String();
}

void QVOnlineManager::writeSetting (const char* key, const juce::var& value)
{
    if (auto* settings = getSettings())
    {
        settings->setValue (key, value);
        settings->saveIfNeeded();
    }
}

//==============================================================================
void QVOnlineManager::download (const juce::String& productId, bool isUpdate)
{
    const auto url = makeStoreUrl ("/api/products/" + productId + "/download-url")
                         .withParameter ("k", makeRequestTimeDigest());

    doQVCall (url, false, false, false, [this, productId, isUpdate] (bool success, int statusCode, const juce::String& responseText,
                                                                     const juce::String& errorMessage, const juce::StringPairArray&)
    {
        handleDownloadUrlReply (productId, isUpdate, success, statusCode, responseText, errorMessage);
    });
}

void QVOnlineManager::handleDownloadUrlReply (const juce::String& productId, bool isUpdate, bool success, int statusCode,
                                              const juce::String& responseText, const juce::String& errorMessage)
{
    const auto prefix = "Download of product " + productId + " failed: ";

    if (! success || statusCode != 200)
    {
        logWarning (prefix + "could not fetch a download URL. HTTP status: " + juce::String (statusCode)
                    + ". Error: " + (errorMessage.isEmpty() ? juce::String ("(none reported)") : errorMessage));
        tellDownloadFinished (false, productId, "Unable to find a download URL for this sample library. " + errorMessage);
        return;
    }

    const auto reply = juce::JSON::parse (responseText);

    if (! reply.isObject())
    {
        logWarning (prefix + "the server's reply could not be parsed as JSON. Reply began: " + responseText.substring (0, 200));
        tellDownloadFinished (false, productId, "Unable to parse a download URL for this sample library. ");
        return;
    }

    const auto address = reply.getProperty (QVIdentifiers::url, {}).toString();

    if (address.isEmpty())
    {
        logWarning (prefix + "the server returned no download URL for it.");
        tellDownloadFinished (false, productId, "Unable to find a download URL for this sample library. ");
        return;
    }

    startTransfer (productId, isUpdate, address);
}

void QVOnlineManager::startTransfer (const juce::String& productId, bool isUpdate, const juce::String& address)
{
    const juce::URL url (address);
    const auto fileName = juce::URL::removeEscapeChars (url.getFileName());

    auto record = std::make_unique<QVProductDownload>();
    record->productId = productId;
    record->isUpdate = isUpdate;

    if (processor != nullptr)
        record->libraryFile = processor->getFileManager().sampleLibraryDirectory.getChildFile (fileName);

    // The archive is named after the address (the library installer names a library that
    // sits at the top of an archive after it), always as a zip archive.
    auto baseName = juce::File::createLegalFileName (fileNameWithoutExtension (fileName)).trim();

    if (baseName.isEmpty())
        baseName = "Download";

    record->workFolder = getUniqueTempFolder();
    record->archiveFile = record->workFolder.getChildFile (baseName + ".zip");

    // The archive is installed as it comes, so it is only fetched from where the store
    // itself may be reached.
    const auto permitted = QVStoreAddresses::isPermittedAddress (url.toString (true));

    if (! permitted)
        logWarning ("Download of product " + productId + " failed: not contacting "
                    + QVStoreAddresses::describeForLog (url.toString (true))
                    + ": the store is only reached over HTTPS, or over HTTP on this computer.");

    bool started = false;

    if (permitted && record->workFolder != juce::File())
    {
        // The record is in the list with its task before the transfer's thread can look
        // for it.
        const std::lock_guard<std::mutex> guard (downloadsLock);
        record->task = QVArchiveTransfer::start (url, record->archiveFile, *this, connectionTimeoutMs);
        started = record->task != nullptr;

        if (started)
            downloads.push_back (std::move (record));
    }

    if (! started)
    {
        if (record != nullptr)
            record->workFolder.deleteRecursively();

        tellDownloadFinished (false, productId, "Unable to download the file. Status code: -1");
    }
}

void QVOnlineManager::progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    const std::lock_guard<std::mutex> guard (downloadsLock);

    for (const auto& record : downloads)
    {
        if (record->task.get() != task)
            continue;

        const auto fraction = totalLength > 0 ? (double) bytesDownloaded / (double) totalLength : -1.0;

        juce::MessageManager::callAsync ([weak = weakSelf, productId = record->productId, fraction]
        {
            if (auto* manager = weak.get())
                manager->listeners.call ([&] (Listener& listener) { listener.downloadProgress (productId, fraction); });
        });
    }
}

void QVOnlineManager::finished (juce::URL::DownloadTask* task, bool success)
{
    juce::MessageManager::callAsync ([weak = weakSelf, task, success]
    {
        if (auto* manager = weak.get())
            manager->handleDownloadFinished (task, success);
    });
}

void QVOnlineManager::handleDownloadFinished (const juce::URL::DownloadTask* task, bool success)
{
    auto taken = takeDownloads ([task] (const QVProductDownload& record) { return record.task.get() == task; });

    if (taken.empty())
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to find information about the download that just finished.");

        return;
    }

    auto& record = *taken.front();

    if (success)
        installDownload (record);
    else
        tellDownloadFinished (false, record.productId, "Unable to download the file. Status code: " + juce::String (record.task->statusCode()));

    discardDownloads (std::move (taken));
}

void QVOnlineManager::installDownload (QVProductDownload& record)
{
    const auto product = getProduct (record.productId);
    auto* database = getDatabase();

    if (product == nullptr || database == nullptr)
    {
        tellDownloadFinished (false, record.productId, "Unable to install the download: the product is no longer in the store's catalogue.");
        return;
    }

    const auto libraryFolder = processor->getFileManager().sampleLibraryDirectory;
    const auto catalogueVersion = product->version;
    int installed = 0;
    juce::String failure;

    // What this download put into the library folder: the tidy-up after an update never
    // takes it for an older version.
    juce::Array<juce::File> installedFolders;

    try
    {
        if (product->preserveArchiveHierarchy)
        {
            installedFolders.add (QVStoreInstallation::installPreservingHierarchy (record.archiveFile, libraryFolder, product->title,
                                                                                   product->installationDirectory, record.productId,
                                                                                   *database));
            installed = 1;
        }
        else
        {
            // The library installer would read a body that is no archive at all (an error
            // page) as an empty one.
            if (! QVStoreInstallation::looksLikeZipArchive (record.archiveFile))
                throw DownloadHandlingError ("Unable to unzip downloaded file to "
                                             + QVLibraryInstaller::firstFreeChild (record.archiveFile.getParentDirectory(), "tmpDir", {})
                                                   .getFullPathName());

            QVDownloadInstaller installer (libraryFolder, database);
            installer.productName = product->title;
            installer.productId = record.productId;
            installer.version = catalogueVersion;
            installer.installSubfolder = product->installationDirectory;
            installer.libraryInstalled = [product, &installedFolders] (const QVSampleLibraryRecord& row)
            {
                product->installedLibraries.add (row);

                if (row.file_url.isLocalFile())
                    installedFolders.add (row.file_url.getLocalFile());
            };

            installer.unzipDownloadedArchive (record.archiveFile, 10);
            installed = installer.installedCount;
        }
    }
    catch (const DownloadHandlingError& error)
    {
        failure = error.getMessage();

        if (auto* logger = QVLogger::getInstance())
            logger->logError (failure);
    }

    // Whatever happened, the product shows what is installed now. After a failure nothing
    // older is touched: the installed version stays usable.
    if (failure.isNotEmpty())
    {
        refreshInstalledStateOfProduct (product->getProductNumber());
        tellDownloadFinished (false, record.productId, failure);
        return;
    }

    if (installed < 1)
    {
        tellDownloadFinished (false, record.productId, "Zip file was empty: " + record.libraryFile.getFullPathName());
        return;
    }

    // For the user, when the tidy-up kept files of theirs: where those are now.
    juce::String keptFilesNotice;

    if (record.isUpdate)
    {
        const auto replaced = QVStoreInstallation::tidyUpAfterUpdate (record.productId, catalogueVersion, libraryFolder,
                                                                      *database, installedFolders);
        keptFilesNotice = QVStoreInstallation::describeKeptFiles (replaced);

        if (keptFilesNotice.isNotEmpty())
            if (auto* logger = QVLogger::getInstance())
                logger->logInfo (keptFilesNotice);

        if (! replaced.isEmpty() && processor != nullptr)
            QVStoreInstallation::followReplacedLibraries (replaced, processor->getFileManager(), processor->getInstrument());
    }

    // Search and the preset arrows find what was installed.
    database->scanSampleLibrariesForPresets();

    refreshInstalledStateOfProduct (product->getProductNumber());
    tellDownloadFinished (true, record.productId, keptFilesNotice);
}

void QVOnlineManager::cancelDownload (const juce::String& productId)
{
    auto taken = takeDownloads ([&productId] (const QVProductDownload& record) { return record.productId == productId; });
    const auto any = ! taken.empty();

    discardDownloads (std::move (taken));

    if (any)
        tellDownloadFinished (false, productId, "The download was cancelled.");
}

bool QVOnlineManager::isDownloading (const juce::String& productId) const
{
    const std::lock_guard<std::mutex> guard (downloadsLock);

    return std::any_of (downloads.begin(), downloads.end(),
                        [&productId] (const auto& record) { return record->productId == productId; });
}

std::vector<std::unique_ptr<QVProductDownload>> QVOnlineManager::takeDownloads (const std::function<bool (const QVProductDownload&)>& which)
{
    std::vector<std::unique_ptr<QVProductDownload>> taken;
    const std::lock_guard<std::mutex> guard (downloadsLock);

    for (auto i = downloads.begin(); i != downloads.end();)
    {
        if (which (**i))
        {
            taken.push_back (std::move (*i));
            i = downloads.erase (i);
        }
        else
        {
            ++i;
        }
    }

    return taken;
}

void QVOnlineManager::discardDownloads (std::vector<std::unique_ptr<QVProductDownload>> records)
{
    for (auto& record : records)
    {
        // Ends the transfer and waits for its thread before its files go.
        record->task.reset();
        record->workFolder.deleteRecursively();
    }
}

void QVOnlineManager::tellDownloadFinished (bool success, const juce::String& productId, const juce::String& message)
{
    listeners.call ([&] (Listener& listener) { listener.downloadFinished (success, productId, message); });
}
