/*
 * Measures whether code allocates, takes locks or makes system calls. Global operator new and the
 * pthread lock functions are replaced for the whole binary, and count into thread_local counters
 * only while `observing` is set on the calling thread. countAllocationsAndLocks sets that flag
 * around a body. probeRealtime runs setUp and the body on a new thread, installs a seccomp filter
 * there that turns most system calls into SIGSYS, and counts the signals. Without TSYNC the filter
 * binds only that thread, which ends after the probe.
 */
#include "RealtimeProbe.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <new>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    // These are thread_local, so allocations and locks on other threads are not counted.
    thread_local bool observing = false;
    thread_local long allocationCount = 0;
    thread_local long lockCount = 0;
    // Shared by all threads. probeRealtime resets it just before the filter is installed.
    std::atomic<long> trappedCalls { 0 };

    void noteAllocation() noexcept
    {
        if (observing)
            ++allocationCount;
    }

    void noteLock() noexcept
    {
        if (observing)
            ++lockCount;
    }

    template <typename Function>
    Function next (const char* name)
    {
        // RTLD_NEXT finds the next definition after this library's own, so the hooks forward to
        // the real function instead of calling themselves.
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    void onTrappedCall (int, siginfo_t*, void*)
    {
        // Under SECCOMP_RET_TRAP the system call is not executed. The handler only counts it.
        trappedCalls.fetch_add (1, std::memory_order_relaxed);
    }

    // Every system call traps, except those the thread needs to return from the
    // signal handler and to end.
    bool installSystemCallTrap()
    {
        struct sigaction action {};
        action.sa_sigaction = onTrappedCall;
        action.sa_flags = SA_SIGINFO;
        sigemptyset (&action.sa_mask);

        if (sigaction (SIGSYS, &action, nullptr) != 0)
            return false;

        const auto allow = [] (unsigned int nr) {
            // If the number equals nr, fall through to ALLOW; otherwise skip one instruction to
            // the next test. Any number that matches none of them reaches the final TRAP.
            return std::array<sock_filter, 2> { { BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1),
                                                  BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW) } };
        };

        // Loads the system call number into the accumulator for the comparisons that follow.
        std::vector<sock_filter> program { BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)) };

        for (auto nr : { SYS_rt_sigreturn, SYS_exit, SYS_exit_group, SYS_madvise, SYS_munmap, SYS_futex, SYS_rseq })
            for (auto instruction : allow ((unsigned int) nr))
                program.push_back (instruction);

        program.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP));

        sock_fprog filter { (unsigned short) program.size(), program.data() };

        // The kernel requires no_new_privs before an unprivileged thread may install a filter. If
        // either step fails, the caller reports -1 system calls.
        return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
               && syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
    }
}

// Allocation hooks for the whole test binary; they only count on a thread that is observing.
void* operator new (std::size_t size)
{
    noteAllocation();

    // malloc(0) may return null. Asking for at least 1 byte means a null result can only be a real
    // failure.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// Array new delegates to the scalar hook, so each allocation is counted once.
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
// Frees are not counted; only allocations and lock calls are.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        // The static is resolved by dlsym on the first call, so that first call may itself make
        // system calls.
        static auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        noteLock();
        return real (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        static auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        noteLock();
        return real (m);
    }

    int pthread_spin_lock (pthread_spinlock_t* s)
    {
        static auto real = next<int (*) (pthread_spinlock_t*)> ("pthread_spin_lock");
        noteLock();
        return real (s);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        noteLock();
        return real (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        noteLock();
        return real (l);
    }
}

RealtimeProbeResult countAllocationsAndLocks (const std::function<void()>& body)
{
    // Both counters are reset here, and as thread_local they hold only this thread's counts.
    allocationCount = 0;
    lockCount = 0;
    observing = true;
    body();
    observing = false;
    // The system-call count is 0 here; only probeRealtime fills it in.
    return { allocationCount, lockCount, 0 };
}

RealtimeProbeResult probeRealtime (const std::function<void()>& setUp, const std::function<void()>& body)
{
    RealtimeProbeResult result;
    bool trapped = false;

    std::thread probe ([&] {
        // setUp runs before the filter is installed and while counting is off, so its allocations,
        // locks and system calls are not recorded.
        setUp();

        // Resolve the lock hooks' real functions before the trap is armed.
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock (&m);
        pthread_mutex_unlock (&m);

        // Reset before the filter is installed, so the count covers only what follows on this
        // thread.
        trappedCalls.store (0);
        trapped = installSystemCallTrap();

        result = countAllocationsAndLocks (body);
        // -1 marks that no filter was installed, as distinct from a body that made zero system
        // calls.
        result.systemCalls = trapped ? trappedCalls.load() : -1;
    });

    // result and trapped are captured by reference, so the thread must finish before result is
    // returned.
    probe.join();
    return result;
}
