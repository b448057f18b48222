/*
 * Answers Windows-style drive queries from the platform's volume table. Letters from
 * logical_drive_roots are mapped to volumes, and each volume to a device number. For a USB volume,
 * a parent instance id "USB\VID_xxxx&PID_xxxx[&MI_..]\serial" is built and then parsed back into
 * vendor and product text, which ReadHexId turns into numbers. The scan functions fill per-letter
 * arrays or a single pair. decode_volume_event reads WM_DEVICECHANGE volume broadcasts into a
 * drive letter.
 */
#include "tools/CardReaderDetection.h"

#include "platform/base/messages.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/volumes.h"

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace fs = std::filesystem;

namespace tools {

namespace {

// Longer built ids are skipped by GetUsbIdsByDeviceNumber.
constexpr size_t max_instance_id = 200;

// The device number of a drive's node: the Linux form of opening the volume.
bool device_number_of(const platform::Volume& volume, dev_t* number)
{
    // An empty node, or one that cannot be stat'ed, gives false.
    std::string node = platform::VolumeTable::system().device_node(volume);
    struct stat st {};
    if (node.empty() || ::stat(node.c_str(), &st) != 0)
        return false;
    // A fake machine's nodes are image files: their number is the table's.
    if (S_ISBLK(st.st_mode)) {
        *number = st.st_rdev;
        return true;
    }
    // For a non-block node, the table's "major:minor" text is used instead; "8:17" gives
    // makedev(8, 17).
    unsigned major_number = 0, minor_number = 0;
    if (std::sscanf(volume.device_number.c_str(), "%u:%u", &major_number, &minor_number) != 2)
        return false;
    *number = makedev(major_number, minor_number);
    return true;
}

std::optional<platform::Volume> volume_of_letter(wchar_t letter)
{
    // Returns a copy of the first volume carrying the letter.
    for (const auto& v : platform::VolumeTable::system().volumes())
        if (v.letter == letter)
            return v;
    return std::nullopt;
}

DeviceInterfaceClass class_of(const platform::Volume& volume, DWORD device_type)
{
    if (device_type != FILE_DEVICE_DISK)
        return DeviceInterfaceClass::none;
    // QueryDeviceCharacteristics reports FILE_REMOVABLE_MEDIA only, so any node it can stat is
    // classed as a disk rather than a floppy.
    DWORD type = 0, characteristics = 0;
    if (!QueryDeviceCharacteristics(platform::VolumeTable::system().device_node(volume), &type, &characteristics))
        return DeviceInterfaceClass::none;
    return (characteristics & FILE_FLOPPY_DISKETTE) ? DeviceInterfaceClass::floppy : DeviceInterfaceClass::disk;
}

// The roots of GetLogicalDriveStringsW, in list order.
std::vector<std::wstring> logical_drive_roots()
{
    // The first call returns the length needed. The extra zero guarantees the list ends in an
    // empty string, which stops the loop below.
    DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    std::vector<wchar_t> list(needed + 1, L'\0');
    GetLogicalDriveStringsW(static_cast<DWORD>(list.size()), list.data());
    std::vector<std::wstring> roots;
    for (const wchar_t* p = list.data(); *p; p += std::wcslen(p) + 1)
        roots.emplace_back(p);
    return roots;
}

// Steps 3-7 of a scan for one drive: false when it cannot be examined.
bool examine_drive(wchar_t letter, bool* found, int* vendor_id, int* product_id)
{
    // False when the letter has no volume or its device number cannot be found. The outputs are
    // then left alone.
    auto volume = volume_of_letter(letter);
    dev_t number = 0;
    if (!volume || !device_number_of(*volume, &number))
        return false;
    // Always asks for a disk-type device; class_of gives none only when the node cannot be
    // stat'ed.
    DeviceInterfaceClass interface_class = class_of(*volume, FILE_DEVICE_DISK);
    wchar_t vendor[usb_id_text_size] = {}, product[usb_id_text_size] = {};
    *found = GetUsbIdsByDeviceNumber(interface_class, FILE_DEVICE_DISK, static_cast<DWORD>(number), vendor, product);
    if (*found) {
        *vendor_id = ReadHexId(vendor);
        *product_id = ReadHexId(product);
    }
    return true;
}

void trace_id(const char* name, const wchar_t* value)
{
    platform::tracef("        %s: \"%s\"\n", name, platform::to_utf8(value).c_str());
}

} // namespace

// Reads up to eight hex digits in either case and stops at the first other character. "6387" gives
// 0x6387 (25479), and "1A2g" gives 0x1A2 (418). An empty or non-hex text gives 0.
int ReadHexId(const wchar_t* text)
{
    unsigned value = 0;
    int digits = 0;
    for (const wchar_t* p = text; *p && digits < 8; ++p, ++digits) {
        wchar_t c = *p;
        unsigned digit;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<unsigned>(c - L'0');
        else if (c >= L'a' && c <= L'f')
            digit = static_cast<unsigned>(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            digit = static_cast<unsigned>(c - L'A' + 10);
        else
            break;
        value = value * 16 + digit;
    }
    return static_cast<int>(value);
}

// Splits the id at '\\', '#' and '&'. "USB\VID_058F&PID_6387&MI_00\SER" yields tokens USB,
// VID_058F, PID_6387, MI_00 and SER. Only VID_ and PID_ values are copied; MI_ is only traced. An
// output is left unchanged when no token has its prefix.
void ParseUsbIds(const std::wstring& device_id, wchar_t* vendor_text, wchar_t* product_text)
{
    size_t start = 0;
    // The bound `<=` lets the last token be read: when `end` reaches the size, `start` goes past
    // it and the loop stops.
    while (start <= device_id.size()) {
        size_t end = device_id.find_first_of(L"\\#&", start);
        if (end == std::wstring::npos)
            end = device_id.size();
        std::wstring token = device_id.substr(start, end - start);
        start = end + 1;
        struct Prefix {
            const wchar_t* text;
            wchar_t* out;
            const char* name;
        } prefixes[] = { { L"VID_", vendor_text, "vid" }, { L"PID_", product_text, "pid" }, { L"MI_", nullptr, "mi" } };
        for (const auto& prefix : prefixes) {
            size_t length = std::wcslen(prefix.text);
            if (token.compare(0, length, prefix.text) != 0)
                continue;
            std::wstring value = token.substr(length);
            // Ten characters or more do not fit the id text: not an id at all.
            if (prefix.out && value.size() <= usb_id_max_characters) {
                // The whole buffer is zeroed first, so a shorter value is always zero-terminated.
                std::wmemset(prefix.out, 0, usb_id_text_size);
                std::wmemcpy(prefix.out, value.data(), value.size());
            }
            trace_id(prefix.name, value.c_str());
            break;
        }
    }
}

// Fails when the node is missing or cannot be stat'ed, or when either output pointer is null.
BOOL QueryDeviceCharacteristics(const std::string& device_node, DWORD* device_type, DWORD* characteristics)
{
    struct stat st {};
    if (device_node.empty() || ::stat(device_node.c_str(), &st) != 0 || !device_type || !characteristics)
        return FALSE;
    *device_type = FILE_DEVICE_DISK;
    // The table holds only removable volumes.
    *characteristics = FILE_REMOVABLE_MEDIA;
    return TRUE;
}

// Finds the volume whose device number matches, then builds its parent instance id and parses it
// into the two texts. A non-disk type or a none class gives FALSE at once.
BOOL GetUsbIdsByDeviceNumber(DeviceInterfaceClass interface_class, DWORD device_type, DWORD device_number,
    wchar_t* vendor_text, wchar_t* product_text)
{
    if (interface_class == DeviceInterfaceClass::none || device_type != FILE_DEVICE_DISK)
        return FALSE;
    for (const auto& volume : platform::VolumeTable::system().volumes()) {
        dev_t number = 0;
        if (!device_number_of(volume, &number) || static_cast<DWORD>(number) != device_number)
            continue;
        // An SD slot or other reader not on USB has no USB parent.
        if (!volume.usb)
            return FALSE;
        char id[64];
        // %04X writes uppercase hex, which ReadHexId accepts.
        std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", volume.vendor_id, volume.product_id);
        std::string parent = id;
        if (!volume.usb_interface.empty())
            parent += "&MI_" + volume.usb_interface;
        // An empty serial is written as "0", so the id always has its last component.
        parent += "\\" + (volume.usb_serial.empty() ? std::string("0") : volume.usb_serial);
        // Only this volume is skipped; a later volume with the same device number may still match.
        if (parent.size() > max_instance_id)
            continue;
        ParseUsbIds(platform::from_utf8(parent), vendor_text, product_text);
        return TRUE;
    }
    return FALSE;
}

// Both arrays are indexed by letter - 'A' and zeroed first, so a letter that is not scanned or not
// found reads 0. TRUE when at least one removable drive gave USB ids.
BOOL ScanRemovableUsbDrives(int* vendor_ids, int* product_ids)
{
    if (!vendor_ids || !product_ids)
        return FALSE;
    std::fill(vendor_ids, vendor_ids + drive_letter_count, 0);
    std::fill(product_ids, product_ids + drive_letter_count, 0);
    BOOL result = FALSE;
    for (const auto& root : logical_drive_roots()) {
        wchar_t letter = root[0];
        if (GetDriveType(std::wstring(1, letter) + L":") != DRIVE_REMOVABLE)
            continue;
        platform::tracef("Drive %c:\n", static_cast<char>(letter));
        // The letter is traced before the range check; letters outside A to Z are skipped so they
        // cannot index outside the arrays.
        if (letter < L'A' || letter > L'Z')
            continue;
        bool found = false;
        // A drive that cannot be examined (an empty slot of a multi-slot
        // reader) is skipped; the drives after it are still looked at.
        if (!examine_drive(letter, &found, &vendor_ids[letter - L'A'], &product_ids[letter - L'A']))
            continue;
        if (found)
            result = TRUE;
    }
    return result;
}

// Looks only at `drive_letter`. The outputs are written only on TRUE; a drive that cannot be
// examined, or has no USB ids, gives FALSE.
BOOL ScanAllUsbDrives(wchar_t drive_letter, int* vendor_id, int* product_id)
{
    if (!vendor_id || !product_id)
        return FALSE;
    for (const auto& root : logical_drive_roots()) {
        if (root[0] != drive_letter)
            continue;
        int vendor = 0, product = 0;
        bool found = false;
        if (!examine_drive(drive_letter, &found, &vendor, &product) || !found)
            return FALSE;
        *vendor_id = vendor;
        *product_id = product;
        return TRUE;
    }
    return FALSE;
}

wchar_t UnitMaskToDriveLetter(DWORD unit_mask) { return platform::letter_of_unit_mask(unit_mask); }

// Registers nothing and reports success.
BOOL RegisterUsbDeviceNotification(HWND) { return TRUE; }

namespace {

// Only WM_DEVICECHANGE with the wanted event, a non-null header and a volume broadcast is
// accepted. `drive_letter` may be null; the letter is still traced.
BOOL decode_volume_event(UINT message, WPARAM event, LPARAM header, wchar_t* drive_letter, UINT wanted,
    const char* name)
{
    if (message != WM_DEVICECHANGE || event != wanted || header == 0)
        return FALSE;
    auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
    if (volume->dbcv_devicetype != DBT_DEVTYP_VOLUME)
        return FALSE;
    wchar_t letter = UnitMaskToDriveLetter(volume->dbcv_unitmask);
    if (drive_letter)
        *drive_letter = letter;
    platform::tracef("%s - %c\n", name, static_cast<char>(letter));
    return TRUE;
}

} // namespace

BOOL DecodeVolumeArrival(UINT message, WPARAM event, LPARAM header, wchar_t* drive_letter)
{
    return decode_volume_event(message, event, header, drive_letter, DBT_DEVICEARRIVAL, "DBT_DEVICEARRIVAL");
}

BOOL DecodeVolumeRemoval(UINT message, WPARAM event, LPARAM header, wchar_t* drive_letter)
{
    return decode_volume_event(message, event, header, drive_letter, DBT_DEVICEREMOVECOMPLETE,
        "DBT_DEVICEREMOVECOMPLETE");
}

} // namespace tools
