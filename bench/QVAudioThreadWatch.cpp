#include "QVAudioThreadWatch.h"

#include "engine/processor/QVRealtimeProbe.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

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
    thread_local long frees = 0;
    thread_local long lockWaits = 0;
    thread_local long spinLocksTaken = 0;
    thread_local long spinWaits = 0;
    thread_local long systemCalls = 0;

    std::atomic<bool> watchingAll { false };
    std::atomic<long> allAllocations { 0 };

    void countAllocation() noexcept
    {
        if (watching)
            ++allocations;

        if (watchingAll.load (std::memory_order_relaxed))
            allAllocations.fetch_add (1, std::memory_order_relaxed);
    }

    void countFree (const void* pointer) noexcept
    {
        if (watching && pointer != nullptr)
            ++frees;
    }

    // The function a wrapper hands on to (a sanitizer's or the C library's), looked up when
    // first needed. While a look-up runs on a thread, that thread's calls of the same kind
    // are made by trying (dlsym may take locks itself).
    thread_local bool lookingUp = false;

    template <typename Function>
    Function next (std::atomic<Function>& cache, const char* name) noexcept
    {
        if (auto f = cache.load (std::memory_order_acquire))
            return f;

        if (lookingUp)
            return nullptr;

        lookingUp = true;
        const auto f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        lookingUp = false;
        cache.store (f, std::memory_order_release);
        return f;
    }
}

//==============================================================================
// Allocation and freeing.

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)

// The address and thread sanitizers own malloc and its family, and replacing them breaks
// their start-up (the thread sanitizer's crashes before main): under them only operator new
// and delete are counted (JUCE's HeapBlock and C code go
// uncounted). The deletes hand on to free, so that the sanitizer sees every block freed as
// it was made.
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

    void release (void* p) noexcept
    {
        countFree (p);
        std::free (p);
    }
}

void* operator new (std::size_t size)                                { return allocate (size); }
void* operator new[] (std::size_t size)                              { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment)    { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)  { return allocateAligned (size, alignment); }
void operator delete (void* p) noexcept                              { release (p); }
void operator delete[] (void* p) noexcept                            { release (p); }
void operator delete (void* p, std::size_t) noexcept                 { release (p); }
void operator delete[] (void* p, std::size_t) noexcept               { release (p); }
void operator delete (void* p, std::align_val_t) noexcept            { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept          { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept    { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept  { release (p); }

#else

// Everything that takes memory from the heap or gives it back (operator new and delete,
// JUCE's HeapBlock, C code) ends in one of these, so a zero means none of it happened.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)                                  { countAllocation(); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size)               { countAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* pointer, std::size_t size)                  { countAllocation(); return __libc_realloc (pointer, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size)    { countAllocation(); return __libc_memalign (alignment, size); }
    void* memalign (std::size_t alignment, std::size_t size)         { countAllocation(); return __libc_memalign (alignment, size); }
    void* valloc (std::size_t size)                                  { countAllocation(); return __libc_valloc (size); }
    void* pvalloc (std::size_t size)                                 { countAllocation(); return __libc_pvalloc (size); }
    void free (void* pointer)                                        { countFree (pointer); __libc_free (pointer); }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();

        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr && size != 0)
            return ENOMEM;

        *result = p;
        return 0;
    }
}

#endif

