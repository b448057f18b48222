/*
 * Keeps one open log stream in g_logFile. OpenLogFile closes any earlier stream and opens Log.txt
 * in the state folder. WriteLogLine stamps each text with the local time and milliseconds through
 * FormatLogLine and flushes it at once, and CloseLogFile ends logging. While g_logFile is null,
 * every write returns at once.
 */
#include "recordings/LogFile.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const wchar_t* kLogFileName = L"Log.txt";

// The open log, null while logging is off.
std::FILE* g_logFile = nullptr;

} // namespace

void OpenLogFile()
{
    // Reopening closes the earlier stream first, so a second open does not leave the first one
    // open.
    CloseLogFile();
    const std::wstring folder = platform::state_folder();
    if (!platform::ensure_folder(folder, 0700))
        return;
    // Never through a link left at the name, never a FIFO that would block the
    // writer, and readable by the user alone. O_CLOEXEC keeps the descriptor
    // out of child processes (the repair's ffmpeg).
    const std::filesystem::path path = platform::native_path(platform::path_join(folder, kLogFileName));
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        platform::trace("log file cannot be opened: " + path.string() + ": " + std::strerror(errno));
        return;
    }
    struct stat st {};
    // fdopen takes over fd only when it succeeds; each failure closes fd here and leaves g_logFile
    // null.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (g_logFile = ::fdopen(fd, "a+")) == nullptr) {
        platform::trace("log file refused: " + path.string());
        ::close(fd);
    }
}

void CloseLogFile()
{
    if (g_logFile)
        std::fclose(g_logFile);
    g_logFile = nullptr;
}

std::string FormatLogLine(const std::tm& localTime, int milliseconds, const wchar_t* text)
{
    char clock[81] = {};
    // strftime gives 0 when the text does not fit, and the clock is then left empty rather than
    // partly written.
    if (std::strftime(clock, sizeof clock, "%H:%M:%S", &localTime) == 0)
        clock[0] = '\0';
    return platform::format("[%s:%03d] ", clock, milliseconds) + platform::to_utf8(text ? text : L"") + "\n";
}

void WriteLogLine(const wchar_t* text)
{
    if (!g_logFile || !text)
        return;
    auto now = std::chrono::system_clock::now();
    auto sinceEpoch = now.time_since_epoch();
    // For a time before the epoch the remainder is negative, for example -500, and 1000 is added
    // below to give 500.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return;
    std::string line = FormatLogLine(local, static_cast<int>(ms < 0 ? ms + 1000 : ms), text);
    std::fwrite(line.data(), 1, line.size(), g_logFile);
    std::fflush(g_logFile);
}
