/*
 * Both digest forms feed bytes through Update, which fills a 64-byte buffer and hands whole blocks
 * to Compress. Both finish through Final, which pads, appends the bit count and writes the state
 * out little-endian. RecMD5 and MD5_CTX differ only in field layout and start state: RecMD5Init
 * zeroes everything, while MD5Init sets MD5's published initial words. The bit count tells Update
 * and Final how many bytes wait in the buffer, so Init must come before Update and Final.
 */
#include "recordings/Md5.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/base/hash_support.h"

#include <cstring>

namespace {

using namespace platform::hash;

// Rotates left by s; every shift used below lies between 4 and 23, so neither shift reaches 32.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The four round functions in the forms that need the fewest operations.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One MD5 step: adds the round function of the other three words, the message word and the
// constant to a, rotates, then adds b. The callers rotate which variable plays a, so each group of
// four steps updates a, b, c and d once each.
template <uint32_t (*Round)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s)
{
    a += Round(b, c, d) + x + t;
    a = Rotl(a, s) + b;
}

// The one block function of both MD5s: compresses `blocks` 64-byte blocks.
// Every step is written out: the compiler keeps the state in registers and
// this runs at the speed of the usual C implementations.
void Compress(uint32_t state[4], const uint8_t* data, size_t blocks)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = platform::load32le(data + 4 * i);
        // The state before the block, added back after the 64 steps.
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        Step<F>(a, b, c, d, x[0], 0xd76aa478, 7);
        Step<F>(d, a, b, c, x[1], 0xe8c7b756, 12);
        Step<F>(c, d, a, b, x[2], 0x242070db, 17);
        Step<F>(b, c, d, a, x[3], 0xc1bdceee, 22);
        Step<F>(a, b, c, d, x[4], 0xf57c0faf, 7);
        Step<F>(d, a, b, c, x[5], 0x4787c62a, 12);
        Step<F>(c, d, a, b, x[6], 0xa8304613, 17);
        Step<F>(b, c, d, a, x[7], 0xfd469501, 22);
        Step<F>(a, b, c, d, x[8], 0x698098d8, 7);
        Step<F>(d, a, b, c, x[9], 0x8b44f7af, 12);
        Step<F>(c, d, a, b, x[10], 0xffff5bb1, 17);
        Step<F>(b, c, d, a, x[11], 0x895cd7be, 22);
        Step<F>(a, b, c, d, x[12], 0x6b901122, 7);
        Step<F>(d, a, b, c, x[13], 0xfd987193, 12);
        Step<F>(c, d, a, b, x[14], 0xa679438e, 17);
        Step<F>(b, c, d, a, x[15], 0x49b40821, 22);

        Step<G>(a, b, c, d, x[1], 0xf61e2562, 5);
        Step<G>(d, a, b, c, x[6], 0xc040b340, 9);
        Step<G>(c, d, a, b, x[11], 0x265e5a51, 14);
        Step<G>(b, c, d, a, x[0], 0xe9b6c7aa, 20);
        Step<G>(a, b, c, d, x[5], 0xd62f105d, 5);
        Step<G>(d, a, b, c, x[10], 0x02441453, 9);
        Step<G>(c, d, a, b, x[15], 0xd8a1e681, 14);
        Step<G>(b, c, d, a, x[4], 0xe7d3fbc8, 20);
        Step<G>(a, b, c, d, x[9], 0x21e1cde6, 5);
        Step<G>(d, a, b, c, x[14], 0xc33707d6, 9);
        Step<G>(c, d, a, b, x[3], 0xf4d50d87, 14);
        Step<G>(b, c, d, a, x[8], 0x455a14ed, 20);
        Step<G>(a, b, c, d, x[13], 0xa9e3e905, 5);
        Step<G>(d, a, b, c, x[2], 0xfcefa3f8, 9);
        Step<G>(c, d, a, b, x[7], 0x676f02d9, 14);
        Step<G>(b, c, d, a, x[12], 0x8d2a4c8a, 20);

        Step<H>(a, b, c, d, x[5], 0xfffa3942, 4);
        Step<H>(d, a, b, c, x[8], 0x8771f681, 11);
        Step<H>(c, d, a, b, x[11], 0x6d9d6122, 16);
        Step<H>(b, c, d, a, x[14], 0xfde5380c, 23);
        Step<H>(a, b, c, d, x[1], 0xa4beea44, 4);
        Step<H>(d, a, b, c, x[4], 0x4bdecfa9, 11);
        Step<H>(c, d, a, b, x[7], 0xf6bb4b60, 16);
        Step<H>(b, c, d, a, x[10], 0xbebfbc70, 23);
        Step<H>(a, b, c, d, x[13], 0x289b7ec6, 4);
        Step<H>(d, a, b, c, x[0], 0xeaa127fa, 11);
        Step<H>(c, d, a, b, x[3], 0xd4ef3085, 16);
        Step<H>(b, c, d, a, x[6], 0x04881d05, 23);
        Step<H>(a, b, c, d, x[9], 0xd9d4d039, 4);
        Step<H>(d, a, b, c, x[12], 0xe6db99e5, 11);
        Step<H>(c, d, a, b, x[15], 0x1fa27cf8, 16);
        Step<H>(b, c, d, a, x[2], 0xc4ac5665, 23);

        Step<I>(a, b, c, d, x[0], 0xf4292244, 6);
        Step<I>(d, a, b, c, x[7], 0x432aff97, 10);
        Step<I>(c, d, a, b, x[14], 0xab9423a7, 15);
        Step<I>(b, c, d, a, x[5], 0xfc93a039, 21);
        Step<I>(a, b, c, d, x[12], 0x655b59c3, 6);
        Step<I>(d, a, b, c, x[3], 0x8f0ccc92, 10);
        Step<I>(c, d, a, b, x[10], 0xffeff47d, 15);
        Step<I>(b, c, d, a, x[1], 0x85845dd1, 21);
        Step<I>(a, b, c, d, x[8], 0x6fa87e4f, 6);
        Step<I>(d, a, b, c, x[15], 0xfe2ce6e0, 10);
        Step<I>(c, d, a, b, x[6], 0xa3014314, 15);
        Step<I>(b, c, d, a, x[13], 0x4e0811a1, 21);
        Step<I>(a, b, c, d, x[4], 0xf7537e82, 6);
        Step<I>(d, a, b, c, x[11], 0xbd3af235, 10);
        Step<I>(c, d, a, b, x[2], 0x2ad7d2bb, 15);
        Step<I>(b, c, d, a, x[9], 0xeb86d391, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

// The update and final steps shared by both context layouts.
void Update(uint32_t state[4], uint32_t count[2], uint8_t buffer[64], const void* data, size_t length)
{
    auto* in = static_cast<const uint8_t*>(data);
    // Bytes already waiting in the buffer, taken from the bit count before this call: 320 bits
    // gives 40.
    size_t used = (count[0] >> 3) & 63;
    // The bit count is 64 bits kept as two words; it wraps like MD5's.
    uint64_t bits = (uint64_t(count[1]) << 32 | count[0]) + (uint64_t(length) << 3);
    count[0] = uint32_t(bits);
    count[1] = uint32_t(bits >> 32);

    // With 40 bytes waiting and 30 added, 24 complete the buffered block, which is compressed, and
    // the other 6 go to the buffer start below. With only 10 added, they are buffered and nothing
    // is compressed.
    if (used) {
        size_t take = 64 - used;
        if (length < take) {
            std::memcpy(buffer + used, in, length);
            return;
        }
        std::memcpy(buffer + used, in, take);
        Compress(state, buffer, 1);
        in += take;
        length -= take;
    }
    // Whole blocks straight from the caller's bytes, without a copy.
    if (size_t blocks = length / 64) {
        Compress(state, in, blocks);
        in += blocks * 64;
        length -= blocks * 64;
    }
    // Fewer than 64 bytes remain and the buffer holds nothing at this point, so they go to its
    // start.
    if (length)
        std::memcpy(buffer, in, length);
}

void Final(uint8_t digest[16], uint32_t state[4], uint32_t count[2], uint8_t buffer[64])
{
    // The length field is the bit count, low word first and each word little-endian, which makes
    // it the 64-bit count in little-endian order.
    uint8_t length[8];
    platform::store32le(length, count[0]);
    platform::store32le(length + 4, count[1]);
    size_t used = (count[0] >> 3) & 63;
    // Pad with 0x80 and zeros to 56 bytes modulo 64, then the bit count.
    buffer[used++] = 0x80;
    // More than 56 bytes used leaves no room for the 8-byte length: 55 waiting bytes become 56
    // with the 0x80 and still fit, but 56 become 57 and need a second block.
    if (used > 56) {
        std::memset(buffer + used, 0, 64 - used);
        Compress(state, buffer, 1);
        used = 0;
    }
    std::memset(buffer + used, 0, 56 - used);
    std::memcpy(buffer + 56, length, 8);
    Compress(state, buffer, 1);
    // The digest is the four state words, each little-endian.
    for (int i = 0; i < 4; ++i)
        platform::store32le(digest + 4 * i, state[i]);
}

} // namespace

