// The small text files the camera reads from its card besides its settings:
// "set_date_time" (set the clock), "RTC_time.ini" (the clock at the last
// save) and "SD_format_time.ini" (the last format). Each is UTF-8 text with
// no line end, written whole or not at all. Any thread.
#pragma once

#include "tools/WholeFile.h"

#include <ctime>
#include <string>

inline constexpr const wchar_t* kSetDateTimeName = L"set_date_time";
inline constexpr const wchar_t* kRtcTimeName = L"RTC_time.ini";
inline constexpr const wchar_t* kFormatTimeName = L"SD_format_time.ini";

// `when` in local time as "YYYY MM DD hh mm ss" (the camera's clock text).
std::wstring MakeClockText(std::time_t when);
// "Format Time=" and `when` in local time as fourteen digits, YYYYMMDDhhmmss.
std::wstring MakeFormatTimeText(std::time_t when);

// What the clock files' names are appended to: the configuration path
// without a last component named "config.txt" ("/card/Parameter/"). Any other
// path is kept whole, so an exported "/x/cam.txt" gives "/x/cam.txtset_date_time".
std::wstring ConfigFolderText(const std::wstring& configPath);

// Where a clock file named `name` goes beside the configuration file at
// `configPath`: ConfigFolderText(configPath) + name, below the root that
// DataDirStruct::ConfigFileOf gives the configuration file (a card's own file:
// the card, so that no folder below it is reached through a link; any other
// file, an exported one: its own folder).
CardFile ClockFileBeside(const std::wstring& configPath, const std::wstring& name);

// Writes the text's UTF-8 bytes, at most 1023 (cut before a partial
// character), replacing the file whole (WriteBufferToFile). False (errno
// set) when it was not written.
bool WriteClockFile(const CardFile& file, const std::wstring& text);
