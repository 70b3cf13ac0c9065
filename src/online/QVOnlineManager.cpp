/*
 * Talks to the store for the processor: it logs in and keeps the token, fetches and merges the
 * catalogue, downloads archives and has them installed. Requests run on taskRunner and
 * installations on installRunner; both post their results to the message thread, where the login,
 * the product list and the listeners are updated. initialise() creates the token store and then
 * restores the stored products and login. The list of running downloads is shared with the
 * transfers' threads, so downloadsLock guards it. At shutdown the flag and the cancel switch come
 * first, then the runners are cancelled.
 */
#include "online/QVOnlineManager.h"

#include "loading/QVFileManagerOwner.h"
#include "model/QVInstrument.h"
#include "library/database/QVDatabase.h"
#include "shared/QVBoundedJson.h"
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
#include "online/QVStoreValues.h"
#include "online/QVTokenStore.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

namespace
{
    constexpr const char* emailKey = "loginEmail";
    // Read by restoreLogin() to move a token out of the settings file. New tokens go to the token
    // store, and no code here writes this key.
    constexpr const char* tokenKey = "loginJwtToken";
    // Milliseconds on the scale of clock(), written by handleTokenResponse(). A value of 0 or less
    // counts as unknown.
    constexpr const char* expiryKey = "loginJwtExpiresAt";

    const juce::String unparsableReply { "Unable to parse the Halvorind server's response." };

    // The most of a server's own explanation that is shown.
    constexpr int maxShownServerText = 300;

    void logWarning (const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning (message);
    }

    // A reply of the account or of a download address, as JSON within a reply's bounds; a
    // void value when it is none.
    juce::var parseReply (const juce::String& text)
    {
        // Callers may ask the result for a property without testing it first, because
        // getProperty() on a var that is no object gives the default.
        juce::var parsed;
        juce::String problem;
        QVBoundedJson::parse (text, QVOnlineManager::maxReplyBytes, parsed, problem);
        return parsed;
    }

    // What the caller hears of a reply of 400 or above: the reply's own explanation when it
    // is a JSON object naming the problem ("message" wins over "error"), or its text when
    // that is a short line; otherwise a sentence with the status, never a page of markup.
    juce::String explainFailedStatus (int statusCode, const juce::String& reasonPhrase, const juce::String& text)
    {
        juce::var parsed;
        juce::String problem;

        if (QVBoundedJson::parse (text, QVOnlineManager::maxReplyBytes, parsed, problem))
        {
            if (const auto* object = parsed.getDynamicObject())
            {
                // The fallback for an object that has neither field filled is the reply's raw
                // text. It is cut like the others: 500 characters are shown as the first 300 and
                // three dots.
                auto explanation = text;
                const auto error = object->getProperty ("error").toString();
                const auto message = object->getProperty (QVIdentifiers::message).toString();

                if (error.isNotEmpty())
                    explanation = "Server response: " + error;

                if (message.isNotEmpty())
                    explanation = "Server response: " + message;

                // What the server says is shown as a sentence, not as a page.
                return explanation.length() > maxShownServerText ? explanation.substring (0, maxShownServerText) + "..." : explanation;
            }
        }

        // No text: the caller says what it says when the server explains nothing.
        const auto shortPlainLine = text.length() <= maxShownServerText && ! text.containsAnyOf ("<>")
                                    && ! QVStoreValues::hasControlCharacters (text);

        if (shortPlainLine)
            return text;

        // A long page sent with status 502 and the phrase "Bad Gateway" becomes "The store
        // answered with status 502 (Bad Gateway)."
        return "The store answered with status " + juce::String (statusCode)
               + (reasonPhrase.isNotEmpty() ? " (" + reasonPhrase + ")" : juce::String()) + ".";
    }
}

QVOnlineManager::QVOnlineManager (QVFileManagerOwner* processorToUse)
    : processor (processorToUse),
      cancelSwitch (std::make_unique<QVHttpCancelSwitch>())
{
    // The first weak reference to an object sets up the shared pointer behind it, which is not
    // thread-safe. Making one here lets progress() and finished() copy it from the transfers'
    // threads.
    weakSelf = this;
}

QVOnlineManager::~QVOnlineManager()
{
    // The flag is set before the switch, so that an exchange woken by cancel() already finds it
    // when it decides whether to post a reply.
    shuttingDown = true;
    cancelSwitch->cancel();
    // From here on, callbacks already posted to the message thread find their weak reference empty
    // and do nothing.
    masterReference.clear();

    // Their transfers end at once; what they fetched goes with them.
    discardDownloads (takeDownloads ([] (const QVProductDownload&) { return true; }));

    // Queued exchanges are dropped; a running one ends at once and posts nothing. So do
    // the pictures and demo tracks on their way.
    taskRunner.cancelAllTasks();
    mediaRunner.cancelAllTasks();
    // A running installation notices this through currentRunnerShouldExit(), which its progress
    // callback checks each time it is called.
    installRunner.cancelAllTasks();
    products.clear();
}

// The destructor repeats these steps, which does no harm. taskRunner is not cancelled here: its
// queued tasks return as soon as they see the flag, and the switch aborts the exchange in flight.
void QVOnlineManager::setShuttingDown() noexcept
{
    shuttingDown = true;
    cancelSwitch->cancel();

    // An installation writes the file manager's progress and the database: it stops
    // before either goes (the processor calls this before destroying any member).
    installRunner.cancelAllTasks();
    mediaRunner.cancelAllTasks();
}

