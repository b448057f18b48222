// Which USB device carries a drive letter: the card-reader detection the main
// view runs at start-up and when a volume arrives. Plain functions without
// state over the process-wide volume table; user-interface thread.
//
// A drive's "device number" is the major:minor of its device node, and its
// USB parent id is built from the table as Windows names it:
// "USB\VID_058F&PID_6387\<serial>", with "&MI_00" on a composite device.
#pragma once

#include "platform/base/types.h"

#include <string>

namespace tools {

constexpr int drive_letter_count = 26;
constexpr DWORD FILE_DEVICE_DISK = 7;
constexpr DWORD FILE_REMOVABLE_MEDIA = 0x1;
constexpr DWORD FILE_FLOPPY_DISKETTE = 0x4;
// The id texts hold at most nine characters and their terminator.
constexpr size_t usb_id_text_size = 16;
constexpr size_t usb_id_max_characters = 9;

enum class DeviceInterfaceClass { none, disk, floppy, cdrom };

// Zeroes both tables (26 entries, A = 0) and fills the entries of each
// removable drive carried by a USB device. FALSE for a null table; TRUE when
// the USB parent of at least one drive was found, even without ids.
BOOL ScanRemovableUsbDrives(int* vendor_ids, int* product_ids);
// The ids of one letter's drive (any drive type); the outputs are left alone
// and the result is FALSE when it cannot be examined or is not on USB.
BOOL ScanAllUsbDrives(wchar_t drive_letter, int* vendor_id, int* product_id);
wchar_t UnitMaskToDriveLetter(DWORD unit_mask);

// The device type and characteristics of a drive's device node.
BOOL QueryDeviceCharacteristics(const std::string& device_node, DWORD* device_type, DWORD* characteristics);
// Finds the drive whose device number is `device_number` and reads its USB
// parent's ids into the two texts (usb_id_text_size characters each).
BOOL GetUsbIdsByDeviceNumber(DeviceInterfaceClass interface_class, DWORD device_type, DWORD device_number,
    wchar_t* vendor_text, wchar_t* product_text);
// Copies the "VID_" and "PID_" values of a device id into the texts (traced, as
// is an "MI_" value). A value of ten or more characters is not an id: ignored.
void ParseUsbIds(const std::wstring& device_id, wchar_t* vendor_text, wchar_t* product_text);
// The value of a "%X" read of an id text in the C locale: 0 when it starts with no hex digit.
int ReadHexId(const wchar_t* text);

// Nothing calls these three. Registration always succeeds; each decoder takes
// its event of a WM_DEVICECHANGE with a volume header, stores the letter and
// traces it.
BOOL RegisterUsbDeviceNotification(HWND window);
BOOL DecodeVolumeArrival(UINT message, WPARAM event, LPARAM header, wchar_t* drive_letter);
BOOL DecodeVolumeRemoval(UINT message, WPARAM event, LPARAM header, wchar_t* drive_letter);

} // namespace tools
