/*
 * Maps a string library file read-only, finds one named section in its ELF headers, and checks the
 * string tables in that section once at load. While checking, it builds an index per language, so
 * LoadString needs only a binary search by LANGID, a range check and one array step. An HMODULE
 * here is a pointer to a heap StringModule that owns the mapping and the tables, and FreeLibrary
 * unmaps and deletes it. Entries point straight into the mapping, while LoadString returns copies.
 * open_string_library keeps the one process-wide module in g_hResStrings and shows a message box
 * when loading fails.
 */
#include "platform/system/resource_strings.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"
#include "platform/system/user_interaction.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <bit>
#include <cstring>
#include <memory>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Null until start-up loads the library and again after close_string_library, and LoadString gives
// empty texts meanwhile.
HMODULE g_hResStrings = nullptr;

namespace {

static_assert(std::endian::native == std::endian::little, "the string tables are stored little-endian");
static_assert(sizeof(wchar_t) == 4, "texts are stored as UTF-32 so that a lookup needs no decoding");

// The section's name must match this exactly, its NUL included, so a longer name that merely
// starts with it does not count.
constexpr char kSectionName[] = ".rovana_strings";
constexpr char kMagic[8] = { 'R', 'V', 'S', 'T', 'R', 'T', 'A', 'B' };
// The four 16-bit fields at blob offsets 8, 10, 12 and 14 must equal these values exactly, and any
// other value refuses the file.
constexpr std::array<std::uint16_t, 4> kVersion { 1, 0, 1, 21 };
// Header: magic at 0, the version at 8, the language count at 16 and the blob size at 20.
constexpr std::size_t kHeaderSize = 24;
// A directory record holds LANGID at 0, entry count at 4 and entries offset at 8; an entry holds
// id at 0, text offset at 4 and length at 8, and all offsets count from the blob's start.
constexpr std::size_t kRecordSize = 12; // one directory record or one entry
// The real library is about 50 KiB; anything far larger is not ours.
constexpr std::uint64_t kMaxFileSize = 16u << 20;
// Six tables ship; the bound only keeps a forged count from meaning a huge walk.
constexpr std::uint32_t kMaxLanguages = 256;

#if defined(__x86_64__)
// Compared with e_machine, so a library built for another architecture is refused.
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#else
#error "unknown machine for the string library check"
#endif

// Reads little-endian fields inside [data, data + size); a read past the end
// clears ok() and yields zeroes.
class Reader {
public:
    Reader(const std::uint8_t* data, std::uint64_t size) : m_data(data), m_size(size) {}
    // Testing offset > m_size first keeps m_size - offset from wrapping. With size 24, a uint32 at
    // offset 20 fits (24 - 20 = 4), but one at offset 22 leaves 2 bytes and fails. The failure is
    // sticky, so a caller can read several fields and test ok() once.
    template <typename T> T get(std::uint64_t offset)
    {
        T value {};
        if (offset > m_size || m_size - offset < sizeof(T)) {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_data + offset, sizeof(T));
        return value;
    }
    // Unlike get(), a failed fits() leaves ok() as it was; callers act on its result themselves.
    bool fits(std::uint64_t offset, std::uint64_t length) const { return offset <= m_size && m_size - offset >= length; }
    bool ok() const { return m_ok; }

private:
    const std::uint8_t* m_data;
    std::uint64_t m_size;
    bool m_ok = true;
};

struct Entry {
    std::uint32_t id;
    std::uint32_t length; // in wchar_t units
    const std::uint8_t* text; // inside the mapping
};

struct Table {
    LANGID language = 0;
    std::vector<Entry> entries; // ascending id, checked against the blob's bounds
    // entries index by id - first id (-1: absent), so a look-up is one step.
    std::uint32_t first_id = 0;
    // Example: entries with ids 5 and 7 give first_id 5 and slots {0, -1, 1}.
    std::vector<std::int32_t> slots;
};

// The tables' text pointers point into the mapping, so they are valid only while it is mapped.
struct StringModule {
    void* mapping = nullptr;
    std::size_t mapping_size = 0;
    std::vector<Table> tables; // ascending LANGID
};

// Finds the blob section; {nullptr, 0} when the ELF headers are not those of a
// well-formed shared object of this machine.
std::pair<const std::uint8_t*, std::uint64_t> find_blob(const std::uint8_t* file, std::uint64_t size)
{
    Reader r(file, size);
    const auto ehdr = r.get<Elf64_Ehdr>(0);
    // Requires the whole ELF header in the file: 64-bit, little-endian, current version, a shared
    // object of this machine, header sizes equal to the structs, at least one section, a
    // section-name index in range, and the section header table inside the file.
    if (!r.ok() || std::memcmp(ehdr.e_ident, ELFMAG, SELFMAG) != 0 || ehdr.e_ident[EI_CLASS] != ELFCLASS64
        || ehdr.e_ident[EI_DATA] != ELFDATA2LSB || ehdr.e_ident[EI_VERSION] != EV_CURRENT || ehdr.e_type != ET_DYN
        || ehdr.e_machine != kMachine || ehdr.e_version != EV_CURRENT || ehdr.e_ehsize != sizeof(Elf64_Ehdr)
        || ehdr.e_shentsize != sizeof(Elf64_Shdr) || ehdr.e_shnum == 0 || ehdr.e_shstrndx >= ehdr.e_shnum
        || !r.fits(ehdr.e_shoff, std::uint64_t { ehdr.e_shnum } * sizeof(Elf64_Shdr)))
        return { nullptr, 0 };
    const auto section = [&](unsigned index) { return r.get<Elf64_Shdr>(ehdr.e_shoff + index * sizeof(Elf64_Shdr)); };
    const Elf64_Shdr names = section(ehdr.e_shstrndx);
    // The section-name table must be a string table lying inside the file, because names are
    // compared straight from the mapping below.
    if (names.sh_type != SHT_STRTAB || !r.fits(names.sh_offset, names.sh_size))
        return { nullptr, 0 };
    const std::uint8_t* found = nullptr;
    std::uint64_t found_size = 0;
    for (unsigned i = 0; i < ehdr.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        // A section other than NOBITS, which takes no bytes in the file, must lie inside the file,
        // or the whole file is refused.
        if (sh.sh_type != SHT_NOBITS && !r.fits(sh.sh_offset, sh.sh_size))
            return { nullptr, 0 };
        const std::uint64_t name_length = sizeof(kSectionName); // with its NUL
        // The name offset must leave room for the whole name and its NUL inside the name table, so
        // the memcmp never reads past it.
        if (sh.sh_name >= names.sh_size || names.sh_size - sh.sh_name < name_length
            || std::memcmp(file + names.sh_offset + sh.sh_name, kSectionName, name_length) != 0)
            continue;
        // A second section of this name, or one that is not plain read-only data, refuses the
        // file.
        if (found || sh.sh_type != SHT_PROGBITS || (sh.sh_flags & (SHF_WRITE | SHF_EXECINSTR)) != 0)
            return { nullptr, 0 };
        found = file + sh.sh_offset;
        found_size = sh.sh_size;
    }
    // A header read past the file clears r.ok(). When no section has the name, found is still null
    // and the caller refuses.
    if (!r.ok())
        return { nullptr, 0 };
    return { found, found_size };
}

// Checks the whole blob once, so that LoadString can trust every offset.
bool read_tables(const std::uint8_t* blob, std::uint64_t section_size, std::vector<Table>& tables)
{
    Reader r(blob, section_size);
    if (!r.fits(0, kHeaderSize) || std::memcmp(blob, kMagic, sizeof(kMagic)) != 0)
        return false;
    for (std::size_t i = 0; i < kVersion.size(); ++i)
        if (r.get<std::uint16_t>(8 + 2 * i) != kVersion[i])
            return false;
    const auto language_count = r.get<std::uint32_t>(16);
    const auto blob_size = r.get<std::uint32_t>(20);
    // The blob may be shorter than its section, and the bytes after it are ignored, but it must at
    // least hold the header.
    if (blob_size > section_size || blob_size < kHeaderSize || language_count > kMaxLanguages)
        return false;
    // All later reads go through b, so every record, entry and text must lie within the first
    // blob_size bytes, not merely within the section.
    Reader b(blob, blob_size);
    for (std::uint32_t l = 0; l < language_count; ++l) {
        const std::uint64_t record = kHeaderSize + std::uint64_t { l } * kRecordSize;
        const auto language = b.get<std::uint16_t>(record);
        const auto count = b.get<std::uint32_t>(record + 4);
        const auto entries = b.get<std::uint32_t>(record + 8);
        // LANGIDs must rise strictly, which refuses duplicates and lets LoadString binary-search
        // them. The count's entries must fit in the blob.
        if (!b.ok() || (!tables.empty() && language <= tables.back().language)
            || !b.fits(entries, std::uint64_t { count } * kRecordSize))
            return false;
        Table table;
        table.language = language;
        // count × 12 already fits in a blob of at most 16 MiB, so a forged count cannot ask for a
        // huge reserve.
        table.entries.reserve(count);
        std::uint32_t previous_id = 0;
        for (std::uint32_t e = 0; e < count; ++e) {
            const std::uint64_t entry = entries + std::uint64_t { e } * kRecordSize;
            // Ids are 16 bits and must rise strictly within a table, so each id appears at most
            // once.
            const auto id = b.get<std::uint16_t>(entry);
            const auto text = b.get<std::uint32_t>(entry + 4);
            const auto length = b.get<std::uint32_t>(entry + 8);
            // length counts 4-byte units, so the text needs length × 4 bytes inside the blob.
            if ((e > 0 && id <= previous_id) || !b.fits(text, std::uint64_t { length } * sizeof(wchar_t)))
                return false;
            previous_id = id;
            table.entries.push_back({ id, length, blob + text });
        }
        if (!table.entries.empty()) {
            table.first_id = table.entries.front().id;
            // Ids are at most 65535, so slots holds at most 65536 entries: last id - first id + 1.
            table.slots.assign(table.entries.back().id - table.first_id + 1, -1);
            for (std::size_t i = 0; i < table.entries.size(); ++i)
                table.slots[table.entries[i].id - table.first_id] = static_cast<std::int32_t>(i);
        }
        tables.push_back(std::move(table));
    }
    // Any read past the blob clears b.ok(), and that refuses the whole file. A half-filled tables
    // vector is then thrown away by the caller.
    return b.ok();
}

// The handle is only the StringModule pointer cast back; nothing checks that it came from
// LoadLibraryAsDataFile.
StringModule* module_of(HMODULE handle) { return reinterpret_cast<StringModule*>(handle); }

} // namespace

