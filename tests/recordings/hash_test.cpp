// The hash and key routines: MD5, the zero-state signature MD5, SHA-2, the
// keyed double hash and Rsa64, against published vectors and against python
// (hashlib, pow and a pure-python MD5 whose initial state can be set).
#include "recordings/Hmac.h"
#include "recordings/Md5.h"
#include "recordings/Rsa64.h"

#include "platform/base/sha2.h"
#include "platform/base/trace.h"

#include "tests/recordings/support/HashReference.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>

using rovana::test::Hex;
using rovana::test::HashReference;
using rovana::test::TempDir;

namespace {

// True when every byte of the object is zero, padding included; used to check that a final call
// wipes the whole context.
template <typename Context>
bool AllZero(const Context& context)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&context);
    return std::all_of(bytes, bytes + sizeof context, [](uint8_t b) { return b == 0; });
}

// One hash's init, update and final, so the tables can treat them alike.
struct Algorithm {
    const char* name;
    // Hashes the pieces as one message, one update call per piece, and returns the digest as hex.
    std::string (*digest)(const std::vector<std::string_view>& pieces);
};

// Binds one hash's init, update and final into an Algorithm digest function; kLength is the digest
// size in bytes, so the buffer holds exactly what Final writes.
template <typename Context, size_t kLength, void (*Init)(Context*), void (*Update)(Context*, const void*, size_t),
    void (*Final)(uint8_t*, Context*)>
std::string DigestOf(const std::vector<std::string_view>& pieces)
{
    Context context;
    Init(&context);
    for (std::string_view piece : pieces)
        Update(&context, piece.empty() ? nullptr : piece.data(), piece.size());
    uint8_t digest[kLength];
    Final(digest, &context);
    EXPECT_TRUE(AllZero(context)) << "the context is cleared at final";
    return Hex(digest, kLength);
}

// RecMD5 keeps its digest inside the context, so final cannot clear all of it; only the count,
// state and buffer must be zero afterwards.
std::string RecDigestOf(const std::vector<std::string_view>& pieces)
{
    RecMD5Context context;
    RecMD5Init(&context);
    for (std::string_view piece : pieces)
        RecMD5Update(&context, piece.empty() ? nullptr : piece.data(), piece.size());
    RecMD5Final(&context);
    EXPECT_TRUE(AllZero(context.count) && AllZero(context.state) && AllZero(context.buffer))
        << "only the digest is left";
    return Hex(context.digest, sizeof context.digest);
}

const Algorithm kMd5 { "MD5", DigestOf<MD5_CTX, 16, MD5Init, MD5Update, MD5Final> };
const Algorithm kSha256 { "SHA-256", DigestOf<SHA256_CTX, 32, SHA256Init, SHA256Update, SHA256Final> };
const Algorithm kSha384 { "SHA-384", DigestOf<SHA384_CTX, 48, SHA384Init, SHA384Update, SHA384Final> };
const Algorithm kSha512 { "SHA-512", DigestOf<SHA512_CTX, 64, SHA512Init, SHA512Update, SHA512Final> };
const Algorithm kRecMd5 { "RecMD5", RecDigestOf };

// Hashes the data in a single update call, for the fixed vectors.
std::string Digest(const Algorithm& algorithm, std::string_view data)
{
    return algorithm.digest({ data });
}

// The bytes cut into random pieces, an empty piece (null data) among them.
std::vector<std::string_view> RandomPieces(std::string_view data, std::mt19937& random)
{
    // The list starts with one empty piece, so even empty data makes one update call with null
    // data. Because take may be 0, more empty pieces can follow, and the loop ends once every byte
    // is placed.
    std::vector<std::string_view> pieces { {} };
    while (!data.empty()) {
        size_t take = std::uniform_int_distribution<size_t>(0, data.size())(random);
        pieces.push_back(data.substr(0, take));
        data.remove_prefix(take);
    }
    return pieces;
}

} // namespace

