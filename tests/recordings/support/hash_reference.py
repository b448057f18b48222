#!/usr/bin/env python3
"""Independent references for the hash and key tests, on the python stdlib only.

  digests DATA MAXLEN      for each length 0..MAXLEN of DATA's bytes: length, MD5,
                           SHA-256, SHA-384, SHA-512 (hashlib) and the zero-state MD5
  zero_md5 FILE...         the zero-state MD5 of each file
  keyed CASE...            for each CASE "KEYHEX,DATAHEX,DATAHEX...": the keyed
                           double hash after each data, chained
  pow N D C...             pow(c, d, n) for each c
  sign N E FILE...         fills the first 32 payload bytes of each file's first
                           top-level "MD5J" with its signature words
Digests are printed in hex, one line per result.
"""
import hashlib
import math
import struct
import sys

MASK = 0xFFFFFFFF
SHIFTS = [7, 12, 17, 22] * 4 + [5, 9, 14, 20] * 4 + [4, 11, 16, 23] * 4 + [6, 10, 15, 21] * 4
# The sines' table, made here rather than copied.
CONSTANTS = [int(abs(math.sin(i + 1)) * 2 ** 32) & MASK for i in range(64)]
STANDARD_STATE = (0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476)


def rotl(x, s):
    return ((x << s) | (x >> (32 - s))) & MASK


def md5(data, state=STANDARD_STATE, count_start=0):
    """MD5 with a chosen initial state and bit count."""
    a0, b0, c0, d0 = state
    bits = (count_start + len(data) * 8) & 0xFFFFFFFFFFFFFFFF
    message = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + struct.pack("<Q", bits)
    for offset in range(0, len(message), 64):
        x = struct.unpack("<16I", message[offset:offset + 64])
        a, b, c, d = a0, b0, c0, d0
        for i in range(64):
            if i < 16:
                f, g = (b & c) | (~b & d), i
            elif i < 32:
                f, g = (d & b) | (~d & c), (5 * i + 1) % 16
            elif i < 48:
                f, g = b ^ c ^ d, (3 * i + 5) % 16
            else:
                f, g = c ^ (b | (~d & MASK)), (7 * i) % 16
            f = (f + a + CONSTANTS[i] + x[g]) & MASK
            a, d, c = d, c, b
            b = (b + rotl(f, SHIFTS[i])) & MASK
        a0, b0, c0, d0 = (a0 + a) & MASK, (b0 + b) & MASK, (c0 + c) & MASK, (d0 + d) & MASK
    return struct.pack("<4I", a0, b0, c0, d0)


def zero_md5(data):
    return md5(data, (0, 0, 0, 0))


def check_md5_against_hashlib():
    for n in (0, 1, 55, 56, 63, 64, 65, 127, 128, 1000):
        data = bytes((i * 7 + 3) & 0xFF for i in range(n))
        if md5(data) != hashlib.md5(data).digest():
            sys.exit("the reference MD5 disagrees with hashlib at length %d" % n)


def keyed(key, datas):
    opad = bytes(b ^ 0x5C for b in key.ljust(64, b"\x00"))
    chain = opad[:32]
    out = []
    for data in datas:
        inner = hashlib.sha256(data).digest()
        outer = hashlib.sha256(opad + chain + inner).digest()
        chain = inner
        out.append(hashlib.sha256(opad + outer).hexdigest())
    return out


def top_level_boxes(data):
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
        elif size == 0:
            size = len(data) - at
        if size < 8:
            return
        yield at, size, kind
        at += size


def sign(path, n, e):
    with open(path, "rb") as f:
        data = f.read()
    mdat_last = signature_at = None
    for at, size, kind in top_level_boxes(data):
        if kind == b"mdat" and mdat_last is None:
            mdat_last = at + size - 1
        if kind == b"MD5J" and signature_at is None:
            signature_at = at
    if mdat_last is None or signature_at is None:
        sys.exit("no mdat or MD5J in " + path)
    digest = zero_md5(data[36:mdat_last + 1] + data[:36] + data[mdat_last + 1:signature_at])
    words = [pow(digest[2 * i] | digest[2 * i + 1] << 8, e, n) for i in range(8)]
    with open(path, "r+b") as f:
        f.seek(signature_at + 8)
        f.write(struct.pack("<8I", *words))


def main(argv):
    command = argv[1]
    if command == "digests":
        check_md5_against_hashlib()
        with open(argv[2], "rb") as f:
            data = f.read()
        for n in range(int(argv[3]) + 1):
            part = data[:n]
            print(n, hashlib.md5(part).hexdigest(), hashlib.sha256(part).hexdigest(),
                  hashlib.sha384(part).hexdigest(), hashlib.sha512(part).hexdigest(), zero_md5(part).hex())
    elif command == "zero_md5":
        check_md5_against_hashlib()
        for path in argv[2:]:
            with open(path, "rb") as f:
                print(zero_md5(f.read()).hex())
    elif command == "keyed":
        for case in argv[2:]:
            fields = case.split(",")
            print(" ".join(keyed(bytes.fromhex(fields[0]), [bytes.fromhex(h) for h in fields[1:]])))
    elif command == "pow":
        n, d = int(argv[2]), int(argv[3])
        for c in argv[4:]:
            print(pow(int(c), d, n))
    elif command == "sign":
        for path in argv[4:]:
            sign(path, int(argv[2]), int(argv[3]))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
