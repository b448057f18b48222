#include "platform/image/image_save.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/gdi/gdi_object.h"
#include "platform/image/bmp_file.h"
#include "platform/image/jpeg_writer.h"
#include "platform/image/png_writer.h"
#include "platform/system/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

// The quality the capture and the defog viewer save JPEG pictures at.
constexpr int kJpegQuality = 95;
// Pictures are the user's ordinary files, not private ones like the temp file.
constexpr mode_t kImageMode = 0644;

enum class ImageFormat { none, jpeg, bmp, png };

bool same_letters(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const wchar_t c = a[i] >= L'A' && a[i] <= L'Z' ? static_cast<wchar_t>(a[i] - L'A' + L'a') : a[i];
        if (c != b[i])
            return false;
    }
    return true;
}

// Where the file name's last '.' is (npos when the name has none); a dot in a
// folder's name does not count.
std::size_t extension_dot(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    const std::size_t name = slash == std::wstring::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of(L'.');
    return dot == std::wstring::npos || dot < name ? std::wstring::npos : dot;
}

ImageFormat format_of(const std::wstring& path)
{
    const std::size_t dot = extension_dot(path);
    if (dot == std::wstring::npos)
        return ImageFormat::none;
    const std::wstring_view extension = std::wstring_view(path).substr(dot + 1);
    if (same_letters(extension, L"jpg") || same_letters(extension, L"jpeg"))
        return ImageFormat::jpeg;
    if (same_letters(extension, L"bmp"))
        return ImageFormat::bmp;
    if (same_letters(extension, L"png"))
        return ImageFormat::png;
    return ImageFormat::none;
}

std::vector<std::uint8_t> encode(const Bitmap& bitmap, ImageFormat format)
{
    switch (format) {
    case ImageFormat::jpeg: {
        std::string error;
        std::vector<std::uint8_t> bytes = JpegWriter::encode(bitmap, bitmap.width(), bitmap.height(), kJpegQuality, &error);
        if (bytes.empty())
            trace(L"image save: JPEG: " + from_utf8(error));
        return bytes;
    }
    case ImageFormat::bmp:
        return BmpFile::encode(bitmap, 24);
    case ImageFormat::png: {
        std::string error;
        std::vector<std::uint8_t> bytes = PngWriter::encode(bitmap, &error);
        if (bytes.empty())
            trace(L"image save: PNG: " + from_utf8(error));
        return bytes;
    }
    case ImageFormat::none:
        break;
    }
    return {};
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

} // namespace

std::wstring ChannelImagePath(const std::wstring& chosen, int channel)
{
    std::wstring path = chosen;
    if (format_of(path) == ImageFormat::none)
        path += L".jpg";
    const std::size_t dot = extension_dot(path);
    path.insert(dot, channel == 0 ? L"-CH1" : L"-CH2");
    return path;
}

BOOL SaveBitmapImage(const std::wstring& path, HBITMAP bitmap)
{
    const auto object = gdi_handles::find_as<BitmapObject>(bitmap);
    if (!object || !object->bitmap)
        return fail(ERROR_INVALID_HANDLE);
    const ImageFormat format = format_of(path);
    if (format == ImageFormat::none)
        return fail(ERROR_INVALID_PARAMETER);
    const std::vector<std::uint8_t> bytes = encode(*object->bitmap, format);
    errno = 0;
    if (bytes.empty())
        return fail(ERROR_WRITE_FAULT);

    // The temp file sits in the target's folder, so that the move is a rename
    // within one file system that either happens whole or not at all.
    const std::size_t slash = path.find_last_of(L'/');
    const std::wstring folder = slash == std::wstring::npos ? L"." : slash == 0 ? L"/" : path.substr(0, slash);
    // A capture killed before its rename left its temp here: it goes once stale.
    remove_stale_temp_files(folder, L".capture-", L".tmp");
    std::optional<TempFile> temp = create_temp_file(folder, L".capture-", L".tmp");
    if (!temp)
        return FALSE; // traced, last error set
    // Whatever fails, the temp file goes and the error stays for the caller.
    const auto drop = [&](int err) {
        ::unlink(native_path(temp->path).c_str());
        trace(L"image save: " + path + L": " + from_utf8(std::strerror(err)));
        const BOOL result = fail(err == EEXIST ? static_cast<DWORD>(ERROR_FILE_EXISTS) : win32_error_from_errno(err));
        errno = err;
        return result;
    };
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // No fsync: it would double the time a save takes, and a picture lost to
    // a power cut in the next seconds can be taken again; nothing older is at risk.
    if (!write_all(temp->fd.get(), data) || ::fchmod(temp->fd.get(), kImageMode) != 0)
        return drop(errno);
    if (!temp->fd.reset())
        return drop(errno);
    // Never over a file: not even one that appeared after the caller looked.
    if (!rename_no_replace(temp->path, path))
        return drop(errno);
    return TRUE;
}

} // namespace platform