//==============================================================================
// Waits for locks another thread holds: a lock the watched thread finds taken is a wait,
// however short it turns out. (A wait on a condition or a semaphore is a system call.)
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        static std::atomic<Lock> real { nullptr };

        if (watching && pthread_mutex_trylock (mutex) == 0)
            return 0;

        if (watching)
            ++lockWaits;

        if (const auto f = next (real, "pthread_mutex_lock"))
            return f (mutex);

        int result;

        while ((result = pthread_mutex_trylock (mutex)) == EBUSY)
            sched_yield();

        return result;
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        using Lock = int (*) (pthread_rwlock_t*);
        static std::atomic<Lock> real { nullptr };

        if (watching && pthread_rwlock_tryrdlock (lock) == 0)
            return 0;

        if (watching)
            ++lockWaits;

        if (const auto f = next (real, "pthread_rwlock_rdlock"))
            return f (lock);

        int result;

        while ((result = pthread_rwlock_tryrdlock (lock)) == EBUSY)
            sched_yield();

        return result;
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        using Lock = int (*) (pthread_rwlock_t*);
        static std::atomic<Lock> real { nullptr };

        if (watching && pthread_rwlock_trywrlock (lock) == 0)
            return 0;

        if (watching)
            ++lockWaits;

        if (const auto f = next (real, "pthread_rwlock_wrlock"))
            return f (lock);

        int result;

        while ((result = pthread_rwlock_trywrlock (lock)) == EBUSY)
            sched_yield();

        return result;
    }
}

//==============================================================================
// Spin locks and spin waits.

// JUCE's spin lock is taken through its out-of-line enter(), which the programs that link
// the watch have wrapped (see bench/CMakeLists.txt): every acquisition is counted, and one
// that finds the lock taken is a spin wait too.
extern "C" void __real__ZNK4juce8SpinLock5enterEv (const juce::SpinLock*);

extern "C" void __wrap__ZNK4juce8SpinLock5enterEv (const juce::SpinLock* lock)
{
    if (watching)
    {
        ++spinLocksTaken;

        if (lock->tryEnter())
            return;

        ++spinWaits;
    }

    __real__ZNK4juce8SpinLock5enterEv (lock);
}

// The program's own spin loops report here (this definition replaces the program's empty one).
namespace QVRealtimeProbe
{
    void spinWaited() noexcept
    {
        if (watching)
            ++spinWaits;
    }
}

//==============================================================================
// System calls. The kernel's syscall user dispatch (Linux 5.11 on) sends every system call
// the watched thread makes while its selector says "block" to a SIGSYS handler, except those
// made from one region of code: the handler counts the call and makes it from that region,
// with the thread's registers, and returns the result in its place. The signal frame is left
// through a restorer in the same region. Other threads are not affected.
namespace
{
    constexpr int setSyscallUserDispatch = 59;   // PR_SET_SYSCALL_USER_DISPATCH
    constexpr long dispatchOff = 0;
    constexpr long dispatchOn = 1;
    constexpr char selectorAllow = 0;
    constexpr char selectorBlock = 1;
    constexpr int syscallUserDispatchCode = 2;   // SYS_USER_DISPATCH, the si_code of such a SIGSYS

    thread_local char selector = selectorAllow;
    thread_local bool dispatchEnabled = false;

    std::atomic<int> handlerState { 0 };   // 0 not tried, 1 installed, -1 unavailable
}

extern "C"
{
    extern char qvwatch_region_start[];
    extern char qvwatch_region_end[];
    long qvwatch_raw_syscall (long number, long a, long b, long c, long d, long e, long f);
    void qvwatch_restorer();
}

#if defined (__x86_64__)
__asm__ (
    ".text\n"
    ".p2align 4\n"
    ".globl qvwatch_region_start\n"
    ".hidden qvwatch_region_start\n"
    "qvwatch_region_start:\n"
    ".globl qvwatch_raw_syscall\n"
    ".hidden qvwatch_raw_syscall\n"
    ".type qvwatch_raw_syscall, @function\n"
    "qvwatch_raw_syscall:\n"
    "    mov %rdi, %rax\n"
    "    mov %rsi, %rdi\n"
    "    mov %rdx, %rsi\n"
    "    mov %rcx, %rdx\n"
    "    mov %r8, %r10\n"
    "    mov %r9, %r8\n"
    "    mov 8(%rsp), %r9\n"
    "    syscall\n"
    "    ret\n"
    ".globl qvwatch_restorer\n"
    ".hidden qvwatch_restorer\n"
    ".type qvwatch_restorer, @function\n"
    "qvwatch_restorer:\n"
    "    mov $15, %eax\n"
    "    syscall\n"
    "    nop\n"
    ".globl qvwatch_region_end\n"
    ".hidden qvwatch_region_end\n"
    "qvwatch_region_end:\n"
    "    nop\n"
);

