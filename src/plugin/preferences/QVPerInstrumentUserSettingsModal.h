#pragma once

#include "plugin/preferences/QVPerInstrumentUserSettingsPanel.h"
#include "plugin/preferences/QVSettingsModal.h"

class QVAudioProcessor;
class QVModalManager;

// The per-instrument settings dialog: how the running instrument takes MIDI and MPE input,
// velocities and expression curves.
class QVPerInstrumentUserSettingsModal : public QVSettingsModal
{
public:
    explicit QVPerInstrumentUserSettingsModal (QVAudioProcessor& processor);
    ~QVPerInstrumentUserSettingsModal() override;

    // Builds the dialog and shows it at 570 x 278 over the dialogs already open.
    static std::shared_ptr<QVPerInstrumentUserSettingsModal> show (QVAudioProcessor& processor, QVModalManager& manager);

    QVPerInstrumentUserSettingsPanel& getPanel() noexcept  { return panel; }

private:
    QVPerInstrumentUserSettingsPanel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPerInstrumentUserSettingsModal)
};
