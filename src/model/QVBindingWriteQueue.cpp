/*
 * Moves entries through a fixed ring of slots: the FIFO hands out one index per call, and the
 * scoped handle commits that step on return, after the slot has been filled or emptied.
 */
#include "model/QVBindingWriteQueue.h"

// AbstractFifo keeps one slot free to tell full from empty.
QVBindingWriteQueue::QVBindingWriteQueue (int capacity)
    : fifo (juce::jmax (2, capacity) + 1),
      slots ((size_t) juce::jmax (2, capacity) + 1)
{
}

bool QVBindingWriteQueue::push (Write&& write) noexcept
{
    const auto scope = fifo.write (1);

    if (scope.blockSize1 > 0)
        slots[(size_t) scope.startIndex1] = std::move (write);
    else if (scope.blockSize2 > 0)
        slots[(size_t) scope.startIndex2] = std::move (write);
    else
    {
        dropped.fetch_add (1);
        return false;
    }

    return true;
}

bool QVBindingWriteQueue::pop (Write& write)
{
    const auto scope = fifo.read (1);
    auto index = -1;

    if (scope.blockSize1 > 0)
        index = scope.startIndex1;
    else if (scope.blockSize2 > 0)
        index = scope.startIndex2;
    else
        return false;

    write = std::move (slots[(size_t) index]);
    // Released here so that the slot the producer later overwrites holds no tables.
    slots[(size_t) index].tables.release();
    return true;
}
