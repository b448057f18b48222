/*
 * Finds the removable and USB volumes that are mounted and gives them drive letters D to Z. mounts
 * parses the process's mount table. volume_of_mount follows a mount's device number through sysfs
 * to decide whether it is removable or USB and to collect the USB ids. read_sources adds labels
 * from by-label links or the FAT sectors. Under m_mutex, rescan_locked compares a fresh scan with
 * m_volumes: a volume still present keeps its letter, a new one takes a free letter, and the call
 * returns the removals followed by the arrivals. The Win32 entries at the end read whichever table
 * system() returns.
 */
#include "platform/system/volumes.h"

#include "platform/system/fat_label.h"
#include "platform/system/files.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Letters run from D through Z, so at most 23 volumes hold one at a time.
constexpr wchar_t first_letter = L'D';
constexpr wchar_t last_letter = L'Z';
// The mount table of a desktop is a few kilobytes; a container's can be large.
constexpr size_t max_mountinfo_bytes = size_t { 8 } << 20;

} // namespace

// mountinfo and by-label names escape bytes as \ooo (octal) and \xHH (hex).
std::string unescape_mount_text(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // `i + 3 < size` demands all three characters after the backslash, so a "\04" at the very
        // end is copied as text.
        if (text[i] == '\\' && i + 3 < text.size()) {
            std::string_view digits = text.substr(i + 1, 3);
            unsigned value = 0;
            // "\x41" takes two hex digits; "\040" takes three octal digits and gives 32, a space;
            // "\777" (511) is too large and is copied as text.
            if (digits[0] == 'x') {
                auto [end, ec] = std::from_chars(digits.data() + 1, digits.data() + 3, value, 16);
                if (ec == std::errc() && end == digits.data() + 3) {
                    out += static_cast<char>(value);
                    i += 3;
                    continue;
                }
            } else {
                auto [end, ec] = std::from_chars(digits.data(), digits.data() + 3, value, 8);
                if (ec == std::errc() && end == digits.data() + 3 && value < 256) {
                    out += static_cast<char>(value);
                    i += 3;
                    continue;
                }
            }
        }
        // Anything that is not a complete escape, such as a lone backslash, is kept as it stands.
        out += text[i];
    }
    return out;
}

namespace {

// Runs of spaces produce no empty fields, so "a  b" gives two fields.
std::vector<std::string_view> split_spaces(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > pos)
            fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields;
}

// The first line of a small sysfs attribute, without the newline.
std::optional<std::string> read_attribute(const fs::path& file)
{
    auto text = read_small_file(from_native(file), 4096);
    if (!text)
        return std::nullopt;
    size_t end = text->find('\n');
    return text->substr(0, end);
}

std::optional<WORD> read_hex_id(const fs::path& file)
{
    auto text = read_attribute(file);
    unsigned value = 0;
    if (!text || text->empty())
        return std::nullopt;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value, 16);
    // An empty line, trailing text ("1a2b\t") or a value above 0xFFFF is refused rather than
    // truncated.
    if (ec != std::errc() || end != text->data() + text->size() || value > 0xFFFF)
        return std::nullopt;
    return static_cast<WORD>(value);
}

bool is_inside(const fs::path& path, const fs::path& root)
{
    // Compares whole path components, so /sys/devices lies inside /sys but /sysfs does not; a path
    // shorter than the root leaves r short of root.end().
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

} // namespace

VolumeTable::VolumeTable(VolumeRoots roots)
    : m_roots(std::move(roots))
{
}

VolumeTable::~VolumeTable()
{
    if (m_change_fd >= 0)
        ::close(m_change_fd);
}

namespace {
std::atomic<VolumeTable*> installed_table { nullptr };
}

VolumeTable& VolumeTable::system()
{
    // A table installed by ScopedSystemVolumeTable takes precedence over the process-wide one.
    if (VolumeTable* installed = installed_table.load())
        return *installed;
    // Never destroyed: the watcher may still ask while the process exits.
    static VolumeTable* table = new VolumeTable;
    return *table;
}

// Each scope keeps the table it replaced and restores it, so nested scopes must end in reverse
// order.
ScopedSystemVolumeTable::ScopedSystemVolumeTable(VolumeTable& table)
    : m_previous(installed_table.exchange(&table))
{
}

ScopedSystemVolumeTable::~ScopedSystemVolumeTable() { installed_table.store(m_previous); }