void QVOnlineManager::initialise (QVFileManagerOwner* processorToUse)
{
    processor = processorToUse;

    // Keeps the restore apart from refreshTokenAndDownloadCatalogIfNeeded() of every manager in
    // the process, since that takes the same name. A nested call on the same thread returns
    // without restoring anything.
    const QVNamedLock lock ("api");

    if (! lock.isHeld())
        return;

    // Has to exist before restoreLogin(), which uses it without a null check.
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

        // When the token store cannot take the token, it lives on in jwt alone. tokenKeptOnlyHere
        // then stops refreshTokenAndDownloadCatalogIfNeeded() from replacing it with what the
        // token store holds.
        if (token.isNotEmpty() && ! tokenStore->write (token))
        {
            logWarning ("Unable to move the store login into " + tokenStore->describe() + "; it is kept for this run only.");
            tokenKeptOnlyHere = true;
        }

        // Removed whether or not the move worked, so the settings file stops holding the token
        // even if the login then lasts for this run only.
        settings->removeValue (tokenKey);
        settings->saveIfNeeded();
    }

    if (token.isEmpty())
        token = tokenStore->read().value_or (juce::String());

    // An unusable token is dropped and leaves the manager without one. loggedIn is not set here:
    // refreshTokenAndDownloadCatalogIfNeeded() decides that from the expiry or from the answer to
    // a refresh.
    jwt = token.isEmpty() || acceptToken (token, "kept from an earlier run") ? token : juce::String();

    // A missing key reads as empty text, which converts to 0, so jwtExpiresAt then keeps the value
    // it has.
    const auto expiry = readOwnSetting (expiryKey).getLargeIntValue();

    if (expiry > 0)
        jwtExpiresAt = expiry;
}

// The array is a copy, but the products in it are the manager's own shared objects, which a later
// catalogue updates in place.
juce::Array<std::shared_ptr<QVStoreProduct>> QVOnlineManager::getProducts() const
{
    return products;
}

// Gives the first product with exactly this id, or null. installDownload() relies on the null to
// notice that a product has left the catalogue.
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
    sendCall (url, post, requiresAuthentication, gzipped, true, ReplyKind::account, [callback = std::move (callback)] (const Exchange& reply)
    {
        if (callback != nullptr)
            callback (reply.success, reply.statusCode, reply.responseText, reply.errorMessage, reply.responseHeaders);
    });
}

// Adds the login to a call and deals with a 401. A call that needs a login but has no token is
// refused at once, on the calling thread, with status -1; the others are queued and answered later
// on the message thread. A held token goes along even when requiresAuthentication is false. After
// a 401 the token is refreshed if refreshOnUnauthorised is set; refreshToken() itself passes
// false, which keeps a refused refresh from starting another.
void QVOnlineManager::sendCall (const juce::URL& url, bool post, bool requiresAuthentication, bool gzipped,
                                bool refreshOnUnauthorised, ReplyKind kind, ExchangeHandler handler)
{
    // One header per line; queueExchange() splits the text into lines again.
    juce::String headers ("Accept: application/json");

    if (requiresAuthentication && jwt.isEmpty())
    {
        Exchange refused;
        refused.statusCode = -1;
        refused.errorMessage = "This API call requires authentication.";

        if (handler != nullptr)
            handler (refused);

        return;
    }

    // A token that could add lines to the request is never sent (it is dropped where it
    // came from, so this only guards against a path that forgot).
    if (jwt.isNotEmpty() && acceptToken (jwt, "held"))
        headers << "\nAuthorization: Bearer " << jwt;

    queueExchange (url, headers, post, gzipped, kind,
                   [this, requiresAuthentication, refreshOnUnauthorised, handler = std::move (handler)] (const Exchange& reply)
    {
        // A manager that is shutting down or has no processor drops the reply here, so the handler
        // is not called at all.
        if (shuttingDown || processor == nullptr)
            return;

        // The caller hears how the refresh went; its own call is not repeated.
        if (reply.statusCode == 401 && ! reply.success && requiresAuthentication && refreshOnUnauthorised)
        {
            refreshToken ([handler] (bool success, int statusCode, const juce::String& responseText, const juce::String& errorMessage,
                                     const juce::StringPairArray& responseHeaders)
            {
                // After a successful refresh the handler gets the text of the token reply and no
                // parsed document. In downloadProductList() that fails the isArray() test, so the
                // plain catalogue is asked for next, with the new token.
                Exchange refreshed;
                refreshed.success = success;
                refreshed.statusCode = statusCode;
                refreshed.responseText = responseText;
                refreshed.errorMessage = errorMessage;
                refreshed.responseHeaders = responseHeaders;

                if (handler != nullptr)
                    handler (refreshed);
            });

            return;
        }

        if (handler != nullptr)
            handler (reply);
    });
}

// Sends the request with just the headers given: no token is added, and a 401 reaches the callback
// like any other status.
void QVOnlineManager::doHttpCall (const juce::URL& url, const juce::String& headers, bool post, bool gzipped, RequestCallback callback)
{
    queueExchange (url, headers, post, gzipped, ReplyKind::account, [callback = std::move (callback)] (const Exchange& reply)
    {
        if (callback != nullptr)
            callback (reply.success, reply.statusCode, reply.responseText, reply.errorMessage, reply.responseHeaders);
    });
}

