#pragma once

#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSharedDefaultLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QVAudioProcessor;

// The plug-in's window content. While any editor exists the program's look is the desktop's
// default look; every dialog opens in the editor's dialog manager, which covers it.
class QVAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    using DefaultLookAndFeel = QVSharedDefaultLookAndFeel;

    explicit QVAudioProcessorEditor (QVAudioProcessor& owner);
    ~QVAudioProcessorEditor() override;

    QVModalManager& getModalManager() noexcept  { return modalManager; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // First, so that it outlives every component of the editor that draws with it.
    std::shared_ptr<DefaultLookAndFeel> defaultLookAndFeel;

    QVModalManager modalManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAudioProcessorEditor)
};