std::string VolumeTable::device_node(const Volume& volume) const
{
    std::string device = to_utf8(volume.device);
    const std::string prefix = "/dev/";
    // Only "/dev/..." sources with a name after the prefix qualify.
    if (device.rfind(prefix, 0) != 0 || device.size() == prefix.size())
        return {};
    // A mount's source is any text its maker chose (a FUSE mount names its
    // own): "/dev/../home/x" must not have a file outside /dev read as a card.
    for (const auto& part : fs::path(device))
        if (part == "..")
            return {};
    // The prefix is swapped for m_roots.dev: "/dev/sdb1" under a root of "/tmp/r/dev" becomes
    // "/tmp/r/dev/sdb1".
    return m_roots.dev + "/" + device.substr(prefix.size());
}

std::vector<MountEntry> VolumeTable::mounts() const
{
    std::vector<MountEntry> entries;
    std::wstring mountinfo_path = from_utf8(m_roots.proc + "/self/mountinfo");
    auto mountinfo = read_small_file(mountinfo_path, max_mountinfo_bytes);
    // An unreadable table yields no entries, which read_sources treats as no volumes.
    if (!mountinfo) {
        trace(L"volume table: cannot read " + mountinfo_path);
        return entries;
    }
    size_t pos = 0;
    int malformed = 0;
    while (pos < mountinfo->size()) {
        size_t end = mountinfo->find('\n', pos);
        if (end == std::string::npos)
            end = mountinfo->size();
        std::string_view line(mountinfo->data() + pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        auto fields = split_spaces(line);
        auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The separator needs at least six fields before it and two after it, so fields[4] and
        // dash + 2 both exist.
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3) {
            ++malformed;
            continue;
        }
        entries.push_back({ std::string(fields[2]), unescape_mount_text(fields[4]), unescape_mount_text(*(dash + 2)) });
    }
    if (malformed)
        tracef("volume table: %d malformed line(s) in the mount table skipped", malformed);
    return entries;
}

std::optional<Volume> VolumeTable::volume_of_mount(const std::string& device_number, const std::string& source,
    const std::string& mount_point) const
{
    fs::path sys_root(m_roots.sys);
    std::error_code ec;
    // /sys/dev/block/<major:minor> is a link; resolving it lets the parent paths below walk the
    // real device tree.
    fs::path device = fs::canonical(sys_root / "dev" / "block" / device_number, ec);
    if (ec)
        return std::nullopt;
    // The resolved sysfs root is the bound that the ancestor walk stops at.
    fs::path canonical_root = fs::canonical(sys_root, ec);
    if (ec)
        return std::nullopt;
    // A partition's folder holds a "partition" file and sits inside its disk's folder; the disk's
    // removable flag is the one read.
    fs::path disk = fs::exists(device / "partition") ? device.parent_path() : device;
    // Only the exact text "1" counts; a missing file means not removable.
    bool removable = read_attribute(disk / "removable") == std::optional<std::string>("1");
    // A laptop's SD slot says removable 0; its card says "SD" (eMMC soldered on board says "MMC").
    // Sysfs lays a disk out as <device>/block/<disk>.
    if (!removable && disk.parent_path().filename() == "block")
        removable = read_attribute(disk.parent_path().parent_path() / "type") == std::optional<std::string>("SD");

    Volume volume;
    // The nearest ancestor that is a USB device (it has the ids); the folder
    // below it on the way is the interface the disk hangs off.
    fs::path below;
    // Climbs from the disk's parent and stops on reaching or leaving the sysfs root.
    for (fs::path p = disk.parent_path(); is_inside(p, canonical_root) && p != canonical_root; p = p.parent_path()) {
        auto vendor = read_hex_id(p / "idVendor");
        auto product = read_hex_id(p / "idProduct");
        if (vendor && product) {
            volume.usb = true;
            volume.vendor_id = *vendor;
            volume.product_id = *product;
            volume.usb_serial = read_attribute(p / "serial").value_or("");
            // A device of one interface is named without it, as Windows does.
            int count = std::atoi(read_attribute(p / "bNumInterfaces").value_or("0").c_str()); // " 2"
            auto number = read_attribute(below / "bInterfaceNumber");
            // The interface number is kept only for a device with two or more interfaces and only
            // when it has at most two characters, such as "01".
            if (count > 1 && number && number->size() <= 2)
                volume.usb_interface = *number;
            break;
        }
        // A path that is its own parent is the filesystem root, so the climb ends there.
        if (p == p.parent_path())
            break;
        below = p;
    }
    // A mount that is neither removable nor under a USB device, such as an internal disk, is no
    // volume.
    if (!removable && !volume.usb)
        return std::nullopt;
    volume.device = from_utf8(source);
    volume.mount_point = from_utf8(mount_point);
    volume.device_number = device_number;
    return volume;
}

