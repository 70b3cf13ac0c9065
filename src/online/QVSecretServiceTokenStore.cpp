/*
 * Keeps a single login token in the desktop's secret store through libsecret's blocking calls.
 * Reading, storing and deleting pass the same schema and attribute pair, so they address the same
 * item; changing either would leave a token stored earlier unfound. Each hands a libsecret error
 * to one helper that logs and frees it, then tells the caller through its return value.
 */
#include "online/QVSecretServiceTokenStore.h"

#include "shared/QVLogger.h"

#include <libsecret/secret.h>

#include <cstring>

namespace
{
    constexpr const char* attributeName = "kind";
    constexpr const char* attributeValue = "storeLoginToken";

    const SecretSchema* getSchema()
    {
        static const SecretSchema schema = []
        {
            SecretSchema made;
            // libsecret reads the attribute table up to the first entry without a name, so the
            // zeroed rest ends the list after the one attribute.
            std::memset (&made, 0, sizeof (made));
            made.name = "org.quorvantelisk.StoreLogin";
            // Without flags, lookups match the schema name as well as the attribute.
            made.flags = SECRET_SCHEMA_NONE;
            made.attributes[0].name = attributeName;
            made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
            return made;
        }();

        return &schema;
    }

    // Logs the failure (never the token) and frees the error.
    void reportFailure (const char* what, GError* error)
    {
        // A missing logger skips only the message; the error is still freed below.
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning (juce::String ("Secret Service: unable to ") + what + " the store login: "
                                + juce::String::fromUTF8 (error != nullptr ? error->message : "unknown error"));

        if (error != nullptr)
            g_error_free (error);
    }
}

bool QVSecretServiceTokenStore::serviceAnswers()
{
    GError* error = nullptr;
    auto* service = secret_service_get_sync (SECRET_SERVICE_OPEN_SESSION, nullptr, &error);

    if (error != nullptr)
        g_error_free (error);

    if (service == nullptr)
        return false;

    g_object_unref (service);
    return true;
}

std::optional<juce::String> QVSecretServiceTokenStore::read()
{
    GError* error = nullptr;
    auto* password = secret_password_lookup_sync (getSchema(), nullptr, &error,
                                                  attributeName, attributeValue,
                                                  static_cast<const char*> (nullptr));

    if (error != nullptr)
    {
        reportFailure ("read", error);
        return std::nullopt;
    }

    // No password and no error means that nothing is stored: an empty string, as distinct from the
    // nullopt of a failed read.
    if (password == nullptr)
        return juce::String();

    const auto token = juce::String::fromUTF8 (password);
    // The password is libsecret's allocation, so it is released only after the copy above.
    secret_password_free (password);
    return token;
}

bool QVSecretServiceTokenStore::write (const juce::String& token)
{
    GError* error = nullptr;
    const auto stored = secret_password_store_sync (getSchema(), SECRET_COLLECTION_DEFAULT, "Quorvantelisk store login",
                                                    token.toRawUTF8(), nullptr, &error,
                                                    attributeName, attributeValue,
                                                    static_cast<const char*> (nullptr));

    if (error != nullptr || ! stored)
    {
        reportFailure ("store", error);
        return false;
    }

    return true;
}

bool QVSecretServiceTokenStore::remove()
{
    GError* error = nullptr;
    // The result is ignored because false without an error just means nothing matched; removing an
    // absent token therefore succeeds.
    secret_password_clear_sync (getSchema(), nullptr, &error,
                                attributeName, attributeValue,
                                static_cast<const char*> (nullptr));

    if (error != nullptr)
    {
        reportFailure ("delete", error);
        return false;
    }

    return true;
}
