/*
 * Emulates Win32 resource lookup over a table of ResourceEntry records in the program, and builds
 * and parses version-resource blocks. An HRSRC and an HGLOBAL are both a pointer to one table
 * entry; entry_of lets a handle through only when it points inside the current table, so
 * FindResource, LoadResource and then LockResource or SizeofResource work in the Win32 order.
 * install_resources publishes the current table through an atomic pointer to a descriptor that is
 * never freed. The second half writes VS_VERSIONINFO-shaped node trees (open_node, close_node) and
 * walks them (read_node, VerQueryValue), each read bounded by the node's own length.
 */
#include "platform/image/resources.h"

#include "platform/base/text.h"
#include "platform/image/bmp_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <deque>
#include <mutex>

namespace {

struct Table {
    const ResourceEntry* entries = nullptr;
    std::size_t count = 0;
};

// Each lookup loads this once and uses that table for its whole call, so a concurrent install
// cannot change the table under it.
std::atomic<const Table*> g_table { nullptr };

// The program's module handle: a fixed, never-dereferenced value.
HMODULE program_module() { return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000)); }

// A numeric id must be compared as a pointer before any wcscmp, which would read through it: id 2
// matches id 2, and an id never matches a text name.
bool same_name(const wchar_t* a, const wchar_t* b)
{
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b))
        return a == b;
    return std::wcscmp(a, b) == 0;
}

// A handle from a table that has since been replaced, or any other pointer, gives null instead of
// being read.
const ResourceEntry* entry_of(HRSRC resource)
{
    const Table* table = g_table.load();
    auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
    if (!table || !entry || entry < table->entries || entry >= table->entries + table->count)
        return nullptr;
    return entry;
}

// A null module means the program itself, as in Win32.
bool own_module(HMODULE module) { return module == nullptr || module == program_module(); }

} // namespace

void platform::install_resources(const ResourceEntry* entries, std::size_t count)
{
    // Tables are installed a handful of times in a run (tests): keeping the
    // old descriptors lets a lookup on another thread finish safely.
    static std::mutex lock;
    static std::deque<Table> installed;
    std::lock_guard<std::mutex> hold(lock);
    // A null table is stored with count 0, so the lookup loops never read through the null
    // pointer.
    installed.push_back(Table { entries, entries ? count : 0 });
    // push_back on a deque leaves existing elements where they are, so pointers to earlier
    // descriptors that readers still hold stay valid.
    g_table.store(&installed.back());
}

HINSTANCE AfxGetResourceHandle() { return program_module(); }

HINSTANCE AfxGetInstanceHandle() { return program_module(); }

HRSRC FindResource(HMODULE module, const wchar_t* name, const wchar_t* type)
{
    const Table* table = g_table.load();
    if (!own_module(module) || !table || !name || !type)
        return nullptr;
    for (std::size_t i = 0; i < table->count; ++i) {
        const ResourceEntry& e = table->entries[i];
        // The entry's numeric id is turned into the integer-resource form, so only a numeric
        // `name` can match it; `type` may be a number or a text such as "GIF".
        if (same_name(MAKEINTRESOURCE(e.id), name) && same_name(e.type, type))
            return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&e));
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    // Loading changes nothing: the found handle comes back under the other type.
    return own_module(module) && entry_of(resource) ? reinterpret_cast<HGLOBAL>(resource) : nullptr;
}

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    const ResourceEntry* e = own_module(module) ? entry_of(resource) : nullptr;
    return e ? static_cast<DWORD>(e->size) : 0;
}

const void* LockResource(HGLOBAL loaded)
{
    // Takes no module, so the range check in entry_of is the only gate.
    const ResourceEntry* e = entry_of(reinterpret_cast<HRSRC>(loaded));
    return e ? e->data : nullptr;
}

void* LoadImage(HINSTANCE instance, const wchar_t* name, UINT type, int width, int height, UINT)
{
    // Only natural-size bitmaps are served; any requested scaling gives null.
    if (type != IMAGE_BITMAP || width != 0 || height != 0)
        return nullptr;
    HRSRC found = FindResource(instance, name, RT_BITMAP);
    // A failed find gives null, which LoadResource and LockResource pass on, so the single check
    // of `bytes` covers every step.
    HGLOBAL loaded = LoadResource(instance, found);
    const void* bytes = LockResource(loaded);
    if (!bytes)
        return nullptr;
    return platform::BmpFile::decode_handle(bytes, SizeofResource(instance, found));
}