HMODULE LoadLibraryAsDataFile(const std::filesystem::path& path, std::string* why)
{
    const auto refuse = [&](std::string reason) -> HMODULE {
        if (why)
            *why = std::move(reason);
        return nullptr;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return refuse(std::strerror(errno));
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    // errno is saved at once, before close() can change it.
    const int stat_error = errno;
    // Only a regular, non-empty file of at most kMaxFileSize is mapped.
    if (!stated || !S_ISREG(st.st_mode) || st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
        ::close(fd);
        if (!stated)
            return refuse(std::strerror(stat_error));
        return refuse(!S_ISREG(st.st_mode) ? "not a regular file" : "empty or larger than 16 MiB");
    }
    void* mapping = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after the descriptor is closed, so the fd is closed on both paths.
    const int map_error = errno;
    ::close(fd);
    if (mapping == MAP_FAILED)
        return refuse(std::strerror(map_error));
    // On refusal the unique_ptr deletes the module, while the mapping is unmapped by hand.
    auto module = std::make_unique<StringModule>();
    module->mapping = mapping;
    module->mapping_size = static_cast<std::size_t>(st.st_size);
    const auto [blob, blob_size] = find_blob(static_cast<const std::uint8_t*>(mapping), module->mapping_size);
    if (!blob || !read_tables(blob, blob_size, module->tables)) {
        platform::trace(L"string library " + platform::from_native(path) + L": not a valid data file");
        ::munmap(mapping, module->mapping_size);
        return refuse("not a string library of this program (damaged, or of another build)");
    }
    // From here the handle owns the module; only FreeLibrary frees it.
    return reinterpret_cast<HMODULE>(module.release());
}

// A null handle returns FALSE without touching anything, so closing twice is harmless once the
// handle is cleared.
BOOL FreeLibrary(HMODULE handle)
{
    StringModule* module = module_of(handle);
    if (!module)
        return FALSE;
    ::munmap(module->mapping, module->mapping_size);
    delete module;
    return TRUE;
}

std::wstring LoadString(HMODULE handle, UINT id, LANGID language)
{
    const StringModule* module = module_of(handle);
    // Stored ids are 16 bits, so a larger id cannot be in any table.
    if (!module || id > 0xFFFF)
        return {};
    const auto table = std::lower_bound(module->tables.begin(), module->tables.end(), language,
        [](const Table& t, LANGID l) { return t.language < l; });
    if (table == module->tables.end() || table->language != language)
        return {};
    // With first_id 5 and slots {0, -1, 1}: id 6 hits -1 and id 9 gives 4 ≥ 3, and both return
    // empty.
    if (id < table->first_id || id - table->first_id >= table->slots.size() || table->slots[id - table->first_id] < 0)
        return {};
    const Entry* entry = &table->entries[static_cast<std::size_t>(table->slots[id - table->first_id])];
    // The texts are 4-byte aligned in the library as built; a forged file may
    // place them anywhere, so copy byte-wise then.
    if (reinterpret_cast<std::uintptr_t>(entry->text) % alignof(wchar_t) == 0)
        return std::wstring(reinterpret_cast<const wchar_t*>(entry->text), entry->length);
    // Filled byte-wise, so an unaligned text is never read through a wchar_t pointer.
    std::wstring text(entry->length, L'\0');
    std::memcpy(text.data(), entry->text, std::size_t { entry->length } * sizeof(wchar_t));
    return text;
}

namespace platform {

bool open_string_library(const std::filesystem::path& folder)
{
    // Frees any library already loaded, so opening again does not leak the old mapping.
    close_string_library();
    const std::filesystem::path file = folder / kStringLibraryName;
    // Keeps this reason when the folder is empty, since no load is tried then.
    std::string why = "the program's folder is unknown";
    if (!folder.empty())
        g_hResStrings = LoadLibraryAsDataFile(file, &why);
    if (g_hResStrings)
        return true;
    // The system's own words first, then which file and why.
    MessageBox(nullptr, L"Load Kelvaro_Res_Res.dll fail!!\n" + from_native(file) + L": " + from_utf8(why), L"Rovana", MB_OK);
    return false;
}

bool open_string_library() { return open_string_library(native_path(program_folder())); }

void close_string_library()
{
    // FreeLibrary ignores a null handle, so this may run when nothing was loaded.
    FreeLibrary(g_hResStrings);
    g_hResStrings = nullptr;
}

} // namespace platform
