#pragma once


#include <atomic>
#include <cassert>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// What every publication's nodes share: the count of holds on the node. Nodes are freed
// only by a writer (the message thread), and only once nothing holds them.
struct QVPublishedNode
{
    virtual ~QVPublishedNode() = default;

    std::atomic<int> holders { 0 };
};

// Where the nodes of a publication that was destroyed while something still held them wait
// for their last holder: they are freed by the next writer that reclaims (any publication's
// writer), never by whoever lets go last. Writer threads only.
class QVPublishedOrphans
{
public:
    static void adopt (QVPublishedNode* node)
    {
        auto& orphans = get();
        const std::lock_guard<std::mutex> lock (orphans.mutex);
        orphans.nodes.push_back (node);
        orphans.count.store ((int) orphans.nodes.size(), std::memory_order_release);
    }

    // Frees the orphans that nothing holds any more; returns how many are left.
    static int reclaim()
    {
        auto& orphans = get();

        if (orphans.count.load (std::memory_order_acquire) == 0)
            return 0;

        std::vector<QVPublishedNode*> freed;
        int left;

        {
            const std::lock_guard<std::mutex> lock (orphans.mutex);
            auto& nodes = orphans.nodes;

            for (auto i = nodes.size(); i-- > 0;)
            {
                if (nodes[i]->holders.load (std::memory_order_acquire) == 0)
                {
                    freed.push_back (nodes[i]);
                    nodes.erase (nodes.begin() + (std::ptrdiff_t) i);
                }
            }

            left = (int) nodes.size();
            orphans.count.store (left, std::memory_order_release);
        }

        // Outside the lock: a value may own publications of its own, which adopt theirs.
        for (auto* node : freed)
            delete node;

        return left;
    }

private:
    struct List
    {
        // At exit, what nothing holds goes; anything still held was never let go.
        ~List()
        {
            for (auto* node : nodes)
                if (node->holders.load() == 0)
                    delete node;
        }

        std::mutex mutex;
        std::vector<QVPublishedNode*> nodes;
        std::atomic<int> count { 0 };
    };

    static List& get()
    {
        static List list;
        return list;
    }
};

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
    friend class QVKeepAliveSource;
    explicit QVKeepAlive (std::atomic<int>* h) noexcept : holders (h) {}

    std::atomic<int>* holders = nullptr;
};

// Where further holds on a pinned value can be made without holding it: valid only while
// something else keeps the value pinned (whoever made the source).
class QVKeepAliveSource
{
public:
    QVKeepAliveSource() noexcept = default;

    // A new hold on the value; none from an empty source.
    QVKeepAlive make() const noexcept
    {
        if (holders == nullptr)
            return {};

        holders->fetch_add (1);
        return QVKeepAlive (holders);
    }

    bool isEmpty() const noexcept  { return holders == nullptr; }

private:
    template <typename> friend class QVPublished;
    explicit QVKeepAliveSource (std::atomic<int>* h) noexcept : holders (h) {}

    std::atomic<int>* holders = nullptr;
};

// One value that a writer thread replaces whole and reader threads (the audio thread, the
// streaming thread) read without a lock, without allocating and without ever freeing it:
// the read-copy-update hand-over of everything the audio thread plays.
//
// The writer (the message thread; one thread only, checked in debug builds) publishes a new
// value and keeps the replaced ones in a retired list; reclaim() frees those that no reader
// can reach any more. Only a writer ever frees, so a value is never destroyed on the audio
// thread; a value still held when the publication itself goes is freed by a later reclaim
// of any publication, once its last holder has let go.
//
// Readers reach the current value in two ways:
// - read(): a short, scoped look (a hazard slot marks the value while the Reader lives);
//   for reads that end before the reader thread blocks or returns to the host.
// - pin(): a hold of any length (a count on the value), copyable from thread to thread;
//   a voice keeps the snapshot it started with this way. Letting go only lowers the count.
//
// Both are lock-free; neither allocates nor waits for other readers: past
// maxConcurrentReads looks at once over all threads, a look counts itself on the value
// instead of taking a slot.
template <typename T>
class QVPublished
{
    struct Node : QVPublishedNode
    {
        explicit Node (std::shared_ptr<T> v) : value (std::move (v)) {}

        std::shared_ptr<T> value;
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

        // Where holds on the same value can be made while this pin holds it.
        QVKeepAliveSource keepAliveSource() const noexcept
        {
            return QVKeepAliveSource (node != nullptr ? &node->holders : nullptr);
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
        Reader (Reader&& other) noexcept : owner (other.owner), slot (other.slot), node (other.node), counted (other.counted)
        {
            other.slot = -1;
            other.counted = false;
        }

        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;

        ~Reader()
        {
            if (slot >= 0)
                owner->hazards[slot].store (nullptr);

            if (counted)
                node->holders.fetch_sub (1, std::memory_order_release);
        }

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
        Reader (const QVPublished* o, int s, Node* n, bool c) noexcept : owner (o), slot (s), node (n), counted (c) {}

        const QVPublished* owner;
        int slot;
        Node* node;
        bool counted;   // the look holds a count on the node rather than a slot
    };

