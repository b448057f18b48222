// Volumes arriving and leaving become WM_DEVICECHANGE. The pump watches the
// volume table's change descriptor (the mount table) while it waits, on
// either display back end; when it fires, the pump rescans the table and
// sends each change, removals first, to every top-level window as
// DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE with a DEV_BROADCAST_VOLUME
// whose unit mask holds the volume's letter. A mount that is no removable
// volume changes nothing in the table and sends nothing.
//
// User-interface thread, except volume_change_descriptor (any thread: the
// window system asks for it when it chooses its display).
#pragma once

#include "platform/system/volumes.h"

namespace platform {

// The table whose changes are sent: VolumeTable::system() unless a test
// installs another (nullptr restores the system table). The table is scanned
// now, so that only later changes are sent. The caller keeps the table alive
// until it installs another. `change_fd`, when not -1, is watched instead of
// the table's own descriptor (a test's stand-in for the mount table's report;
// the caller keeps it open while installed).
void set_watched_volumes(VolumeTable* table, int change_fd = -1);

// Rescans the watched table and sends each change to every top-level window
// before returning (what the pump does when the descriptor fires; tests call
// it after changing a fake table's sources). Returns the number of changes.
int send_volume_changes();

// The pump's look at the descriptor, without waiting: sends the changes when
// it has fired. True when it had fired.
bool check_volume_changes();

// The descriptor the pump's wait includes (POLLPRI), -1 when there is none.
// The first call scans the watched table.
int volume_change_descriptor();

} // namespace platform