std::vector<Volume> VolumeTable::read_sources() const
{
    std::vector<Volume> found;
    std::vector<MountEntry> entries = mounts();
    if (entries.empty())
        return found;
    // Labels by device name ("sdb1" -> "CARD").
    std::map<std::string, std::wstring> labels;
    std::error_code ec;
    // A missing by-label folder ends the loop at once; a link that cannot be read is skipped, and
    // its error is cleared so that iteration goes on.
    for (fs::directory_iterator it(fs::path(m_roots.dev) / "disk" / "by-label", ec), end; !ec && it != end;
         it.increment(ec)) {
        fs::path target = fs::read_symlink(it->path(), ec);
        if (!ec)
            labels[target.filename().string()] = from_utf8(unescape_mount_text(it->path().filename().string()));
        ec.clear();
    }

    for (const auto& entry : entries) {
        // Only block-device sources are considered; pseudo filesystems such as proc drop out here.
        if (entry.source.rfind("/dev/", 0) != 0)
            continue;
        bool seen = std::any_of(found.begin(), found.end(), [&](const Volume& v) { return v.device_number == entry.device_number; });
        if (seen)
            continue; // a bind mount of a volume already listed
        auto volume = volume_of_mount(entry.device_number, entry.source, entry.mount_point);
        if (!volume)
            continue;
        // A by-label link takes precedence; the FAT sectors are read only when no link names the
        // device.
        auto label = labels.find(fs::path(entry.source).filename().string());
        if (label != labels.end())
            volume->label = label->second;
        else if (std::string node = device_node(*volume); !node.empty())
            volume->label = from_utf8(read_fat_label(node)); // no link: the volume's own sectors say
        found.push_back(std::move(*volume));
    }
    // This order decides which new volume gets the lowest free letter in rescan_locked.
    std::sort(found.begin(), found.end(),
        [](const Volume& a, const Volume& b) { return std::tie(a.device, a.mount_point) < std::tie(b.device, b.mount_point); });
    return found;
}

std::vector<VolumeChange> VolumeTable::rescan_locked()
{
    std::vector<Volume> found = read_sources();
    std::vector<VolumeChange> removals, arrivals;
    std::vector<Volume> kept;
    // A volume remounted at another point counts as one removal and one arrival.
    auto same = [](const Volume& a, const Volume& b) {
        return a.device_number == b.device_number && a.mount_point == b.mount_point;
    };
    for (const auto& old : m_volumes) {
        auto match = std::find_if(found.begin(), found.end(), [&](const Volume& v) { return same(v, old); });
        if (match == found.end()) {
            removals.push_back({ DBT_DEVICEREMOVECOMPLETE, old });
            continue;
        }
        // A volume that is still present keeps its old letter; its other data, such as the label,
        // comes from the new scan.
        match->letter = old.letter;
        kept.push_back(std::move(*match));
        // Erasing each match leaves only the new volumes in found.
        found.erase(match);
    }
    for (auto& volume : found) {
        // Takes the lowest letter that no kept volume holds, so freed letters are reused: with D
        // and F kept, the next volume gets E.
        wchar_t letter = first_letter;
        while (letter <= last_letter
            && std::any_of(kept.begin(), kept.end(), [&](const Volume& v) { return v.letter == letter; }))
            ++letter;
        // A volume left without a letter is not stored, so a later rescan offers it a letter
        // again.
        if (letter > last_letter) {
            trace(L"volume table: no drive letter left for " + volume.mount_point);
            continue;
        }
        volume.letter = letter;
        kept.push_back(volume);
        arrivals.push_back({ DBT_DEVICEARRIVAL, volume });
    }
    auto by_letter = [](const auto& a, const auto& b) { return a.volume.letter < b.volume.letter; };
    std::sort(removals.begin(), removals.end(), by_letter);
    std::sort(arrivals.begin(), arrivals.end(), by_letter);
    std::sort(kept.begin(), kept.end(), [](const Volume& a, const Volume& b) { return a.letter < b.letter; });
    m_volumes = std::move(kept);
    m_scanned = true;
    // Removals come first, each group sorted by letter, so a letter is reported gone before it is
    // given out again.
    removals.insert(removals.end(), arrivals.begin(), arrivals.end());
    return removals;
}

