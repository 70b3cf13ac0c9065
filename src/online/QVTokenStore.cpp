/*
 * Chooses where the login token is kept: one probe decides for the whole process, and each call
 * then returns a new store object of the kind chosen.
 */
#include "online/QVTokenStore.h"

#include "shared/QVLogger.h"
#include "online/QVSecretServiceTokenStore.h"
#include "online/QVTokenFile.h"

#include <mutex>

std::unique_ptr<QVTokenStore> QVTokenStore::createForSettingsFolder (const juce::File& settingsFolder)
{
    static std::once_flag probed;
    static bool secretServiceAnswers = false;

    // Threads arriving during the probe wait here until it ends, so the flag is settled before it
    // is read below.
    std::call_once (probed, []
    {
        secretServiceAnswers = QVSecretServiceTokenStore::serviceAnswers();

        if (auto* logger = QVLogger::getInstance())
            logger->logInfo (secretServiceAnswers ? "The store login is kept in the desktop's secret store."
                                                  : "No Secret Service answered: the store login is kept in an owner-only file.");
    });

    if (secretServiceAnswers)
        return std::make_unique<QVSecretServiceTokenStore>();

    return std::make_unique<QVTokenFile> (settingsFolder.getChildFile (tokenFileName));
}