void RecMD5Init(RecMD5Context* context)
{
    if (!context)
        return;
    // All zero, the bit count and the state too: the signature digest's own start.
    explicit_bzero(context, sizeof *context);
}

void RecMD5Update(RecMD5Context* context, const void* data, size_t length)
{
    if (UsableUpdate(context, data, length, "RecMD5Update"))
        Update(context->state, context->count, context->buffer, data, length);
}

void RecMD5Final(RecMD5Context* context)
{
    if (!UsableFinal(context, "RecMD5Final"))
        return;
    Final(context->digest, context->state, context->count, context->buffer);
    // Only the digest is left.
    explicit_bzero(context->count, sizeof context->count);
    explicit_bzero(context->state, sizeof context->state);
    explicit_bzero(context->buffer, sizeof context->buffer);
}

void MD5Init(MD5_CTX* context)
{
    if (!context)
        return;
    explicit_bzero(context, sizeof *context);
    // MD5's published starting words; everything else, including the bit count, starts at zero.
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* context, const void* data, size_t length)
{
    if (UsableUpdate(context, data, length, "MD5Update"))
        Update(context->state, context->count, context->buffer, data, length);
}

void MD5Final(uint8_t digest[16], MD5_CTX* context)
{
    if (!UsableFinal(context, "MD5Final"))
        return;
    uint8_t out[16];
    Final(out, context->state, context->count, context->buffer);
    // A null digest still finishes and clears the context, just without output.
    if (digest)
        std::memcpy(digest, out, sizeof out);
    // Both the local copy and the whole context are cleared, so a context needs MD5Init again
    // before reuse.
    explicit_bzero(out, sizeof out);
    explicit_bzero(context, sizeof *context);
}