namespace
{
    void onDispatchedSystemCall (int, siginfo_t* info, void* context)
    {
        auto* registers = static_cast<ucontext_t*> (context)->uc_mcontext.gregs;

        if (info->si_code != syscallUserDispatchCode)
            return;

        const auto number = (long) info->si_syscall;

        // Calls that cannot be made from inside a signal handler (leaving a signal frame,
        // starting or ending a thread or a process) go back to be made where they were, with
        // counting over until the watch resumes.
        if (number == SYS_rt_sigreturn || number == SYS_clone || number == SYS_clone3 || number == SYS_fork
            || number == SYS_vfork || number == SYS_execve || number == SYS_execveat || number == SYS_exit
            || number == SYS_exit_group)
        {
            ++systemCalls;
            selector = selectorAllow;
            registers[REG_RIP] -= 2;   // the length of the syscall instruction
            registers[REG_RAX] = number;
            return;
        }

        ++systemCalls;
        registers[REG_RAX] = qvwatch_raw_syscall (number, registers[REG_RDI], registers[REG_RSI], registers[REG_RDX],
                                                  registers[REG_R10], registers[REG_R8], registers[REG_R9]);
    }

    // The kernel's own form of a signal action, set directly so that the frame is left
    // through the restorer in the allowed region.
    struct KernelSignalAction
    {
        void* handler;
        unsigned long flags;
        void* restorer;
        unsigned long mask;
    };

    bool installHandler() noexcept
    {
        auto state = handlerState.load();

        if (state != 0)
            return state > 0;

        KernelSignalAction action {};
        action.handler = reinterpret_cast<void*> (&onDispatchedSystemCall);
        action.flags = SA_SIGINFO | 0x04000000 /* SA_RESTORER */ | SA_NODEFER;
        action.restorer = reinterpret_cast<void*> (&qvwatch_restorer);
        action.mask = 0;

        const auto installed = qvwatch_raw_syscall (SYS_rt_sigaction, SIGSYS, (long) &action, 0, sizeof (action.mask), 0, 0) == 0;
        auto expected = 0;
        handlerState.compare_exchange_strong (expected, installed ? 1 : -1);
        return handlerState.load() > 0;
    }

    bool enableDispatch() noexcept
    {
        if (dispatchEnabled)
            return true;

        if (! installHandler())
            return false;

        const auto start = reinterpret_cast<unsigned long> (qvwatch_region_start);
        const auto length = reinterpret_cast<unsigned long> (qvwatch_region_end) - start;
        selector = selectorAllow;

        if (qvwatch_raw_syscall (SYS_prctl, setSyscallUserDispatch, dispatchOn, (long) start, (long) length,
                                 (long) &selector, 0) != 0)
        {
            auto expected = 1;
            handlerState.compare_exchange_strong (expected, -1);
            return false;
        }

        dispatchEnabled = true;
        return true;
    }

    void disableDispatch() noexcept
    {
        if (! dispatchEnabled)
            return;

        selector = selectorAllow;
        qvwatch_raw_syscall (SYS_prctl, setSyscallUserDispatch, dispatchOff, 0, 0, 0, 0);
        dispatchEnabled = false;
    }
}

#else

namespace
{
    constexpr bool dispatchEnabled = false;
    bool enableDispatch() noexcept   { return false; }
    void disableDispatch() noexcept  {}
}

#endif

