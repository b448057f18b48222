/*
 * Implements Rsa64: a prime search for the small test key, a choice of e with its extended-Euclid
 * inverse, and the modular power that both Encrypt and Decrypt use. GenerateKey must run before
 * ComputeExponents, because ComputeExponents reads phi. Checking a signature needs only n and d,
 * through Decrypt.
 */
#include "recordings/Rsa64.h"

#include <iostream>

namespace {

// Odd, and no odd number from 3 up to its square root divides it (so 2 is not taken).
bool IsOddPrime(int64_t candidate)
{
    if (candidate < 3 || candidate % 2 == 0)
        return false;
    // divisor <= candidate / divisor compares divisor squared with candidate without forming the
    // product; for 25 the loop tries 3, then 5, and rejects it at 5.
    for (int64_t divisor = 3; divisor <= candidate / divisor; divisor += 2) {
        if (candidate % divisor == 0)
            return false;
    }
    return true;
}

int64_t Gcd(int64_t a, int64_t b)
{
    while (b != 0) {
        int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

} // namespace

Rsa64::Rsa64(int64_t n, int64_t p, int64_t q, int64_t phi, int64_t e, int64_t d)
    : m_n(n)
    , m_p(p)
    , m_q(q)
    , m_phi(phi)
    , m_e(e)
    , m_d(d)
{
}

void Rsa64::GenerateKey()
{
    int64_t found[2] = {};
    int count = 0;
    // The loop stops after the second prime it finds, so p < q and both lie in [kKeySearchStart,
    // kKeySearchBound).
    for (int64_t candidate = kKeySearchStart; candidate < kKeySearchBound && count < 2; ++candidate) {
        if (IsOddPrime(candidate))
            found[count++] = candidate;
    }
    m_p = found[0];
    m_q = found[1];
    m_n = m_p * m_q;
    m_phi = (m_p - 1) * (m_q - 1);
}

void Rsa64::ComputeExponents()
{
    m_e = 0;
    m_d = 0;
    // For phi = 40 the scan starts at 40 >> 4 = 2; gcd(40, 2) is 2, gcd(40, 3) is 1, so e = 3.
    for (int64_t candidate = m_phi >> kExponentShift; candidate < m_phi; ++candidate) {
        if (Gcd(m_phi, candidate) == 1) {
            m_e = candidate;
            break;
        }
    }
    if (m_e == 0)
        return;
    // Extended Euclid on (phi, e), following only e's coefficient.
    int64_t r0 = m_phi, r1 = m_e;
    int64_t t0 = 0, t1 = 1;
    while (r1 != 0) {
        int64_t quotient = r0 / r1;
        int64_t r2 = r0 - quotient * r1;
        int64_t t2 = t0 - quotient * t1;
        r0 = r1;
        r1 = r2;
        t0 = t1;
        t1 = t2;
    }
    // For phi = 40 and e = 3 the loop ends with t0 = -13; adding phi gives d = 27, and 3 * 27 = 81
    // ≡ 1 (mod 40).
    m_d = t0;
    while (m_d < 0)
        m_d += m_phi;
}

int64_t Rsa64::PowerMod(int64_t base, int64_t exponent, int64_t modulus)
{
    if (modulus <= 0)
        return 0;
    const uint64_t n = static_cast<uint64_t>(modulus);
    if (exponent <= 0)
        return static_cast<int64_t>(1 % n);
    // Signed remainders keep the sign of the dividend, so a negative base
    // gives the negated power of its magnitude when the exponent is odd.
    bool negative = base < 0 && (exponent & 1);
    // Negating in unsigned arithmetic gives the magnitude even for INT64_MIN, whose signed
    // negation would overflow.
    uint64_t magnitude = base < 0 ? 0 - static_cast<uint64_t>(base) : static_cast<uint64_t>(base);
    uint64_t square = magnitude % n;
    uint64_t result = 1 % n;
    for (uint64_t e = static_cast<uint64_t>(exponent); e != 0; e >>= 1) {
        if (e & 1)
            result = static_cast<uint64_t>(static_cast<unsigned __int128>(result) * square % n);
        square = static_cast<uint64_t>(static_cast<unsigned __int128>(square) * square % n);
    }
    // For example, PowerMod(-2, 3, 7) reduces 2^3 = 8 to 1 and returns -1.
    return negative ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
}

int64_t Rsa64::Decrypt(int64_t c) const { return PowerMod(c, m_d, m_n); }

int64_t Rsa64::Encrypt(int64_t m) const { return PowerMod(m, m_e, m_n); }

void Rsa64::Print() const { Print(std::cout); }

void Rsa64::Print(std::ostream& out) const
{
    out << "n =\t" << m_n << '\n'
        << "p =\t" << m_p << '\n'
        << "q =\t" << m_q << '\n'
        << "phi =\t" << m_phi << '\n'
        << "e =\t" << m_e << '\n'
        << "d =\t" << m_d << std::endl;
}
