// The traditional PKWARE stream cipher: three keys updated with CRC-32 steps
// and a 12-byte encryption header in front of the data.
#pragma once

#include "zip/ZipCryptograph.h"

class CZipCrc32Cryptograph : public CZipCryptograph {
public:
    static constexpr uint32_t kEncryptionHeaderSize = 12;

    bool InitDecode(const CZipAutoBuffer& password, CZipFileHeader& header, CZipStorage& storage,
                    bool ignoreCheck) override;
    // The ten filler bytes come from the kernel's random source, each its
    // own: two entries never share a key stream through a shared seed, and
    // the process's rand() sequence is left alone.
    void InitEncode(const CZipAutoBuffer& password, CZipFileHeader& header, CZipStorage& storage) override;
    void Decode(char* buffer, uint32_t count) override;
    void Encode(char* buffer, uint32_t count) override;
    bool CanHandle(int method) override { return method == encStandard; }

    // Initialises the keys from a password (also used by test fixtures).
    void SeedKeys(const char* password, uint32_t length);
    // The header byte a random value gives: bits 6-13, or the low byte when
    // those are all 0.
    static uint8_t FillerByte(uint32_t random);

private:
    void MixKeys(uint8_t plain);
    uint8_t KeyStreamByte() const;

    uint32_t m_keys[3] = {0, 0, 0};
};
