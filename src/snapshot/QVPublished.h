#pragma once

#include "engine/processor/QVRealtimeProbe.h"

#include <atomic>
#include <cassert>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// A hold on a published value whose type the holder does not know: it keeps whatever it
// was taken from alive and can only be let go. Copying and letting go are lock-free and
// never free anything.
class QVKeepAlive
{
public:
    QVKeepAlive() noexcept = default;
    QVKeepAlive (const QVKeepAlive& other) noexcept : holders (other.holders)  { if (holders != nullptr) holders->fetch_add (1); }
    QVKeepAlive (QVKeepAlive&& other) noexcept : holders (other.holders)       { other.holders = nullptr; }
    ~QVKeepAlive()                                                            { release(); }

    QVKeepAlive& operator= (QVKeepAlive other) noexcept
    {
        std::swap (holders, other.holders);
        return *this;
    }

    void release() noexcept
    {
        if (holders != nullptr)
            holders->fetch_sub (1, std::memory_order_release);

        holders = nullptr;
    }

    bool isHolding() const noexcept  { return holders != nullptr; }

private:
    template <typename> friend class QVPublished;
    explicit QVKeepAlive (std::atomic<int>* h) noexcept : holders (h) {}

    std::atomic<int>* holders = nullptr;
};

// One value that a writer thread replaces whole and reader threads (the audio thread, the
// streaming thread) read without a lock, without allocating and without ever freeing it:
// the read-copy-update hand-over of everything the audio thread plays.
//
// The writer (the message thread; one thread only) publishes a new value and keeps the
// replaced ones in a retired list; reclaim() frees those that no reader can reach any more.
// Only the writer ever frees, so a value is never destroyed on the audio thread.
//
// Readers reach the current value in two ways:
// - read(): a short, scoped look (a hazard slot marks the value while the Reader lives);
//   for reads that end before the reader thread blocks or returns to the host.
// - pin(): a hold of any length (a count on the value), copyable from thread to thread;
//   a voice keeps the snapshot it started with this way. Letting go only lowers the count.
//
// Both are lock-free; neither allocates. At most maxConcurrentReads Readers may be alive at
// once over all threads (pinning uses a slot only for a moment).
template <typename T>
class QVPublished
{
    struct Node
    {
        explicit Node (std::shared_ptr<T> v) : value (std::move (v)) {}

        std::shared_ptr<T> value;
        std::atomic<int> holders { 0 };
    };

public:
    static constexpr int maxConcurrentReads = 32;

    // A hold on one published value; the value stays alive while any Pin on it exists.
    class Pin
    {
    public:
        Pin() noexcept = default;
        Pin (const Pin& other) noexcept : node (other.node)   { if (node != nullptr) node->holders.fetch_add (1); }
        Pin (Pin&& other) noexcept : node (other.node)        { other.node = nullptr; }
        ~Pin()                                               { release(); }

        Pin& operator= (const Pin& other) noexcept
        {
            if (other.node != node)
            {
                if (other.node != nullptr)
                    other.node->holders.fetch_add (1);

                release();
                node = other.node;
            }

            return *this;
        }

        Pin& operator= (Pin&& other) noexcept
        {
            if (this != &other)
            {
                release();
                node = other.node;
                other.node = nullptr;
            }

            return *this;
        }

        // Lets go of the value (never frees it).
        void release() noexcept
        {
            if (node != nullptr)
                node->holders.fetch_sub (1, std::memory_order_release);

            node = nullptr;
        }

        T* get() const noexcept             { return node != nullptr ? node->value.get() : nullptr; }
        T* operator->() const noexcept      { return get(); }
        T& operator*() const noexcept       { return *get(); }
        explicit operator bool() const noexcept  { return get() != nullptr; }

        // Another hold on the same value, of no particular type.
        QVKeepAlive keepAlive() const noexcept
        {
            if (node == nullptr)
                return {};

            node->holders.fetch_add (1);
            return QVKeepAlive (&node->holders);
        }

        // Whether both pins hold the same publication.
        bool isSameAs (const Pin& other) const noexcept  { return node == other.node; }

    private:
        friend class QVPublished;
        explicit Pin (Node* n) noexcept : node (n) {}

        Node* node = nullptr;
    };

