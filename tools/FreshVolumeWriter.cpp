/*
 * Checks that a volume is exactly a fresh format of our layout, stages new folders and files in
 * memory, then writes them in one pass. The constructor locks the target, and check_fresh rebuilds
 * the boot, FSInfo, first FAT and root sectors from the planned layout and compares them byte for
 * byte. add_folder and add_file find the parent in m_directories, take a contiguous run of
 * clusters from m_next_free, and append entries to the parent's one-cluster buffer. commit writes
 * file data, every directory cluster, the FAT chains into both copies and both FSInfo sectors, and
 * it works only once.
 */
#include "tools/FreshVolumeWriter.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace tools {

namespace {

// Every directory entry, short or long, is 32 bytes, and offsets into Directory::entries step by
// this.
constexpr size_t entry_size = 32;
constexpr BYTE attribute_directory = 0x10;
constexpr BYTE attribute_archive = 0x20;
constexpr BYTE attribute_long_name = 0x0F;
// ORed into the sequence number of the long entry stored first, which holds the tail of the name.
constexpr BYTE last_long_entry = 0x40;
// Values for byte 12 of a short entry, set when a part of the name is all lower case.
constexpr BYTE lower_case_base = 0x08;
constexpr BYTE lower_case_extension = 0x10;
constexpr size_t long_entry_characters = 13;
// Where the 13 UTF-16 characters of a long-name entry sit.
constexpr size_t long_character_offsets[long_entry_characters] = { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
// add_entry refuses names longer than this many UTF-16 units.
constexpr size_t max_long_name = 255;

using platform::store16le;
using platform::store32le;

// Called on text already passed through upper(), so lower-case letters pass as their capitals;
// anything else, space and dot included, fails.
bool short_name_character(char c)
{
    return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))
        || std::strchr("$%'-_@~`!(){}^#&", c) != nullptr;
}

// 0: no letters, 1: all lower case, 2: all upper case, 3: mixed.
int letter_case(const std::string& part)
{
    // Bit 1 marks a lower-case letter and bit 2 an upper-case one, so "Config" sets both and gives
    // 3.
    int seen = 0;
    for (char c : part) {
        if (std::islower(static_cast<unsigned char>(c)))
            seen |= 1;
        else if (std::isupper(static_cast<unsigned char>(c)))
            seen |= 2;
    }
    return seen;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Truncates the base to 8 and the extension to 3 characters and pads both with spaces into the
// 11-byte form: ("CONFIG", "TXT") gives "CONFIG  TXT". It does not change case.
std::string padded(const std::string& base, const std::string& extension)
{
    std::string name = base.substr(0, 8);
    name.resize(8, ' ');
    std::string ext = extension.substr(0, 3);
    ext.resize(3, ' ');
    return name + ext;
}

// Packs the fields into DOS formats: the year offset from 1980 goes in bits 9 to 15, the month in
// 5 to 8 and the day in 0 to 4. The time keeps only even seconds, so 13:45:30 gives
// (13<<11)|(45<<5)|15 = 28079.
WORD dos_date(const LocalTime& t) { return static_cast<WORD>(((t.year - 1980) << 9) | (t.month << 5) | t.day); }
WORD dos_time(const LocalTime& t) { return static_cast<WORD>((t.hour << 11) | (t.minute << 5) | (t.second / 2)); }

// UTF-16 units of a name; empty when it holds characters a FAT name cannot.
std::u16string utf16_of(const std::string& name)
{
    // Any rejected character makes the whole name empty, which add_entry treats as a refusal.
    // Surrogates and values above 0xFFFF are refused, so each kept character is one UTF-16 unit.
    std::u16string units;
    for (wchar_t c : platform::from_utf8(name)) {
        if (c < 0x20 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) || std::wcschr(L"\"*/:<>?\\|", c))
            return {};
        units.push_back(static_cast<char16_t>(c));
    }
    return units;
}

} // namespace

// Rotates the sum right by one bit and adds the next byte, over all 11 bytes. Each long entry
// stores the result at byte 13, which ties it to the short entry that follows.
BYTE LongNameChecksum(const char short_name[11])
{
    BYTE sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<BYTE>(((sum & 1) << 7) + (sum >> 1) + static_cast<BYTE>(short_name[i]));
    return sum;
}