// Builds the request on the calling thread, performs it on taskRunner and posts the outcome to the
// message thread. Success means that a whole response arrived with a status below 400; as
// maxRedirects stays 0, that includes a redirect answer, so callers that need a body also test for
// 200. A stopped exchange posts nothing, and the handler is then not called.
void QVOnlineManager::queueExchange (const juce::URL& url, const juce::String& headers, bool post, bool gzipped, ReplyKind kind,
                                     ExchangeHandler handler)
{
    // Made here, on the message thread: the posted reply checks it there before it
    // touches anything of this manager.
    const juce::WeakReference<QVOnlineManager> weakThis (this);

    QVHttpExchange::Request request;
    request.url = url;
    request.post = post;
    request.headers = juce::StringArray::fromLines (headers);
    request.headers.removeEmptyStrings();
    request.limits.connectionTimeoutMs = connectionTimeoutMs;
    request.limits.deadlineMs = kind == ReplyKind::catalogue ? catalogueDeadlineMs : requestDeadlineMs;
    // This bounds the body as it is sent. For a gzip body gunzipToText() applies maxCatalogueBytes
    // a second time, to the unpacked text.
    request.limits.maxBytes = kind == ReplyKind::catalogue ? maxCatalogueBytes : maxReplyBytes;

    taskRunner.addTask ([this, weakThis, request, gzipped, kind, handler = std::move (handler)]() mutable
    {
        // The task may have waited in the queue while the manager began to shut down.
        if (shuttingDown)
            return;

        Exchange result;
        // Scheme, host and path: the query may carry what only the store should see.
        const auto address = QVStoreAddresses::describeForLog (request.url.toString (false)) + "/" + request.url.getSubPath (false);

        // Tested before any connection is made. A refused address still ends in a posted reply
        // with an error message, so the caller gets its answer.
        if (! QVStoreAddresses::isPermittedAddress (request.url.toString (false)))
        {
            logWarning ("Not contacting " + QVStoreAddresses::describeForLog (request.url.toString (false))
                        + ": the store is only reached over HTTPS, or over HTTP on this computer.");
            result.errorMessage = "Unknown error when trying to connect.";
        }
        else
        {
            const auto reply = QVHttpExchange::perform (request, cancelSwitch.get());

            // No value means the exchange was stopped. The flag is tested as well, because a reply
            // may have arrived just as the shutdown began.
            if (! reply.has_value() || shuttingDown)
                return;

            result.statusCode = reply->statusCode;
            result.responseHeaders = reply->headers;

            if (! reply->connected)
            {
                // No connection at all, or one the server held too long or overfilled.
                result.statusCode = reply->timedOut || reply->tooLarge ? reply->statusCode : 0;
                // The reply's failure is the end of a sentence: "did not answer within 30 seconds"
                // becomes "The store did not answer within 30 seconds."
                result.errorMessage = reply->failure == "could not be reached" ? juce::String ("Unknown error when trying to connect.")
                                                                               : "The store " + reply->failure + ".";
                logWarning ("The store's answer to " + address + " did not arrive: it " + reply->failure + ".");
            }
            else
            {
                // A body that cannot be unpacked does not make the exchange a failure: success
                // still follows the status, and documentProblem carries the reason.
                // downloadProductList() logs it and asks for the plain catalogue.
                juce::String unpackProblem;

                if (! gzipped)
                    result.responseText = QVHttpExchange::bodyText (reply->body);
                else if (! QVHttpExchange::gunzipToText (reply->body, maxCatalogueBytes, result.responseText, unpackProblem))
                    result.documentProblem = unpackProblem;

                if (reply->statusCode < 400)
                {
                    result.success = true;

                    // The catalogue is parsed here, off the message thread, within its bounds.
                    if (kind == ReplyKind::catalogue && result.documentProblem.isEmpty())
                        QVBoundedJson::parse (result.responseText, maxCatalogueBytes, result.document, result.documentProblem);
                }
                else
                {
                    // The callers log the failures they report.
                    result.errorMessage = explainFailedStatus (reply->statusCode, reply->reasonPhrase, result.responseText);

                    if (auto* logger = QVLogger::getInstance())
                        logger->logInfo ("The store answered " + address + " with status " + reply->describeStatus() + ".");
                }
            }
        }

        // Handlers may hold a plain pointer to the manager, so the weak reference is tested on the
        // message thread right before one runs.
        juce::MessageManager::callAsync ([weakThis, delivered = std::move (result), handler = std::move (handler)]
        {
            if (weakThis.get() != nullptr && handler != nullptr)
                handler (delivered);
        });
    });
}

// Tells whether a token may be used and logs the reason when it may not. where completes the
// logged sentence, as in "The store login kept from an earlier run was refused".
bool QVOnlineManager::acceptToken (const juce::String& token, const juce::String& where)
{
    if (QVStoreValues::isUsableToken (token))
        return true;

    logWarning ("The store login " + where + " was refused: " + QVStoreValues::describeUnusableToken (token) + ".");
    return false;
}

// The path is appended as it stands and has to begin with a slash. Text from elsewhere must be
// checked before it goes in, as download() does with the product id.
juce::URL QVOnlineManager::makeStoreUrl (const juce::String& path) const
{
    return juce::URL (QVStoreAddresses::getServiceAddress (getSettings()) + path);
}

