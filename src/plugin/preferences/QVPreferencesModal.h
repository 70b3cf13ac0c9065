#pragma once

#include "plugin/preferences/QVPreferencesPanel.h"
#include "plugin/preferences/QVSettingsModal.h"

class QVAudioProcessor;
class QVModalManager;

// The preferences dialog: the "General" and "Engine" pages beside their buttons.
class QVPreferencesModal : public QVSettingsModal
{
public:
    explicit QVPreferencesModal (QVAudioProcessor& processor);
    ~QVPreferencesModal() override;

    // Builds the dialog and shows it at 650 x 260 over the dialogs already open.
    static std::shared_ptr<QVPreferencesModal> show (QVAudioProcessor& processor, QVModalManager& manager);

    QVPreferencesPanel& getPanel() noexcept  { return panel; }

private:
    QVPreferencesPanel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPreferencesModal)
};
