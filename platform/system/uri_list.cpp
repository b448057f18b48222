/*
 * Turns a text/uri-list into wide local paths, in input order. parse_uri_list cuts the text at the
 * first NUL and walks it line by line. It drops trailing CRs and skips blank and `#` lines. It
 * passes each remaining line to local_path, which checks the scheme and host and percent-decodes
 * the path; a line that local_path refuses is dropped.
 */
#include "platform/system/uri_list.h"

#include "platform/base/text.h"

#include <charconv>
#include <optional>

namespace platform {

namespace {

// The path bytes of one URI, or nothing when it is no usable local file URI.
std::optional<std::string> local_path(std::string_view uri)
{
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || !iequals(uri.substr(0, scheme.size()), scheme))
        return std::nullopt;
    uri.remove_prefix(scheme.size());
    std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view host = uri.substr(0, slash);
    if (!host.empty() && !iequals(host, "localhost"))
        return std::nullopt;
    std::string_view encoded = uri.substr(slash);
    if (encoded.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    std::string path;
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // An escape needs two characters after the '%': for "a%4", i + 2 equals the size and the
        // URI is refused.
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const char* digits = encoded.data() + i + 1;
        unsigned value = 0;
        auto [end, error] = std::from_chars(digits, digits + 2, value, 16);
        // Value 0 refuses "%00", so a decoded path never holds a NUL.
        if (error != std::errc() || end != digits + 2 || value == 0)
            return std::nullopt;
        path += static_cast<char>(value);
        i += 2;
    }
    return path;
}

} // namespace

std::vector<std::wstring> parse_uri_list(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::vector<std::wstring> paths;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (auto path = local_path(line))
            paths.push_back(from_utf8(*path));
    }
    return paths;
}

} // namespace platform