//==============================================================================
namespace qvwatch
{
    AudioThreadWatch::AudioThreadWatch (Threads threadsToWatch) noexcept
        : threads (threadsToWatch)
    {
        allocations = 0;
        frees = 0;
        lockWaits = 0;
        spinLocksTaken = 0;
        spinWaits = 0;
        systemCalls = 0;
        allAllocations = 0;

        // A watch made while another watches this thread (checking that it counts) leaves
        // the dispatch of system calls to the one that started it.
        const auto alreadyDispatching = dispatchEnabled;
        dispatching = enableDispatch();
        ownsDispatch = dispatching && ! alreadyDispatching;
        resume();
    }

    AudioThreadWatch::~AudioThreadWatch()
    {
        pause();

        if (ownsDispatch)
            disableDispatch();
    }

    long AudioThreadWatch::getAllocations() const noexcept
    {
        return threads == Threads::all ? allAllocations.load() : allocations;
    }

    long AudioThreadWatch::getFrees() const noexcept         { return frees; }
    long AudioThreadWatch::getLockWaits() const noexcept     { return lockWaits; }
    long AudioThreadWatch::getSpinLocksTaken() const noexcept { return spinLocksTaken; }
    long AudioThreadWatch::getSpinWaits() const noexcept     { return spinWaits; }
    long AudioThreadWatch::getSystemCalls() const noexcept   { return dispatching ? systemCalls : -1; }

    void AudioThreadWatch::pause() noexcept
    {
#if defined (__x86_64__)
        selector = selectorAllow;
#endif
        watching = false;
        watchingAll = false;
    }

    void AudioThreadWatch::resume() noexcept
    {
        watching = true;
        watchingAll = threads == Threads::all;
#if defined (__x86_64__)
        if (dispatching)
            selector = selectorBlock;
#endif
    }

    // One lock that another thread holds for holdFor, taken by this thread while the watch
    // watches: the waits the watch saw (1 when it counts and the holder still held the lock).
    static long waitsForALockHeldFor (AudioThreadWatch& watch, std::chrono::milliseconds holdFor)
    {
        pthread_mutex_t mutex;
        pthread_mutex_init (&mutex, nullptr);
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

        std::thread releaser ([&] { std::this_thread::sleep_for (holdFor); release = true; });
        const auto before = watch.getLockWaits();
        watch.resume();
        pthread_mutex_lock (&mutex);
        watch.pause();
        const auto seen = watch.getLockWaits() - before;
        pthread_mutex_unlock (&mutex);
        releaser.join();
        holder.join();
        pthread_mutex_destroy (&mutex);
        return seen;
    }

    bool AudioThreadWatch::isCounting()
    {
        long seenAllocations = 0, seenFrees = 0, seenWaits = 0, seenSpinLocks = 0, seenSpinWaits = 0;

        {
            AudioThreadWatch watch;
            auto made = std::make_unique<char[]> (64);
            static_cast<volatile char*> (made.get())[0] = 1;
            made.reset();
            seenAllocations = watch.getAllocations();
            seenFrees = watch.getFrees();

            {
                const juce::SpinLock spinLock;
                const juce::SpinLock::ScopedLockType taken (spinLock);
            }

            QVRealtimeProbe::spinWaited();
            seenSpinLocks = watch.getSpinLocksTaken();
            seenSpinWaits = watch.getSpinWaits();
            watch.pause();

            // How long the holder keeps its lock is a guess at when this thread reaches it: on
            // a loaded machine the holder can let go first, and then no wait happens at all.
            // Longer holds are tried before the watch is called blind.
            for (auto hold = std::chrono::milliseconds (5); seenWaits == 0 && hold <= std::chrono::milliseconds (2560); hold *= 2)
                seenWaits = waitsForALockHeldFor (watch, hold);
        }

        return seenAllocations == 1 && seenFrees == 1 && seenWaits == 1 && seenSpinLocks == 1 && seenSpinWaits == 1;
    }

    bool AudioThreadWatch::isCountingSystemCalls()
    {
        long seen = -1;

        {
            AudioThreadWatch watch;
            sched_yield();
            seen = watch.getSystemCalls();
        }

        return seen == 1;
    }
}