// Hashes the start of the current local hour, so calls within the same hour give the same text. At
// 14:37:25 the minutes and seconds are set to 0, and the seconds since 1970 for 14:00:00 are
// hashed as decimal digits; from 15:00:00 on the result is another.
juce::String QVOnlineManager::makeRequestTimeDigest() const
{
    auto seconds = (std::time_t) (clock() / 1000);
    std::tm local {};
    localtime_r (&seconds, &local);
    // tm_isdst keeps what localtime_r() put there, so mktime() reads the hour with the same
    // daylight-saving setting and the hour that occurs twice in autumn stays unambiguous.
    local.tm_min = 0;
    local.tm_sec = 0;

    const auto hourStart = (juce::int64) std::mktime (&local);
    return juce::MD5 (juce::String (hourStart).toUTF8()).toHexString();
}

//==============================================================================
void QVOnlineManager::login (const juce::String& emailToUse, const juce::String& password)
{
    // Set before the answer is known. The settings get the address only after a successful login,
    // so a failed attempt leaves the stored one as it was.
    email = emailToUse;

    // As the call is a post, these parameters travel form-encoded in the body and not in the
    // address.
    const auto url = makeStoreUrl ("/api/auth/login")
                         .withParameter ("email", emailToUse)
                         .withParameter ("password", password);

    doQVCall (url, true, false, false, [this, emailToUse] (bool success, int statusCode, const juce::String& responseText,
                                                           const juce::String& error, const juce::StringPairArray&)
    {
        auto errorMessage = error;

        // The call does not require authentication, so sendCall() passes a 401 through to here
        // instead of trying to refresh a token.
        if (statusCode == 401)
            errorMessage = "The username or password you entered does not match our records.";

        // A failed reply without any text leaves the message empty, and the test below would take
        // an empty message for success.
        if (! success && errorMessage.isEmpty())
            errorMessage = "An unknown error occurred when trying to reach the Halvorind server.";

        // When handleTokenResponse() refuses the reply it fills errorMessage, which the failure
        // path below then logs and reports.
        if (errorMessage.isEmpty() && handleTokenResponse (responseText, errorMessage))
        {
            writeSetting (emailKey, emailToUse);
            listeners.call ([] (Listener& listener) { listener.loggedIn(); });
            // handleTokenResponse() has set loggedIn by now, so the catalogue is requested as a
            // call that requires the login.
            downloadProductList();
            return;
        }

        logWarning ("Login failed (status " + juce::String (statusCode) + "): " + errorMessage);
        listeners.call ([&errorMessage] (Listener& listener) { listener.loginFailed (errorMessage); });
    });
}

// Creates an account and logs in with the token the reply holds. The outcome goes to the callback
// alone: unlike login(), this tells no listener and fetches no catalogue.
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

            // A 200 without a usable token is reported as a failure, still with status 200, so the
            // callback has to go by the success flag.
            if (callback != nullptr)
                callback (ok, 200, responseText, tokenError, responseHeaders);

            return;
        }

        if (callback == nullptr)
            return;

        // The service names its objections per form field; all of them, in order.
        juce::String messages;

        // For an errors object such as {"email": ["Taken.", "Too short."]} the message becomes
        // "Taken. Too short. ", with a blank after each text. When nothing is collected, the
        // exchange's own error message is passed on instead.
        const auto errors = parseReply (responseText).getProperty (QVIdentifiers::errors, {});

        if (auto* fields = errors.getDynamicObject())
            for (const auto& field : fields->getProperties())
                if (const auto* texts = field.value.getArray())
                    for (const auto& text : *texts)
                        messages << text.toString() << " ";

        callback (success, statusCode, responseText, messages.isNotEmpty() ? messages : errorMessage, responseHeaders);
    });
}

// Trades the held token for a new one. Without a token it calls back at once with status 0. A
// status of 400 or above ends the login in memory; when the store could not be reached, the empty
// reply fails in handleTokenResponse() and the old token stays in place.
void QVOnlineManager::refreshToken (RequestCallback callback)
{
    if (jwt.isEmpty())
    {
        if (callback != nullptr)
            callback (false, 0, {}, "Can't refresh the JWT token because we don't have one.", {});

        return;
    }

    sendCall (makeStoreUrl ("/api/auth/refresh"), true, true, false, false, ReplyKind::account,
              [this, callback = std::move (callback)] (const Exchange& reply)
    {
        // With the processor on its way out the login is left as it is, and the callback is not
        // called.
        if (isProcessorBeingDestroyed())
            return;

        if (reply.statusCode >= 400)
        {
            // Dropped here only: the next start tries the stored token again.
            loggedIn = false;
            jwt.clear();

            if (callback != nullptr)
                callback (false, reply.statusCode, reply.responseText, reply.errorMessage, reply.responseHeaders);

            return;
        }

        juce::String tokenError;
        const auto ok = handleTokenResponse (reply.responseText, tokenError);

        if (callback != nullptr)
            callback (ok, reply.statusCode, reply.responseText, tokenError, reply.responseHeaders);
    });
}

