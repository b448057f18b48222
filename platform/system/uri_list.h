// The file names of a text/uri-list, the form in which X11 file managers
// hand over dragged files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One path per local file URI, in order. Lines end in CRLF (a bare LF is
// taken too) and text after a NUL is ignored; empty lines and `#` comments are
// skipped. Only `file://` URIs whose host is empty or `localhost` count. The
// path is percent-decoded into bytes and widened with from_utf8, so a name
// that is not valid UTF-8 comes back byte for byte through to_utf8. A URI
// with a bad escape, an encoded NUL, a query or a fragment is skipped: the
// text comes from another program and is not trusted.
std::vector<std::wstring> parse_uri_list(std::string_view text);

} // namespace platform
