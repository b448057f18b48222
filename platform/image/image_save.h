// Saving captured pictures: the names a chosen path gives each channel, and
// the one write that never replaces a file and never leaves half of one.
// The main view's capture command and the defog viewer share both.
#pragma once

#include "platform/base/types.h"

#include <string>

namespace platform {

// The file a channel's picture goes to for the path the user chose: "-CH1"
// (channel 0) or "-CH2" (channel 1) before the extension of the file name.
// A name not ending in jpg, jpeg, bmp or png (any case) gets ".jpg" first.
// The rest of the path is kept whole.
std::wstring ChannelImagePath(const std::wstring& chosen, int channel);

// Writes `bitmap` to `path`, encoded by the path's extension (JPEG at quality
// 95, BMP or PNG), through an exclusive temporary file in the same folder
// that is then moved to `path` without replacing anything. FALSE when the
// picture cannot be read or encoded, or the file cannot be written or
// already exists (last error set, and errno the system's reason for a file
// that could not be written, else 0); nothing is left behind then.
BOOL SaveBitmapImage(const std::wstring& path, HBITMAP bitmap);

} // namespace platform
