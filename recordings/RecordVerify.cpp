// The signature check of a family-A recording. The digest (RecMD5) covers
// bytes 36 to A, then bytes 0 to 35, then bytes A + 1 to M - 1, where A is
// the last byte of the first top-level "mdat" and M the start of the first
// top-level "MD5J"; the box's first 32 payload bytes are eight RSA words, each
// carrying two digest bytes in its low 16 bits.
#include "recordings/DataDirStruct.h"

#include "recordings/CameraModel.h"
#include "recordings/FileIo.h"
#include "recordings/FourCC.h"
#include "recordings/Md5.h"
#include "recordings/RecordVerify.h"

#include "platform/system/files.h"
#include "platform/system/registry.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The header that is hashed after the media data.
constexpr size_t kHeaderBytes = 36;
constexpr int kSignatureBytes = 32;
constexpr int kSignatureWords = 8;
// Reads this large keep a 1 GiB check bound by the card rather than by system
// calls; each read still stops at its range's end.
constexpr size_t kReadBlock = 256 * 1024;

constexpr uint64_t kMaxKeyValue = 0xFFFFFFFFull;

std::optional<uint64_t> ParseDecimal(std::wstring_view text)
{
    std::string digits = platform::to_utf8(text);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Reads up to `count` bytes, fewer only at the end of the file or on an error.
size_t ReadSome(int fd, uint8_t* out, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Hashes the file from its current position, `pos` bytes in, through offset
// `last` (inclusive). The range ends early at the end of the file or on a
// read error; an empty range (last < pos) reads nothing. Returns the new pos.
uint64_t HashRange(int fd, RecMD5Context& context, uint64_t pos, int64_t last, uint8_t* buffer)
{
    while (last >= 0 && pos <= static_cast<uint64_t>(last)) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(kReadBlock, static_cast<uint64_t>(last) - pos + 1));
        size_t got = ReadSome(fd, buffer, chunk);
        if (got == 0)
            break;
        RecMD5Update(&context, buffer, got);
        pos += got;
        if (got < chunk)
            break;
    }
    return pos;
}

} // namespace

namespace recordings {

std::optional<Rsa64> ParseVerificationKey(std::wstring_view modulus, std::wstring_view exponent)
{
    std::optional<uint64_t> n = ParseDecimal(modulus);
    std::optional<uint64_t> d = ParseDecimal(exponent);
    if (!n || !d || *n < 2 || *n > kMaxKeyValue || *d < 1 || *d > kMaxKeyValue)
        return std::nullopt;
    return Rsa64(static_cast<int64_t>(*n), 0, 0, 0, 0, static_cast<int64_t>(*d));
}

std::optional<Rsa64> LoadVerificationKey()
{
    std::optional<std::wstring> n = platform::read_registry_text(kVerifyKeyRegistryKey, kVerifyKeyModulusName);
    std::optional<std::wstring> d = platform::read_registry_text(kVerifyKeyRegistryKey, kVerifyKeyExponentName);
    if (!n || !d)
        return std::nullopt;
    return ParseVerificationKey(*n, *d);
}

} // namespace recordings

int DataDirStruct::VerifyRecord(const Key* key) const
{
    if (!key)
        return 0;
    const RecFileInfo* record = Find(key);
    std::wstring path;
    if (record && !record->frontPath.empty())
        path = record->frontPath;
    else if (record && !IsUnmarkedChannelName(record->frontPath) && !record->rearPath.empty())
        path = record->rearPath;

    platform::UniqueFd file(path.empty() ? -1 : recordings::OpenRegularFile(platform::to_utf8(path), O_RDONLY));
    if (!file) {
        platform::trace(platform::format(L"%s can't be opened.\n", path.c_str()));
        return -1;
    }
    std::optional<Rsa64> verifier = recordings::LoadVerificationKey();
    if (!verifier) {
        platform::trace("VerifyRecord: no verification key");
        return 0;
    }

    MovieSimpleParser lookups;
    const LONGLONG mdatLast = lookups.GetBoxEndOffset(path, FourCC("mdat"));
    const LONGLONG signatureLast = lookups.GetBoxOffset(path, FourCC("MD5J")) - 1;
    uint8_t signature[kSignatureBytes] = {};
    lookups.ReadMD5J(path, signature, kSignatureBytes);

    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    uint8_t header[kHeaderBytes] = {};
    const size_t headerLength = ReadSome(file.get(), header, kHeaderBytes);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReadBlock]);
    RecMD5Context context;
    RecMD5Init(&context);
    // pos counts the bytes consumed, 64 bits wide: recordings reach 4 GiB and more.
    uint64_t pos = HashRange(file.get(), context, headerLength, mdatLast, buffer.get());
    RecMD5Update(&context, header, headerLength);
    HashRange(file.get(), context, pos, signatureLast, buffer.get());
    RecMD5Final(&context);
    file.reset();

    for (int i = 0; i < kSignatureWords; ++i) {
        uint32_t word = uint32_t(signature[4 * i]) | uint32_t(signature[4 * i + 1]) << 8
            | uint32_t(signature[4 * i + 2]) << 16 | uint32_t(signature[4 * i + 3]) << 24;
        int64_t message = verifier->Decrypt(word);
        if (context.digest[2 * i] != uint8_t(message) || context.digest[2 * i + 1] != uint8_t(message >> 8))
            return 0;
    }
    return 1;
}