TEST(Hashes, PublishedVectors)
{
    const std::string block448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string block896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    const std::string million(1000000, 'a');
    struct Case {
        const Algorithm& algorithm;
        std::string data;
        const char* digest;
    };
    const std::vector<Case> cases = {
        { kMd5, "", "d41d8cd98f00b204e9800998ecf8427e" },
        { kMd5, "a", "0cc175b9c0f1b6a831c399e269772661" },
        { kMd5, "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { kMd5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { kMd5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { kMd5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { kMd5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a" },
        { kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { kSha256, block448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { kSha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
        { kSha384, "abc",
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7" },
        { kSha384, block896,
            "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039" },
        { kSha384, million,
            "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985" },
        { kSha512, "abc",
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f" },
        { kSha512, block896,
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909" },
        { kSha512, million,
            "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b" },
    };
    // The message names the algorithm and the length instead of the data, since the million-byte
    // input would flood the output.
    for (const Case& c : cases)
        EXPECT_EQ(Digest(c.algorithm, c.data), c.digest) << c.algorithm.name << " of " << c.data.size() << " bytes";
}

TEST(Hashes, EveryLengthInRandomPiecesMatchesPython)
{
    constexpr size_t kMaxLength = 1000;
    // A fixed seed makes the data and every random cut repeat from run to run, so a failure can be
    // reproduced.
    std::mt19937 random(18);
    std::string data(kMaxLength, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    TempDir dir;
    rovana::test::write_file(dir / "data", data);
    // The reference script reads the file and gives one row per prefix length from 0 to
    // kMaxLength: the length, then five hex digests in the order of columns below.
    std::vector<std::vector<std::string>> rows = HashReference::Lines({ "digests", (dir / "data").string(),
        std::to_string(kMaxLength) });
    ASSERT_EQ(rows.size(), kMaxLength + 1);
    const Algorithm* columns[] = { &kMd5, &kSha256, &kSha384, &kSha512, &kRecMd5 };
    for (size_t length = 0; length <= kMaxLength; ++length) {
        const std::vector<std::string>& row = rows[length];
        ASSERT_EQ(row.size(), 6u);
        ASSERT_EQ(row[0], std::to_string(length));
        std::string_view part(data.data(), length);
        // Each column cuts the same prefix afresh. The generator is shared, so every cut depends
        // on all draws before it; reordering columns changes the pieces but not the expected
        // digests.
        for (size_t i = 0; i < std::size(columns); ++i)
            EXPECT_EQ(columns[i]->digest(RandomPieces(part, random)), row[i + 1]) << columns[i]->name << " " << length;
    }
}

TEST(Hashes, NullArgumentsAreTracedAndHashNothing)
{
    platform::TraceCapture trace;
    SHA256_CTX context;
    SHA256Init(&context);
    SHA256Update(&context, nullptr, 0); // nothing to hash: no complaint
    EXPECT_EQ(trace.text(), "");
    // Null data with a non-zero length, and a null context, are refused and traced instead of
    // being read.
    SHA256Update(&context, nullptr, 5);
    SHA256Update(nullptr, "abc", 3);
    SHA256Final(nullptr, nullptr);
    SHA512Update(nullptr, "abc", 3);
    MD5Update(nullptr, "abc", 3);
    EXPECT_TRUE(trace.contains("SHA256Update: context != NULL && data != NULL"));
    EXPECT_TRUE(trace.contains("SHA256Final: context != NULL"));
    EXPECT_TRUE(trace.contains("SHA512Update: context != NULL && data != NULL"));
    EXPECT_TRUE(trace.contains("MD5Update: context != NULL && data != NULL"));
    // The refused calls left the context as it was; final without a digest still clears it.
    SHA256_CTX fresh;
    SHA256Init(&fresh);
    // The refused update left the count and state as they were, so the context still equals a
    // freshly initialised one.
    EXPECT_EQ(std::memcmp(&context, &fresh, sizeof context), 0);
    SHA256Final(nullptr, &context);
    EXPECT_TRUE(AllZero(context));
}

TEST(KeyedHash, MatchesTheFormulaAndChains)
{
    struct Case {
        const char* name;
        std::string key;
        std::string data;
    };
    std::string key4;
    // Key bytes run from 1 through 25.
    for (int i = 1; i <= 25; ++i)
        key4 += static_cast<char>(i);
    const std::vector<Case> cases = {
        { "case 1", std::string(20, '\x0b'), "Hi There" },
        { "case 2", "Jefe", "what do ya want for nothing?" },
        { "case 3", std::string(20, '\xaa'), std::string(50, '\xdd') },
        { "case 4", key4, std::string(50, '\xcd') },
        { "64-byte key", std::string(64, '\x5a'), "" },
    };
    // Each case hashes its data, then key + data, chaining the first into the second.
    std::vector<std::string> args = { "keyed" };
    // Each argument is hex key, hex data and hex of key + data, joined by commas. The reference
    // answers with one row per case, holding the expected output of the first and second call.
    for (const Case& c : cases)
        args.push_back(rovana::test::HexOf(c.key) + "," + rovana::test::HexOf(c.data) + "," + rovana::test::HexOf(c.key + c.data));
    std::vector<std::vector<std::string>> rows = HashReference::Lines(args);
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::vector<std::string>& expected = rows[i];
        ASSERT_EQ(expected.size(), 2u);
        // HMAC_Init runs once per case and not between the two calls, so the second expected
        // digest depends on the first call having gone through the same context.
        HMACContext context;
        HMAC_Init(&context, reinterpret_cast<const uint8_t*>(c.key.data()), static_cast<int>(c.key.size()));
        const std::string datas[] = { c.data, c.key + c.data };
        for (size_t call = 0; call < 2; ++call) {
            const std::string& data = datas[call];
            // Exactly the data's length: ASan sees any read or write past it.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size()]);
            std::memcpy(exact.get(), data.data(), data.size());
            // Empty data is passed as null with length 0, so no zero-length buffer is read.
            HMAC_Hash(&context, data.empty() ? nullptr : exact.get(), data.size());
            uint8_t out[HMAC_DIGEST_LENGTH];
            HMAC_DoubleHash(&context, out, sizeof out);
            EXPECT_EQ(Hex(out, sizeof out), expected[call]) << "call " << call;
        }
    }
}

TEST(KeyedHash, RefusesLongKeysAndShortOutputs)
{
    const std::string key64(64, '\xaa');
    HMACContext context;
    // A 64-byte key is accepted, and this state is the reference for checking that the refused
    // calls below change nothing.
    HMAC_Init(&context, reinterpret_cast<const uint8_t*>(key64.data()), 64);
    HMACContext before = context;
    const std::string key131(131, '\xaa'); // the long keys of the published HMAC-SHA-256 cases
    {
        platform::TraceCapture trace;
        HMAC_Init(&context, reinterpret_cast<const uint8_t*>(key131.data()), 131);
        EXPECT_EQ(trace.text(), "HMAC_Init : len(131) > 64\n");
    }
    {
        platform::TraceCapture trace;
        // A negative length is refused as well, traced with the same message form.
        HMAC_Init(&context, reinterpret_cast<const uint8_t*>(key131.data()), -1);
        EXPECT_EQ(trace.text(), "HMAC_Init : len(-1) > 64\n");
    }
    EXPECT_EQ(std::memcmp(&context, &before, sizeof context), 0) << "the context is unchanged";

    uint8_t out[32];
    std::memset(out, 0x77, sizeof out);
    platform::TraceCapture trace;
    // 31 bytes is under the 32 the call requires, so it is refused and traced; the 0x77 fill shows
    // that none of the 32 bytes was written.
    HMAC_DoubleHash(&context, out, 31);
    EXPECT_EQ(trace.text(), "HMAC_DoubleHash : len(31) < 32\n");
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t b) { return b == 0x77; }));
}

TEST(Rsa64, GeneratedKeyIsConsistentAndInverse)
{
    Rsa64 key;
    // The checks below read values set by both calls.
    key.GenerateKey();
    key.ComputeExponents();
    ASSERT_GT(key.p(), 4096);
    ASSERT_LT(key.p(), key.q());
    // Both primes lie between 4096 and 65536, so n = p q stays below 2^32 and fits in an int64_t.
    ASSERT_LT(key.q(), 65536);
    EXPECT_EQ(key.n(), key.p() * key.q());
    EXPECT_EQ(key.phi(), (key.p() - 1) * (key.q() - 1));
    EXPECT_GE(key.e(), key.phi() >> Rsa64::kExponentShift);
    // e times d can pass 64 bits, so the product is taken in 128 bits before the remainder.
    EXPECT_EQ(static_cast<unsigned __int128>(key.e()) * key.d() % key.phi(), 1u) << "e d = 1 mod phi";
    // 0, 1 and n - 1 are the edges of the message range; each value must survive encrypt then
    // decrypt, and the reverse order too.
    for (int64_t m : { int64_t(0), int64_t(1), int64_t(2), int64_t(0xFFFF), int64_t(0x10000), int64_t(1234567),
             key.n() / 2, key.n() - 1 }) {
        EXPECT_EQ(key.Decrypt(key.Encrypt(m)), m) << m;
        EXPECT_EQ(key.Encrypt(key.Decrypt(m)), m) << m;
    }
}

TEST(Rsa64, DecryptEqualsPythonsPowBeyondSigned64BitProducts)
{
    // n = 65521 * 65519 = 4292870399: r * c passes 2^63 with plain signed products.
    const int64_t p = 65521, q = 65519, n = p * q, phi = (p - 1) * (q - 1), e = 257, d = 2154721313;
    const Rsa64 key(n, p, q, phi, e, d);
    // Words from n upward exceed the modulus; python's pow reduces them first, so Decrypt must
    // give the same reduced answers.
    const std::vector<int64_t> words = { 0, 1, 2, 65535, 123456789, n - 1, n, n + 5, 4294967295 };
    std::vector<std::string> args = { "pow", std::to_string(n), std::to_string(d) };
    for (int64_t c : words)
        args.push_back(std::to_string(c));
    // One result per word, in order, from python's pow with modulus n and exponent d.
    std::vector<std::string> expected = HashReference::Column(args);
    ASSERT_EQ(expected.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(std::to_string(key.Decrypt(words[i])), expected[i]) << words[i];
    for (int64_t m : { int64_t(0), int64_t(0xABCD), n - 1 })
        EXPECT_EQ(key.Decrypt(key.Encrypt(m)), m);

    // Where the plain loop gives its own answers: no power taken, negative
    // words (the signed remainder), no usable modulus.
    struct Case {
        int64_t n, d, c, result;
    };
    // Only n and d are set here. A modulus of 1 or less gives 0, even when d is 0; otherwise d of
    // 0 or below gives 1. A negative word keeps its sign through the signed remainder, e.g. (-7)^3
    // = -343 and -27 mod 13 = -1.
    const std::vector<Case> cases = {
        { n, 0, 5, 1 },
        { n, -3, 5, 1 },
        { 1, 0, 5, 0 },
        { 1, 7, 5, 0 },
        { 0, 7, 5, 0 },
        { -5, 7, 5, 0 },
        { 1000, 3, -7, -343 },
        { 1000, 2, -7, 49 },
        { 1000, 3, -10, 0 },
        { 13, 1, -27, -1 },
        { 97, 5, INT64_MIN, -89 }, // (2^63)^5 mod 97 = 89
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rsa64(c.n, 0, 0, 0, 0, c.d).Decrypt(c.c), c.result) << c.n << " " << c.d << " " << c.c;
}

TEST(Rsa64, PrintsSixLines)
{
    std::ostringstream out;
    // Fields print in the constructor's order n, p, q, phi, e, d, each as its name, " =", a tab,
    // the value and a newline.
    Rsa64(4292870399, 65521, 65519, 4292739360, 257, 2154721313).Print(out);
    EXPECT_EQ(out.str(), "n =\t4292870399\np =\t65521\nq =\t65519\nphi =\t4292739360\ne =\t257\nd =\t2154721313\n");
}