// Takes the token out of a login, registration or refresh reply and makes it the current one. The
// server's own refusals are tested first, then a missing token, then an unusable one. The first
// that applies sets errorMessage and returns false, with jwt, jwtExpiresAt and loggedIn untouched.
bool QVOnlineManager::handleTokenResponse (const juce::String& responseText, juce::String& errorMessage)
{
    const auto parsed = parseReply (responseText);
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

    if (! acceptToken (token, "in the server's response"))
    {
        errorMessage = "The server's response held an access token that cannot be used.";
        return false;
    }

    // expires_in counts seconds: 7200 puts the expiry 7,200,000 ms from now. A missing field
    // converts to 0, which makes the token due for a refresh at the next check.
    jwtExpiresAt = clock() + (juce::int64) reply->getProperty ("expires_in") * 1000;
    jwt = token;
    loggedIn = true;

    // While the processor is being destroyed, neither the token store nor the settings are
    // written; the new token then holds in memory only.
    if (! isProcessorBeingDestroyed())
    {
        // Set anew for each accepted token, so once a write succeeds again the token store is
        // trusted for re-reading as before.
        tokenKeptOnlyHere = tokenStore == nullptr || ! tokenStore->write (jwt);

        if (tokenKeptOnlyHere)
            logWarning ("Unable to keep the store login for the next start.");

        writeSetting (expiryKey, jwtExpiresAt);
    }

    return true;
}

// Forgets the login in memory, in the settings and in the token store. Nothing is sent to the
// server, and the product list stays. The listeners come last, so they find everything already
// cleared.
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

// Picks up the login that any instance last stored, refreshes it when less than an hour is left,
// and then sees to the catalogue. "api" is held while refreshCatalog() takes "refresh-catalog",
// which is the order QVNamedLock asks for. A refresh that goes over the network is answered after
// "api" has been released.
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

    // With tokenKeptOnlyHere set, the token store failed to take the current token. What it holds
    // is not this login and must not replace it.
    if (tokenStore != nullptr && ! tokenKeptOnlyHere)
    {
        // A read without a value leaves jwt as it is, whereas an empty or unusable text clears it.
        if (const auto stored = tokenStore->read())
        {
            const auto wasLoggedIn = loggedIn;
            jwt = stored->isEmpty() || acceptToken (*stored, "kept by another instance") ? *stored : juce::String();

            // The listeners hear of the logout once, when the login is lost, and not at each later
            // call that finds no token.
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

            // A token with 5400 seconds left is used as it is; one with 1800 left, or without a
            // known expiry, goes through refreshToken() first.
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
        // refreshToken() clears loggedIn when the server refuses. After a mere connection failure
        // the flag keeps its value, so a manager that was logged in stays so and goes on to the
        // catalogue.
        if (loggedIn)
        {
            listeners.call ([] (Listener& listener) { listener.loggedIn(); });
            refreshCatalog();
            return;
        }

        // This one answer ends the call without a catalogue refresh; the log gets the details, and
        // no listener is called.
        if (statusCode == 500
            && parseReply (responseText).getProperty (QVIdentifiers::message, {}).toString() == "The token has been blacklisted")
        {
            logWarning ("Not logged in. Status code: " + juce::String (statusCode) + "\nResponse: " + responseText + "\n" + errorMessage);
            return;
        }

        // loggedIn is false here, so the catalogue is requested as a call that does not need a
        // login.
        refreshCatalog();
    });
}

// Sends the device token once, without a retry, and the outcome shows only in the log. The value
// of k changes with the local hour, so the address is built anew for each call.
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

// Gives an empty URL when nobody is logged in or the web site's address is not permitted, so a
// caller has to test the result. path is put into the query as it stands and must already be fit
// for one: an & in it would start another parameter.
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

    // Cleared after the null check, so without a database the list stays as it was.
    products.clear();

    for (const auto& row : database->getAllProducts())
        products.add (QVStoreProduct::fromProductRecord (row));
}

// Asks for the catalogue when the last one was applied more than an hour ago and none is on its
// way: 59 minutes give 3540 seconds and no request, 61 give 3660 and one. The named lock covers
// this decision only and is released long before the reply; until then productListDownloading
// holds off further requests by this manager.
void QVOnlineManager::refreshCatalog()
{
    const QVNamedLock lock ("refresh-catalog");

    if (! lock.isHeld() || shuttingDown)
        return;

    // A catalogue applied within the hour, or one on its way, is enough.
    if (! productListDownloading && (double) (clock() - lastCatalogDownloadTime) * 0.001 > 3600.0)
        downloadProductList();
}

// Tries the compressed catalogue first and the plain one after it. productListDownloading stays
// true across both requests: applyCatalog() clears it once a catalogue arrives, and the inner
// handler does so when the second request fails.
void QVOnlineManager::downloadProductList()
{
    productListDownloading = true;

    sendCall (makeStoreUrl ("/product_catalog.json.gz"), false, loggedIn, true, true, ReplyKind::catalogue,
              [this] (const Exchange& compressed)
    {
        if (compressed.success && compressed.statusCode == 200 && compressed.document.isArray())
        {
            applyCatalog (compressed.document, compressed.responseHeaders, {});
            return;
        }

        if (compressed.success && compressed.documentProblem.isNotEmpty())
            logWarning ("The store's compressed catalogue could not be read: it " + compressed.documentProblem
                        + "; the plain one is asked for.");

        // No usable compressed catalogue: the plain one, with whatever login there is now.
        sendCall (makeStoreUrl ("/product_catalog.json"), false, loggedIn, false, true, ReplyKind::catalogue,
                  [this] (const Exchange& plain)
        {
            // Here a 200 is enough, even if the document is no array: there is no further source
            // to try, and applyCatalog() reports what was wrong with it.
            if (plain.success && plain.statusCode == 200)
            {
                applyCatalog (plain.document, plain.responseHeaders, plain.documentProblem);
                return;
            }

            productListDownloading = false;
            tellCatalogueFailed (plain.errorMessage, "The store's catalogue could not be fetched: status "
                                                     + juce::String (plain.statusCode) + ", " + plain.errorMessage);
        });
    });
}

