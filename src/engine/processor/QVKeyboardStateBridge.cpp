/*
 * Carries notes both ways between a keyboard state on the message thread and the MIDI buffer of
 * each audio block, through two queues with one writer and one reader each. Key presses arrive as
 * listener callbacks, are stamped with the time and wait until the next block merges them. Block
 * notes wait until a timer tick replays them into the keyboard state, with a flag set so the
 * callbacks don't send them back.
 */
#include "engine/processor/QVKeyboardStateBridge.h"

#include "engine/processor/QVMidiCapacity.h"

#include <algorithm>

QVKeyboardStateBridge::QVKeyboardStateBridge()
{
    state.addListener (this);
    startTimer (followIntervalMs);
}

QVKeyboardStateBridge::~QVKeyboardStateBridge()
{
    idleWatch->unwatch (*this);
    stopTimer();
    state.removeListener (this);
}

void QVKeyboardStateBridge::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (! showingBlocks)
        queueForBlocks (juce::MidiMessage::noteOn (channel, note, velocity));
}

void QVKeyboardStateBridge::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (! showingBlocks)
        queueForBlocks (juce::MidiMessage::noteOff (channel, note, velocity));
}

void QVKeyboardStateBridge::queueForBlocks (const juce::MidiMessage& message)
{
    // A note played on the keys comes back from the blocks: follow them closely again.
    follow();

    // The scope publishes the slot when it is destroyed at the end of the function, so the audio
    // thread sees it only once bytes and time are filled in.
    const auto scope = toBlocks.write (1);
    auto* slot = scope.blockSize1 > 0 ? &toBlocksMessages[(size_t) scope.startIndex1]
               : scope.blockSize2 > 0 ? &toBlocksMessages[(size_t) scope.startIndex2] : nullptr;

    if (slot == nullptr)
        return;

    std::copy (message.getRawData(), message.getRawData() + 3, slot->bytes);
    slot->time = juce::Time::getMillisecondCounter();
}

void QVKeyboardStateBridge::processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples) noexcept
{
    // Runs before the key notes are added, so those, already shown on the keys, are not sent back
    // to them.
    for (const auto metadata : buffer)
    {
        if (metadata.numBytes != 3)
            continue;

        const auto type = metadata.data[0] & 0xf0;
        const auto isNote = type == 0x80 || type == 0x90;
        const auto isAllNotesOff = type == 0xb0 && metadata.data[1] == 123;

        if (! isNote && ! isAllNotesOff)
            continue;

        const auto scope = toKeys.write (1);
        auto* slot = scope.blockSize1 > 0 ? &toKeysMessages[(size_t) scope.startIndex1]
                   : scope.blockSize2 > 0 ? &toKeysMessages[(size_t) scope.startIndex2] : nullptr;

        if (slot != nullptr)
            std::copy (metadata.data, metadata.data + 3, slot->bytes);
    }

    const auto scope = toBlocks.read (toBlocks.getNumReady());

    // With nothing queued, the newest message below would be looked up at index -1.
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return;

    const auto messageAt = [this, &scope] (int i) -> const Message&
    {
        return i < scope.blockSize1 ? toBlocksMessages[(size_t) (scope.startIndex1 + i)]
                                    : toBlocksMessages[(size_t) (scope.startIndex2 + i - scope.blockSize1)];
    };

    const auto count = scope.blockSize1 + scope.blockSize2;
    const auto last = messageAt (count - 1).time;
    int first = 0;

    // Age is measured against the newest queued note, which itself always stays: times 1000, 1400
    // and 1600 drop only the first.
    while (first < count - 1 && last - messageAt (first).time > staleAfterMs)
        ++first;

    // As the keyboard state spreads what it queued: by time, over the block.
    const auto start = messageAt (first).time;
    // The + 1 avoids a division by zero when all notes share one time. Rounding can still reach
    // the block's end: 200 ms into a span of 201 over 64 samples gives 64, limited to 63.
    const auto scale = numSamples / (double) (last + 1 - start);

    for (int i = first; i < count; ++i)
    {
        const auto& message = messageAt (i);
        const auto position = numSamples > 0 ? juce::jlimit (0, numSamples - 1, juce::roundToInt ((message.time - start) * scale)) : 0;
        QVMidiCapacity::add (buffer, message.bytes, 3, position);
    }
}

void QVKeyboardStateBridge::follow()
{
    quietTicks = 0;
    idleWatch->unwatch (*this);

    // Restarting a timer resets its countdown, so one already at this pace is left alone.
    if (getTimerInterval() != followIntervalMs)
        startTimer (followIntervalMs);
}

void QVKeyboardStateBridge::timerCallback()
{
    if (showPlayedNotes() > 0)
    {
        follow();
        return;
    }

    quietTicks = juce::jmin (quietTicks + 1, quietTicksBeforeWatching);

    // The watch calls this too, while the own timer is stopped; the second test keeps it from
    // registering again.
    if (quietTicks >= quietTicksBeforeWatching && isTimerRunning())
    {
        stopTimer();
        idleWatch->watch (*this);
    }
}

int QVKeyboardStateBridge::showPlayedNotes()
{
    const juce::ScopedValueSetter<bool> showing (showingBlocks, true);
    int shown = 0;

    for (;;)
    {
        Message message;

        {
            // The inner block frees the slot before the keyboard state calls its listeners.
            const auto scope = toKeys.read (1);

            if (scope.blockSize1 > 0)
                message = toKeysMessages[(size_t) scope.startIndex1];
            else if (scope.blockSize2 > 0)
                message = toKeysMessages[(size_t) scope.startIndex2];
            else
                break;
        }

        state.processNextMidiEvent (juce::MidiMessage (message.bytes[0], message.bytes[1], message.bytes[2]));
        ++shown;
    }

    return shown;
}
