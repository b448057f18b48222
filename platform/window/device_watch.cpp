#include "platform/window/device_watch.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"

#include <mutex>
#include <poll.h>

namespace platform {

namespace {

// The window system may choose its display (and ask for the descriptor) on
// another thread before the pump first runs: the choice of table is locked.
std::mutex g_mutex;
VolumeTable* g_table = nullptr; // the installed table; null until the first use
bool g_scanned = false;
int g_change_fd = -1; // watched instead of the table's own when not -1

VolumeTable& watched()
{
    std::lock_guard lock(g_mutex);
    if (!g_table)
        g_table = &VolumeTable::system();
    if (!g_scanned) {
        // The volumes present now are no news; only later changes are sent.
        g_table->volumes();
        g_scanned = true;
    }
    return *g_table;
}

} // namespace

void set_watched_volumes(VolumeTable* table, int change_fd)
{
    {
        std::lock_guard lock(g_mutex);
        g_table = table ? table : &VolumeTable::system();
        g_scanned = false;
        g_change_fd = change_fd;
    }
    watched();
    WindowSystem::instance().backend().watch_descriptor(volume_change_descriptor());
}

int volume_change_descriptor()
{
    VolumeTable& table = watched();
    std::lock_guard lock(g_mutex);
    return g_change_fd >= 0 ? g_change_fd : table.change_fd();
}

int send_volume_changes()
{
    std::vector<VolumeChange> changes = watched().rescan();
    for (const VolumeChange& change : changes) {
        tracef("device change: %s %c: %s", change.event == DBT_DEVICEARRIVAL ? "arrival" : "removal",
            static_cast<char>(change.volume.letter), to_utf8(change.volume.mount_point).c_str());
        DEV_BROADCAST_VOLUME volume;
        volume.dbcv_unitmask = unit_mask_of(change.volume.letter);
        // A window may close another while it handles the message: each is checked before its turn.
        for (HWND hwnd : WindowSystem::instance().top_levels()) {
            if (IsWindow(hwnd))
                SendMessage(hwnd, WM_DEVICECHANGE, change.event, reinterpret_cast<LPARAM>(&volume));
        }
    }
    return static_cast<int>(changes.size());
}

bool check_volume_changes()
{
    int fd = volume_change_descriptor();
    if (fd < 0)
        return false;
    // The mount table reports a change as POLLPRI|POLLERR once per change;
    // POLLIN is always set and means nothing.
    pollfd watch { fd, POLLPRI, 0 };
    if (poll(&watch, 1, 0) <= 0 || !(watch.revents & (POLLPRI | POLLERR)))
        return false;
    send_volume_changes();
    return true;
}

} // namespace platform
