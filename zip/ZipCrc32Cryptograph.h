// The traditional PKWARE stream cipher: three keys updated with CRC-32 steps
// and a 12-byte encryption header in front of the data.
#pragma once

#include "zip/ZipCryptograph.h"

class CZipCrc32Cryptograph : public CZipCryptograph {
public:
    static constexpr uint32_t kEncryptionHeaderSize = 12;

    bool InitDecode(const CZipAutoBuffer& password, CZipFileHeader& header, CZipStorage& storage,
                    bool ignoreCheck) override;
    void Decode(char* buffer, uint32_t count) override;
    void Encode(char* buffer, uint32_t count) override;
    bool CanHandle(int method) override { return method == encStandard; }

    // Initialises the keys from a password (also used by test fixtures).
    void SeedKeys(const char* password, uint32_t length);

private:
    void MixKeys(uint8_t plain);
    uint8_t KeyStreamByte() const;

    uint32_t m_keys[3] = {0, 0, 0};
};
