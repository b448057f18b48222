// A keyed double hash over SHA-256. It is not HMAC: the key never
// enters the inner hash, and each hash chains the previous inner digest into
// the outer one, so published HMAC test vectors do not apply. With opad the
// key XOR 0x5C:
//   HMAC_Hash:       inner = SHA256(data); outer = SHA256(opad | chain | inner); chain = inner
//   HMAC_DoubleHash: output = SHA256(opad | outer)
// The chain starts as the first 32 bytes of opad.
// Any thread; a context belongs to one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int HMAC_MAX_KEY_LENGTH = 64;
inline constexpr int HMAC_DIGEST_LENGTH = 32;

struct HMACContext {
    uint8_t innerPad[64];     // key XOR 0x36 (bytes beyond the key taken as 0)
    uint8_t outerPad[64];     // key XOR 0x5C
    uint8_t chain[32];        // the last inner digest; at set-up the first 32 bytes of outerPad
    uint8_t innerDigest[32];
    uint8_t finalPad[64];     // key XOR 0x5C again, in front of the outer digest
    uint8_t outerDigest[32];
};
static_assert(sizeof(HMACContext) == 288);
static_assert(offsetof(HMACContext, outerPad) == 64 && offsetof(HMACContext, chain) == 128
    && offsetof(HMACContext, innerDigest) == 160 && offsetof(HMACContext, finalPad) == 192
    && offsetof(HMACContext, outerDigest) == 256);

// Sets up the context. A key longer than 64 bytes, a negative length or a
// null key with a length writes its console line and changes nothing.
void HMAC_Init(HMACContext* context, const uint8_t* key, int keyLength);
// Hashes `length` bytes of `data` (null allowed for 0) into the context.
void HMAC_Hash(HMACContext* context, const uint8_t* data, size_t length);
// Writes the 32-byte digest to `output`; an output shorter than 32 bytes
// writes its console line and nothing else.
void HMAC_DoubleHash(const HMACContext* context, uint8_t* output, int outputLength);
