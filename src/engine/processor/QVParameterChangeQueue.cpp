/*
 * Turns push calls from any thread into deliver calls on the message thread: push sets a
 * parameter's mark and then a shared flag, and each timer tick clears the flag, scans the marks
 * and tells the pace whether there was work.
 */
#include "engine/processor/QVParameterChangeQueue.h"

QVParameterChangeQueue::QVParameterChangeQueue (int numParametersToUse, std::function<void (int)> deliverToUse)
    : numParameters (juce::jmax (0, numParametersToUse)),
      deliver (std::move (deliverToUse)),
      pending (std::make_unique<std::atomic<bool>[]> ((size_t) numParameters))
{
    for (int i = 0; i < numParameters; ++i)
        pending[(size_t) i].store (false, std::memory_order_relaxed);

    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageThread = messageManager->getCurrentMessageThread();

    pace.start (*this);
}

QVParameterChangeQueue::~QVParameterChangeQueue()
{
    pace.stop (*this);
}

void QVParameterChangeQueue::push (int index) noexcept
{
    if (! juce::isPositiveAndBelow (index, numParameters))
        return;

    // The mark goes first: with the flag first, a tick in between could clear it, scan past the
    // unset mark and leave the change waiting for another push.
    pending[(size_t) index].store (true, std::memory_order_release);
    anyPending.store (true, std::memory_order_release);
}

bool QVParameterChangeQueue::deliverPending()
{
    // Cleared before the marks are read: a change made meanwhile marks it again and is
    // delivered at the next tick at the latest.
    if (! anyPending.exchange (false, std::memory_order_acq_rel))
        return false;

    for (int i = 0; i < numParameters; ++i)
        if (pending[(size_t) i].exchange (false, std::memory_order_acq_rel))
            deliver (i);

    return true;
}

void QVParameterChangeQueue::timerCallback()
{
    pace.afterTick (deliverPending(), *this);
}
