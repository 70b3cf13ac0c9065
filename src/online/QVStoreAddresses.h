#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Where the store lives: the web service every request goes to and the web site whose
// account pages open in the browser. Both are settings of the instrument's settings file
// ("storeServiceUrl", "storeWebsiteUrl") with built-in HTTPS defaults.
//
// Only HTTPS addresses, or plain HTTP to this machine (127.0.0.0/8, ::1, localhost), are
// ever contacted: the requests carry the account's token and password.
class QVStoreAddresses
{
public:
    static constexpr const char* serviceSettingKey = "storeServiceUrl";
    static constexpr const char* websiteSettingKey = "storeWebsiteUrl";

    // The setting's address, else the built-in one, without a trailing "/". The settings
    // may be null (then the built-in address). Any thread.
    static juce::String getServiceAddress (juce::PropertiesFile* settings);
    static juce::String getWebsiteAddress (juce::PropertiesFile* settings);

    // True for an https address with a host, or an http address whose host is localhost,
    // ::1 or a dotted address of 127.0.0.0/8. Addresses with user information, or hosts
    // written in any other form, are refused.
    static bool isPermittedAddress (const juce::String& address);

    // The scheme and host alone, for log lines: the rest of an address may carry secrets.
    static juce::String describeForLog (const juce::String& address);

    // Replaces the built-in addresses for the rest of the process: tests point them at a
    // closed port on this machine so that nothing they start can reach the network.
    static void setBuiltInAddresses (const juce::String& service, const juce::String& website);

private:
    static juce::String readAddress (juce::PropertiesFile* settings, const char* key, bool service);
};