ShortName MakeShortName(const std::string& long_name, const std::vector<std::string>& taken)
{
    ShortName result;
    size_t dot = long_name.rfind('.');
    // A leading dot is not taken as the extension separator, so ".ini" is all base and never fits
    // 8.3, because the dot fails short_name_character.
    std::string base = dot == std::string::npos || dot == 0 ? long_name : long_name.substr(0, dot);
    std::string extension = dot == std::string::npos || dot == 0 ? "" : long_name.substr(dot + 1);
    std::string upper_base = upper(base), upper_extension = upper(extension);
    bool fits = !base.empty() && base.size() <= 8 && extension.size() <= 3
        && std::all_of(upper_base.begin(), upper_base.end(), short_name_character)
        && std::all_of(upper_extension.begin(), upper_extension.end(), short_name_character);
    auto is_taken = [&](const std::string& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
    // A name that is already valid 8.3 after upper-casing is stored as it is when no entry holds
    // it. Mixed case in either part still needs long entries, while a part wholly in lower case is
    // recorded by a flag: "config.txt" becomes "CONFIG  TXT" with flags 0x18.
    if (fits && !is_taken(padded(upper_base, upper_extension))) {
        int base_case = letter_case(base), extension_case = letter_case(extension);
        if (base_case == 3 || extension_case == 3)
            result.needs_long_name = true;
        else
            result.case_flags = static_cast<BYTE>((base_case == 1 ? lower_case_base : 0)
                | (extension_case == 1 ? lower_case_extension : 0));
        std::memcpy(result.name, padded(upper_base, upper_extension).data(), 11);
        return result;
    }
    // A basis name with a numeric tail: "SD_format_time.ini" is "SD_FOR~1INI".
    result.needs_long_name = true;
    // Upper-cases, drops spaces and dots, and turns any other invalid byte into '_', each byte of
    // a multi-byte UTF-8 character included.
    auto clean = [](const std::string& part) {
        std::string out;
        for (char c : upper(part))
            if (c != ' ' && c != '.')
                out += short_name_character(c) ? c : '_';
        return out;
    };
    std::string basis = clean(base), basis_extension = clean(extension).substr(0, 3);
    // Tries ~1, ~2 and so on, shortening the basis to leave room for the tail: "~10" leaves 5
    // basis characters. The first candidate no entry holds wins.
    for (int n = 1; n < 1000000; ++n) {
        std::string tail = "~" + std::to_string(n);
        std::string candidate = padded(basis.substr(0, 8 - tail.size()) + tail, basis_extension);
        if (!is_taken(candidate)) {
            std::memcpy(result.name, candidate.data(), 11);
            return result;
        }
    }
    // Reached only when every numeric tail up to 999999 is taken.
    std::memcpy(result.name, padded("_", "").data(), 11);
    return result;
}

FreshVolumeWriter::FreshVolumeWriter(VolumeTarget& target, const LocalTime& time)
    : m_target(target)
    , m_time(time)
{
    // Short-circuits in order: the lock is taken only on an open target without a problem, and the
    // system area is read only once it is locked. When m_fresh is false, every later call fails.
    m_fresh = m_target.is_open() && m_target.problem() == TargetProblem::none && m_target.lock() && check_fresh();
}

uint64_t FreshVolumeWriter::cluster_sector(DWORD cluster) const
{
    // Cluster 2 starts at root_sector. With 32 reserved sectors, fat_size 1000 and 8 sectors per
    // cluster, cluster 5 is at 2032 + 3 × 8 = 2056.
    return m_layout.root_sector() + uint64_t { cluster - fat32_root_cluster } * m_layout.sectors_per_cluster;
}

bool FreshVolumeWriter::check_fresh()
{
    const DWORD bps = m_target.bytes_per_sector();
    AlignedBuffer sector(bps), expected(bps);
    if (!sector || !expected || !m_target.read_sectors(0, sector.data(), 1))
        return false;
    const uint8_t* b = sector.data();
    m_facts.length_bytes = m_target.length();
    m_facts.bytes_per_sector = bps;
    // Geometry and hidden sectors come from the boot sector itself, and byte 13 gives the cluster
    // size, so the rebuilt sector matches only if these are the values the formatter wrote.
    m_facts.sectors_per_track = platform::load16le(b + 24);
    m_facts.heads = platform::load16le(b + 26);
    m_facts.hidden_sectors = platform::load32le(b + 28);
    Fat32Plan plan = PlanFat32Layout(m_facts, b[13]);
    if (plan.error || !plan.layout)
        return false;
    m_layout = *plan.layout;
    // Our boot sector exactly, with the volume's own id.
    BuildBootSector(expected.data(), m_layout, m_facts, platform::load32le(b + 67));
    if (std::memcmp(b, expected.data(), bps) != 0)
        return false;
    if (!m_target.read_sectors(fat32_fsinfo_sector, sector.data(), 1))
        return false;
    BuildFsInfoSector(expected.data(), m_layout);
    if (std::memcmp(b, expected.data(), bps) != 0)
        return false;
    BuildFirstFatSector(expected.data(), bps);
    // Only the first sector of each FAT copy is checked here; commit later reads the entries it
    // will use and refuses nonzero ones.
    for (DWORD copy = 0; copy < fat32_number_of_fats; ++copy)
        if (!m_target.read_sectors(m_layout.fat_start(copy), sector.data(), 1)
            || std::memcmp(b, expected.data(), bps) != 0)
            return false;
    Directory root;
    root.cluster = fat32_root_cluster;
    root.entries.resize(size_t { m_layout.sectors_per_cluster } * bps);
    AlignedBuffer cluster(root.entries.size());
    if (!cluster || !m_target.read_sectors(m_layout.root_sector(), cluster.data(), m_layout.sectors_per_cluster))
        return false;
    BuildRootLabelSector(expected.data(), bps);
    // The root's first sector must hold the label entry alone, and every later byte of its cluster
    // must be zero.
    if (std::memcmp(cluster.data(), expected.data(), bps) != 0
        || std::any_of(cluster.data() + bps, cluster.data() + root.entries.size(), [](uint8_t v) { return v != 0; }))
        return false;
    std::memcpy(root.entries.data(), cluster.data(), root.entries.size());
    root.used = entry_size; // the label
    // The root is keyed by the empty path, which parent_of yields for a path without a slash.
    m_directories[""] = std::move(root);
    return true;
}

// Splits at the last '/': "DCIM/100" gives parent "DCIM" and name "100". Returns null when the
// parent folder is unknown, when the name is empty, "." or "..", or when the path is already a
// folder.
FreshVolumeWriter::Directory* FreshVolumeWriter::parent_of(const std::string& path, std::string* name)
{
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto it = m_directories.find(parent);
    if (it == m_directories.end() || name->empty() || *name == "." || *name == ".." || m_directories.count(path))
        return nullptr;
    return &it->second;
}

bool FreshVolumeWriter::allocate(uint64_t bytes, DWORD* first_cluster)
{
    uint64_t cluster_bytes = uint64_t { m_layout.sectors_per_cluster } * m_layout.bytes_per_sector;
    // Rounds up to whole clusters, so 5000 bytes with 4096-byte clusters take 2. Zero bytes take
    // none and report cluster 0.
    uint64_t count = (bytes + cluster_bytes - 1) / cluster_bytes;
    // Clusters are numbered from 2, so the last one is cluster_count + 1, and a run ending past it
    // fails.
    uint64_t last_cluster = uint64_t { m_layout.cluster_count } + 1;
    if (count == 0) {
        *first_cluster = 0;
        return true;
    }
    if (m_next_free + count - 1 > last_cluster)
        return false;
    *first_cluster = m_next_free;
    m_chains.push_back({ m_next_free, static_cast<DWORD>(count) });
    // Runs are contiguous and handed out in order, so each chain is just its first cluster and
    // count.
    m_next_free += static_cast<DWORD>(count);
    return true;
}

void FreshVolumeWriter::put_entry(Directory& directory, const char short_name[11], BYTE case_flags, BYTE attributes,
    DWORD cluster, DWORD size)
{
    // Writes at directory.used without checking for room, so callers must make sure the cluster
    // has space. Byte 13 is left as the buffer holds it, which is zero in these buffers.
    uint8_t* e = directory.entries.data() + directory.used;
    std::memcpy(e, short_name, 11);
    e[11] = attributes;
    e[12] = case_flags;
    store16le(e + 14, dos_time(m_time));
    store16le(e + 16, dos_date(m_time));
    store16le(e + 18, dos_date(m_time));
    // The first cluster is split, with its high half at 20 and its low half at 26. The creation,
    // access and write stamps all use m_time.
    store16le(e + 20, cluster >> 16);
    store16le(e + 22, dos_time(m_time));
    store16le(e + 24, dos_date(m_time));
    store16le(e + 26, cluster & 0xFFFF);
    store32le(e + 28, size);
    directory.used += entry_size;
}

bool FreshVolumeWriter::add_entry(Directory& directory, const std::string& name, BYTE attributes, DWORD cluster,
    DWORD size)
{
    std::u16string units = utf16_of(name);
    if (units.empty() || units.size() > max_long_name)
        return false;
    // Short names already in the folder, including the label, "." and "..", are passed on so
    // MakeShortName avoids them; long-name entries are skipped.
    std::vector<std::string> taken;
    for (size_t at = 0; at < directory.used; at += entry_size) {
        const uint8_t* e = directory.entries.data() + at;
        if (e[11] != attribute_long_name)
            taken.emplace_back(reinterpret_cast<const char*>(e), 11);
    }
    ShortName short_name = MakeShortName(name, taken);
    // Uses 13 units per long entry, rounded up, so an 18-unit name needs 2.
    size_t long_entries = short_name.needs_long_name ? (units.size() + long_entry_characters - 1) / long_entry_characters : 0;
    if (directory.used + (long_entries + 1) * entry_size > directory.entries.size())
        return false; // a folder is one cluster
    BYTE checksum = LongNameChecksum(short_name.name);
    // Long entries go in descending sequence order before the short entry: with 2 entries, the
    // first stored has sequence byte 0x42 and the next 0x01.
    for (size_t n = long_entries; n >= 1; --n) {
        uint8_t* e = directory.entries.data() + directory.used;
        e[0] = static_cast<uint8_t>(n | (n == long_entries ? last_long_entry : 0));
        e[11] = attribute_long_name;
        e[13] = checksum;
        for (size_t i = 0; i < long_entry_characters; ++i) {
            // Entry n holds units (n-1)×13 to n×13-1. A name whose length is a multiple of 13
            // fills its last entry and gets no terminator.
            size_t index = (n - 1) * long_entry_characters + i;
            // The name ends with one 0x0000 and the rest of the entry is 0xFFFF.
            DWORD unit = index < units.size() ? units[index] : index == units.size() ? 0x0000 : 0xFFFF;
            store16le(e + long_character_offsets[i], unit);
        }
        directory.used += entry_size;
    }
    put_entry(directory, short_name.name, short_name.case_flags, attributes, cluster, size);
    return true;
}

bool FreshVolumeWriter::add_folder(const std::string& path)
{
    std::string name;
    Directory* parent = m_fresh && !m_committed ? parent_of(path, &name) : nullptr;
    Directory folder;
    folder.entries.resize(size_t { m_layout.sectors_per_cluster } * m_layout.bytes_per_sector);
    // The cluster is taken before the entry is added, so the entry can point at it.
    if (!parent || !allocate(1, &folder.cluster)) {
        return false;
    }
    if (!add_entry(*parent, name, attribute_directory, folder.cluster, 0)) {
        // Undoes exactly the one-cluster run that allocate just pushed.
        m_chains.pop_back();
        --m_next_free;
        return false;
    }
    put_entry(folder, ".          ", 0, attribute_directory, folder.cluster, 0);
    // A ".." entry that points at the root stores cluster 0 instead of 2.
    DWORD parent_cluster = parent->cluster == fat32_root_cluster ? 0 : parent->cluster;
    put_entry(folder, "..         ", 0, attribute_directory, parent_cluster, 0);
    // The folder's zero-filled buffer is written as its cluster on commit, so the listing ends
    // after "." and "..".
    m_directories[path] = std::move(folder);
    return true;
}

bool FreshVolumeWriter::add_file(const std::string& path, const std::string& bytes)
{
    std::string name;
    Directory* parent = m_fresh && !m_committed ? parent_of(path, &name) : nullptr;
    DWORD first = 0;
    // The size must fit the entry's 32-bit field.
    if (!parent || bytes.size() > 0xFFFFFFFFu)
        return false;
    // Saved so that a failed add_entry can give back the clusters.
    size_t chains = m_chains.size();
    DWORD next_free = m_next_free;
    if (!allocate(bytes.size(), &first))
        return false;
    if (!add_entry(*parent, name, attribute_archive, first, static_cast<DWORD>(bytes.size()))) {
        m_chains.resize(chains);
        m_next_free = next_free;
        return false;
    }
    // An empty file has no extent, and its entry carries cluster 0.
    if (first != 0)
        m_files.push_back({ first, bytes });
    return true;
}

bool FreshVolumeWriter::commit()
{
    if (!m_fresh || m_committed)
        return false;
    // Set before any write, so a commit that fails partway cannot be run again.
    m_committed = true;
    const DWORD bps = m_layout.bytes_per_sector;
    for (const auto& file : m_files) {
        // Writes only the sectors the bytes cover, rounded up to a whole sector.
        uint64_t sectors = (file.bytes.size() + bps - 1) / bps;
        AlignedBuffer data(sectors * bps);
        if (!data)
            return false;
        std::memcpy(data.data(), file.bytes.data(), file.bytes.size());
        if (!m_target.write_sectors(cluster_sector(file.first_cluster), data.data(), sectors))
            return false;
    }
    // Each folder, the root included, is written as its full cluster.
    for (const auto& [path, directory] : m_directories) {
        AlignedBuffer cluster(directory.entries.size());
        if (!cluster)
            return false;
        std::memcpy(cluster.data(), directory.entries.data(), directory.entries.size());
        if (!m_target.write_sectors(cluster_sector(directory.cluster), cluster.data(), m_layout.sectors_per_cluster))
            return false;
    }
    // The FAT sectors holding entries 0 .. next free; entries past 2 must still be free.
    uint64_t fat_sectors = (uint64_t { m_next_free } * 4 + bps - 1) / bps;
    // With m_next_free at 3 the span is 12 bytes, one sector. It is read from the first FAT and
    // written back to both copies.
    AlignedBuffer fat(fat_sectors * bps);
    if (!fat || !m_target.read_sectors(m_layout.fat_start(0), fat.data(), fat_sectors))
        return false;
    // Runs after the data and folders are written. Any nonzero entry from cluster 3 upward makes
    // the commit fail with errno EEXIST, and the FATs are left untouched.
    for (DWORD c = fat32_root_cluster + 1; c < m_next_free; ++c)
        if (platform::load32le(fat.data() + 4 * c) != 0) {
            errno = EEXIST;
            return false;
        }
    // Each cluster points to the next and the last one ends the chain: the chain {3, 2} writes 4
    // into entry 3 and 0x0FFFFFFF into entry 4.
    for (const Chain& chain : m_chains)
        for (DWORD i = 0; i < chain.count; ++i)
            store32le(
                fat.data() + 4 * (chain.first + i), i + 1 < chain.count ? chain.first + i + 1 : fat32_end_of_chain);
    for (DWORD copy = 0; copy < fat32_number_of_fats; ++copy)
        if (!m_target.write_sectors(m_layout.fat_start(copy), fat.data(), fat_sectors))
            return false;
    AlignedBuffer info(bps);
    if (!info)
        return false;
    BuildFsInfoSector(info.data(), m_layout);
    // The free count at 488 is every cluster except the root's and the m_next_free - 3 allocated
    // ones, so 100000 clusters with m_next_free at 10 leave 99992. The next-free hint goes at 492.
    store32le(info.data() + 488, m_layout.cluster_count - 1 - (m_next_free - 3));
    store32le(info.data() + 492, m_next_free);
    // Writes sector 1 and its backup at sector 7, which is the backup boot sector 6 plus the
    // FSInfo offset.
    for (DWORD start : { DWORD { 0 }, fat32_backup_boot_sector })
        if (!m_target.write_sectors(start + fat32_fsinfo_sector, info.data(), 1))
            return false;
    // The commit succeeds only if the final flush does.
    return m_target.flush();
}

} // namespace tools
