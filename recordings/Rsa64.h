// RSA on 64-bit integers with a modulus below 2^32: the signature words of a
// recording carry 16 bits each. Far too small to resist a forger; the
// signature detects damage and casual edits only.
//
// A plain value; any thread. The key side (GenerateKey, ComputeExponents)
// makes a deterministic tiny key for tests and tools.
#pragma once

#include <cstdint>
#include <iosfwd>

class Rsa64 {
public:
    Rsa64() = default;
    Rsa64(int64_t n, int64_t p, int64_t q, int64_t phi, int64_t e, int64_t d);

    // The first two primes counted upward from kKeySearchStart below
    // kKeySearchBound become p and q; sets n and phi.
    void GenerateKey();
    // e: the first number from phi >> kExponentShift upward (below phi) that
    // is coprime with phi; d: its inverse modulo phi. Both stay 0 when phi
    // has no such number.
    void ComputeExponents();

    // c^d mod n. c is reduced modulo n first and the power is taken by
    // squaring with 128-bit products, so any 64-bit c and any d work. The
    // result has the sign of c^d: -(|c|^d mod n) for a negative c and odd d.
    // An exponent of 0 or less gives 1 mod n; a modulus of 0 or less gives 0.
    int64_t Decrypt(int64_t c) const;
    // m^e mod n, by the same rules.
    int64_t Encrypt(int64_t m) const;
    // Six lines "n =\t<n>" ... "d =\t<d>" (standard output unless told otherwise).
    void Print() const;
    void Print(std::ostream& out) const;

    int64_t n() const { return m_n; }
    int64_t p() const { return m_p; }
    int64_t q() const { return m_q; }
    int64_t phi() const { return m_phi; }
    int64_t e() const { return m_e; }
    int64_t d() const { return m_d; }

    // The key search: a 13-bit start, a 16-bit bound, so n stays below 2^32
    // and above 2^24 (every 16-bit message is below n).
    static constexpr int64_t kKeySearchStart = 0x1A2B;
    static constexpr int64_t kKeySearchBound = 0xFFF1;
    // e starts near phi / 16: large enough to need real exponentiation.
    static constexpr int kExponentShift = 4;

    // base^exponent mod modulus by the rules of Decrypt.
    static int64_t PowerMod(int64_t base, int64_t exponent, int64_t modulus);

private:
    int64_t m_n = 0;
    int64_t m_p = 0;
    int64_t m_q = 0;
    int64_t m_phi = 0;
    int64_t m_e = 0;
    int64_t m_d = 0;
};
