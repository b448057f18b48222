/*
 * Implements the traditional cipher. The three keys start from fixed values, absorb each password
 * byte, and then absorb each plain byte as data is encoded or decoded, so both sides stay in step
 * only if they process the same bytes in the same order. InitDecode or InitEncode must run first:
 * they seed the keys and consume or produce the 12-byte header, whose bytes also advance the keys.
 */
#include "zip/ZipCrc32Cryptograph.h"

#include "zip/ZipFileHeader.h"
#include "zip/ZipStorage.h"

#include "zip/ZipException.h"

#include <cerrno>
#include <sys/random.h>
#include <zlib.h>

namespace {
const z_crc_t* CrcTable()
{
    // The table is fetched from zlib once, on the first call.
    static const z_crc_t* table = get_crc_table();
    return table;
}

uint32_t CrcStep(uint32_t crc, uint8_t byte)
{
    return CrcTable()[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
} // namespace

void CZipCrc32Cryptograph::SeedKeys(const char* password, uint32_t length)
{
    m_keys[0] = 305419896;
    m_keys[1] = 591751049;
    m_keys[2] = 878082192;
    for (uint32_t i = 0; i < length; ++i)
        MixKeys(static_cast<uint8_t>(password[i]));
}

void CZipCrc32Cryptograph::MixKeys(uint8_t plain)
{
    m_keys[0] = CrcStep(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813 + 1;
    m_keys[2] = CrcStep(m_keys[2], static_cast<uint8_t>(m_keys[1] >> 24));
}

uint8_t CZipCrc32Cryptograph::KeyStreamByte() const
{
    // Only the low 16 bits of key 2 affect the key byte, and setting bit 1 keeps both factors
    // non-zero.
    uint32_t temp = (m_keys[2] & 0xFFFF) | 2;
    return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

void CZipCrc32Cryptograph::Decode(char* buffer, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        // The key byte is taken before the keys are mixed, and mixing uses the plain byte. Encode
        // does the same, so both directions advance the keys identically.
        auto plain = static_cast<uint8_t>(static_cast<uint8_t>(buffer[i]) ^ KeyStreamByte());
        MixKeys(plain);
        buffer[i] = static_cast<char>(plain);
    }
}

void CZipCrc32Cryptograph::Encode(char* buffer, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t key = KeyStreamByte();
        auto plain = static_cast<uint8_t>(buffer[i]);
        MixKeys(plain);
        buffer[i] = static_cast<char>(plain ^ key);
    }
}

bool CZipCrc32Cryptograph::InitDecode(const CZipAutoBuffer& password, CZipFileHeader& header, CZipStorage& storage,
                                      bool ignoreCheck)
{
    SeedKeys(password.GetBuffer(), password.GetSize());
    char encryptionHeader[kEncryptionHeaderSize];
    storage.Read(encryptionHeader, kEncryptionHeaderSize, true);
    Decode(encryptionHeader, kEncryptionHeaderSize);
    // With the check skipped, the header has still been read and decoded, so the keys are ready
    // for the data.
    if (ignoreCheck)
        return true;
    // With a data descriptor the CRC was unknown when the header was made,
    // so the check byte is the high byte of the DOS time.
    auto check = static_cast<uint8_t>(header.IsDataDescriptor() ? (header.m_uModTime >> 8) : (header.m_uCrc32 >> 24));
    // Only one byte is compared, so a wrong password can still pass; a false return means the
    // password or the header does not match.
    return static_cast<uint8_t>(encryptionHeader[kEncryptionHeaderSize - 1]) == check;
}

uint8_t CZipCrc32Cryptograph::FillerByte(uint32_t random)
{
    auto byte = static_cast<uint8_t>((random >> 6) & 0xFF);
    // Example: 0x3FC0 has bits 6-13 equal to 0xFF, so it gives 0xFF. 0x12 has those bits all 0, so
    // it gives its low byte, 0x12.
    return byte != 0 ? byte : static_cast<uint8_t>(random & 0xFF);
}

void CZipCrc32Cryptograph::InitEncode(const CZipAutoBuffer& password, CZipFileHeader& header, CZipStorage& storage)
{
    SeedKeys(password.GetBuffer(), password.GetSize());
    uint32_t random[kEncryptionHeaderSize - 2];
    auto* bytes = reinterpret_cast<char*>(random);
    size_t got = 0;
    while (got < sizeof random) {
        ssize_t n = ::getrandom(bytes + got, sizeof random - got, 0);
        // A call interrupted by a signal is retried, any other failure throws with the archive's
        // name, and a short read simply continues the loop.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            CZipException::Throw(CZipException::genericError, storage.GetArchiveName());
        }
        got += static_cast<size_t>(n);
    }
    char encryptionHeader[kEncryptionHeaderSize];
    for (size_t i = 0; i < kEncryptionHeaderSize - 2; ++i)
        encryptionHeader[i] = static_cast<char>(FillerByte(random[i]));
    // The entry has a data descriptor, so a reader checks the time's high byte.
    encryptionHeader[kEncryptionHeaderSize - 2] = static_cast<char>(header.m_uModTime & 0xFF);
    encryptionHeader[kEncryptionHeaderSize - 1] = static_cast<char>(header.m_uModTime >> 8);
    // The header is encrypted right after seeding, so its 12 bytes advance the keys before any
    // data is encoded.
    Encode(encryptionHeader, kEncryptionHeaderSize);
    storage.Write(encryptionHeader, kEncryptionHeaderSize, false);
    header.m_uComprSize += kEncryptionHeaderSize;
}
