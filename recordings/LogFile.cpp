#include "recordings/LogFile.h"

#include "platform/base/text.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>

namespace {

// The open log, null while logging is off.
std::FILE* g_logFile = nullptr;

} // namespace

void OpenLogFile()
{
    CloseLogFile();
    // "e" keeps the descriptor out of child processes (the repair's ffmpeg).
    g_logFile = std::fopen("Log.txt", "a+e");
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
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return;
    std::string line = FormatLogLine(local, static_cast<int>(ms < 0 ? ms + 1000 : ms), text);
    std::fwrite(line.data(), 1, line.size(), g_logFile);
    std::fflush(g_logFile);
}
