/*
 * Builds the preferences dialog by installing its panel of pages in the common settings frame, and
 * show hands the finished dialog to the modal manager.
 */
#include "plugin/preferences/QVPreferencesModal.h"

#include "ui/foundation/QVModalManager.h"

QVPreferencesModal::QVPreferencesModal (QVAudioProcessor& processor)
    : panel (processor)
{
    install (panel);
}

QVPreferencesModal::~QVPreferencesModal() = default;

std::shared_ptr<QVPreferencesModal> QVPreferencesModal::show (QVAudioProcessor& processor, QVModalManager& manager)
{
    auto modal = std::make_shared<QVPreferencesModal> (processor);
    manager.showModal (modal, 650, 260, true);
    return modal;
}
