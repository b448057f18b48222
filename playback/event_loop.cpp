#include "playback/event_loop.h"

#include "platform/base/trace.h"
#include "playback/picture_output.h"
#include "playback/refresh.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

SDL_Thread* g_event_tid = nullptr; // UI thread only
std::atomic<bool> g_event_loop_running { false };

// Barrier tickets: the UI thread pushes ticket n, the event thread reports the
// last ticket it reached.
std::mutex g_barrier_mutex;
std::condition_variable g_barrier_cond;
uint64_t g_barrier_pushed = 0;  // UI thread only
uint64_t g_barrier_reached = 0; // under g_barrier_mutex

void barrier_reached(uint64_t ticket)
{
    std::lock_guard lock(g_barrier_mutex);
    if (ticket > g_barrier_reached)
        g_barrier_reached = ticket;
    g_barrier_cond.notify_all();
}

// Every push of the player counts here and wakes the event thread: SDL 1.2's
// own wait polls, sleeping 10 ms whenever its queue is empty.
std::mutex g_push_mutex;
std::condition_variable g_push_cond;
uint64_t g_pushes = 0; // under g_push_mutex
// Longest wait without a push of ours: SDL's own events (SDL_QUIT) come
// without one. Nothing of ours waits for them, so the loop looks only once a
// second (a paused player then hardly wakes at all).
constexpr auto SDL_EVENT_POLL = std::chrono::seconds(1);

void note_push()
{
    {
        std::lock_guard lock(g_push_mutex);
        ++g_pushes;
    }
    g_push_cond.notify_one();
}

// Waits for the next event.
void wait_event(SDL_Event* event)
{
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(g_push_mutex);
            seen = g_pushes;
        }
        if (SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS) == 1)
            return;
        std::unique_lock lock(g_push_mutex);
        g_push_cond.wait_for(lock, SDL_EVENT_POLL, [seen] { return g_pushes != seen; });
    }
}

} // namespace

int push_player_event(int type, void* data1, void* data2)
{
    SDL_Event event {};
    event.user.type = static_cast<Uint8>(type);
    event.user.data1 = data1;
    event.user.data2 = data2;
    // SDL's queue holds 128 events; a full queue drains as the event thread runs.
    while (SDL_PushEvent(&event) < 0) {
        if (!g_event_loop_running)
            return -1;
        SDL_Delay(1);
    }
    note_push();
    return 0;
}

bool start_event_thread()
{
    g_event_loop_running = true;
    g_event_tid = SDL_CreateThread(player_event_thread, nullptr);
    if (!g_event_tid)
        g_event_loop_running = false;
    return g_event_tid != nullptr;
}

void stop_event_thread()
{
    if (!g_event_tid)
        return;
    push_player_event(EVT_QUIT, nullptr);
    SDL_WaitThread(g_event_tid, nullptr);
    g_event_tid = nullptr;
}

void event_barrier()
{
    if (!g_event_loop_running)
        return;
    uint64_t ticket = ++g_barrier_pushed;
    if (push_player_event(EVT_BARRIER, reinterpret_cast<void*>(static_cast<uintptr_t>(ticket))) < 0)
        return;
    std::unique_lock lock(g_barrier_mutex);
    // An event loop that ended (SDL_QUIT) handles no more events, so nothing
    // can touch the state either.
    g_barrier_cond.wait(lock, [ticket] { return g_barrier_reached >= ticket || !g_event_loop_running; });
}

int player_event_thread(void*)
{
    player_event_loop();
    return 0;
}

void player_event_loop()
{
    for (;;) {
        SDL_Delay(1);
        SDL_Event event;
        wait_event(&event);
        picture_output().WatchDevice();
        switch (event.type) {
        case EVT_ALLOC_PICTURE:
            // Picture buffers come with the video decoder.
            break;
        case EVT_REFRESH: {
            auto* is = static_cast<VideoState*>(event.user.data1);
            if (!is->refresh_ended)
                refresh_pass(is);
            {
                // The refresh thread waits for this before it asks again.
                std::lock_guard lock(is->pictq_mutex);
                is->refresh_pending = 0;
                is->refresh_cond.notify_one();
            }
            break;
        }
        case EVT_RESUME:
            resume_frame_timer(static_cast<VideoState*>(event.user.data1));
            break;
        case EVT_DONE: {
            auto channel = reinterpret_cast<intptr_t>(event.user.data1);
            platform::trace("Done!!!!!\n");
            if (channel == 0 || channel == 1)
                channel_done[channel] = 1;
            break;
        }
        case EVT_BARRIER:
            barrier_reached(reinterpret_cast<uintptr_t>(event.user.data1));
            break;
        case EVT_QUIT:
        case SDL_QUIT:
            platform::trace("BYE~~~~~~~~~~~~~~~~~~~~~~~~~\n");
            {
                std::lock_guard lock(g_barrier_mutex);
                g_event_loop_running = false;
            }
            g_barrier_cond.notify_all();
            return;
        default:
            break;
        }
    }
}

int refresh_tick_thread(void* arg)
{
    auto* is = static_cast<VideoState*>(arg);
    while (!is->abort_request) {
        // Nothing to present until a picture is queued (enqueue_picture
        // signals, and so does the close): a paused or starved channel then
        // costs no passes and no wake-ups.
        if (is->video_stream >= 0 && is->pictq_size == 0) {
            std::unique_lock lock(is->pictq_mutex);
            is->pictq_cond.wait(lock, [is] {
                return is->pictq_size != 0 || is->abort_request.load() != 0 || is->video_stream < 0;
            });
            continue;
        }
        if (!is->refresh_pending.exchange(1)) {
            if (push_player_event(EVT_REFRESH, is) < 0)
                is->refresh_pending = 0;
        }
        SDL_Delay(1);
        // One pass at a time: while the event thread has not finished the
        // last one, sleep until it has rather than looking every millisecond.
        {
            std::unique_lock lock(is->pictq_mutex);
            is->refresh_cond.wait(lock, [is] { return is->refresh_pending == 0 || is->abort_request.load() != 0; });
        }
        // Held behind a partner that does not move (paused, say): no pass
        // until it does.
        wait_while_held(is);
    }
    is->refresh_ended = 1;
    return 0;
}

void resume_frame_timer(VideoState* is)
{
    is->frame_timer = player_now();
    is->paused = 0;
    wake_channel_threads(is);
}
