// 128-bit two's-complement integers for modular arithmetic, and the
// package "BigNum" that gives them to scripts.
//
// A number is eight 16-bit limbs, least significant first (the CR
// functions' form, as the package codecs call them); inside, the same bits
// are two 64-bit halves. Everything is modulo 2^128 unless said otherwise.
// Moduli are read unsigned; the loops of the modular operations are exact
// for moduli below 2^127.
#pragma once
#include <cstdint>
#include <string>

#include "kernel/native.h"

struct Mmachine;

struct CRnum {
  uint64_t lo = 0, hi = 0;
  friend bool operator==(const CRnum& a, const CRnum& b) { return a.lo == b.lo && a.hi == b.hi; }
};

void CRtoLimbs(const CRnum& a, uint16_t limbs[8]);
CRnum CRfromLimbs(const uint16_t limbs[8]);

CRnum CRadd(CRnum a, CRnum b);
CRnum CRsub(CRnum a, CRnum b);
CRnum CRneg(CRnum a);
CRnum CRmul(CRnum a, CRnum b);
// -1, 0 or 1 in signed order.
int CRcmp(CRnum a, CRnum b);
// a / b truncated toward zero, the exact quotient taken modulo 2^128 (so
// -2^127 / -1 is -2^127); false for b = 0.
bool CRdiv(CRnum a, CRnum b, CRnum* q);
// |a| mod m with m unsigned; for a negative a, m - (|a| mod m) (a negative
// multiple of m gives m). m = 0 gives 0.
CRnum CRmodn(CRnum a, CRnum m);
// a x b mod m: both reduced, then the running sum of the doublings of b.
CRnum CRmuln(CRnum a, CRnum b, CRnum m);
// a^e mod m, e read unsigned; e = 0 gives 1 even for m = 1.
CRnum CRexpnum(CRnum a, CRnum e, CRnum m);
CRnum CRpgcd(CRnum a, CRnum b);
// The s of the extended Euclid on (a, m): s x a = gcd(a, m) modulo m.
CRnum CRinv(CRnum a, CRnum m);
// A random number from 0 to 2^126 - 1, from the operating system's source.
CRnum CRrand();
// A probable prime of exactly `bits` bits (2 to 127) whose predecessor is
// not a multiple of 3.
CRnum CRfindPrimal(int bits);

std::string CRtoDecText(CRnum a);
// false for a character other than digits (and a leading "-").
bool CRfromDecText(const std::string& text, CRnum* out);
std::string CRtoAscText(CRnum a);
bool CRfromAscText(const std::string& text, CRnum* out);

// The limb forms the package codecs use. CRfromAsc: 0, or -1 for more than
// 32 characters or a character that is no hexadecimal digit. CRtoAsc
// writes the lower-case digits and a NUL into text (at least 33 bytes).
int CRfromAsc(const char* text, uint16_t number[8]);
int CRexpn(const uint16_t base[8], const uint16_t exponent[8], const uint16_t modulus[8], uint16_t result[8]);
int CRtoAsc(char* text, const uint16_t number[8]);

constexpr int KIVO_BIGNUM_ROWS = 28;
extern const NativeDefinition bignum[KIVO_BIGNUM_ROWS];
// Registers the package "BigNum"; 0 or the registration's error.
int KIVOloadBN(Mmachine* m);
