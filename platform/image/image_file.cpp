#include "platform/image/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform {

namespace {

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
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        set(error, temporary.string() + ": " + std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        set(error, temporary.string() + ": write error");
        std::remove(temporary.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        set(error, path.string() + ": " + ec.message());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace platform
