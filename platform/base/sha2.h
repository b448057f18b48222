// SHA-256, SHA-384 and SHA-512 as published, each with init, update and
// final. SHA-384 is SHA-512 with its own initial values and the first six
// state words as its digest, so the two share one context.
// Any thread; a context belongs to one caller at a time. An update of length
// 0 returns at once (null data allowed); a null context or null data is the
// caller's error, traced with its assertion text. Final writes the digest
// when the pointer is not null and always clears the whole context.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA256_CTX {
    uint32_t state[8];
    uint64_t bitcount;
    uint8_t buffer[64];
};
static_assert(sizeof(SHA256_CTX) == 104);

struct SHA512_CTX {
    uint64_t state[8];
    uint64_t bitcount[2]; // a 128-bit count, low word first
    uint8_t buffer[128];
};
static_assert(sizeof(SHA512_CTX) == 208);
using SHA384_CTX = SHA512_CTX;

inline constexpr size_t SHA256_DIGEST_LENGTH = 32;
inline constexpr size_t SHA384_DIGEST_LENGTH = 48;
inline constexpr size_t SHA512_DIGEST_LENGTH = 64;

void SHA256Init(SHA256_CTX* context);
void SHA256Update(SHA256_CTX* context, const void* data, size_t length);
void SHA256Final(uint8_t digest[SHA256_DIGEST_LENGTH], SHA256_CTX* context);

void SHA384Init(SHA384_CTX* context);
void SHA384Update(SHA384_CTX* context, const void* data, size_t length);
void SHA384Final(uint8_t digest[SHA384_DIGEST_LENGTH], SHA384_CTX* context);

void SHA512Init(SHA512_CTX* context);
void SHA512Update(SHA512_CTX* context, const void* data, size_t length);
void SHA512Final(uint8_t digest[SHA512_DIGEST_LENGTH], SHA512_CTX* context);
