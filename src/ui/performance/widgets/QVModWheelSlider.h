#pragma once

#include "engine/processor/QVPitchBendModWheelState.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The modulation wheel beside the keyboard: a vertical bar from 0 to 1 that stays where it is
// left. A move queues controller 1 in the wheel state; a wheel moved by incoming MIDI moves
// the bar within one 33 ms tick of the player's poll. Message thread only (the state's
// notifications, which may come from the audio thread, only set a flag).
class QVModWheelSlider : public juce::Slider,
                         private QVPitchBendModWheelState::Listener
{
public:
    explicit QVModWheelSlider (QVPitchBendModWheelState& state);
    ~QVModWheelSlider() override;

    void paint (juce::Graphics& g) override;
    void valueChanged() override;

    // One tick of the poll: follows a wheel the state was told of. Returns whether one was.
    bool followState();

private:
    void pitchBendChanged (QVPitchBendModWheelState&, int) override {}
    void modWheelChanged (QVPitchBendModWheelState& changed, int channel, float value) override;

    QVPitchBendModWheelState* state;
    std::atomic<bool> dirty { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVModWheelSlider)
};
