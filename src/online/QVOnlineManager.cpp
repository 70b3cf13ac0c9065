#include "online/QVOnlineManager.h"

QVOnlineManager::QVOnlineManager (QVAudioProcessor* processorToUse)
    : processor (processorToUse)
{
}

QVOnlineManager::~QVOnlineManager()
{
    shuttingDown = true;
    masterReference.clear();
    products.clear();
    taskRunner.cancelAllTasks();
}

void QVOnlineManager::initialise (QVAudioProcessor* processorToUse)
{
    processor = processorToUse;

    // No account and no catalogue are kept yet, so there is nothing to restore.
}

void QVOnlineManager::refreshTokenAndDownloadCatalogIfNeeded()
{
    // Without a login there is no token to renew, and the catalogue is not fetched yet.
}

void QVOnlineManager::registerDeviceToken (const juce::String& token)
{
    if (token.isEmpty() || shuttingDown)
        return;

    // Device tokens are not sent anywhere yet.
}

std::shared_ptr<QVStoreProduct> QVOnlineManager::getProduct (const juce::String&) const
{
    // The product list stays empty until the catalogue is fetched.
    return {};
}

juce::Array<std::shared_ptr<QVStoreProduct>> QVOnlineManager::getProducts() const
{
    return products;
}
