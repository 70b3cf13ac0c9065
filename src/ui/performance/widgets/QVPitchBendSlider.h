#pragma once

#include "engine/processor/QVPitchBendModWheelState.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The pitch bend beside the keyboard: dragging sets -1 (bottom) to +1 (top), releasing
// springs back to the centre. Moves are queued as pitch-wheel messages in the wheel state;
// a bend from incoming MIDI moves the bar within one 50 ms tick of the player's poll.
// Message thread only (the state's notifications, which may come from the audio thread,
// only set a flag).
class QVPitchBendSlider : public juce::Component,
                          private QVPitchBendModWheelState::Listener
{
public:
    explicit QVPitchBendSlider (QVPitchBendModWheelState& state);
    ~QVPitchBendSlider() override;

    float getPosition() const noexcept  { return position; }

    // The position a mouse at y gives on a control h pixels high, within -1..1.
    static float positionForY (int y, int h);
    // The top row of the 2-pixel bar for a position.
    static int barTopForPosition (float position, int h);

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // One tick of the poll: follows a bend the state was told of. Returns whether one was.
    bool followState();

private:
    void pitchBendChanged (QVPitchBendModWheelState& changed, int channel) override;
    void modWheelChanged (QVPitchBendModWheelState&, int, float) override {}

    QVPitchBendModWheelState* state;
    float position = 0.0f;
    std::atomic<bool> dirty { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPitchBendSlider)
};