    // A short look at the current value, for as long as the Reader lives.
    class Reader
    {
    public:
        Reader (Reader&& other) noexcept : owner (other.owner), slot (other.slot), node (other.node)  { other.slot = -1; }
        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;
        ~Reader()  { if (slot >= 0) owner->hazards[slot].store (nullptr); }

        T* get() const noexcept             { return node != nullptr ? node->value.get() : nullptr; }
        T* operator->() const noexcept      { return get(); }
        T& operator*() const noexcept       { return *get(); }
        explicit operator bool() const noexcept  { return get() != nullptr; }

        // A lasting hold on the same value.
        Pin pin() const noexcept
        {
            if (node != nullptr)
                node->holders.fetch_add (1);

            return Pin (node);
        }

    private:
        friend class QVPublished;
        Reader (const QVPublished* o, int s, Node* n) noexcept : owner (o), slot (s), node (n) {}

        const QVPublished* owner;
        int slot;
        Node* node;
    };

    QVPublished() = default;
    explicit QVPublished (std::shared_ptr<T> initial)  { publish (std::move (initial)); }

    // The writer thread, once no reader is left: frees everything.
    ~QVPublished()
    {
        auto* last = current.exchange (nullptr);

        if (last != nullptr)
            retired.push_back (last);

        for (auto* node : retired)
        {
            assert (node->holders.load() == 0);
            delete node;
        }
    }

    QVPublished (const QVPublished&) = delete;
    QVPublished& operator= (const QVPublished&) = delete;

    //==============================================================================
    // Writer thread.

    // Makes value the current one (null is allowed) and frees what can be freed.
    void publish (std::shared_ptr<T> value)
    {
        auto* previous = current.exchange (new Node (std::move (value)));

        if (previous != nullptr)
            retired.push_back (previous);

        reclaim();
    }

    // The current value as the writer sees it.
    std::shared_ptr<T> getLatest() const
    {
        const auto* node = current.load();
        return node != nullptr ? node->value : nullptr;
    }

    // Frees the replaced values that no reader holds or looks at; returns how many replaced
    // values are still alive.
    int reclaim()
    {
        for (auto i = retired.size(); i-- > 0;)
        {
            auto* node = retired[i];

            // A reader that pins marks the node in a hazard slot, then counts itself in, then
            // clears the slot: checked in the opposite order, one of the two is seen.
            if (isMarked (node) || node->holders.load (std::memory_order_acquire) != 0)
                continue;

            delete node;
            retired.erase (retired.begin() + (std::ptrdiff_t) i);
        }

        return (int) retired.size();
    }

    int getNumRetired() const noexcept  { return (int) retired.size(); }

    //==============================================================================
    // Any thread.

    Reader read() const noexcept
    {
        int slot = -1;
        auto* node = protect (slot);
        return Reader (this, slot, node);
    }

    Pin pin() const noexcept
    {
        int slot = -1;
        auto* node = protect (slot);

        if (node == nullptr)
            return {};

        node->holders.fetch_add (1);
        hazards[slot].store (nullptr);
        return Pin (node);
    }

    // Re-pins only when something newer was published than what the pin holds.
    void refresh (Pin& held) const noexcept
    {
        if (held.node != current.load())
            held = pin();
    }

    // Whether the pin holds the value published last.
    bool isCurrent (const Pin& held) const noexcept  { return held.node == current.load(); }

private:
    Node* protect (int& slot) const noexcept
    {
        for (;;)
        {
            auto* node = current.load();

            if (node == nullptr)
            {
                slot = -1;
                return nullptr;
            }

            slot = claimSlot (node);

            if (current.load() == node)
                return node;

            hazards[slot].store (nullptr);
        }
    }

    int claimSlot (Node* node) const noexcept
    {
        for (;;)
        {
            for (int i = 0; i < maxConcurrentReads; ++i)
            {
                Node* expected = nullptr;

                if (hazards[i].compare_exchange_strong (expected, node))
                    return i;
            }

            // More readers than slots at once: wait for one to finish its read.
            QVRealtimeProbe::spinWaited();
            std::this_thread::yield();
        }
    }

    bool isMarked (const Node* node) const noexcept
    {
        for (const auto& hazard : hazards)
            if (hazard.load() == node)
                return true;

        return false;
    }

    std::atomic<Node*> current { nullptr };
    mutable std::atomic<Node*> hazards[maxConcurrentReads] {};
    std::vector<Node*> retired;
};
