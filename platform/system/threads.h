// Threads, events and critical sections in the Win32 shape the program is
// written against. A HANDLE from CreateThread or CreateEvent stays valid until
// CloseHandle; a closed or unknown handle makes every call fail cleanly
// (ERROR_INVALID_HANDLE), never crash.
//
// Waits run on the real monotonic clock, not on platform::clock(): a thread
// that waits on an event must wake when another thread signals it, which a
// virtual clock cannot arrange.
#pragma once

#include "platform/base/last_error.h"
#include "platform/base/types.h"

#include <cstddef>
#include <mutex>

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
// The run-time library's thread routine.
using _beginthreadex_proc_type = unsigned (*)(void* parameter);

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 0x00000103;

// Starts `start(parameter)` on a new thread. With CREATE_SUSPENDED the routine
// does not run until ResumeThread. The security and stack-size arguments are
// accepted and ignored. Returns nullptr (GetLastError set) on failure.
HANDLE CreateThread(void* security, std::size_t stack_size, LPTHREAD_START_ROUTINE start, void* parameter,
    DWORD flags, DWORD* thread_id);
// The run-time library's form; returns the handle as an integer (0 on failure).
std::uintptr_t _beginthreadex(void* security, unsigned stack_size, _beginthreadex_proc_type start, void* parameter,
    unsigned flags, unsigned* thread_id);
// Returns the previous suspend count (1 when this call let the thread run,
// 0 when it was already running), or (DWORD)-1 for a bad handle.
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);
DWORD GetCurrentThreadId();

// Events. A manual-reset event stays signalled until ResetEvent; an
// auto-reset one releases exactly one waiter and resets itself. The name is
// accepted for the Win32 shape but events are never shared between processes
// (platform/system/single_instance.h does that job); a non-null name traces once.
HANDLE CreateEvent(void* security, BOOL manual_reset, BOOL initial_state, const wchar_t* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0 when the thread has ended or the event is signalled within
// `ms` milliseconds (INFINITE: no limit), WAIT_TIMEOUT otherwise, WAIT_FAILED
// for a bad handle.
DWORD WaitForSingleObject(HANDLE object, DWORD ms);

// Releases the handle. Closing the last handle of a thread that still runs
// waits for it to end: every thread has an owner that joins it, and that owner
// is whoever closes it last. A thread created suspended and never resumed is
// ended without running its routine.
BOOL CloseHandle(HANDLE object);

// A recursive lock: the thread that holds it may enter again, and must leave
// as often as it entered.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

namespace platform {

// Holds a critical section for the life of the object.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section)
        : m_section(section)
    {
        EnterCriticalSection(&m_section);
    }
    ~CriticalSectionLock() { LeaveCriticalSection(&m_section); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

} // namespace platform
