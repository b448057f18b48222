#include "platform/image/image_file.h"

#include "platform/system/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform {

namespace {

// Saved pictures are the user's documents, readable by others as usual.
constexpr unsigned picture_file_mode = 0644;

void set(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

bool read_whole_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::string* error,
    std::uintmax_t max_bytes)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        set(error, path.string() + ": " + ec.message());
        return false;
    }
    if (size > max_bytes) {
        set(error, path.string() + ": file too large");
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        set(error, path.string() + ": " + std::strerror(errno));
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    const std::size_t got = size ? std::fread(out.data(), 1, out.size(), file) : 0;
    std::fclose(file);
    if (got != out.size()) {
        set(error, path.string() + ": read error");
        return false;
    }
    return true;
}

bool write_whole_file(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error)
{
    // An exclusive temporary file: a link or file left at any temporary name
    // is never followed or reused, and the bytes are on disk before the rename.
    const std::string_view bytes(static_cast<const char*>(data), size);
    if (!write_file_atomically(from_native(path), bytes, picture_file_mode)) {
        set(error, path.string() + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace platform
