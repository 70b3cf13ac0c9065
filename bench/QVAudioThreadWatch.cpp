#include "QVAudioThreadWatch.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

namespace
{
    // Plain zero-initialised thread-locals: reading them allocates nothing, and they are
    // ready before any constructor runs.
    thread_local bool watching = false;
    thread_local long allocations = 0;
    thread_local long lockWaits = 0;

    std::atomic<bool> watchingAll { false };
    std::atomic<long> allAllocations { 0 };

    void countAllocation() noexcept
    {
        if (watching)
            ++allocations;

        if (watchingAll.load (std::memory_order_relaxed))
            allAllocations.fetch_add (1, std::memory_order_relaxed);
    }
}

namespace
{
    using MutexLock = int (*) (pthread_mutex_t*);
    std::atomic<MutexLock> nextMutexLock { nullptr };
    thread_local bool lookingUp = false;

    // The function the wrapper below hands on to (a sanitizer's or the C library's), looked
    // up when first needed; while the look-up itself runs, a lock is taken by trying.
    MutexLock next() noexcept
    {
        if (auto f = nextMutexLock.load (std::memory_order_acquire))
            return f;

        if (lookingUp)
            return nullptr;

        lookingUp = true;
        const auto f = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        lookingUp = false;
        nextMutexLock.store (f, std::memory_order_release);
        return f;
    }
}

#if defined (__SANITIZE_ADDRESS__)

// The address sanitizer owns malloc and its family, and replacing them breaks its start-up:
// under it only operator new is counted (JUCE's HeapBlock and C code go uncounted). The
// matching deletes come along, so that the sanitizer sees every block freed as it was made.
namespace
{
    void* allocate (std::size_t size)
    {
        countAllocation();

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        countAllocation();
        const auto align = static_cast<std::size_t> (alignment);
        const auto rounded = (size + align - 1) / align * align;

        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                                { return allocate (size); }
void* operator new[] (std::size_t size)                              { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment)    { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)  { return allocateAligned (size, alignment); }
void operator delete (void* p) noexcept                              { std::free (p); }
void operator delete[] (void* p) noexcept                            { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                 { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept               { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept            { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept          { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept    { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept  { std::free (p); }

#else

// Everything that allocates from the heap (operator new, JUCE's HeapBlock, C code) ends in
// one of these, so a zero means nothing was allocated at all.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)                  { countAllocation(); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size) { countAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* pointer, std::size_t size)  { countAllocation(); return __libc_realloc (pointer, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size)  { countAllocation(); return __libc_memalign (alignment, size); }
}

#endif

extern "C"
{
    // A lock the watched thread finds taken is a wait, however short it turns out: the audio
    // thread may take only locks that nobody else holds while it runs.
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (watching && pthread_mutex_trylock (mutex) == 0)
            return 0;

        if (watching)
            ++lockWaits;

        if (const auto f = next())
            return f (mutex);

        int result;

        while ((result = pthread_mutex_trylock (mutex)) == EBUSY)
            sched_yield();

        return result;
    }
}

namespace qvwatch
{
    AudioThreadWatch::AudioThreadWatch (Threads threadsToWatch) noexcept
        : threads (threadsToWatch)
    {
        allocations = 0;
        lockWaits = 0;
        allAllocations = 0;
        resume();
    }

    AudioThreadWatch::~AudioThreadWatch()  { pause(); }

    long AudioThreadWatch::getAllocations() const noexcept
    {
        return threads == Threads::all ? allAllocations.load() : allocations;
    }

    long AudioThreadWatch::getLockWaits() const noexcept  { return lockWaits; }

    void AudioThreadWatch::pause() noexcept
    {
        watching = false;
        watchingAll = false;
    }

    void AudioThreadWatch::resume() noexcept
    {
        watching = true;
        watchingAll = threads == Threads::all;
    }

    bool AudioThreadWatch::isCounting()
    {
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        std::atomic<bool> held { false }, release { false };

        std::thread holder ([&]
        {
            pthread_mutex_lock (&mutex);
            held = true;

            while (! release)
                std::this_thread::yield();

            pthread_mutex_unlock (&mutex);
        });

        while (! held)
            std::this_thread::yield();

        long seenAllocations = 0, seenWaits = 0;

        {
            AudioThreadWatch watch;
            auto made = std::make_unique<char[]> (64);
            static_cast<volatile char*> (made.get())[0] = 1;
            seenAllocations = watch.getAllocations();
            watch.pause();

            std::thread releaser ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (5)); release = true; });
            watch.resume();
            pthread_mutex_lock (&mutex);
            seenWaits = watch.getLockWaits();
            watch.pause();
            pthread_mutex_unlock (&mutex);
            releaser.join();
        }

        holder.join();
        return seenAllocations == 1 && seenWaits == 1;
    }
}
