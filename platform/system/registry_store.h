// The per-user settings file that stands in for the registry.
//
// One text file (config_folder()/registry, mode 0600) holds every key and
// value. Each change rewrites it atomically (platform/system/files.h), so a crash
// leaves the old file or the new one. The store re-reads the file when another
// process replaced it, and changes take an flock on "registry.lock" so that two
// processes changing values at once both keep their change. A file that fails its header, length or checksum reads
// as empty (traced); the next change keeps the damaged file as
// "registry.damaged" (then "registry.damaged-2" and on, to -100, never
// replacing one) and writes a sound one. With all of those taken the
// change is refused (errno EEXIST) and the damaged file stays.
//
// Format, UTF-8, one record a line:
//     ROVANA-REGISTRY 1 <body bytes> <FNV-1a 64 of the body, 16 hex digits>
//     K <key path>
//     V <value name> <type> <data>
// Key paths and names are escaped (bytes below 0x21, '\' and 0x7F as \xHH);
// data is the escaped text for REG_SZ, hex bytes for every other type.
// Keys and value names compare case-insensitively (ASCII), as the registry does.
#pragma once

#include "platform/base/types.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform {

struct RegistryValue {
    DWORD type = 0;
    // REG_SZ: the text in UTF-8 without a terminator; other types: the raw bytes.
    std::string data;
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

class RegistryStore {
public:
    explicit RegistryStore(std::wstring file);

    // The process-wide store in config_folder(), made on first use.
    static RegistryStore& user_store();
    const std::wstring& file() const { return m_file; }

    // Key paths are '\'-separated ("SOFTWARE\Rovana\conf"); leading, trailing
    // and doubled separators do not count. The empty path is the root.
    bool key_exists(std::wstring_view key);
    // Creates the key and its parents; `created` tells whether it was missing.
    // False when it could not be written.
    bool create_key(std::wstring_view key, bool* created = nullptr);
    // Removes the key, its subkeys and their values; false when missing or not written.
    bool delete_key(std::wstring_view key);
    std::optional<RegistryValue> get(std::wstring_view key, std::wstring_view name);
    // Sets a value of an existing key; false when the key is missing (errno
    // ENOENT), the value is over 256 KiB (EFBIG), or the file was not written
    // (errno of the write). True only when the file holds the value.
    bool set(std::wstring_view key, std::wstring_view name, RegistryValue value);
    // Sets several values of one key in one write of the file, so that a crash
    // or a full disk leaves all of them or none; false as set() is.
    bool set_values(std::wstring_view key, std::vector<std::pair<std::wstring, RegistryValue>> values);
    bool remove(std::wstring_view key, std::wstring_view name);

private:
    struct Key {
        std::wstring path; // as first spelled
        std::map<std::wstring, std::pair<std::wstring, RegistryValue>> values; // folded name -> (name, value)
    };
    // What identifies one version of the file on disk.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long mtime_ns = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    using Keys = std::map<std::wstring, Key>; // folded path -> key

    void refresh_locked();
    bool parse(std::string_view text, Keys& keys, std::string& why) const;
    std::string serialise() const;
    bool save_locked();
    Stamp stamp_of_file() const;

    std::mutex m_mutex;
    std::wstring m_file;
    Keys m_keys;
    std::optional<Stamp> m_loaded; // nullopt: read the file before the next use
    bool m_damaged = false;
};

} // namespace platform
