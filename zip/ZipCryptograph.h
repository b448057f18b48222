// Decryption and encryption of entry data.
#pragma once

#include "zip/ZipAutoBuffer.h"

#include <cstdint>

class CZipFileHeader;
class CZipStorage;

class CZipCryptograph {
public:
    enum EncryptionMethod { encStandard = 0, encNone = 255 };

    // Null for 255, otherwise the traditional cipher (the only one).
    static CZipCryptograph* NewForMethod(int method);
    static bool IsEncryptionSupported(int method) { return method == encStandard; }
    // Bytes in front of and behind an entry's data.
    static uint32_t GetEncryptedInfoSizeBeforeData(int method) { return method == encStandard ? 12 : 0; }
    static uint32_t GetEncryptedInfoSizeAfterData(int) { return 0; }

    virtual ~CZipCryptograph() = default;
    // Reads and checks the encryption header at the storage's position.
    virtual bool InitDecode(const CZipAutoBuffer& password, CZipFileHeader& header, CZipStorage& storage,
                            bool ignoreCheck) = 0;
    // Writes the encryption header at the storage's position and counts it
    // in the entry's stored size.
    virtual void InitEncode(const CZipAutoBuffer& password, CZipFileHeader& header, CZipStorage& storage) = 0;
    virtual void Decode(char* buffer, uint32_t count) = 0;
    virtual void Encode(char* buffer, uint32_t count) = 0;
    virtual void FinishDecode(CZipFileHeader&, CZipStorage&) {}
    virtual void FinishEncode(CZipFileHeader&, CZipStorage&) {}
    virtual bool CanHandle(int) { return false; }
};