// Parses and applies a catalogue on the calling thread, whereas queueExchange() parses on its
// task. A parse failure needs no handling here: applyCatalog() then finds no array and reports the
// problem passed along.
void QVOnlineManager::handleCatalogReply (const juce::String& responseText, const juce::StringPairArray& responseHeaders)
{
    juce::var catalog;
    juce::String problem;
    QVBoundedJson::parse (responseText, maxCatalogueBytes, catalog, problem);
    applyCatalog (catalog, responseHeaders, problem);
}

// Takes two texts: message goes to the listeners, while logLine can hold details such as the
// status.
void QVOnlineManager::tellCatalogueFailed (const juce::String& message, const juce::String& logLine)
{
    logWarning (logLine);
    listeners.call ([&message] (Listener& listener) { listener.productListDownloadFailed (message); });
}

// Makes a catalogue the current product list: it merges the entries, drops products no longer
// listed, saves the result and tells the listeners. One that is no array or is too long changes no
// product. It also leaves lastCatalogDownloadTime alone, so the next refreshCatalog() is not held
// back by it.
void QVOnlineManager::applyCatalog (const juce::var& catalog, const juce::StringPairArray& responseHeaders, const juce::String& problem)
{
    productListDownloading = false;

    // The service tells whether it saw a valid login; anything but "true" ends ours.
    for (const auto& key : responseHeaders.getAllKeys())
    {
        // Handled before the catalogue itself is checked, so even an unusable one can end the
        // login. The header's name is compared without regard to case, its value exactly. A reply
        // without the header leaves the login alone.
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
        // An empty problem means the text did parse, but into something other than an array.
        tellCatalogueFailed (unparsableReply, "The store's catalogue could not be read: it "
                                                  + (problem.isNotEmpty() ? problem : juce::String ("is no JSON array")) + ".");
        return;
    }

    // The list, its table and the store's pages are rebuilt product by product on the
    // message thread: a catalogue of a million products would hold the window for minutes.
    if (elements->size() > maxCatalogueProducts)
    {
        // The list is refused whole and not cut at the limit, because the removal further down
        // would then drop the products beyond the cut.
        tellCatalogueFailed ("The store's catalogue lists " + juce::String (elements->size()) + " products, more than the "
                                 + juce::String (maxCatalogueProducts) + " it may list.",
                             "The store's catalogue was refused: it lists " + juce::String (elements->size())
                                 + " products, more than " + juce::String (maxCatalogueProducts) + ".");
        return;
    }

    getProductsFromCatalogJson (catalog);

    std::unordered_set<juce::String> listedIds;

    for (const auto& element : *elements)
        if (element.isObject())
            listedIds.insert (element.getProperty (QVIdentifiers::id, {}).toString());

    // Products the catalogue did not list go. An empty array therefore empties the list, while
    // saveCatalogToDatabase() keeps the stored rows in that case.
    products.removeIf ([&listedIds] (const std::shared_ptr<QVStoreProduct>& product)
    {
        return listedIds.count (product->id) == 0;
    });

    saveCatalogToDatabase();
    lastCatalogDownloadTime = clock();
    listeners.call ([] (Listener& listener) { listener.productListChanged(); });
}

// Updates known products in place and appends new ones; it removes nothing. Working in place keeps
// the shared pointers handed out by getProducts() current, so their holders see the new values.
void QVOnlineManager::getProductsFromCatalogJson (const juce::var& catalog)
{
    const auto* elements = catalog.getArray();

    if (elements == nullptr)
        return;

    auto* database = getDatabase();

    // Where each id sits in the list, so that a large catalogue merges in linear time.
    std::unordered_map<juce::String, juce::Array<int>> positions;

    // An id can have several positions if the list holds duplicates, and the merge updates each of
    // them.
    for (int i = 0; i < products.size(); ++i)
        positions[products.getReference (i)->id].add (i);

    for (const auto& element : *elements)
    {
        if (! element.isObject())
            continue;

        const auto productId = element.getProperty (QVIdentifiers::id, {}).toString();
        // The installed libraries come from the database and not from the catalogue. Without a
        // database the product is given an empty list.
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
        // Taken before add(), so the size is the index the product is about to get: 12 when the
        // list holds 12. Recording it lets a later entry with that id update this product instead
        // of adding a second.
        positions[product->id].add (products.size());
        products.add (std::move (product));
    }
}

// Writes the products that have a title, then removes stored rows that were not written. A product
// without a title is skipped, so a row it already has counts as stale.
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

    // Read after the writing, so new rows count towards the total. Of 10 rows, 4 stale ones make
    // 8, less than 10, and are removed; 5 make 10, and then none is.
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

// Copies the versions and installed libraries from the database into the first product with this
// number. When the database has no such row, which an id of -1 shows, the product leaves the list.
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
            // Removal shifts the products behind this one, so the loop must not go on with its
            // index; the return sees to that.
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
    // A missing processor counts as one that is going, so refreshToken() then drops its reply and
    // handleTokenResponse() stores nothing.
    return processor == nullptr || processor->isShuttingDown();
}

// getValue() would turn to the fallback properties for a missing key, while containsKey() looks at
// this file alone. Testing it first keeps a value from elsewhere out.
juce::String QVOnlineManager::readOwnSetting (const char* key) const
{
    auto* settings = getSettings();
    return settings != nullptr && settings->containsKey (key) ? settings->getValue (key) : juce::String();
}

