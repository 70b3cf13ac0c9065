/*
 * Fetches the newest release's version and notes from a JSON document, and shows such a pair in a
 * dialog that offers the download. The two halves share no state: fetchLatestVersion() is static,
 * blocks and returns its result or null, while the dialog shows what its public latestVersion and
 * releaseNotes hold when updateTexts() runs. To join them, fill those fields from the result and
 * then call updateTexts(). The user settings supply an optional address for the document and keep
 * the choice not to be asked again.
 */
#include "ui/foundation/QVVersionChecker.h"

#include "ui/foundation/QVScreenOwner.h"
#include "online/QVHttpExchange.h"
#include "online/QVStoreAddresses.h"
#include "shared/QVBoundedJson.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVDialogArt.h"
#include "ui/foundation/QVProductPage.h"
#include "ui/foundation/QVRunningVersion.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    // Built on first use and returned by reference, so that setBuiltInVersionsAddress() can
    // overwrite the string that getVersionsAddress() falls back to.
    juce::String& builtInVersionsAddress()
    {
        static juce::String address { "https://www.halvorind.example/versions/quorvantelisk.json" };
        return address;
    }
}

juce::String QVVersionChecker::getVersionsAddress (const juce::PropertiesFile* settings)
{
    // Trimming makes a setting of nothing but spaces count as unset, so it falls back to the
    // built-in address too.
    const auto configured = settings != nullptr ? settings->getValue (updateCheckUrlKey).trim() : juce::String();
    return configured.isNotEmpty() ? configured : builtInVersionsAddress();
}

void QVVersionChecker::setBuiltInVersionsAddress (const juce::String& address)
{
    builtInVersionsAddress() = address;
}

juce::String QVVersionChecker::getFormatName (juce::AudioProcessor::WrapperType wrapper)
{
    switch (wrapper)
    {
        case juce::AudioProcessor::wrapperType_Undefined:   return "Undefined";
        case juce::AudioProcessor::wrapperType_VST:         return "VST";
        case juce::AudioProcessor::wrapperType_VST3:        return "VST3";
        case juce::AudioProcessor::wrapperType_AudioUnit:   return "AU";
        case juce::AudioProcessor::wrapperType_AudioUnitv3: return "AUv3";
        case juce::AudioProcessor::wrapperType_AAX:         return "AAX";
        case juce::AudioProcessor::wrapperType_Standalone:  return "Standalone";
        case juce::AudioProcessor::wrapperType_Unity:       return "Unity";
        case juce::AudioProcessor::wrapperType_LV2:         return "LV2";
        // A wrapper type not listed above gives an empty name rather than a guess.
        default:                                            return {};
    }
}

std::unique_ptr<QVLatestVersionInfo> QVVersionChecker::fetchLatestVersion (const juce::String& address, const juce::String& format)
{
    // An address typed into the settings is followed only over TLS, or on this machine.
    if (! QVStoreAddresses::isPermittedAddress (address))
        return nullptr;

    const auto url = juce::URL (address)
                         .withParameter ("os", "Linux")
                         .withParameter ("version", getRunningVersion())
                         .withParameter ("format", format)
                         .withParameter ("host", juce::PluginHostType().getHostDescription());

    // The versions document is small; a server that sends more, or takes long, is not it.
    QVHttpLimits limits;
    limits.maxBytes = maxVersionsDocumentBytes;
    limits.connectionTimeoutMs = 1000;
    limits.deadlineMs = versionsDeadlineMs;

    juce::MemoryBlock data;
    juce::String failure;
    juce::var reply;

    // The order matters: the fetch fills data, the parse turns it into reply, and only then can
    // reply be tested. The first step that fails stops the chain, so failure holds the reason of
    // that step. The lambda holds the exchange's targets to the same rule as the starting address.
    if (! QVHttpExchange::fetch (url.toString (true), limits, [] (const juce::String& target) { return QVStoreAddresses::isPermittedAddress (target); },
                                 {}, data, failure)
        || ! QVBoundedJson::parse (QVHttpExchange::bodyText (data), maxVersionsDocumentBytes, reply, failure)
        || ! reply.isObject())
    {
        if (failure.isNotEmpty())
            if (auto* logger = QVLogger::getInstance())
                logger->logDebug ("The versions document at " + QVStoreAddresses::describeForLog (address) + " was not read: it " + failure + ".");

        return nullptr;
    }

    auto info = std::make_unique<QVLatestVersionInfo>();
    // A missing property reads as an empty string. An absent "tag_name" therefore ends in null
    // just below, while an absent "body" still gives a result, only without notes.
    info->version = reply.getProperty ("tag_name", {}).toString();
    info->releaseNotes = reply.getProperty ("body", {}).toString();

    if (info->version.isEmpty())
        return nullptr;

    return info;
}