    QVPublished() = default;
    explicit QVPublished (std::shared_ptr<T> initial)  { publish (std::move (initial)); }

    // Once no Reader is left: frees what nothing holds; what is still pinned (a voice, a
    // queued job, a hold of another publication) goes to the orphans, to be freed by a
    // writer once its last holder has let go.
    ~QVPublished()
    {
        auto* last = current.exchange (nullptr);

        if (last != nullptr)
            retired.push_back (last);

        for (auto* node : retired)
        {
            if (node->holders.load (std::memory_order_acquire) == 0)
                delete node;
            else
                QVPublishedOrphans::adopt (node);
        }
    }

    QVPublished (const QVPublished&) = delete;
    QVPublished& operator= (const QVPublished&) = delete;

    //==============================================================================
    // Writer thread: the first thread that publishes or reclaims, and no other.

    // Makes value the current one (null is allowed) and frees what can be freed.
    void publish (std::shared_ptr<T> value)
    {
        checkWriter();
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

    // Frees the replaced values that no reader holds or looks at, and the orphans of any
    // publication that nothing holds any more; returns how many replaced values of this
    // publication are still alive.
    int reclaim()
    {
        checkWriter();

        for (auto i = retired.size(); i-- > 0;)
        {
            auto* node = retired[i];

            // A reader that pins marks the node in a hazard slot, then counts itself in, then
            // clears the slot: checked in the opposite order, one of the two is seen. A look
            // without a slot counts itself among the unslotted readers before it finds the
            // node and counts itself on the node before it leaves them: checked in the
            // opposite order too.
            if (unslottedReaders.load() != 0 || isMarked (node) || node->holders.load (std::memory_order_acquire) != 0)
                continue;

            delete node;
            retired.erase (retired.begin() + (std::ptrdiff_t) i);
        }

        QVPublishedOrphans::reclaim();
        return (int) retired.size();
    }

    int getNumRetired() const noexcept  { return (int) retired.size(); }

    //==============================================================================
    // Any thread.

    Reader read() const noexcept
    {
        int slot = -1;
        bool counted = false;
        auto* node = protect (slot, counted);
        return Reader (this, slot, node, counted);
    }

    Pin pin() const noexcept
    {
        int slot = -1;
        bool counted = false;
        auto* node = protect (slot, counted);

        if (node == nullptr)
            return {};

        // A counted look already holds the count the pin takes over.
        if (! counted)
        {
            node->holders.fetch_add (1);
            hazards[slot].store (nullptr);
        }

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
    // The current node, marked in a free hazard slot (slot >= 0) or, when every slot is in
    // use, with a count on it (counted); null when nothing is published.
    Node* protect (int& slot, bool& counted) const noexcept
    {
        counted = false;

        for (;;)
        {
            auto* node = current.load();

            if (node == nullptr)
            {
                slot = -1;
                return nullptr;
            }

            slot = claimSlot (node);

            if (slot < 0)
                break;

            if (current.load() == node)
                return node;

            hazards[slot].store (nullptr);
        }

        // Every slot is taken: count this reader in, so that the writer frees nothing
        // retired meanwhile, and hold the node by its count.
        unslottedReaders.fetch_add (1);
        auto* node = current.load();

        if (node != nullptr)
        {
            node->holders.fetch_add (1);
            counted = true;
        }

        unslottedReaders.fetch_sub (1);
        slot = -1;
        return node;
    }

    // One pass over the slots; -1 when all are taken.
    int claimSlot (Node* node) const noexcept
    {
        for (int i = 0; i < maxConcurrentReads; ++i)
        {
            Node* expected = nullptr;

            if (hazards[i].compare_exchange_strong (expected, node))
                return i;
        }

        return -1;
    }

    bool isMarked (const Node* node) const noexcept
    {
        for (const auto& hazard : hazards)
            if (hazard.load() == node)
                return true;

        return false;
    }

    void checkWriter() noexcept
    {
       #ifndef NDEBUG
        const auto self = std::this_thread::get_id();

        if (writer == std::thread::id())
            writer = self;

        // One writer only: a second one would free what the first is about to publish.
        assert (writer == self);
       #endif
    }

    std::atomic<Node*> current { nullptr };
    mutable std::atomic<Node*> hazards[maxConcurrentReads] {};
    mutable std::atomic<int> unslottedReaders { 0 };
    std::vector<Node*> retired;

   #ifndef NDEBUG
    std::thread::id writer;
   #endif
};
