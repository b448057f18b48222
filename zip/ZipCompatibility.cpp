/*
 * Converts file attributes between systems through a Windows-style middle form: the source
 * system's converter maps a value into it and the target's maps it out. DOS, OS/2, NTFS and MVS
 * pass values through, Unix maps mode bits, and Macintosh and code 20 keep only the read-only and
 * directory bits. Every other system has no converter. The file also picks default code pages for
 * names and comments, sets path separators and turns text into bytes and back.
 */
#include "zip/ZipCompatibility.h"

#include "zip/ZipCodePages.h"
#include "zip/ZipException.h"
#include "zip/ZipPlatform.h"

#include <algorithm>

namespace ZipCompatibility {
namespace {

enum class Converter { none, same, unix, mac };

Converter ConverterOf(int system)
{
    switch (system) {
    case zcDosFat: case zcOs2Hpfs: case zcNtfs: case zcMvs: return Converter::same;
    case zcUnix: return Converter::unix;
    case zcMacintosh: case zcLast: return Converter::mac;
    default: return Converter::none;
    }
}

DWORD UnixToWindows(DWORD mode)
{
    DWORD attributes;
    // Example: mode 0x81A4 has no 0x4000 or 0x40 bit, so it starts as 0x20. Its 0x80 bit is set,
    // so 0x01 is not added, and its 0x04 bit is set, so 0x02 is not added. The result is 0x20.
    if (mode & 0x4000)
        attributes = 0x10;
    else
        attributes = (mode & 0x40) ? 0 : 0x20;
    if (!(mode & 0x80))
        attributes |= 0x01;
    if (!(mode & 0x20) && !(mode & 0x04))
        attributes |= 0x02;
    return attributes;
}

DWORD WindowsToUnix(DWORD attributes)
{
    // Going back, 0x20 starts as 0x124, gains 0x90 because 0x01 is clear, then gains 0x8000
    // because it is not a directory, giving 0x81B4.
    DWORD mode = (attributes & 0x02) ? 0x100 : 0x124;
    if (!(attributes & 0x01))
        mode |= 0x90;
    mode |= (attributes & 0x10) ? 0x4049 : 0x8000;
    return mode;
}

DWORD Apply(Converter converter, DWORD value, bool fromSystem)
{
    switch (converter) {
    case Converter::unix: return fromSystem ? UnixToWindows(value) : WindowsToUnix(value);
    case Converter::mac: return value & 0x11;
    default: return value;
    }
}

} // namespace

bool HasConverter(int system) { return ConverterOf(system) != Converter::none; }

DWORD ConvertAttributes(DWORD attributes, int fromSystem, int toSystem)
{
    // Equal systems, and any code above 20, are returned unchanged instead of throwing.
    if (fromSystem == toSystem || fromSystem > zcLast || toSystem > zcLast)
        return attributes;
    Converter from = ConverterOf(fromSystem), to = ConverterOf(toSystem);
    if (from == Converter::none || to == Converter::none)
        CZipException::Throw(CZipException::platfNotSupp);
    // The source's result feeds the target. For example, Unix to NTFS turns 0x81A4 into 0x20,
    // which the pass-through target leaves as it is.
    return Apply(to, Apply(from, attributes, true), false);
}

DWORD ToInternalAttributes(DWORD attributes, int system)
{
    if (system > zcLast)
        return attributes;
    Converter from = ConverterOf(system);
    if (from == Converter::none)
        CZipException::Throw(CZipException::platfNotSupp);
    return Apply(from, attributes, true);
}

int GetDefaultNameCodePage(int system)
{
    if (system == zcDosFat || system == zcNtfs)
        return ZipCodePages::oem;
    if (system == zcUnix || system == zcMacintosh || system == zcLast)
        return ZipCodePages::utf8;
    return ZipCodePages::ansi;
}

int GetDefaultCommentCodePage(int system)
{
    if (system == zcUnix || system == zcMacintosh || system == zcLast)
        return ZipCodePages::utf8;
    return ZipCodePages::ansi;
}

void NormalizeSeparators(CZipString& text, int platformSystem)
{
    if (platformSystem == zcDosFat || platformSystem == zcNtfs)
        std::replace(text.begin(), text.end(), L'/', L'\\');
    else
        std::replace(text.begin(), text.end(), L'\\', L'/');
}

void TextToBytes(const CZipString& text, CZipAutoBuffer& bytes, int codePage)
{
    ZipPlatform::EncodeText(text, bytes, false, codePage);
}

int BytesToText(const CZipAutoBuffer& bytes, CZipString& text, int codePage)
{
    // An empty buffer clears the text and returns 0 without calling the decoder.
    if (bytes.GetSize() == 0) {
        text.clear();
        return 0;
    }
    return ZipPlatform::DecodeText(bytes.GetBuffer(), static_cast<int>(bytes.GetSize()), text, codePage);
}

} // namespace ZipCompatibility
