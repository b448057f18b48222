// One running copy per user. The first start takes an flock on
// <folder>/Rovana.lock (the kernel drops it when the process dies, so a killed
// copy leaves no stale lock) and serves <folder>/Rovana.sock (mode 0600, bound
// in a private folder and renamed into place; the umask is never touched). A
// later start finds the lock taken, connects and asks the first copy to
// restore and raise its main window; when the first copy answers, the later
// one should exit.
// When it does not answer (still starting, no window yet) the later one starts
// as usual. The folder is runtime_folder(): $XDG_RUNTIME_DIR, else the
// settings folder.
//
//     platform::SingleInstance instance;
//     switch (instance.start()) {
//     case platform::SingleInstance::Start::raised_other: return FALSE;
//     case platform::SingleInstance::Start::first:
//         instance.listen([hwnd] { PostMessage(hwnd, WM_APP_RAISE, 0, 0); }); // runs on the listener thread
//         break;
//     default: break; // go on without being the first
//     }
#pragma once

#include "platform/system/files.h"
#include "platform/base/types.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace platform {

class SingleInstance {
public:
    enum class Start {
        first,             // this process holds the lock and serves requests
        raised_other,      // the running copy was asked and answered: end this one
        other_unreachable, // a copy holds the lock but did not answer: start anyway
        failed,            // no lock could be taken (traced): start anyway
    };

    explicit SingleInstance(std::wstring folder = runtime_folder(), std::wstring name = L"Rovana");
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // A later start waits up to `answer_timeout_ms` for the first copy's answer.
    Start start(DWORD answer_timeout_ms = 2000);
    bool is_first() const { return m_lock_held; }

    // First copy only: from now on each request of a later start calls
    // `on_raise` on the listener thread, which must hand it to the UI thread.
    bool listen(std::function<void()> on_raise);
    // Stops and joins the listener; the destructor does it too.
    void stop();

private:
    Start ask_first_copy(DWORD answer_timeout_ms);
    bool bind_socket();
    void serve();
    void answer(int connection);

    std::wstring m_folder;
    std::wstring m_lock_path;
    std::wstring m_socket_path;
    UniqueFd m_lock;
    UniqueFd m_socket;
    UniqueFd m_wake_read;
    UniqueFd m_wake_write;
    bool m_lock_held = false;
    std::function<void()> m_on_raise;
    std::thread m_listener;
};

} // namespace platform
