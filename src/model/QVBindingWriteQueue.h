#pragma once

#include "model/QVMidiBindingTables.h"
#include "snapshot/QVPublished.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

// The hand-over of binding applications from the thread that processes MIDI to the
// message thread: a bounded single-producer, single-consumer queue whose slots are all
// made up front, so a push never allocates, never waits and never frees anything. Each
// entry keeps its binding tables alive until the message thread has applied it, so the
// tables are released there and not on the audio thread.
class QVBindingWriteQueue
{
public:
    // One pending QVInstrument::applyBinding.
    struct Write
    {
        QVPublished<const QVMidiBindingTables>::Pin tables;   // owns binding
        const QVBinding* binding = nullptr;
        double value = 0.0;
        int event = 0;
        int note = 0;
        int sampleOffset = 0;
        float minValue = 0.0f;
        float maxValue = 1.0f;
        int partialIndex = -1;

        // Instead of a binding: a sequence player the audio thread started (its slot and
        // start number) is to follow the sequence element at this index.
        int sequencePlayer = -1;
        juce::uint32 sequenceStart = 0;
        int sequenceIndex = -1;

        juce::var getValue() const  { return juce::var (value); }
    };

    explicit QVBindingWriteQueue (int capacity = 4096);

    // Producer side. False (and the drop counted) when the queue is full.
    bool push (Write&& write) noexcept;

    // Consumer side: takes the oldest entry; its slot lets go of the tables.
    bool pop (Write& write);

    int getNumReady() const noexcept       { return fifo.getNumReady(); }
    int getCapacity() const noexcept       { return fifo.getTotalSize() - 1; }

    // How many writes were dropped since the last call; consumer side.
    int takeDroppedCount() noexcept        { return dropped.exchange (0); }

private:
    juce::AbstractFifo fifo;
    std::vector<Write> slots;
    std::atomic<int> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (QVBindingWriteQueue)
};
