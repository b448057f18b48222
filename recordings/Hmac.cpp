/*
 * Computes a keyed, chained SHA-256 digest held in one HMACContext. HMAC_Init must come first: it
 * clears the context, derives the pads from the key and seeds the chain. Each HMAC_Hash call
 * overwrites the inner and outer digests and moves the chain forward, so results depend on the
 * whole sequence of calls. HMAC_DoubleHash only reads the context, finishing over the outer digest
 * of the latest Hash.
 */
#include "recordings/Hmac.h"

#include "platform/base/sha2.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <cstring>

void HMAC_Init(HMACContext* context, const uint8_t* key, int keyLength)
{
    if (keyLength > HMAC_MAX_KEY_LENGTH || keyLength < 0) {
        platform::trace(platform::format("HMAC_Init : len(%d) > %d\n", keyLength, HMAC_MAX_KEY_LENGTH));
        return;
    }
    if (!context || (!key && keyLength > 0)) {
        platform::trace("HMAC_Init : context != NULL && key != NULL");
        return;
    }
    // Clearing first leaves both digests zero, so a DoubleHash before any Hash hashes 32 zero
    // bytes.
    explicit_bzero(context, sizeof *context);
    for (int i = 0; i < HMAC_MAX_KEY_LENGTH; ++i) {
        // Bytes past keyLength count as 0; a 2-byte key gives pad bytes 0x36 and 0x5C from index 2
        // on.
        uint8_t byte = i < keyLength ? key[i] : 0;
        context->innerPad[i] = byte ^ 0x36;
        context->outerPad[i] = byte ^ 0x5C;
        context->finalPad[i] = byte ^ 0x5C;
    }
    std::memcpy(context->chain, context->outerPad, sizeof context->chain);
}

void HMAC_Hash(HMACContext* context, const uint8_t* data, size_t length)
{
    if (!context || (!data && length > 0)) {
        platform::trace("HMAC_Hash : context != NULL && data != NULL");
        return;
    }
    SHA256_CTX sha;
    SHA256Init(&sha);
    SHA256Update(&sha, data, length);
    SHA256Final(context->innerDigest, &sha);
    // Bytes 64-191 of the context, in order: the pad, the chain, the inner digest.
    SHA256Init(&sha);
    SHA256Update(&sha, context->outerPad, sizeof context->outerPad);
    SHA256Update(&sha, context->chain, sizeof context->chain);
    SHA256Update(&sha, context->innerDigest, sizeof context->innerDigest);
    SHA256Final(context->outerDigest, &sha);
    // The chain moves only after the outer hash has used the old one, so the next call chains this
    // call's inner digest.
    std::memcpy(context->chain, context->innerDigest, sizeof context->chain);
}

void HMAC_DoubleHash(const HMACContext* context, uint8_t* output, int outputLength)
{
    if (outputLength < HMAC_DIGEST_LENGTH) {
        platform::trace(platform::format("HMAC_DoubleHash : len(%d) < %d\n", outputLength, HMAC_DIGEST_LENGTH));
        return;
    }
    if (!context || !output) {
        platform::trace("HMAC_DoubleHash : context != NULL && output != NULL");
        return;
    }
    SHA256_CTX sha;
    SHA256Init(&sha);
    // Repeated calls give the same output until the next HMAC_Hash.
    SHA256Update(&sha, context->finalPad, sizeof context->finalPad);
    SHA256Update(&sha, context->outerDigest, sizeof context->outerDigest);
    SHA256Final(output, &sha);
}
