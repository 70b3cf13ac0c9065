/*
 * Keeps the current wheel positions and merges the wheel controls' moves into a block's MIDI. The
 * send and release methods stamp a message into queuedMessages, store the new position and tell
 * the listeners at once; processNextMidiBuffer later follows the block's own messages, adds the
 * queued ones and empties the queue. One lock guards the queue, the listeners and each update,
 * while the two positions are atomics that readers take without it.
 */
#include "engine/processor/QVPitchBendModWheelState.h"

#include "engine/processor/QVMidiCapacity.h"

QVPitchBendModWheelState::QVPitchBendModWheelState()
{
    queuedMessages.ensureSize (queueCapacityBytes);
}

void QVPitchBendModWheelState::processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples)
{
    const juce::ScopedLock sl (lock);

    // Only short messages can be wheel messages; a long one (system exclusive) is not even
    // copied out.
    for (const auto metadata : buffer)
        if (metadata.numBytes <= 3)
            follow (metadata.getMessage());

    // This comes after the loop above, so the messages added here are not followed twice. With
    // numSamples 0 the upper position limit would be -1, so nothing is added then.
    if (! queuedMessages.isEmpty() && numSamples > 0)
    {
        // Spread over the block as the keyboard state spreads its queued notes.
        const auto first = queuedMessages.getFirstEventTime();
        // The + 1 keeps the divisor above zero for a single message and the last position inside
        // the block: stamps 1000 and 1010 over 512 samples give a scale of 512 / 11, hence
        // positions 0 and 465.
        const auto scale = numSamples / (double) (queuedMessages.getLastEventTime() + 1 - first);

        for (const auto metadata : queuedMessages)
        {
            const auto position = juce::jlimit (0, numSamples - 1,
                                                juce::roundToInt ((metadata.samplePosition - first) * scale));
            QVMidiCapacity::add (buffer, metadata.data, metadata.numBytes, position);

            // The state follows the wheel controls' own messages too, so that a later
            // message of the same position as before the control moved is still a change.
            follow (metadata.getMessage());
        }
    }

    queuedMessages.clear();
}

void QVPitchBendModWheelState::follow (const juce::MidiMessage& message)
{
    if (message.isPitchWheel())
    {
        // Maps 0 to -1 and 16383 to 1; no value lands exactly on 0, 8192 giving about 0.00006.
        const auto value = (float) (message.getPitchWheelValue() * 2) / 16383.0f - 1.0f;

        if (value != getPitchBend())
        {
            // Stored before the call, since listeners read the bend through getPitchBend().
            pitchBend.store (value, std::memory_order_relaxed);
            const auto channel = message.getChannel();
            listeners.call ([this, channel] (Listener& l) { l.pitchBendChanged (*this, channel); });
        }
    }
    else if (message.isControllerOfType (1))
    {
        const auto value = (float) message.getControllerValue() / 127.0f;

        if (value != getModWheel())
        {
            modWheel.store (value, std::memory_order_relaxed);
            const auto channel = message.getChannel();
            listeners.call ([this, channel, value] (Listener& l) { l.modWheelChanged (*this, channel, value); });
        }
    }
}

void QVPitchBendModWheelState::queueMessage (const juce::MidiMessage& message, int sampleTime)
{
    const juce::ScopedLock sl (lock);
    queuedMessages.addEvent (message, sampleTime);
}

void QVPitchBendModWheelState::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.add (listener);
}

void QVPitchBendModWheelState::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.remove (listener);
}

void QVPitchBendModWheelState::queueStamped (const juce::MidiMessage& message)
{
    // The counter wraps after 49 days; the stamps only need to be ordered within a second.
    const auto now = (int) (juce::Time::getMillisecondCounter() & 0x3fffffffu);

    if (! queuedMessages.isEmpty())
    {
        const auto first = queuedMessages.getFirstEventTime();

        // With now at 5000 and the oldest stamp at 4200, the second branch clears 300 ms from 4200
        // on, so a message stamped 4500 stays.
        if (first > now)
            queuedMessages.clear();   // the counter wrapped: what is queued is stale anyway
        else if (now - pruneAgeMs > first)
            queuedMessages.clear (first, now - pruneAgeMs - first);
    }

    queuedMessages.addEvent (message, now);
}

void QVPitchBendModWheelState::sendPitchBend (float position)
{
    const juce::ScopedLock sl (lock);

    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (! (position >= -1.0f && position <= 1.0f) || position == getPitchBend())
        return;

    queueStamped (juce::MidiMessage::pitchWheel (1, (int) ((position + 1.0f) * 16383.0f * 0.5f)));
    pitchBend.store (position, std::memory_order_relaxed);
    listeners.call ([this] (Listener& l) { l.pitchBendChanged (*this, 1); });
}

void QVPitchBendModWheelState::releasePitchBend()
{
    const juce::ScopedLock sl (lock);

    if (getPitchBend() == 0.0f)
        return;

    queueStamped (juce::MidiMessage::pitchWheel (1, 8191));
    pitchBend.store (0.0f, std::memory_order_relaxed);
    listeners.call ([this] (Listener& l) { l.pitchBendChanged (*this, 1); });
}

void QVPitchBendModWheelState::sendModWheel (float position)
{
    const juce::ScopedLock sl (lock);

    if (! (position >= 0.0f && position <= 1.0f) || position == getModWheel())
        return;

    // The cast truncates: 0.5 gives 63.5 and is sent as 63.
    queueStamped (juce::MidiMessage::controllerEvent (1, 1, (int) (127.0f * position) & 0x7f));
    modWheel.store (position, std::memory_order_relaxed);
    listeners.call ([this, position] (Listener& l) { l.modWheelChanged (*this, 1, position); });
}

juce::MidiBuffer QVPitchBendModWheelState::getQueuedMessages() const
{
    const juce::ScopedLock sl (lock);
    return queuedMessages;
}