// Saved at once, so that another instance that reloads the settings finds the value.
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
    // The id becomes part of the request's path.
    if (! QVStoreValues::isUsableProductId (productId))
    {
        // An id with control characters is described and not quoted; any other is cut to 80
        // characters, which keeps the log entry short.
        logWarning ("Download of a product refused: its id " + (QVStoreValues::hasControlCharacters (productId) ? juce::String ("holds control characters")
                                                                                                                : productId.substring (0, 80).quoted())
                    + " cannot go into a request.");
        tellDownloadFinished (false, productId, "This sample library cannot be downloaded: the store gave it an unusable id.");
        return;
    }

    // This first request fetches only the archive's address. handleDownloadUrlReply() checks the
    // answer, and startTransfer() then fetches the archive itself.
    const auto url = makeStoreUrl ("/api/products/" + productId + "/download-url")
                         .withParameter ("k", makeRequestTimeDigest());

    // No login is required, though sendCall() still adds a token when one is held. A 401 therefore
    // arrives as a plain failure and starts no token refresh.
    doQVCall (url, false, false, false, [this, productId, isUpdate] (bool success, int statusCode, const juce::String& responseText,
                                                                     const juce::String& errorMessage, const juce::StringPairArray&)
    {
        handleDownloadUrlReply (productId, isUpdate, success, statusCode, responseText, errorMessage);
    });
}

// Each refusal below logs the details and ends the download with one downloadFinished() call; a
// usable address goes on to startTransfer().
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

    const auto reply = parseReply (responseText);

    if (! reply.isObject())
    {
        // At most 200 characters are quoted, and line breaks become blanks so that the entry stays
        // on one line.
        logWarning (prefix + "the server's reply could not be parsed as JSON. Reply began: "
                    + responseText.substring (0, 200).replaceCharacters ("\r\n", "  "));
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

    if (! QVStoreValues::isUsableAddress (address))
    {
        logWarning (prefix + "the download URL the server returned is " + juce::String (address.length())
                    + " characters long or holds control characters or blanks.");
        tellDownloadFinished (false, productId, "The download address the store gave for this sample library cannot be used.");
        return;
    }

    startTransfer (productId, isUpdate, address);
}

// Sets up the names and the work folder for one archive, starts its transfer and puts the record
// on the list. A call ends either with a running transfer, whose end arrives through finished(),
// or with a reported failure.
void QVOnlineManager::startTransfer (const juce::String& productId, bool isUpdate, const juce::String& address)
{
    const juce::URL url (address);
    // Unescaped before toFileName() sees it, because an escape such as %2F turns into a slash.
    // "My%20Strings.zip" becomes "My Strings.zip".
    const auto fileName = juce::URL::removeEscapeChars (url.getFileName());

    auto record = std::make_unique<QVProductDownload>();
    record->productId = productId;
    record->isUpdate = isUpdate;

    if (processor != nullptr)
        record->libraryFile = processor->getFileManager().sampleLibraryDirectory.getChildFile (QVStoreValues::toFileName (fileName, "Download"));

    // The archive is named after the address (the library installer names a library that
    // sits at the top of an archive after it), always as a zip archive.
    const auto baseName = QVStoreValues::toFileName (fileNameWithoutExtension (fileName), "Download");

    // Each download gets a folder of its own, so it can later be deleted whole. An empty File
    // counts as a failure below, and no transfer is started.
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
        record->task = QVArchiveTransfer::start (url, record->archiveFile, *this, connectionTimeoutMs, archiveDeadlineMs);
        started = record->task != nullptr;

        if (started)
            downloads.push_back (std::move (record));
    }

    // The record was not moved into the list, so it is still owned here and its work folder is
    // removed with it.
    if (! started)
    {
        if (record != nullptr)
            record->workFolder.deleteRecursively();

        tellDownloadFinished (false, productId, "Unable to download the file. Status code: -1");
    }
}

// Called from the transfer's thread. The product id and the fraction are posted by value, since
// the record may be gone when the message is handled. 50 of 200 bytes give 0.25; an unknown total
// gives -1.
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

// Only posts a message, because handling the end destroys the task, which waits for the transfer's
// thread, and that thread may be the caller. The pointer serves just to find the record and is not
// dereferenced, so it may be out of date by then.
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

    // Also reached when cancelDownload() took the record after the end had been posted; that call
    // has already told the listeners.
    if (taken.empty())
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to find information about the download that just finished.");

        return;
    }

    if (! success)
    {
        // The product id and the failure text belong to the record and its task, so the record is
        // discarded last.
        const auto& record = *taken.front();
        const auto failure = record.task->getFailure();
        logWarning ("Download of product " + record.productId + " failed: " + failure);
        tellDownloadFinished (false, record.productId, failure);
        discardDownloads (std::move (taken));
        return;
    }

    installDownload (std::move (taken.front()));
}

