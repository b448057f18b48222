// MD5 in two forms that share one block function:
//  - RecMD5: the recordings' signature digest. The compression, padding and
//    length field are MD5's, but the bit count and all four state words start
//    at 0, so its digests differ from MD5's for every input.
//  - MD5_CTX, MD5Init/MD5Update/MD5Final: MD5 as published, used for card
//    digests.
// Any thread; a context belongs to one caller at a time. A length of 0 is
// allowed with null data.
#pragma once

#include <cstddef>
#include <cstdint>

struct RecMD5Context {
    uint32_t count[2]; // bits added so far, low word first
    uint32_t state[4];
    uint8_t buffer[64]; // bytes not yet compressed
    uint8_t digest[16]; // set by RecMD5Final
};

void RecMD5Init(RecMD5Context* context);
void RecMD5Update(RecMD5Context* context, const void* data, size_t length);
// Pads, compresses the last block and leaves the digest in context->digest.
void RecMD5Final(RecMD5Context* context);

struct MD5_CTX {
    uint32_t state[4];
    uint32_t count[2]; // bits added so far, low word first
    uint8_t buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* data, size_t length);
// Writes the 16-byte digest, then clears the context.
void MD5Final(uint8_t digest[16], MD5_CTX* context);
