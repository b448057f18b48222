/*
 * Streams SHA-256, SHA-384 and SHA-512. Init loads the initial state, and Update counts bits and
 * passes bytes through FeedBlocks, which keeps a partial block in the context and compresses each
 * full block. Final adds 0x80, zeros and the big-endian bit count, then writes the state words
 * big-endian. SHA-384 and SHA-512 share Update512, Finish512 and Compress512, and differ only in
 * initial values and how many words reach the digest. The number of buffered bytes is never
 * stored: it is recomputed from the bit count, so that count must be read before it is raised.
 */
#include "platform/base/sha2.h"

#include "platform/base/hash_support.h"

#include <cstring>

namespace {

using namespace platform::hash;

constexpr uint32_t kRound256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint64_t kRound512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

constexpr uint32_t kInitial256[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
constexpr uint64_t kInitial384[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull,
};
constexpr uint64_t kInitial512[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

// s must lie in 1 to 31 (or 1 to 63 for the 64-bit form), since a shift by the full width is
// undefined. Every call passes a constant in that range.
inline uint32_t Rotr(uint32_t x, int s) { return (x >> s) | (x << (32 - s)); }
inline uint64_t Rotr(uint64_t x, int s) { return (x >> s) | (x << (64 - s)); }

template <typename Word>
inline Word Choose(Word x, Word y, Word z)
{
    // Takes each bit from y where x is 1 and from z where x is 0. For example, x=1, y=0, z=1 gives
    // 0.
    return z ^ (x & (y ^ z));
}

template <typename Word>
inline Word Majority(Word x, Word y, Word z)
{
    // Each result bit is the value held by at least two of x, y and z.
    return (x & y) | (z & (x | y));
}

void Compress256(uint32_t state[8], const uint8_t* block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = Load32be(block + 4 * i);
    // Stretches the 16 big-endian words of the block into 64 schedule words, each built from four
    // earlier ones.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Runs 64 rounds over eight working words that shift down one place each round. Only a and e
    // take new values.
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + Choose(e, f, g) + kRound256[i] + w[i];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + Majority(a, b, c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the result to the previous state, rather than replacing it, chains the blocks
    // together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    // Wipes the schedule, whose words are derived from the message, so they do not stay in the
    // stack frame.
    explicit_bzero(w, sizeof w);
}

// Same shape as Compress256, with 64-bit words, 80 rounds and its own rotation amounts.
void Compress512(uint64_t state[8], const uint8_t* block)
{
    uint64_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = Load64be(block + 8 * i);
    for (int i = 16; i < 80; ++i) {
        uint64_t s0 = Rotr(w[i - 15], 1) ^ Rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
        uint64_t s1 = Rotr(w[i - 2], 19) ^ Rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 80; ++i) {
        uint64_t t1 = h + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41)) + Choose(e, f, g) + kRound512[i] + w[i];
        uint64_t t2 = (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + Majority(a, b, c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    explicit_bzero(w, sizeof w);
}

// Feeds bytes through a block buffer of kBlock bytes; `used` is how many it holds.
template <size_t kBlock, typename State, typename CompressFn>
void FeedBlocks(State* state, uint8_t* buffer, size_t used, const uint8_t* in, size_t length, CompressFn compress)
{
    // Tops up a partly filled buffer first. With used 60 and 10 new bytes, 4 bytes complete the
    // block and are compressed, and the other 6 go to the start of the buffer.
    if (used) {
        size_t take = kBlock - used;
        if (length < take) {
            std::memcpy(buffer + used, in, length);
            return;
        }
        std::memcpy(buffer + used, in, take);
        compress(state, buffer);
        in += take;
        length -= take;
    }
    // Full blocks are compressed straight from the input, with no copy into the buffer.
    for (; length >= kBlock; in += kBlock, length -= kBlock)
        compress(state, in);
    if (length)
        std::memcpy(buffer, in, length);
}

void Update512(SHA512_CTX* context, const void* data, size_t length)
{
    // used is read from the low count word before the count is raised. The high word does not
    // matter here, because 2^64 bits is a whole number of blocks.
    size_t used = size_t(context->bitcount[0] >> 3) % 128;
    uint64_t bits = uint64_t(length) << 3;
    context->bitcount[0] += bits;
    // If the low word wrapped past 2^64, the carry goes to the high word.
    if (context->bitcount[0] < bits)
        ++context->bitcount[1];
    // length << 3 loses the top three bits of length, so they are added to the high word here.
    context->bitcount[1] += uint64_t(length) >> 61;
    FeedBlocks<128>(context->state, context->buffer, used, static_cast<const uint8_t*>(data), length, Compress512);
}

// Pads and compresses the last block; the state then holds the digest words.
void Finish512(SHA512_CTX* context)
{
    size_t used = size_t(context->bitcount[0] >> 3) % 128;
    context->buffer[used++] = 0x80;
    // The 16-byte count needs bytes 112 to 127. For example, with 112 bytes used, the 0x80 makes
    // 113, so the zero-padded block is compressed and the count goes into a fresh block.
    if (used > 112) {
        std::memset(context->buffer + used, 0, 128 - used);
        Compress512(context->state, context->buffer);
        used = 0;
    }
    std::memset(context->buffer + used, 0, 112 - used);
    // The high word comes first, so the 128-bit count is big-endian.
    Store64be(context->buffer + 112, context->bitcount[1]);
    Store64be(context->buffer + 120, context->bitcount[0]);
    Compress512(context->state, context->buffer);
}

void Final512(uint8_t* digest, size_t words, SHA512_CTX* context)
{
    Finish512(context);
    // A null digest skips the output, but the context is still cleared.
    if (digest) {
        for (size_t i = 0; i < words; ++i)
            Store64be(digest + 8 * i, context->state[i]);
    }
    explicit_bzero(context, sizeof *context);
}

} // namespace

void SHA256Init(SHA256_CTX* context)
{
    if (!context)
        return;
    // Zeroing first sets the bit count and the buffer to a fresh start.
    explicit_bzero(context, sizeof *context);
    std::memcpy(context->state, kInitial256, sizeof kInitial256);
}

void SHA256Update(SHA256_CTX* context, const void* data, size_t length)
{
    if (!UsableUpdate(context, data, length, "SHA256Update"))
        return;
    // For example, after 130 bytes the count is 1040 bits, which gives 130 % 64 = 2 bytes waiting.
    size_t used = size_t(context->bitcount >> 3) % 64;
    context->bitcount += uint64_t(length) << 3;
    FeedBlocks<64>(context->state, context->buffer, used, static_cast<const uint8_t*>(data), length, Compress256);
}

void SHA256Final(uint8_t digest[SHA256_DIGEST_LENGTH], SHA256_CTX* context)
{
    if (!UsableFinal(context, "SHA256Final"))
        return;
    size_t used = size_t(context->bitcount >> 3) % 64;
    context->buffer[used++] = 0x80;
    // With a 56-byte message, the 0x80 brings used to 57. That leaves no room for the 8-byte count
    // at 56, so an extra block follows. A 55-byte message needs only one block.
    if (used > 56) {
        std::memset(context->buffer + used, 0, 64 - used);
        Compress256(context->state, context->buffer);
        used = 0;
    }
    std::memset(context->buffer + used, 0, 56 - used);
    Store64be(context->buffer + 56, context->bitcount);
    Compress256(context->state, context->buffer);
    // The first eight state words become the 32-byte digest.
    if (digest) {
        for (int i = 0; i < 8; ++i)
            Store32be(digest + 4 * i, context->state[i]);
    }
    explicit_bzero(context, sizeof *context);
}

void SHA384Init(SHA384_CTX* context)
{
    if (!context)
        return;
    explicit_bzero(context, sizeof *context);
    std::memcpy(context->state, kInitial384, sizeof kInitial384);
}

void SHA384Update(SHA384_CTX* context, const void* data, size_t length)
{
    if (UsableUpdate(context, data, length, "SHA384Update"))
        Update512(context, data, length);
}

void SHA384Final(uint8_t digest[SHA384_DIGEST_LENGTH], SHA384_CTX* context)
{
    if (UsableFinal(context, "SHA384Final"))
        Final512(digest, SHA384_DIGEST_LENGTH / 8, context);
}

void SHA512Init(SHA512_CTX* context)
{
    if (!context)
        return;
    explicit_bzero(context, sizeof *context);
    std::memcpy(context->state, kInitial512, sizeof kInitial512);
}

void SHA512Update(SHA512_CTX* context, const void* data, size_t length)
{
    if (UsableUpdate(context, data, length, "SHA512Update"))
        Update512(context, data, length);
}

void SHA512Final(uint8_t digest[SHA512_DIGEST_LENGTH], SHA512_CTX* context)
{
    if (UsableFinal(context, "SHA512Final"))
        Final512(digest, SHA512_DIGEST_LENGTH / 8, context);
}
