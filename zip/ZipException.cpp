/*
 * Turns error codes into text. Fixed texts cover errno values and library codes, and the lead
 * texts for file, remove and rename errors add the system's text in parentheses. errNo describes
 * the errno of the moment. An unknown code falls back once to the system's text unless fallback is
 * refused. Describe and DescribeSystem call each other, and a depth counter ends any such chain
 * after a few steps.
 */
#include "zip/ZipException.h"

#include "platform/base/text.h"

#include <cerrno>
#include <cstring>

namespace {

const wchar_t* FixedText(int code)
{
    switch (code) {
    case 1: return L"Not super-user.";
    case 2: return L"No such file or directory.";
    case 4: return L"Interrupted system call.";
    case 5: return L"I/O error.";
    case 6: return L"No such device or address.";
    case 9: return L"Bad file number.";
    case 12: return L"Not enough space.";
    case 13: return L"Permission denied.";
    case 14: return L"Bad address.";
    case 17: return L"File exists.";
    case 18: return L"Cross-device link.";
    case 19: return L"No such device.";
    case 20: return L"Not a directory.";
    case 21: return L"Is a directory.";
    case 22: return L"Invalid argument.";
    case 23: return L"File table overflow.";
    case 24: return L"Too many open files.";
    case 27: return L"File too large.";
    case 28: return L"No space left on device.";
    case 29: return L"Illegal seek.";
    case 30: return L"Read-only file system.";
    case 201: return L"Damaged or not a zip file.";
    case 202: return L"Crc is mismatched.";
    case 203: return L"There is no spanned archive callback object set.";
    case 204: return L"The volume size was not defined for a split archive.";
    case 205: return L"Volume change aborted in a segmented archive.";
    case 206: return L"Action aborted.";
    case 207: return L"Action aborted safely.";
    case 208: return L"The device selected for the spanned archive is not removable.";
    case 209: return L"The limit of the maximum number of volumes has been reached.";
    case 210: return L"The limit of the maximum number of files in an archive has been reached.";
    case 211: return L"The filename, the comment or local or central extra field of the file added to the archive is too long.";
    case 212: return L"The file size is too large to be supported.";
    case 213: return L"An incorrect password set for the file being decrypted.";
    case 214: return L"The directory with a non-zero size found while testing.";
    case 215: return L"An internal error.";
    case 220: return L"Cannot create a file for the specified platform.";
    case 221: return L"The central directory was not found in the archive (or you were trying to open not the last volume of a segmented archive).";
    case 222: return L"The Zip64 format has not been enabled for the library, but is required to use the archive.";
    case 223: return L"WinZip AES encryption has not been enabled for the library, but is required to decompress the archive.";
    case 500: return L"Zlib library error (end of stream).";
    case 503: return L"Zlib library error (stream error).";
    case 504: return L"Zlib library error (data error).";
    case 505: return L"Not enough memory.";
    case 506: return L"Zlib library error (buffer error).";
    case 507: return L"Zlib library error (version error).";
    default: return nullptr;
    }
}

const wchar_t* LeadText(int code)
{
    switch (code) {
    case 216: return L"A file error occurred";
    case 218: return L"Error while removing a file";
    case 219: return L"Error while renaming a file";
    default: return nullptr;
    }
}

const wchar_t kUnspecified[] = L"Unspecified error";

} // namespace

CZipException::CZipException(int cause, CZipString fileName)
    : CZipBaseException(std::move(fileName), errno), m_iCause(cause)
{
}

void CZipException::Throw(int cause, const CZipString& fileName)
{
    throw CZipException(cause, fileName);
}

CZipString CZipException::DescribeZipCode(int code, bool noFallback) const
{
    // Each public call starts with a fresh fallback flag and a depth of 0.
    bool fallbackUsed = false;
    return Describe(code, noFallback, fallbackUsed, 0);
}

CZipString CZipException::DescribeSystemCode() const
{
    bool fallbackUsed = false;
    return DescribeSystem(fallbackUsed, 0);
}

CZipString CZipException::DescribeCutShortChange(const CZipString& journalPath)
{
    return L"It was left so by a change that was cut short: opening it for writing repairs it. Its journal, " +
           journalPath +
           L", must stay beside it until then: opened for writing without it (moved elsewhere, for example), the "
           L"archive can lose the entry the change was working on.";
}

CZipString CZipException::DescribeChangeAtWork()
{
    return L"Another program is changing it now (it has it open for writing): try again once that program has "
           L"closed it.";
}

CZipString CZipException::Describe(int code, bool noFallback, bool& fallbackUsed, int depth) const
{
    // Past depth 4 the chain ends with the unspecified text, so codes that keep leading to each
    // other cannot recurse without end.
    if (depth > 4)
        return kUnspecified;
    if (const wchar_t* text = FixedText(code))
        return text;
    if (const wchar_t* lead = LeadText(code))
        return CZipString(lead) + L" (" + DescribeSystem(fallbackUsed, depth + 1) + L").";
    if (code == errNo) {
        int current = errno;
        // When errno itself equals errNo, genericError is described instead, so this branch never
        // calls itself with the same code.
        return Describe(current == errNo ? genericError : current, noFallback, fallbackUsed, depth + 1);
    }
    // For an unknown code, with noFallback set or with the fallback already taken in this
    // description, the answer is the unspecified text.
    if (noFallback || fallbackUsed)
        return kUnspecified;
    fallbackUsed = true;
    // Trace: code 300, with no stored system error and errno 0, reaches DescribeSystem, which
    // describes genericError with noFallback set. Code 200 has no fixed text, so the result is the
    // unspecified text.
    return DescribeSystem(fallbackUsed, depth + 1);
}

CZipString CZipException::DescribeSystem(bool& fallbackUsed, int depth) const
{
    // A stored system error takes precedence over the current errno.
    if (m_iSystemError != 0) {
        char buffer[256];
        // GNU strerror_r: the text has no line break of its own.
        const char* text = strerror_r(m_iSystemError, buffer, sizeof buffer);
        // A null result becomes an empty string; otherwise the text is converted from UTF-8.
        return platform::from_utf8(text ? text : "");
    }
    int current = errno;
    // With no stored error, the errno of this moment is described, 0 becoming genericError.
    // noFallback is set so the chain cannot come back here through the fallback.
    return Describe(current ? current : genericError, true, fallbackUsed, depth + 1);
}
