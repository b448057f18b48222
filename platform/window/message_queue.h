// The user-interface thread's queue of posted messages and of messages sent
// from other threads. Any thread may post; only the user-interface thread
// takes. A post wakes a waiting taker (and the display back end, through the
// wake hook, when it sleeps on its own descriptor).
#pragma once

#include "platform/base/messages.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// A message sent from another thread: the sender waits until `done`.
struct CrossThreadSend {
    MSG msg;
    LRESULT result = 0;
    bool done = false;
};

class MessageQueue {
public:
    void post(const MSG& msg);
    // Puts a message first in line: the character TranslateMessage makes is
    // read before input queued after its key.
    void post_front(const MSG& msg);
    // Queues a send from another thread and waits for its answer. Returns 0
    // at once when the queue has been shut (the user-interface thread ended).
    LRESULT send_and_wait(const MSG& msg, const std::function<bool()>& target_alive);
    // Takes the oldest send waiting for an answer (user-interface thread).
    std::shared_ptr<CrossThreadSend> take_send();
    void answer(const std::shared_ptr<CrossThreadSend>& send, LRESULT result);
    // Takes (or with remove false, copies) the oldest posted message for which
    // `matches` holds.
    std::optional<MSG> take_post(const std::function<bool(const MSG&)>& matches, bool remove);
    // Raw input events (encoded by the window layer) wait here until the pump
    // turns them into messages.
    void post_input(const MSG& raw);
    std::optional<MSG> take_input();
    bool has_work();
    // Waits until something arrives or `timeout_ms` passes (negative: no limit).
    void wait(std::int64_t timeout_ms);
    // Makes a waiting taker return (a timer was set, a window was invalidated).
    void wake();
    void set_wake_hook(std::function<void()> hook);
    // Drops every posted message and answers every waiting sender with 0.
    void clear();
    // Drops posted messages addressed to a window that has gone.
    void remove_for(HWND hwnd);

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::condition_variable m_answered;
    std::deque<MSG> m_posts;
    std::deque<MSG> m_inputs;
    std::deque<std::shared_ptr<CrossThreadSend>> m_sends;
    std::uint64_t m_wakes = 0;
    std::function<void()> m_wake_hook;
};

} // namespace platform
