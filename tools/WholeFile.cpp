#include "tools/WholeFile.h"

#include "recordings/FileIo.h"

#include "platform/base/text.h"
#include "platform/system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> ReadFileToBuffer(const std::wstring& path)
{
    std::string bytes;
    if (!recordings::ReadWholeFile(platform::to_utf8(path), bytes))
        return std::nullopt;
    return bytes;
}

bool WriteBufferToFile(const std::wstring& path, std::string_view bytes)
{
    // Non-blocking so that a FIFO without a reader fails instead of hanging.
    const int fd = ::open(platform::to_utf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && platform::write_all(fd, bytes);
    ok = ::close(fd) == 0 && ok;
    return ok;
}
