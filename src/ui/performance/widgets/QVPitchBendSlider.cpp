/*
 * A centre-sprung bend control running from -1 to 1. Dragging converts the pointer's height to a
 * position and sends it to the shared state; letting go centres the bar and releases the bend.
 * Changes from the state set a flag that followState picks up, moving the bar without sending
 * anything back.
 */
#include "ui/performance/widgets/QVPitchBendSlider.h"

#include <juce_audio_utils/juce_audio_utils.h>

QVPitchBendSlider::QVPitchBendSlider (QVPitchBendModWheelState& wheelState)
    : state (&wheelState)
{
    state->addListener (this);
}

QVPitchBendSlider::~QVPitchBendSlider()
{
    state->removeListener (this);
}

float QVPitchBendSlider::positionForY (int y, int h)
{
    // For h = 106 this is (52 - y) / 50: y = 2 gives 1, y = 52 gives 0 and y = 102 gives -1. The
    // height must be above 6.
    return juce::jlimit (-1.0f, 1.0f, (float) ((h - 6) / 2 + 2 - y) / (0.5f * (float) (h - 6)));
}

int QVPitchBendSlider::barTopForPosition (float value, int h)
{
    // The inverse of positionForY: at h = 106 the positions 1, 0 and -1 give tops of 2, 52 and
    // 102.
    return (int) ((float) ((h - 4) / 2) - 0.5f * (float) (h - 6) * value) + 1;
}

void QVPitchBendSlider::mouseDrag (const juce::MouseEvent& e)
{
    const auto newPosition = positionForY (e.getPosition().y, getHeight());

    // Sideways movement or dragging beyond the ends gives the same position, which is not sent
    // again.
    if (newPosition == position)
        return;

    position = newPosition;
    repaint();
    state->sendPitchBend (position);
}

void QVPitchBendSlider::mouseUp (const juce::MouseEvent&)
{
    if (position != 0.0f)
    {
        position = 0.0f;
        repaint();
    }

    // Called even when the bar is already centred, so every press ends with a release.
    state->releasePitchBend();
}

void QVPitchBendSlider::paint (juce::Graphics& g)
{
    auto& looks = getLookAndFeel();
    g.fillAll (looks.findColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId));

    g.setColour (looks.findColour (juce::MidiKeyboardComponent::keySeparatorLineColourId));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (looks.findColour (juce::KeyboardComponentBase::upDownButtonArrowColourId).withAlpha (0.4f));
    g.fillRect (2, barTopForPosition (position, getHeight()), getWidth() - 4, 2);
}

void QVPitchBendSlider::pitchBendChanged (QVPitchBendModWheelState& changed, int)
{
    if (&changed == state)
        dirty = true;
}

bool QVPitchBendSlider::followState()
{
    // Cleared before reading, so a change arriving meanwhile is left for the next call.
    if (! dirty.exchange (false))
        return false;

    const auto followed = juce::jlimit (-1.0f, 1.0f, state->getPitchBend());

    if (followed != position)
    {
        position = followed;
        repaint();
    }

    return true;
}
