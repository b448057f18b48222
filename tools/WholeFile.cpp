#include "tools/WholeFile.h"

#include "recordings/FileIo.h"

#include "platform/system/files.h"

namespace {

// A new camera file is readable by all, as the card's own files are.
constexpr unsigned kNewCardFileMode = 0644;

} // namespace

std::wstring CardFile::Path() const { return platform::path_join(root, relative); }

std::optional<std::string> ReadFileToBuffer(const CardFile& file)
{
    return platform::read_file_below(file.root, file.relative, recordings::kMaxKeyFileBytes);
}

bool WriteBufferToFile(const CardFile& file, std::string_view bytes)
{
    return platform::write_file_atomically_below(file.root, file.relative, bytes, kNewCardFileMode,
        platform::FileModePolicy::keep_existing);
}
