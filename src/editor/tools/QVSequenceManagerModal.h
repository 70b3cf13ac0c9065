#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

class QVAudioProcessor;
class QVModalManager;

// "SEQUENCES": for now only lists the names of the preset's note sequences as they were
// when the dialog opened, with a "Close" button; importing and deleting sequences come
// later. Message thread only.
class QVSequenceManagerModal : public QVModal,
                               public juce::Button::Listener
{
public:
    QVSequenceManagerModal (QVAudioProcessor& processor, QVModalManager& modalManager);
    ~QVSequenceManagerModal() override;

    bool usesEditorLookAndFeel() const override  { return true; }

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& getList() noexcept  { return list; }

private:
    QVLabel title { "sequenceManagerTitle", "SEQUENCES" };
    juce::TextEditor list { "sequenceList" };
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSequenceManagerModal)
};
