#pragma once

#include "engine/processor/QVLevelStatistics.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

// The sound engine's live voice counts, read from the engine's statistics every 100 ms.
// The values stay empty until the first tick.
class QVEngineStatusModal : public QVModal,
                            public juce::Button::Listener,
                            private juce::Timer
{
public:
    // The statistics belong to the processor, which outlives every dialog.
    explicit QVEngineStatusModal (const QVLevelStatistics& statistics);
    ~QVEngineStatusModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override {}

    QVLabel& getVoicesValue() noexcept        { return voicesValue; }
    QVLabel& getWavePlayersValue() noexcept   { return wavePlayersValue; }

    // One tick of the timer: reads the counts into the value labels.
    void refresh();

private:
    void timerCallback() override  { refresh(); }

    const QVLevelStatistics& statistics;
    QVLabel voicesCaption, voicesValue, wavePlayersCaption, wavePlayersValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEngineStatusModal)
};
