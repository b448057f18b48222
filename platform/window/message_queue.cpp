/*
 * Holds three deques, for posted messages, raw input and cross-thread sends, behind one mutex.
 * Each producer call bumps a wake counter, notifies `m_arrived` and, except post_front, calls the
 * wake hook after the lock is released. A sending thread blocks on `m_answered` until the
 * user-interface thread takes its send and answers it, or until clear or a dead target lets it go.
 * wait uses the wake counter, so a wake with nothing queued still ends it.
 */
#include "platform/window/message_queue.h"

namespace platform {

void MessageQueue::post(const MSG& msg)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        m_posts.push_back(msg);
        ++m_wakes;
        // The hook is copied under the lock and called after release, so it never runs while
        // m_mutex is held.
        hook = m_wake_hook;
    }
    m_arrived.notify_all();
    if (hook)
        hook();
}

void MessageQueue::post_front(const MSG& msg)
{
    {
        std::lock_guard lock(m_mutex);
        // Notifies only threads blocked in wait; the wake hook is not called here.
        m_posts.push_front(msg);
        ++m_wakes;
    }
    m_arrived.notify_all();
}

LRESULT MessageQueue::send_and_wait(const MSG& msg, const std::function<bool()>& target_alive)
{
    // Shared ownership keeps the record alive for whichever side finishes last, even after it has
    // left m_sends.
    auto send = std::make_shared<CrossThreadSend>();
    send->msg = msg;
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        m_sends.push_back(send);
        ++m_wakes;
        hook = m_wake_hook;
    }
    m_arrived.notify_all();
    if (hook)
        hook();
    std::unique_lock lock(m_mutex);
    // Poll the target now and then: a window destroyed while we wait means
    // nobody will answer, and the sender must not hang.
    while (!send->done) {
        // Wakes at least every 50 ms to poll the target. target_alive runs with the lock released.
        m_answered.wait_for(lock, std::chrono::milliseconds(50));
        if (!send->done) {
            lock.unlock();
            bool alive = target_alive();
            lock.lock();
            // A send still queued for a dead target is withdrawn, so nobody answers it later, and
            // 0 is returned.
            if (!alive && !send->done) {
                std::erase(m_sends, send);
                return 0;
            }
        }
    }
    return send->result;
}

std::shared_ptr<CrossThreadSend> MessageQueue::take_send()
{
    std::lock_guard lock(m_mutex);
    if (m_sends.empty())
        return nullptr;
    auto send = m_sends.front();
    m_sends.pop_front();
    return send;
}

void MessageQueue::answer(const std::shared_ptr<CrossThreadSend>& send, LRESULT result)
{
    {
        std::lock_guard lock(m_mutex);
        send->result = result;
        send->done = true;
    }
    // All waiters wake because every sender shares m_answered; each loops until its own `done` is
    // set.
    m_answered.notify_all();
}

std::optional<MSG> MessageQueue::take_post(const std::function<bool(const MSG&)>& matches, bool remove)
{
    std::lock_guard lock(m_mutex);
    // Scans in post order and returns the first match. With remove false, the message stays
    // queued.
    for (auto it = m_posts.begin(); it != m_posts.end(); ++it) {
        if (!matches(*it))
            continue;
        MSG msg = *it;
        if (remove)
            m_posts.erase(it);
        return msg;
    }
    return std::nullopt;
}

void MessageQueue::post_input(const MSG& raw)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        m_inputs.push_back(raw);
        ++m_wakes;
        hook = m_wake_hook;
    }
    m_arrived.notify_all();
    if (hook)
        hook();
}

std::optional<MSG> MessageQueue::take_input()
{
    std::lock_guard lock(m_mutex);
    if (m_inputs.empty())
        return std::nullopt;
    MSG raw = m_inputs.front();
    m_inputs.pop_front();
    return raw;
}

bool MessageQueue::has_work()
{
    std::lock_guard lock(m_mutex);
    return !m_posts.empty() || !m_sends.empty() || !m_inputs.empty();
}

void MessageQueue::wait(std::int64_t timeout_ms)
{
    std::unique_lock lock(m_mutex);
    if (!m_posts.empty() || !m_sends.empty() || !m_inputs.empty())
        return;
    // The counter snapshot lets wake() end the wait even when no message arrives. The predicate
    // also covers spurious wakeups.
    std::uint64_t seen = m_wakes;
    auto woken = [&] { return m_wakes != seen || !m_posts.empty() || !m_sends.empty() || !m_inputs.empty(); };
    if (timeout_ms < 0)
        m_arrived.wait(lock, woken);
    else
        m_arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms), woken);
}

void MessageQueue::wake()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        ++m_wakes;
        hook = m_wake_hook;
    }
    m_arrived.notify_all();
    if (hook)
        hook();
}

void MessageQueue::set_wake_hook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_wake_hook = std::move(hook);
}

void MessageQueue::clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_posts.clear();
        m_inputs.clear();
        // Waiting senders are answered with 0 so that send_and_wait returns instead of polling.
        for (auto& send : m_sends) {
            send->result = 0;
            send->done = true;
        }
        m_sends.clear();
    }
    m_answered.notify_all();
}

void MessageQueue::remove_for(HWND hwnd)
{
    std::lock_guard lock(m_mutex);
    // Only posted messages are dropped. Queued input and sends are kept.
    std::erase_if(m_posts, [&](const MSG& m) { return m.hwnd == hwnd; });
}

} // namespace platform
