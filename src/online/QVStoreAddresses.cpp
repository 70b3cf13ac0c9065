/*
 * Picks the store's two base addresses and judges whether an address may be contacted. Both
 * getters share one reader, which prefers the setting and falls back on a process-wide pair
 * guarded by a lock. They return a setting without judging it, so permission has to be asked for
 * separately. The permission check and the log description share one strict splitter, so an
 * address it refuses is neither permitted nor quoted.
 */
#include "online/QVStoreAddresses.h"

#include <mutex>

namespace
{
    struct BuiltInAddresses
    {
        std::mutex lock;
        juce::String service { "https://store.halvorind.example/store" };
        juce::String website { "https://www.halvorind.example" };
    };

    BuiltInAddresses& builtIn()
    {
        static BuiltInAddresses addresses;
        return addresses;
    }

    bool isDecimalByte (const juce::String& part)
    {
        // The length limit comes first, so the number cannot overflow: "255" passes, "256" and
        // "0001" do not.
        return part.length() >= 1 && part.length() <= 3 && part.containsOnly ("0123456789") && part.getIntValue() <= 255;
    }

    bool isLoopbackIPv4 (const juce::String& host)
    {
        const auto parts = juce::StringArray::fromTokens (host, ".", {});

        // Exactly four parts are required, so the short form "127.1" is refused, and a host name
        // such as "127.a.b.c" fails the digit check below.
        if (parts.size() != 4 || parts[0] != "127")
            return false;

        for (const auto& part : parts)
            if (! isDecimalByte (part))
                return false;

        return true;
    }
}

juce::String QVStoreAddresses::getServiceAddress (juce::PropertiesFile* settings)
{
    return readAddress (settings, serviceSettingKey, true);
}

juce::String QVStoreAddresses::getWebsiteAddress (juce::PropertiesFile* settings)
{
    return readAddress (settings, websiteSettingKey, false);
}

juce::String QVStoreAddresses::readAddress (juce::PropertiesFile* settings, const char* key, bool service)
{
    juce::String address;

    if (settings != nullptr)
        address = settings->getValue (key).trim();

    // A blank setting counts as none, since it was trimmed above.
    if (address.isEmpty())
    {
        auto& addresses = builtIn();
        // The string is copied under the lock because setBuiltInAddresses may replace it from
        // another thread.
        const std::lock_guard<std::mutex> lock (addresses.lock);
        address = service ? addresses.service : addresses.website;
    }

    while (address.endsWithChar ('/'))
        address = address.dropLastCharacters (1);

    return address;
}

namespace
{
    // An address split as far as the rule needs it; valid is false for any form the rule
    // does not accept (user information, odd host characters, a port that is no number).
    struct AddressParts
    {
        bool valid = false;
        juce::String scheme, host;
    };

    AddressParts splitAddress (const juce::String& address)
    {
        AddressParts parts;
        const auto schemeEnd = address.indexOf ("://");

        // Refuses both a missing "://" (-1) and an empty scheme (0).
        if (schemeEnd <= 0)
            return parts;

        parts.scheme = address.substring (0, schemeEnd).toLowerCase();
        const auto rest = address.substring (schemeEnd + 3);
        const auto authorityEnd = rest.indexOfAnyOf ("/?#");
        const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

        if (authority.containsChar ('@'))
            return parts;

        juce::String afterHost;

        // An IPv6 host holds colons itself, so the bracket ends it: "[::1]:8080" gives the host
        // "::1" and leaves ":8080".
        if (authority.startsWithChar ('['))
        {
            const auto close = authority.indexOfChar (']');

            if (close < 0)
                return parts;

            parts.host = authority.substring (1, close);
            afterHost = authority.substring (close + 1);

            if (parts.host.isEmpty() || ! parts.host.containsOnly ("0123456789abcdefABCDEF:."))
                return parts;
        }
        else
        {
            parts.host = authority.upToFirstOccurrenceOf (":", false, false);
            // The colon is kept so that "host:" with an empty port differs from no port at all,
            // and is refused below.
            afterHost = authority.fromFirstOccurrenceOf (":", true, false);

            if (parts.host.isEmpty()
                || ! parts.host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
                return parts;
        }

        if (afterHost.isNotEmpty() && ! (afterHost.startsWithChar (':') && afterHost.length() > 1
                                         && afterHost.substring (1).containsOnly ("0123456789")))
            return parts;

        // Lower case lets the exact comparisons in isPermittedAddress accept "LOCALHOST".
        parts.host = parts.host.toLowerCase();
        parts.valid = true;
        return parts;
    }
}

bool QVStoreAddresses::isPermittedAddress (const juce::String& address)
{
    const auto parts = splitAddress (address);

    if (! parts.valid)
        return false;

    if (parts.scheme == "https")
        return true;

    // Hosts are compared as whole text, so "localhost.a.example" and the long spelling
    // "0:0:0:0:0:0:0:1" are refused.
    return parts.scheme == "http" && (parts.host == "localhost" || parts.host == "::1" || isLoopbackIPv4 (parts.host));
}

juce::String QVStoreAddresses::describeForLog (const juce::String& address)
{
    const auto parts = splitAddress (address);

    if (! parts.valid)
        return "an address of an unsupported form";

    return parts.scheme + "://" + (parts.host.containsChar (':') ? "[" + parts.host + "]" : parts.host);
}

// A setting that is not blank still wins over these.
void QVStoreAddresses::setBuiltInAddresses (const juce::String& service, const juce::String& website)
{
    auto& addresses = builtIn();
    const std::lock_guard<std::mutex> lock (addresses.lock);
    addresses.service = service;
    addresses.website = website;
}
