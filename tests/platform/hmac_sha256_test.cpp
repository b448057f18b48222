// HMAC-SHA256 against RFC 4231's vectors and PBKDF2-HMAC-SHA256 against
// RFC 7914 section 11's, plus a length that is not a multiple of the digest.
#include "platform/base/hash_support.h"
#include "platform/base/hmac_sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HmacSha256, PublishedVectors)
{
    struct Case {
        std::string key, data, mac;
    } cases[] = {
        { std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        // A key longer than a block is hashed first.
        { std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
    };
    for (const Case& c : cases) {
        const auto mac = platform::hmac_sha256(c.key, c.data);
        EXPECT_EQ(platform::hash::ToHex(mac.data(), mac.size()), c.mac) << c.data;
    }
}

TEST(Pbkdf2HmacSha256, Rfc7914Vectors)
{
    struct Case {
        const char* password;
        const char* salt;
        uint32_t iterations;
        size_t length;
        const char* key;
    } cases[] = {
        { "passwd", "salt", 1, 64,
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783" },
        { "Password", "NaCl", 80000, 64,
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d" },
        // A length cut inside the second block gives the first bytes of the longer key.
        { "passwd", "salt", 1, 40, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645" },
        { "passwd", "salt", 0, 32, "" },
    };
    for (const Case& c : cases) {
        const auto key = platform::pbkdf2_hmac_sha256(c.password, c.salt, c.iterations, c.length);
        EXPECT_EQ(platform::hash::ToHex(key.data(), key.size()), c.key) << c.password << " " << c.iterations;
    }
}

TEST(Pbkdf2HmacSha256, ConstantTimeCompare)
{
    const uint8_t a[4] = { 1, 2, 3, 4 }, b[4] = { 1, 2, 3, 5 };
    EXPECT_TRUE(platform::equal_in_constant_time(a, a, 4));
    EXPECT_FALSE(platform::equal_in_constant_time(a, b, 4));
    EXPECT_TRUE(platform::equal_in_constant_time(a, b, 3));
}

} // namespace
