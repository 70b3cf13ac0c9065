/*
 * Builds the per-instrument settings dialog around its panel, and show hands it to the modal
 * manager.
 */
#include "plugin/preferences/QVPerInstrumentUserSettingsModal.h"

#include "ui/foundation/QVModalManager.h"

QVPerInstrumentUserSettingsModal::QVPerInstrumentUserSettingsModal (QVAudioProcessor& processor)
    : panel (processor, *this)
{
    // The panel is a member, so it already holds its pages when this body runs.
    install (panel);
}

QVPerInstrumentUserSettingsModal::~QVPerInstrumentUserSettingsModal() = default;

std::shared_ptr<QVPerInstrumentUserSettingsModal> QVPerInstrumentUserSettingsModal::show (QVAudioProcessor& processor,
                                                                                         QVModalManager& manager)
{
    auto modal = std::make_shared<QVPerInstrumentUserSettingsModal> (processor);
    manager.showModal (modal, 570, 278, true);
    return modal;
}