std::vector<VolumeChange> VolumeTable::rescan()
{
    std::lock_guard lock(m_mutex);
    return rescan_locked();
}

std::vector<Volume> VolumeTable::volumes()
{
    std::lock_guard lock(m_mutex);
    // Only the first call scans, and the changes it finds are discarded; later calls return the
    // list from the last rescan.
    if (!m_scanned)
        rescan_locked();
    return m_volumes;
}

std::optional<Volume> VolumeTable::find(wchar_t letter)
{
    // Lowercase is folded, so 'e' finds the volume at E.
    if (letter >= L'a' && letter <= L'z')
        letter = static_cast<wchar_t>(letter - L'a' + L'A');
    for (auto& v : volumes())
        if (v.letter == letter)
            return v;
    return std::nullopt;
}

wchar_t VolumeTable::letter_of(const std::wstring& path)
{
    fs::path native = native_path(path);
    wchar_t best = 0;
    size_t best_length = 0;
    for (const auto& v : volumes()) {
        fs::path mount = native_path(v.mount_point);
        size_t length = v.mount_point.size();
        // The longest mount point wins, so a path under nested mounts /media/a and /media/a/b maps
        // to the volume at /media/a/b.
        if (is_inside(native, mount) && length > best_length) {
            best = v.letter;
            best_length = length;
        }
    }
    // 0 when no volume holds the path.
    return best;
}

DWORD VolumeTable::letter_mask()
{
    DWORD mask = 0;
    for (const auto& v : volumes())
        mask |= unit_mask_of(v.letter);
    return mask;
}

int VolumeTable::change_fd()
{
    std::lock_guard lock(m_mutex);
    if (m_change_fd < 0)
        m_change_fd = ::open((m_roots.proc + "/self/mountinfo").c_str(), O_RDONLY | O_CLOEXEC);
    return m_change_fd;
}

wchar_t letter_of_unit_mask(DWORD mask)
{
    // The lowest set bit decides: 0x14 (C and E) gives C, and a mask with none of the 26 bits set
    // gives '?'.
    for (int bit = 0; bit < 26; ++bit)
        if (mask & (DWORD { 1 } << bit))
            return static_cast<wchar_t>(L'A' + bit);
    return L'?';
}

DWORD unit_mask_of(wchar_t letter)
{
    if (letter >= L'a' && letter <= L'z')
        letter = static_cast<wchar_t>(letter - L'a' + L'A');
    if (letter < L'A' || letter > L'Z')
        return 0;
    // E gives 1 << 4 = 0x10; anything outside A to Z gives 0.
    return DWORD { 1 } << (letter - L'A');
}

} // namespace platform

DWORD GetLogicalDrives() { return platform::VolumeTable::system().letter_mask(); }

DWORD GetLogicalDriveStringsW(DWORD length, wchar_t* buffer)
{
    std::wstring list;
    for (const auto& v : platform::VolumeTable::system().volumes()) {
        list += v.letter;
        list += L":\\";
        list += L'\0';
    }
    // Each volume adds a letter, ":\" and a NUL, and a final NUL follows: two volumes need 2 * 4 +
    // 1 = 9 characters.
    DWORD needed = static_cast<DWORD>(list.size() + 1);
    // Without a buffer, or with one that is too small, the call returns the size needed including
    // the final NUL; on success it returns the length without that NUL.
    if (!buffer || length < needed)
        return needed;
    std::copy(list.begin(), list.end(), buffer);
    buffer[list.size()] = L'\0';
    return static_cast<DWORD>(list.size());
}

UINT GetDriveType(const std::wstring& root)
{
    // Accepts "E", "E:" or "E:\"; an empty root, or a second character other than ':', is no drive
    // root.
    if (root.empty() || (root.size() > 1 && root[1] != L':'))
        return DRIVE_NO_ROOT_DIR;
    // Every lettered volume is reported removable, as the table holds only removable and USB
    // volumes.
    return platform::VolumeTable::system().find(root[0]) ? DRIVE_REMOVABLE : DRIVE_NO_ROOT_DIR;
}