QVVersionChecker::QVVersionChecker (QVScreenOwner& processorToUse)
    : processor (processorToUse)
{
    titleLabel.setStyle (2);
    titleLabel.setFixedFontSize (15.0f);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setText ("Quorvantelisk Version ", juce::dontSendNotification);

    messageLabel.setFixedFontSize (15.0f);
    messageLabel.setJustificationType (juce::Justification::topLeft);
    messageLabel.setText ("A new version is available - would you like to download it?", juce::dontSendNotification);

    notesLabel.setFixedFontSize (15.0f);
    notesLabel.setJustificationType (juce::Justification::topLeft);
    notesLabel.setText ("Release notes:", juce::dontSendNotification);

    notesView.setMultiLine (true);
    notesView.setReadOnly (true);

    // Without a settings file, or before a choice was stored, the toggle starts off.
    const auto* settings = processor.getUserSettings();
    dontAskToggle.setToggleState (settings != nullptr && settings->getBoolValue (dontQueryForUpdateKey, false),
                                  juce::dontSendNotification);

    logo = QVDialogArt::createSmallMark();

    downloadButton.onClick = [this]
    {
        // Closing may release the dialog, which owns this button and the running lambda, so it is
        // held until the handler returns.
        const auto keepAlive = keepAliveDuringCallback();
        QVProductPage::open();
        closeSelf();
    };

    // Only Cancel stores the choice: whoever downloads is asked again next time.
    cancelButton.onClick = [this]
    {
        const auto keepAlive = keepAliveDuringCallback();

        if (auto* userSettings = processor.getUserSettings())
            userSettings->setValue (dontQueryForUpdateKey, dontAskToggle.getToggleState());

        closeSelf();
    };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &messageLabel, &notesLabel, &notesView,
                                                                &downloadButton, &cancelButton, &dontAskToggle })
        addAndMakeVisible (child);
}

QVVersionChecker::~QVVersionChecker() = default;

// Call this again after changing latestVersion or releaseNotes; assigning the fields alone leaves
// the old texts on the screen.
void QVVersionChecker::updateTexts()
{
    titleLabel.setText ("Quorvantelisk Version " + latestVersion, juce::dontSendNotification);
    notesView.setText (releaseNotes, false);
}

void QVVersionChecker::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xfa4c4c4c));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 15.0f);

    if (logo != nullptr)
        logo->drawWithin (g, logoBounds.toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

// Cuts the header off the top and the footer off the bottom, then gives the notes what is left. At
// 400 x 300 the inner area is 380 x 280 from (10, 10); the header ends at y 74, the buttons span
// 230 to 265, and the notes view runs from 99 to 220.
void QVVersionChecker::resized()
{
    auto area = getLocalBounds().reduced (10);
    const auto fullWidth = area.getWidth();

    auto header = area.removeFromTop (64);
    // The title and message start right of the logo: 10 + 26 puts them at x 36. logoBounds is
    // fixed, so its x must stay equal to the margin above for this to fit.
    header.removeFromLeft (logoBounds.getWidth());
    titleLabel.setBounds (header.removeFromTop (25));
    header.removeFromTop (5);
    messageLabel.setBounds (header.removeFromTop (25));

    auto footer = area.removeFromBottom (60);
    // These 25 pixels are kept for the toggle, which is placed below from the Cancel button's
    // bounds: a gap of 5 and a height of 20. Changing one of these numbers means changing the
    // others.
    footer.removeFromBottom (25);
    auto buttonsRow = footer;
    auto downloadArea = buttonsRow.removeFromLeft (fullWidth / 2);
    downloadButton.setBounds (downloadArea.reduced (20, 0));
    cancelButton.setBounds (buttonsRow.reduced (20, 0));

    const auto cancel = cancelButton.getBounds();
    dontAskToggle.setBounds (cancel.getX(), cancel.getBottom() + 5, cancel.getWidth(), 20);

    area.removeFromTop (5);
    notesLabel.setBounds (area.removeFromTop (20));
    notesView.setBounds (area.withTrimmedBottom (10));
}
