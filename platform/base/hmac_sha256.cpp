/*
 * Computes HMAC-SHA256, PBKDF2-HMAC-SHA256 and a byte comparison whose loop never stops early,
 * using the SHA256Init/Update/Final calls of sha2.h. HmacKey turns a key into two contexts that
 * have already absorbed the padded key. Each MAC starts from copies of them, so pbkdf2_hmac_sha256
 * builds one HmacKey per call and reuses it for every round and block.
 */
#include "platform/base/hmac_sha256.h"

#include "platform/base/sha2.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace platform {

namespace {

constexpr size_t kBlock = 64;

// The two hash states after the key's inner and outer pads: every HMAC with
// this key continues from them, so PBKDF2 hashes each pad once, not once a round.
struct HmacKey {
    SHA256_CTX inner;
    SHA256_CTX outer;

    explicit HmacKey(std::string_view key)
    {
        uint8_t block[kBlock] = {};
        // A key longer than 64 bytes is replaced by its 32-byte digest, and the rest of the block
        // stays zero. A key of exactly 64 bytes is copied as it is.
        if (key.size() > kBlock) {
            SHA256_CTX hashed;
            SHA256Init(&hashed);
            SHA256Update(&hashed, key.data(), key.size());
            SHA256Final(block, &hashed);
        } else if (!key.empty()) {
            std::memcpy(block, key.data(), key.size());
        }
        uint8_t pad[kBlock];
        for (size_t i = 0; i < kBlock; ++i)
            pad[i] = block[i] ^ 0x36;
        SHA256Init(&inner);
        SHA256Update(&inner, pad, kBlock);
        for (size_t i = 0; i < kBlock; ++i)
            pad[i] = block[i] ^ 0x5C;
        SHA256Init(&outer);
        SHA256Update(&outer, pad, kBlock);
        explicit_bzero(block, sizeof block);
        explicit_bzero(pad, sizeof pad);
    }
    ~HmacKey()
    {
        explicit_bzero(&inner, sizeof inner);
        explicit_bzero(&outer, sizeof outer);
    }
    HmacKey(const HmacKey&) = delete;
    HmacKey& operator=(const HmacKey&) = delete;

    // HMAC of the concatenation of two parts (either may be empty).
    void mac(const void* first, size_t firstSize, const void* second, size_t secondSize, uint8_t out[32]) const
    {
        // Works on a copy, so the const key can be reused. Both inputs are absorbed before out is
        // written, which is why out may alias first, as the PBKDF2 rounds rely on.
        SHA256_CTX ctx = inner;
        SHA256Update(&ctx, first, firstSize);
        SHA256Update(&ctx, second, secondSize);
        uint8_t innerDigest[32];
        SHA256Final(innerDigest, &ctx);
        ctx = outer;
        SHA256Update(&ctx, innerDigest, sizeof innerDigest);
        SHA256Final(out, &ctx);
    }
};

} // namespace

Sha256Digest hmac_sha256(std::string_view key, std::string_view data)
{
    Sha256Digest out {};
    // The temporary key is destroyed at the end of this statement, and its destructor wipes both
    // states.
    HmacKey(key).mac(data.data(), data.size(), nullptr, 0, out.data());
    return out;
}

std::vector<uint8_t> pbkdf2_hmac_sha256(std::string_view password, std::string_view salt, uint32_t iterations,
    size_t length)
{
    std::vector<uint8_t> out;
    if (iterations == 0)
        return out;
    out.reserve(length);
    const HmacKey key(password);
    // Blocks are numbered from 1, and the counter goes after the salt as four big-endian bytes.
    // Block 1 sends the bytes 00 00 00 01.
    for (uint32_t blockIndex = 1; out.size() < length; ++blockIndex) {
        const uint8_t counter[4] = { uint8_t(blockIndex >> 24), uint8_t(blockIndex >> 16), uint8_t(blockIndex >> 8),
            uint8_t(blockIndex) };
        uint8_t u[32];
        key.mac(salt.data(), salt.size(), counter, sizeof counter, u);
        uint8_t t[32];
        std::memcpy(t, u, sizeof t);
        for (uint32_t round = 1; round < iterations; ++round) {
            // Each round hashes the previous U in place and folds it into t by XOR. With
            // iterations 1 this loop is skipped, so t equals U1.
            key.mac(u, sizeof u, nullptr, 0, u);
            for (size_t i = 0; i < sizeof t; ++i)
                t[i] ^= u[i];
        }
        // The last block may be cut short. For a length of 40, block 1 gives 32 bytes and block 2
        // gives 8.
        const size_t take = std::min(sizeof t, length - out.size());
        out.insert(out.end(), t, t + take);
        explicit_bzero(u, sizeof u);
        explicit_bzero(t, sizeof t);
    }
    return out;
}

bool equal_in_constant_time(const uint8_t* a, const uint8_t* b, size_t size)
{
    uint8_t difference = 0;
    // The OR of all the XORs is zero only if every byte matches. A size of 0 yields true.
    for (size_t i = 0; i < size; ++i)
        difference |= uint8_t(a[i] ^ b[i]);
    // Read through a volatile so the loop is not cut short at the first difference.
    volatile uint8_t result = difference;
    return result == 0;
}

} // namespace platform
