/*
 * Emulates the Win32 thread, event and handle calls on std::thread, mutexes and condition
 * variables. CreateThread and CreateEvent each make a KernelObject and enter it in one
 * process-wide HandleTable under a fresh handle value. The other calls look the handle up, cast it
 * to the type they need, and act on it. A new thread first waits on its ThreadState until
 * released, so CREATE_SUSPENDED holds the routine back until ResumeThread. Closing the last handle
 * lets a never-resumed thread end without running, then joins it.
 */
#include "platform/system/threads.h"

#include "platform/base/trace.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// Something a HANDLE names that can be waited on.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // True when signalled within `ms` (INFINITE: wait for ever).
    virtual bool wait(DWORD ms) = 0;
};

// Waits on `cv` until `ready()` or the time runs out; `lock` is held.
template<typename Ready>
bool wait_until_ready(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD ms, Ready ready)
{
    // Both paths use the predicate overloads, which re-check ready() after spurious wake-ups.
    if (ms == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    // When the time runs out this returns ready()'s value, so a signal that lands just at the
    // deadline still counts.
    return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

class EventObject final : public KernelObject {
public:
    EventObject(bool manual_reset, bool signalled)
        : m_manual_reset(manual_reset)
        , m_signalled(signalled)
    {
    }
    void set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        // A manual-reset event stays signalled, so every waiter may pass; an auto-reset one lets
        // only one waiter consume the signal, so one is woken.
        if (m_manual_reset)
            m_cv.notify_all();
        else
            m_cv.notify_one();
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
    }
    bool wait(DWORD ms) override
    {
        std::unique_lock lock(m_mutex);
        if (!wait_until_ready(m_cv, lock, ms, [this] { return m_signalled; }))
            return false;
        // The auto-reset waiter that passes clears the signal, so a second waiter blocks until the
        // next set().
        if (!m_manual_reset)
            m_signalled = false;
        return true;
    }

private:
    const bool m_manual_reset;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled;
};

// What the running thread and its handle share.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false; // resumed, or told to end without running
    bool run = false;      // released to run the routine (not to end)
    bool finished = false;
    // Stays STILL_ACTIVE while the routine runs, so GetExitCodeThread reads that until the thread
    // finishes.
    DWORD exit_code = STILL_ACTIVE;
};

class ThreadObject final : public KernelObject {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, void* parameter, bool suspended, DWORD id)
        : m_state(std::make_shared<ThreadState>())
        , m_suspended(suspended)
    {
        // Released before the thread starts, so its first wait passes at once.
        if (!suspended) {
            m_state->released = true;
            m_state->run = true;
        }
        // The lambda holds its own shared_ptr to the state, so the state outlives this object when
        // the thread is detached.
        m_thread = std::thread([state = m_state, start, parameter, id] {
            // Set on the new thread, so GetCurrentThreadId there returns the id CreateThread
            // reported.
            t_thread_id = id;
            {
                std::unique_lock lock(state->mutex);
                state->cv.wait(lock, [&] { return state->released; });
                // Released without leave to run: the thread ends with exit code 0 and still wakes
                // any waiters.
                if (!state->run) {
                    state->finished = true;
                    state->exit_code = 0;
                    state->cv.notify_all();
                    return;
                }
            }
            // The routine runs without the lock, so waits and exit-code reads proceed meanwhile.
            DWORD code = start(parameter);
            std::lock_guard lock(state->mutex);
            state->finished = true;
            state->exit_code = code;
            state->cv.notify_all();
        });
    }

    ~ThreadObject() override
    {
        // Lets a never-resumed thread end without running, so the join below cannot wait for ever.
        release(false);
        if (!m_thread.joinable())
            return;
        if (m_thread.get_id() == std::this_thread::get_id()) {
            // The thread closed its own last handle: it cannot wait for itself.
            platform::trace("CloseHandle: a thread closed its own last handle; it ends on its own");
            m_thread.detach();
            return;
        }
        // Blocks the closing thread until the routine returns.
        m_thread.join();
    }

    // Returns 1 when this call let a suspended thread run and 0 otherwise, including on a second
    // call.
    DWORD resume()
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_suspended)
            return 0;
        m_suspended = false;
        m_state->released = true;
        m_state->run = true;
        m_state->cv.notify_all();
        return 1;
    }

    bool wait(DWORD ms) override
    {
        std::unique_lock lock(m_state->mutex);
        return wait_until_ready(m_state->cv, lock, ms, [this] { return m_state->finished; });
    }

    DWORD exit_code()
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->exit_code;
    }

    static thread_local DWORD t_thread_id;

private:
    // Lets a suspended thread go, either to run or to end at once.
    void release(bool run)
    {
        std::lock_guard lock(m_state->mutex);
        // Has no effect once released, so after ResumeThread the destructor cannot cancel the run.
        if (m_state->released)
            return;
        m_state->released = true;
        m_state->run = run;
        m_state->cv.notify_all();
    }

    std::shared_ptr<ThreadState> m_state;
    bool m_suspended; // under m_state->mutex
    std::thread m_thread;
};

// Zero means this thread has no id yet.
thread_local DWORD ThreadObject::t_thread_id = 0;