// Hands a fetched archive to QVStoreInstallation on installRunner and has finishInstallation()
// called with the outcome. The record has left the list by now, so cancelDownload() no longer
// reaches it.
void QVOnlineManager::installDownload (std::unique_ptr<QVProductDownload> finishedDownload)
{
    // Shared, because the record travels through the task into the callback posted at its end, and
    // callAsync() takes a std::function, which needs captures that can be copied.
    std::shared_ptr<QVProductDownload> record (std::move (finishedDownload));
    // Looked up only now: a catalogue applied during the transfer may have dropped the product.
    const auto product = getProduct (record->productId);
    auto* database = getDatabase();

    if (product == nullptr || database == nullptr || processor == nullptr)
    {
        tellDownloadFinished (false, record->productId, "Unable to install the download: the product is no longer in the store's catalogue.");
        record->task.reset();
        record->workFolder.deleteRecursively();
        return;
    }

    // The plan holds copies of the product's values, so the installing thread does not read an
    // object that a new catalogue may change on the message thread.
    QVStoreInstallation::Plan plan;
    plan.archive = record->archiveFile;
    plan.libraryFolder = processor->getFileManager().sampleLibraryDirectory;
    plan.productId = record->productId;
    plan.title = product->title;
    plan.installationDirectory = product->installationDirectory;
    plan.version = product->version;
    plan.preserveHierarchy = product->preserveArchiveHierarchy;
    plan.isUpdate = record->isUpdate;

    // Unpacking and installing read and write as much as the archive holds: on a thread of
    // their own, behind the loading dialog's progress, while the preset that plays keeps
    // playing. The manager stops the thread before the file manager or the database go.
    auto& files = processor->getFileManager();
    // finishInstallation() ends this again, whether the installation worked or failed.
    files.beginBackgroundWork (product->title);

    installRunner.addTask ([weak = weakSelf, plan, record, database, &files]
    {
        // The callback shows the progress and also answers whether to go on: false once the runner
        // is asked to stop. A negative fraction is not shown, but the answer is still given.
        const auto outcome = QVStoreInstallation::installDownload (plan, *database, [&files] (double fraction)
        {
            if (fraction >= 0.0)
                files.setBackgroundWorkProgress (fraction);

            return ! TaskRunner::currentRunnerShouldExit();
        });

        // What is left of the download (its unpacked copy after a failure) goes here too.
        record->task.reset();
        record->workFolder.deleteRecursively();

        juce::MessageManager::callAsync ([weak, record, outcome]
        {
            if (auto* manager = weak.get())
                manager->finishInstallation (*record, outcome);
        });
    });
}

// Closes an installation on the message thread and reports it to the listeners once. The
// background work is ended first, so no early return can leave the loading dialog open.
void QVOnlineManager::finishInstallation (const QVProductDownload& record, const QVStoreInstallation::Outcome& outcome)
{
    if (processor != nullptr)
        processor->getFileManager().endBackgroundWork();

    const auto product = getProduct (record.productId);

    // Whatever happened, the product shows what is installed now.
    if (product != nullptr)
        refreshInstalledStateOfProduct (product->getProductNumber());

    if (outcome.failure.isNotEmpty())
    {
        tellDownloadFinished (false, record.productId, outcome.failure);
        return;
    }

    // Nothing failed, yet no library was installed, which is reported as an empty archive.
    if (outcome.installed < 1)
    {
        tellDownloadFinished (false, record.productId, "Zip file was empty: " + record.libraryFile.getFullPathName());
        return;
    }

    // For the user, when the tidy-up kept files of theirs: where those are now.
    const auto keptFilesNotice = QVStoreInstallation::describeKeptFiles (outcome.replaced);

    if (keptFilesNotice.isNotEmpty())
        if (auto* logger = QVLogger::getInstance())
            logger->logInfo (keptFilesNotice);

    if (! outcome.replaced.isEmpty() && processor != nullptr)
        QVStoreInstallation::followReplacedLibraries (outcome.replaced, processor->getFileManager(), processor->getInstrument());

    // Search and the preset arrows find what was installed.
    if (auto* database = getDatabase())
        database->scanSampleLibrariesForPresets();

    // The message may hold the notice about kept files even here, so a listener has to go by the
    // success flag and not by an empty message.
    tellDownloadFinished (true, record.productId, keptFilesNotice);
}

// Stops transfers that are still on the list. The records are taken off first, so a late
// progress() finds nothing to report, and the listeners hear of it once the transfer has ended.
void QVOnlineManager::cancelDownload (const juce::String& productId)
{
    auto taken = takeDownloads ([&productId] (const QVProductDownload& record) { return record.productId == productId; });
    const auto any = ! taken.empty();

    discardDownloads (std::move (taken));

    if (any)
        tellDownloadFinished (false, productId, "The download was cancelled.");
}

// True while the archive is being fetched. It is false during the request for its address, and
// again once handleDownloadFinished() has taken the record for installing.
bool QVOnlineManager::isDownloading (const juce::String& productId) const
{
    const std::lock_guard<std::mutex> guard (downloadsLock);

    return std::any_of (downloads.begin(), downloads.end(),
                        [&productId] (const auto& record) { return record->productId == productId; });
}

// Moves the matching records out of the list and makes the caller their owner. which runs with
// downloadsLock held, so it must not call anything that takes that lock, such as isDownloading().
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

// Must be called without downloadsLock: resetting a task waits for its thread, and that thread may
// itself be waiting for the lock in progress(). This is why takeDownloads() first moves the
// records out.
void QVOnlineManager::discardDownloads (std::vector<std::unique_ptr<QVProductDownload>> records)
{
    for (auto& record : records)
    {
        // Ends the transfer and waits for its thread before its files go.
        record->task.reset();
        record->workFolder.deleteRecursively();
    }
}

// The listeners run before this returns and may call isDownloading(), so no caller may hold
// downloadsLock here.
void QVOnlineManager::tellDownloadFinished (bool success, const juce::String& productId, const juce::String& message)
{
    listeners.call ([&] (Listener& listener) { listener.downloadFinished (success, productId, message); });
}
