// The text log "Log.txt" in the program's state folder (platform::state_folder).
// Nothing opens it during a normal run, so WriteLogLine is then a no-op.
// User-interface thread only.
#pragma once

#include <ctime>
#include <string>

// Opens (appending) "Log.txt" in the state folder, made 0700 when missing;
// a new file is 0600. A link or anything but a regular file at the name is
// refused. Failure (traced) leaves logging off.
void OpenLogFile();
void CloseLogFile();
// Appends "[HH:MM:SS:mmm] text\n" in UTF-8 with the local time now. Does
// nothing while no log is open or for a null text.
void WriteLogLine(const wchar_t* text);

// The line WriteLogLine writes for a local time and its milliseconds (0-999).
std::string FormatLogLine(const std::tm& localTime, int milliseconds, const wchar_t* text);