// Live handles. Never destroyed: threads may still close handles while the
// process exits.
class HandleTable {
public:
    // Values rise by 4 from 0x104, so the first handle is 0x104 and the next 0x108; a closed value
    // is not reused.
    HANDLE add(std::shared_ptr<KernelObject> object)
    {
        std::lock_guard lock(m_mutex);
        HANDLE handle = reinterpret_cast<HANDLE>(m_next);
        m_next += 4;
        m_objects.emplace(handle, std::move(object));
        return handle;
    }
    // Hands out a shared copy, so an object stays alive through a wait even if CloseHandle removes
    // it meanwhile.
    std::shared_ptr<KernelObject> find(HANDLE handle)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : it->second;
    }
    std::shared_ptr<KernelObject> remove(HANDLE handle)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(handle);
        if (it == m_objects.end())
            return nullptr;
        auto object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

private:
    std::mutex m_mutex;
    std::map<HANDLE, std::shared_ptr<KernelObject>> m_objects;
    // Handle values are small multiples of 4, never 0, as kernel handles are.
    std::uintptr_t m_next = 0x104;
};

HandleTable& handles()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

// One counter serves CreateThread and GetCurrentThreadId alike, so no two threads get the same id;
// the first is 1000.
std::atomic<DWORD> g_next_thread_id { 1000 };

template<typename T>
std::shared_ptr<T> find_as(HANDLE handle)
{
    // A handle of another kind casts to null, so an event passed to ResumeThread fails with
    // ERROR_INVALID_HANDLE.
    auto object = std::dynamic_pointer_cast<T>(handles().find(handle));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace

// The security and stack-size arguments are ignored.
HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags, DWORD* thread_id)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The id is taken before the thread starts, so a failed create uses one up.
    DWORD id = g_next_thread_id++;
    std::shared_ptr<ThreadObject> thread;
    try {
        thread = std::make_shared<ThreadObject>(start, parameter, (flags & CREATE_SUSPENDED) != 0, id);
    } catch (const std::system_error& e) {
        platform::tracef("CreateThread failed: %s", e.what());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (thread_id)
        *thread_id = id;
    return handles().add(std::move(thread));
}

namespace {
struct CrtStart {
    _beginthreadex_proc_type start;
    void* parameter;
};
// Takes ownership of the CrtStart and frees it when the routine returns.
DWORD crt_thread_entry(void* p)
{
    std::unique_ptr<CrtStart> start(static_cast<CrtStart*>(p));
    return start->start(start->parameter);
}
} // namespace

std::uintptr_t _beginthreadex(void* security, unsigned stack_size, _beginthreadex_proc_type start, void* parameter,
    unsigned flags, unsigned* thread_id)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // On the heap so that it outlives this call; it is deleted here only when CreateThread fails.
    auto* entry = new CrtStart { start, parameter };
    DWORD id = 0;
    HANDLE handle = CreateThread(security, stack_size, crt_thread_entry, entry, flags, &id);
    if (!handle) {
        delete entry;
        return 0;
    }
    if (thread_id)
        *thread_id = id;
    return reinterpret_cast<std::uintptr_t>(handle);
}

// Returns (DWORD)-1 for a handle that is not a thread.
DWORD ResumeThread(HANDLE thread)
{
    auto object = find_as<ThreadObject>(thread);
    return object ? object->resume() : static_cast<DWORD>(-1);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code)
{
    auto object = find_as<ThreadObject>(thread);
    if (!object || !exit_code)
        return FALSE;
    *exit_code = object->exit_code();
    return TRUE;
}

DWORD GetCurrentThreadId()
{
    // Threads this layer did not start get an id on first asking.
    if (ThreadObject::t_thread_id == 0)
        ThreadObject::t_thread_id = g_next_thread_id++;
    return ThreadObject::t_thread_id;
}

// Each call makes a new, unshared event, even for a name already used.
HANDLE CreateEvent(void*, BOOL manual_reset, BOOL initial_state, const wchar_t* name)
{
    if (name)
        platform::trace(L"CreateEvent: the name is not shared between processes: " + std::wstring(name));
    return handles().add(std::make_shared<EventObject>(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE event)
{
    auto object = find_as<EventObject>(event);
    if (!object)
        return FALSE;
    object->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    auto object = find_as<EventObject>(event);
    if (!object)
        return FALSE;
    object->reset();
    return TRUE;
}

// Works for threads and events alike: WAIT_OBJECT_0 when signalled or finished, WAIT_TIMEOUT on
// time-out, and WAIT_FAILED for an unknown handle.
DWORD WaitForSingleObject(HANDLE object, DWORD ms)
{
    auto target = find_as<KernelObject>(object);
    if (!target)
        return WAIT_FAILED;
    return target->wait(ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE object)
{
    auto target = handles().remove(object);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A thread object joins here, outside the table's lock, when this was its last owner.
    target.reset();
    return TRUE;
}

// The lock lives in the section's own mutex member, so set-up and tear-down have nothing to do.
void InitializeCriticalSection(CRITICAL_SECTION*) { }
void DeleteCriticalSection(CRITICAL_SECTION*) { }
void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return section->mutex.try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.unlock(); }
