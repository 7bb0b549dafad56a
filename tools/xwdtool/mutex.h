// A mutual-exclusion lock that works with both toolchains (the Windows
// cross toolchain has no std::mutex).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#endif

namespace xwdtool {

// A thread must not lock a Mutex it already holds: a critical section would let it in again, but
// std::mutex does not allow it.
class Mutex {
public:
#if defined(_WIN32)
    Mutex() { InitializeCriticalSection(&section_); }
    ~Mutex() { DeleteCriticalSection(&section_); }
    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }
#else
    Mutex() = default;
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
#endif
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

private:
#if defined(_WIN32)
    CRITICAL_SECTION section_;
#else
    std::mutex mutex_;
#endif
};

// Holds the lock for the length of a scope, so that a return or an exception also releases it. The
// Mutex must outlive this object, which keeps only a reference.
class Locked {
public:
    explicit Locked(Mutex &m) : m_(m) { m_.lock(); }
    ~Locked() { m_.unlock(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    Mutex &m_;
};

} // namespace xwdtool
