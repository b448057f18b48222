// HMAC-SHA256 and PBKDF2-HMAC-SHA256 as published (keyed hashing and
// password-based key derivation), over the SHA-256 of platform/base/sha2.h.
// Any thread; nothing is kept between calls. Keys longer than one block are
// hashed first, as HMAC does; empty keys, data and salts are allowed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest hmac_sha256(std::string_view key, std::string_view data);

// `length` bytes derived from the password and salt with `iterations`
// rounds (at least 1; 0 gives an empty result). The work grows linearly
// with both: the caller bounds them.
std::vector<uint8_t> pbkdf2_hmac_sha256(std::string_view password, std::string_view salt, uint32_t iterations,
    size_t length);

// Equal sizes and bytes, in a time that depends only on the size.
bool equal_in_constant_time(const uint8_t* a, const uint8_t* b, size_t size);

} // namespace platform
