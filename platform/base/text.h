// Text conversion and printf-style formatting.
//
// Wide text is std::wstring (UTF-32 on Linux). UTF-8 stands for the "ANSI code
// page": file names, files and FFmpeg get UTF-8. Formatting always writes
// numbers in the C locale, whatever setlocale() the program made, because the
// results end up in files, scripts and the settings store.
#pragma once

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Each byte of an invalid UTF-8 sequence becomes U+DC80-U+DCFF and is written
// back as the same byte, so any file name round-trips. Other surrogates and
// values beyond U+10FFFF in wide text are written as U+FFFD.
std::string to_utf8(std::wstring_view text);
std::wstring from_utf8(std::string_view text);
// What a person is shown of such text: each escaped byte (U+DC80-U+DCFF)
// becomes U+FFFD. For screens only; the text itself keeps the bytes, so a
// name shown so is opened by the text it came from, never by this form.
std::wstring displayable(std::wstring_view text);

// Wide printf with the program's own conventions: %s and %c take wide
// arguments (const wchar_t*, wchar_t), %hs/%S and %hc/%C narrow ones, and
// %I64d/%I64u/%I64x take 64-bit integers. The result is never truncated.
std::wstring format(const wchar_t* fmt, ...);
std::wstring vformat(const wchar_t* fmt, va_list args);

// Narrow printf in the C locale; the result is never truncated.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

// Case-insensitive comparison of ASCII letters, as the file system of a camera card compares.
bool iequals(std::wstring_view a, std::wstring_view b);
bool iequals(std::string_view a, std::string_view b);

// The longest start of UTF-8 `bytes` of at most `max_bytes` that ends at a
// character's end: a name made longer by a prefix or suffix of ours still fits
// one folder entry (NAME_MAX) when its own part is cut to what is left, and a
// text cut to a file's limit stays valid UTF-8.
std::string utf8_cut_to(std::string bytes, size_t max_bytes);

// Bytes as one word of a line of the program's own line-per-record files
// (the settings file, a card backup's note): bytes below 0x21, '\\' and 0x7F
// become "\\xHH", so the word holds no space or line end.
std::string escape_word(std::string_view bytes);
// The bytes back; nullopt for a '\\' not followed by "x" and two hex digits.
std::optional<std::string> unescape_word(std::string_view word);
// Bytes as lower-case hex digits, two a byte, and back (nullopt for an odd
// count or a character that is no hex digit).
std::string hex_of(std::string_view bytes);
std::optional<std::string> bytes_of_hex(std::string_view hex);

} // namespace platform

// The run-time library's number readers, always in the C locale (a settings
// text written as "0.1" reads as 0.1 under any locale). Leading white space,
// a sign and the digits that follow; a text without them, or null, reads as 0.
// _wtoi clamps to the int range; _wtof gives what the text says, inf and nan
// included.
int _wtoi(const wchar_t* text);
double _wtof(const wchar_t* text);