HBITMAP LoadBitmap(HINSTANCE instance, const wchar_t* name)
{
    return static_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

std::wstring platform::load_program_string(UINT id)
{
    HRSRC found = FindResource(nullptr, MAKEINTRESOURCE(id), RT_STRING);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    if (!bytes)
        return {};
    // The view is bounded by the entry's size rather than by a terminator.
    return platform::from_utf8(std::string_view(bytes, SizeofResource(nullptr, found)));
}

// ---- Version resources ---------------------------------------------------------

namespace {

// A node's header: total length in bytes, value length (bytes, or characters
// for a text), type (0 binary, 1 text); the key starts 4-byte aligned after it.
constexpr std::size_t kNodeHeader = 8;
constexpr WORD kBinary = 0;
constexpr WORD kText = 1;

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

void put_word(std::vector<unsigned char>& out, std::size_t at, WORD value) { std::memcpy(out.data() + at, &value, 2); }

void append_bytes(std::vector<unsigned char>& out, const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    out.insert(out.end(), p, p + size);
    // Pads with zero bytes, so every field and node starts on a 4-byte boundary.
    out.resize(align4(out.size()));
}

void append_text(std::vector<unsigned char>& out, const std::wstring& text)
{
    // The terminator is written too: "VS_VERSION_INFO" with 4-byte characters takes 16 × 4 = 64
    // bytes.
    append_bytes(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// Opens a node; `close_node` writes its total length once its children are in.
std::size_t open_node(std::vector<unsigned char>& out, const std::wstring& key, WORD type, const void* value,
    std::size_t value_bytes, WORD value_length)
{
    std::size_t start = out.size();
    // The length word stays zero until close_node fills it. `start` is aligned, so the key lands 8
    // bytes on, at an aligned offset.
    out.resize(start + kNodeHeader);
    put_word(out, start + 2, value_length);
    put_word(out, start + 4, type);
    append_text(out, key);
    if (value_bytes)
        append_bytes(out, value, value_bytes);
    return start;
}

void close_node(std::vector<unsigned char>& out, std::size_t start)
{
    // The length counts everything written since open_node, children included, so nodes must be
    // closed innermost first; it is stored as a 16-bit word.
    put_word(out, start, static_cast<WORD>(out.size() - start));
}

// A parsed view into the caller's block; every pointer points into those bytes.
struct Node {
    const unsigned char* start = nullptr;
    std::size_t length = 0;
    WORD value_length = 0;
    WORD type = 0;
    std::wstring key;
    const unsigned char* value = nullptr;
    std::size_t value_bytes = 0;
    const unsigned char* children = nullptr; // up to start + length
};

// Reads the node at `p`, which must lie within [p, end); nullopt when it does not fit.
std::optional<Node> read_node(const unsigned char* p, const unsigned char* end)
{
    if (end - p < static_cast<std::ptrdiff_t>(kNodeHeader))
        return std::nullopt;
    Node node;
    node.start = p;
    WORD length = 0;
    std::memcpy(&length, p, 2);
    std::memcpy(&node.value_length, p + 2, 2);
    std::memcpy(&node.type, p + 4, 2);
    node.length = length;
    // A length that is smaller than the header, or that runs past the parent's end, makes the node
    // unreadable.
    if (node.length < kNodeHeader || node.length > static_cast<std::size_t>(end - p))
        return std::nullopt;
    const unsigned char* node_end = p + node.length;
    const unsigned char* at = p + kNodeHeader;
    for (;;) {
        // The key must end with a zero character inside the node, or nothing is read.
        if (node_end - at < static_cast<std::ptrdiff_t>(sizeof(wchar_t)))
            return std::nullopt;
        wchar_t c = 0;
        std::memcpy(&c, at, sizeof c);
        at += sizeof c;
        if (c == 0)
            break;
        node.key.push_back(c);
    }
    // A text counts characters and binary data counts bytes: a value_length of 4 for L"1.0" with
    // its terminator means 16 bytes.
    node.value_bytes = node.type == kText ? std::size_t(node.value_length) * sizeof(wchar_t) : node.value_length;
    if (node.value_bytes > static_cast<std::size_t>(node_end - at))
        return std::nullopt;
    node.value = at;
    at += node.value_bytes;
    // Children start at the next 4-byte boundary after the value, clamped to the node's end. For
    // the root: 8 header + 64 key + 52 fixed-info bytes = 124, already aligned.
    node.children = std::min(node_end, p + align4(static_cast<std::size_t>(at - p)));
    return node;
}

bool same_key(const std::wstring& a, std::wstring_view b)
{
    // Compared character by character after towlower, so "fileversion" finds "FileVersion".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
        return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
    });
}

const ResourceEntry* own_version_resource()
{
    HRSRC found = FindResource(nullptr, MAKEINTRESOURCE(1), RT_VERSION);
    return entry_of(found);
}

// Any other name must equal the /proc/self/exe link target exactly; an unreadable link counts as
// another file.
bool names_this_program(const wchar_t* fileName)
{
    if (!fileName || !*fileName)
        return true;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return !ec && platform::from_utf8(exe.string()) == fileName;
}

} // namespace

std::vector<unsigned char> platform::build_version_resource(const VersionDescription& d)
{
    std::vector<unsigned char> out;
    // The root's binary value is the whole VS_FIXEDFILEINFO, and its value_length is its size in
    // bytes.
    std::size_t root = open_node(out, L"VS_VERSION_INFO", kBinary, &d.fixed, sizeof d.fixed, sizeof d.fixed);
    std::size_t strings = open_node(out, L"StringFileInfo", kText, nullptr, 0, 0);
    for (const auto& [block, pairs] : d.string_tables) {
        std::size_t table = open_node(out, block, kText, nullptr, 0, 0);
        for (const auto& [name, value] : pairs) {
            std::size_t item = open_node(out, name, kText, value.c_str(), (value.size() + 1) * sizeof(wchar_t),
                static_cast<WORD>(value.size() + 1));
            close_node(out, item);
        }
        close_node(out, table);
    }
    close_node(out, strings);
    std::size_t vars = open_node(out, L"VarFileInfo", kText, nullptr, 0, 0);
    std::vector<WORD> words;
    for (auto [language, code_page] : d.translations) {
        words.push_back(language);
        words.push_back(code_page);
    }
    // Each pair is flattened into two WORDs, language first. With no translations the value is
    // empty, and VerQueryValue on this path returns FALSE.
    std::size_t translation = open_node(out, L"Translation", kBinary, words.data(), words.size() * sizeof(WORD),
        static_cast<WORD>(words.size() * sizeof(WORD)));
    close_node(out, translation);
    close_node(out, vars);
    close_node(out, root);
    return out;
}

DWORD GetFileVersionInfoSize(const wchar_t* fileName, DWORD* handle)
{
    if (handle)
        *handle = 0;
    const ResourceEntry* e = names_this_program(fileName) ? own_version_resource() : nullptr;
    return e ? static_cast<DWORD>(e->size) : 0;
}

BOOL GetFileVersionInfo(const wchar_t* fileName, DWORD, DWORD length, void* data)
{
    const ResourceEntry* e = names_this_program(fileName) ? own_version_resource() : nullptr;
    if (!e || !data || length == 0)
        return FALSE;
    std::memcpy(data, e->data, std::min<std::size_t>(length, e->size));
    // Copies as much as fits; TRUE only when the whole resource fit, so a short buffer gets a cut
    // copy and FALSE.
    return length >= e->size;
}

BOOL VerQueryValue(const void* block, const wchar_t* subBlock, void** buffer, UINT* length)
{
    if (!block || !subBlock || !buffer || !length)
        return FALSE;
    const auto* p = static_cast<const unsigned char*>(block);
    WORD total = 0;
    // The block's own first word bounds the whole parse.
    std::memcpy(&total, p, 2);
    auto node = read_node(p, p + total);
    std::wstring_view path = subBlock;
    while (node) {
        // Leading backslashes are skipped at every level, so "\\" and "" both stop at the root and
        // doubled separators collapse.
        while (!path.empty() && path.front() == L'\\')
            path.remove_prefix(1);
        if (path.empty()) {
            *buffer = const_cast<unsigned char*>(node->value);
            *length = node->value_length;
            // On a full match, *length is value_length (characters for a text, bytes for binary
            // data); a node without a value, such as "\\StringFileInfo", gives FALSE.
            return node->value_bytes > 0;
        }
        std::wstring_view key = path.substr(0, path.find(L'\\'));
        path.remove_prefix(key.size());
        const unsigned char* end = node->start + node->length;
        std::optional<Node> child;
        // Siblings are scanned in order; one that cannot be read ends the scan with no child, and
        // that ends the walk.
        for (const unsigned char* at = node->children; at < end;) {
            child = read_node(at, end);
            if (!child || same_key(child->key, key))
                break;
            // The next sibling starts at the aligned end of this one.
            at = child->start + align4(child->length);
            child.reset();
        }
        // No matching key leaves node empty, so the outer loop ends in FALSE.
        node = child;
    }
    return FALSE;
}
