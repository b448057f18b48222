#include "platform/system/registry_store.h"

#include "platform/system/files.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr std::string_view header_magic = "ROVANA-REGISTRY";
constexpr int format_version = 1;
// A settings file is a few kilobytes; anything near this is not ours.
constexpr size_t max_file_bytes = size_t { 4 } << 20;
// Keeps a file of many large values under max_file_bytes, hex doubling binary data.
constexpr size_t max_value_bytes = size_t { 256 } << 10;

std::uint64_t fnv1a64(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::wstring fold(std::wstring_view text)
{
    std::wstring out(text);
    for (auto& c : out)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return out;
}

// "\SOFTWARE\\Rovana\conf\" -> "SOFTWARE\Rovana\conf"
std::wstring normalise_key(std::wstring_view key)
{
    std::wstring out;
    for (size_t i = 0; i < key.size(); ++i) {
        wchar_t c = key[i];
        if (c == L'\\') {
            if (!out.empty() && out.back() != L'\\')
                out += L'\\';
            continue;
        }
        out += c;
    }
    if (!out.empty() && out.back() == L'\\')
        out.pop_back();
    return out;
}

// Splits off the text before the next space; false when there is none.
bool next_field(std::string_view& rest, std::string_view& field)
{
    size_t space = rest.find(' ');
    if (space == std::string_view::npos)
        return false;
    field = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return true;
}

template<typename Number>
bool parse_number(std::string_view text, Number& out, int base = 10)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Damaged settings files kept beside the store, as many as the zip journals
// set aside beside one archive: a person has that many to look at before a
// change is refused rather than one of them lost.
constexpr int max_damaged_copies = 100;

// "registry.damaged", then "registry.damaged-2" and on.
std::wstring damaged_copy(const std::wstring& file, int n)
{
    return file + (n == 1 ? std::wstring(L".damaged") : L".damaged-" + std::to_wstring(n));
}

std::string leaf_name(const std::wstring& path) { return to_utf8(from_native(native_path(path).filename())); }

// Moves the damaged file aside under the first copy name that is free: one
// taken (by a file, a folder or a link) is neither replaced nor followed.
// False, errno set, when it could not be moved; it then stays where it is.
bool keep_damaged_file(const std::wstring& file)
{
    for (int n = 1; n <= max_damaged_copies; ++n) {
        const std::wstring copy = damaged_copy(file, n);
        if (rename_no_replace(file, copy)) {
            trace("damaged settings file kept as " + to_utf8(copy));
            return true;
        }
        if (errno == ENOENT)
            return true; // removed meanwhile: nothing left to keep
        if (errno != EEXIST) {
            const int error = errno;
            trace("damaged settings file " + to_utf8(file) + " cannot be kept as " + to_utf8(copy) + ": "
                + std::strerror(error) + "; the change is refused");
            errno = error;
            return false;
        }
    }
    trace("settings file " + to_utf8(file) + " is damaged, and the " + std::to_string(max_damaged_copies)
        + " names it would be kept under (" + leaf_name(damaged_copy(file, 1)) + " to "
        + leaf_name(damaged_copy(file, max_damaged_copies))
        + ", beside it) are all taken by damaged files kept before: the change is refused and the file left as it "
          "was; remove the copies not wanted");
    errno = EEXIST;
    return false;
}

// Serialises read-modify-write between processes (two copies of the program
// may run): held from reading the file to renaming the new one into place.
// Readers need no lock, the rename being atomic. Without a folder there is
// nothing to lock, and the write that follows fails on its own.
class WriterLock {
public:
    explicit WriterLock(const std::wstring& store_file)
    {
        std::wstring lock_file = store_file + L".lock";
        if (!ensure_folder(from_native(native_path(lock_file).parent_path())))
            return;
        m_fd.reset(::open(native_path(lock_file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        while (m_fd && ::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    UniqueFd m_fd; // closing it releases the lock
};

} // namespace

RegistryStore::RegistryStore(std::wstring file)
    : m_file(std::move(file))
{
}

RegistryStore& RegistryStore::user_store()
{
    // Never destroyed: other threads may still read settings while the process exits.
    static RegistryStore* store = new RegistryStore(path_join(config_folder(), L"registry"));
    return *store;
}

RegistryStore::Stamp RegistryStore::stamp_of_file() const
{
    struct stat st;
    Stamp stamp;
    if (::stat(native_path(m_file).c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
}

void RegistryStore::refresh_locked()
{
    Stamp stamp = stamp_of_file();
    if (m_loaded && *m_loaded == stamp)
        return;
    m_keys.clear();
    m_damaged = false;
    m_loaded = stamp;
    if (!stamp.exists)
        return;
    auto text = read_small_file(m_file, max_file_bytes);
    std::string why;
    Keys keys;
    if (!text)
        why = "cannot be read or is too large";
    else if (parse(*text, keys, why))
        m_keys = std::move(keys);
    if (!why.empty()) {
        m_damaged = true;
        trace("settings file " + to_utf8(m_file) + " is damaged (" + why + "); its values read as missing");
    }
}

bool RegistryStore::parse(std::string_view text, Keys& keys, std::string& why) const
{
    size_t eol = text.find('\n');
    if (eol == std::string_view::npos) {
        why = "no header";
        return false;
    }
    std::string_view header = text.substr(0, eol);
    std::string_view body = text.substr(eol + 1);
    std::string_view magic, version, length;
    size_t body_bytes = 0;
    std::uint64_t checksum = 0;
    int version_number = 0;
    if (!next_field(header, magic) || magic != header_magic || !next_field(header, version)
        || !parse_number(version, version_number) || !next_field(header, length) || !parse_number(length, body_bytes)
        || header.size() != 16 || !parse_number(header, checksum, 16)) {
        why = "bad header";
        return false;
    }
    if (version_number != format_version) {
        why = "format version " + std::to_string(version_number);
        return false;
    }
    if (body.size() != body_bytes) {
        why = "length " + std::to_string(body.size()) + " instead of " + std::to_string(body_bytes);
        return false;
    }
    if (fnv1a64(body) != checksum) {
        why = "checksum mismatch";
        return false;
    }
    Key* current = nullptr;
    size_t line_number = 1;
    while (!body.empty()) {
        ++line_number;
        size_t end = body.find('\n');
        if (end == std::string_view::npos) {
            why = "last line unterminated";
            return false;
        }
        std::string_view rest = body.substr(0, end);
        body.remove_prefix(end + 1);
        std::string_view tag;
        bool ok = next_field(rest, tag);
        if (ok && tag == "K") {
            auto path = unescape_word(rest);
            ok = path.has_value();
            if (ok) {
                std::wstring key = normalise_key(from_utf8(*path));
                current = &keys[fold(key)];
                current->path = key;
            }
        } else if (ok && tag == "V" && current) {
            std::string_view name_field, type_field;
            DWORD type = 0;
            ok = next_field(rest, name_field) && next_field(rest, type_field) && parse_number(type_field, type);
            auto name = ok ? unescape_word(name_field) : std::nullopt;
            auto data = ok ? (type == 1 ? unescape_word(rest) : bytes_of_hex(rest)) : std::nullopt;
            ok = name && data;
            if (ok) {
                std::wstring wide_name = from_utf8(*name);
                current->values[fold(wide_name)] = { wide_name, RegistryValue { type, std::move(*data) } };
            }
        } else {
            ok = false;
        }
        if (!ok) {
            why = "bad record on line " + std::to_string(line_number);
            return false;
        }
    }
    return true;
}

std::string RegistryStore::serialise() const
{
    std::string body;
    for (const auto& [folded, key] : m_keys) {
        body += "K " + escape_word(to_utf8(key.path)) + '\n';
        for (const auto& [folded_name, entry] : key.values) {
            const auto& [name, value] = entry;
            body += "V " + escape_word(to_utf8(name)) + ' ' + std::to_string(value.type) + ' '
                + (value.type == 1 ? escape_word(value.data) : hex_of(value.data)) + '\n';
        }
    }
    char header[80];
    std::snprintf(header, sizeof header, "%s %d %zu %016llx\n", header_magic.data(), format_version, body.size(),
        static_cast<unsigned long long>(fnv1a64(body)));
    return header + body;
}

bool RegistryStore::save_locked()
{
    if (!ensure_folder(from_native(native_path(m_file).parent_path()))) {
        m_loaded.reset();
        return false;
    }
    std::string text = serialise();
    if (text.size() > max_file_bytes) {
        // Written, it would read back as damaged and lose every setting.
        trace("settings file would grow past its limit; change refused");
        m_loaded.reset();
        errno = EFBIG;
        return false;
    }
    // What was there is kept for a person to look at before the new file
    // takes its place.
    if (m_damaged) {
        if (!keep_damaged_file(m_file)) {
            m_loaded.reset();
            return false;
        }
        m_damaged = false;
    }
    if (!write_file_atomically(m_file, text, 0600)) {
        // Memory now differs from the file: read the file again next time.
        m_loaded.reset();
        return false;
    }
    m_loaded = stamp_of_file();
    return true;
}

bool RegistryStore::key_exists(std::wstring_view key)
{
    std::lock_guard lock(m_mutex);
    refresh_locked();
    std::wstring path = normalise_key(key);
    return path.empty() || m_keys.count(fold(path)) != 0;
}

bool RegistryStore::create_key(std::wstring_view key, bool* created)
{
    std::lock_guard lock(m_mutex);
    WriterLock writer(m_file);
    refresh_locked();
    std::wstring path = normalise_key(key);
    bool added = false;
    // The key and each of its parents.
    for (size_t end = 0; !path.empty() && end != std::wstring::npos;) {
        end = path.find(L'\\', end + 1);
        std::wstring part = path.substr(0, end);
        auto [it, inserted] = m_keys.try_emplace(fold(part));
        if (inserted) {
            it->second.path = part;
            added = true;
        }
    }
    if (created)
        *created = added;
    return !added || save_locked();
}

bool RegistryStore::delete_key(std::wstring_view key)
{
    std::lock_guard lock(m_mutex);
    WriterLock writer(m_file);
    refresh_locked();
    std::wstring folded = fold(normalise_key(key));
    if (folded.empty() || !m_keys.count(folded))
        return false;
    std::wstring prefix = folded + L'\\';
    for (auto it = m_keys.begin(); it != m_keys.end();)
        it = (it->first == folded || it->first.rfind(prefix, 0) == 0) ? m_keys.erase(it) : std::next(it);
    return save_locked();
}

std::optional<RegistryValue> RegistryStore::get(std::wstring_view key, std::wstring_view name)
{
    std::lock_guard lock(m_mutex);
    refresh_locked();
    auto k = m_keys.find(fold(normalise_key(key)));
    if (k == m_keys.end())
        return std::nullopt;
    auto v = k->second.values.find(fold(name));
    if (v == k->second.values.end())
        return std::nullopt;
    return v->second.second;
}

bool RegistryStore::set(std::wstring_view key, std::wstring_view name, RegistryValue value)
{
    std::vector<std::pair<std::wstring, RegistryValue>> one;
    one.emplace_back(std::wstring(name), std::move(value));
    return set_values(key, std::move(one));
}

bool RegistryStore::set_values(std::wstring_view key, std::vector<std::pair<std::wstring, RegistryValue>> values)
{
    for (const auto& [name, value] : values) {
        if (value.data.size() > max_value_bytes) {
            trace("settings value too large: " + std::to_string(value.data.size()) + " bytes");
            errno = EFBIG;
            return false;
        }
    }
    std::lock_guard lock(m_mutex);
    WriterLock writer(m_file);
    refresh_locked();
    auto k = m_keys.find(fold(normalise_key(key)));
    if (k == m_keys.end()) {
        errno = ENOENT;
        return false;
    }
    bool changed = false;
    for (auto& [name, value] : values) {
        // Only a value the file already holds, spelled the same, needs no write.
        auto [slot, added] = k->second.values.try_emplace(fold(name));
        if (!added && slot->second.first == name && slot->second.second == value)
            continue;
        slot->second = { name, std::move(value) };
        changed = true;
    }
    return !changed || save_locked();
}

bool RegistryStore::remove(std::wstring_view key, std::wstring_view name)
{
    std::lock_guard lock(m_mutex);
    WriterLock writer(m_file);
    refresh_locked();
    auto k = m_keys.find(fold(normalise_key(key)));
    if (k == m_keys.end() || k->second.values.erase(fold(name)) == 0)
        return false;
    return save_locked();
}

} // namespace platform
