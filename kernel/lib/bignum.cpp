// The arithmetic core (CR) and the natives (Big) of the package "BigNum".
//
// A script number is a raw block of four words: its 16 bytes little-endian.
// Every native reads its operands, computes outside the heap and allocates
// only its result, so no operand address is kept across an allocation.
#include "kernel/lib/bignum.h"

#include <sys/random.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/lib/native_util.h"
#include "kernel/machine.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"

// ---- limbs ------------------------------------------------------------------

void CRtoLimbs(const CRnum& a, uint16_t limbs[8])
{
  for (int i = 0; i < 4; i++) {
    limbs[i] = static_cast<uint16_t>(a.lo >> (16 * i));
    limbs[4 + i] = static_cast<uint16_t>(a.hi >> (16 * i));
  }
}

CRnum CRfromLimbs(const uint16_t limbs[8])
{
  CRnum a;
  for (int i = 0; i < 4; i++) {
    a.lo |= static_cast<uint64_t>(limbs[i]) << (16 * i);
    a.hi |= static_cast<uint64_t>(limbs[4 + i]) << (16 * i);
  }
  return a;
}

// ---- plain arithmetic ----------------------------------------------------------

namespace {

bool isZero(CRnum a) { return (a.lo | a.hi) == 0; }
bool isNeg(CRnum a) { return (a.hi >> 63) != 0; }
CRnum magnitude(CRnum a) { return isNeg(a) ? CRneg(a) : a; }
int ucmp(CRnum a, CRnum b)
{
  if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  return 0;
}
CRnum shl1(CRnum a) { return {a.lo << 1, (a.hi << 1) | (a.lo >> 63)}; }
bool bit(CRnum a, int i) { return ((i < 64 ? a.lo >> i : a.hi >> (i - 64)) & 1) != 0; }
int bitLength(CRnum a)
{
  if (a.hi) return 128 - __builtin_clzll(a.hi);
  return a.lo ? 64 - __builtin_clzll(a.lo) : 0;
}
CRnum fromU64(uint64_t v) { return {v, 0}; }

// Unsigned division of 128-bit values, d not zero; the remainder in *r.
CRnum udivmod(CRnum n, CRnum d, CRnum* r)
{
  if (n.hi == 0 && d.hi == 0) {
    *r = fromU64(n.lo % d.lo);
    return fromU64(n.lo / d.lo);
  }
  CRnum q, rem;
  for (int i = bitLength(n) - 1; i >= 0; i--) {
    const bool carry = isNeg(rem);
    rem = shl1(rem);
    rem.lo |= bit(n, i) ? 1 : 0;
    if (carry || ucmp(rem, d) >= 0) {
      rem = CRsub(rem, d);
      if (i < 64)
        q.lo |= uint64_t{1} << i;
      else
        q.hi |= uint64_t{1} << (i - 64);
    }
  }
  *r = rem;
  return q;
}

}  // namespace

CRnum CRadd(CRnum a, CRnum b)
{
  CRnum s{a.lo + b.lo, a.hi + b.hi};
  if (s.lo < a.lo) s.hi++;
  return s;
}
CRnum CRsub(CRnum a, CRnum b)
{
  CRnum s{a.lo - b.lo, a.hi - b.hi};
  if (a.lo < b.lo) s.hi--;
  return s;
}
CRnum CRneg(CRnum a) { return CRsub(CRnum{}, a); }

// The product modulo 2^128, from 32-bit pieces (no 128-bit type on every
// target). The sign rule on magnitudes gives the same bits.
CRnum CRmul(CRnum a, CRnum b)
{
  const uint32_t x[4] = {static_cast<uint32_t>(a.lo), static_cast<uint32_t>(a.lo >> 32),
                         static_cast<uint32_t>(a.hi), static_cast<uint32_t>(a.hi >> 32)};
  const uint32_t y[4] = {static_cast<uint32_t>(b.lo), static_cast<uint32_t>(b.lo >> 32),
                         static_cast<uint32_t>(b.hi), static_cast<uint32_t>(b.hi >> 32)};
  uint32_t r[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; i++) {
    uint64_t carry = 0;
    for (int j = 0; i + j < 4; j++) {
      const uint64_t t = static_cast<uint64_t>(x[i]) * y[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  return {r[0] | (static_cast<uint64_t>(r[1]) << 32), r[2] | (static_cast<uint64_t>(r[3]) << 32)};
}

int CRcmp(CRnum a, CRnum b)
{
  const int64_t ha = static_cast<int64_t>(a.hi), hb = static_cast<int64_t>(b.hi);
  if (ha != hb) return ha < hb ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  return 0;
}

bool CRdiv(CRnum a, CRnum b, CRnum* q)
{
  if (isZero(b)) return false;
  CRnum r;
  CRnum quotient = udivmod(magnitude(a), magnitude(b), &r);
  *q = isNeg(a) != isNeg(b) ? CRneg(quotient) : quotient;
  return true;
}

CRnum CRmodn(CRnum a, CRnum m)
{
  if (isZero(m)) return CRnum{};
  if (!isNeg(a) && ucmp(a, m) < 0) return a;  // already reduced: the loop would give it back
  CRnum r;
  udivmod(magnitude(a), m, &r);
  return isNeg(a) ? CRsub(m, r) : r;
}

namespace {

// x * y mod m for m below 2^127 and x, y at most m: the 256-bit product in
// 32-bit digits divided by m (long division with one estimated quotient
// digit per step, corrected at most twice). Gives what the add-and-double
// loop gives for such moduli, whose sums never wrap.
CRnum mulmodExact(CRnum x, CRnum y, CRnum m)
{
  const uint32_t a[4] = {static_cast<uint32_t>(x.lo), static_cast<uint32_t>(x.lo >> 32), static_cast<uint32_t>(x.hi),
                         static_cast<uint32_t>(x.hi >> 32)};
  const uint32_t b[4] = {static_cast<uint32_t>(y.lo), static_cast<uint32_t>(y.lo >> 32), static_cast<uint32_t>(y.hi),
                         static_cast<uint32_t>(y.hi >> 32)};
  const uint32_t v[4] = {static_cast<uint32_t>(m.lo), static_cast<uint32_t>(m.lo >> 32), static_cast<uint32_t>(m.hi),
                         static_cast<uint32_t>(m.hi >> 32)};
  uint32_t p[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; i++) {
    uint64_t carry = 0;
    for (int j = 0; j < 4; j++) {
      const uint64_t t = static_cast<uint64_t>(a[i]) * b[j] + p[i + j] + carry;
      p[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    p[i + 4] = static_cast<uint32_t>(carry);
  }
  int n = 4;
  while (n > 1 && v[n - 1] == 0) n--;
  if (n == 1) {
    uint64_t r = 0;
    for (int i = 7; i >= 0; i--) r = ((r << 32) | p[i]) % v[0];
    return {r, 0};
  }
  // Normalise so that the divisor's top digit has its top bit set.
  const int s = __builtin_clz(v[n - 1]);
  uint32_t vn[4], un[9];
  for (int i = n - 1; i > 0; i--) vn[i] = (v[i] << s) | (s ? static_cast<uint32_t>(static_cast<uint64_t>(v[i - 1]) >> (32 - s)) : 0);
  vn[0] = v[0] << s;
  un[8] = s ? static_cast<uint32_t>(static_cast<uint64_t>(p[7]) >> (32 - s)) : 0;
  for (int i = 7; i > 0; i--) un[i] = (p[i] << s) | (s ? static_cast<uint32_t>(static_cast<uint64_t>(p[i - 1]) >> (32 - s)) : 0);
  un[0] = p[0] << s;
  const uint64_t base = uint64_t{1} << 32;
  for (int j = 8 - n; j >= 0; j--) {
    const uint64_t top = (static_cast<uint64_t>(un[j + n]) << 32) | un[j + n - 1];
    uint64_t qhat = top / vn[n - 1], rhat = top % vn[n - 1];
    while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
      qhat--;
      rhat += vn[n - 1];
      if (rhat >= base) break;
    }
    int64_t k = 0, t;
    for (int i = 0; i < n; i++) {
      const uint64_t prod = qhat * vn[i];
      t = static_cast<int64_t>(un[i + j]) - k - static_cast<int64_t>(prod & 0xFFFFFFFFu);
      un[i + j] = static_cast<uint32_t>(t);
      k = static_cast<int64_t>(prod >> 32) - (t >> 32);
    }
    t = static_cast<int64_t>(un[j + n]) - k;
    un[j + n] = static_cast<uint32_t>(t);
    if (t < 0) {  // qhat was one too large: add the divisor back
      uint64_t c = 0;
      for (int i = 0; i < n; i++) {
        const uint64_t sum = static_cast<uint64_t>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<uint32_t>(sum);
        c = sum >> 32;
      }
      un[j + n] = static_cast<uint32_t>(un[j + n] + c);
    }
  }
  uint32_t r[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; i++)
    r[i] = (un[i] >> s) | (s ? static_cast<uint32_t>(static_cast<uint64_t>(un[i + 1]) << (32 - s)) : 0);
  return {r[0] | (static_cast<uint64_t>(r[1]) << 32), r[2] | (static_cast<uint64_t>(r[3]) << 32)};
}

}  // namespace

// Below 2^127 the exact product is reduced at once; from 2^127 on the sums
// of the add-and-double loop wrap, and the loop is kept as it is.
CRnum CRmuln(CRnum a, CRnum b, CRnum m)
{
  CRnum x = CRmodn(a, m), y = CRmodn(b, m), result;
  if (isZero(m)) return result;
  if (!isNeg(m)) return mulmodExact(x, y, m);
  while (!isZero(x)) {
    if (x.lo & 1) {
      result = CRadd(result, y);
      if (ucmp(result, m) >= 0) result = CRsub(result, m);
    }
    y = shl1(y);
    if (ucmp(y, m) >= 0) y = CRsub(y, m);
    x = {(x.lo >> 1) | (x.hi << 63), x.hi >> 1};
  }
  return result;
}

CRnum CRexpnum(CRnum a, CRnum e, CRnum m)
{
  CRnum base = CRmodn(a, m), result{1, 0};
  for (int i = 0, n = bitLength(e); i < n; i++) {
    if (bit(e, i)) result = CRmuln(result, base, m);
    base = CRmuln(base, base, m);
  }
  return result;
}

CRnum CRpgcd(CRnum a, CRnum b)
{
  CRnum x = b, y = a;
  while (!isZero(y)) {
    const CRnum r = CRmodn(x, y);
    x = y;
    y = r;
  }
  return x;
}

CRnum CRinv(CRnum a, CRnum m)
{
  CRnum x = a, y = m, s{1, 0}, t;
  // Each step's remainder is below the last divisor (after at most one
  // step for a negative x), so the walk ends well within this bound.
  for (int guard = 0; !isZero(y) && guard < 1024; guard++) {
    CRnum q;
    CRdiv(x, y, &q);
    const CRnum u = CRmodn(CRsub(s, CRmuln(q, t, m)), m);
    s = t;
    t = u;
    const CRnum r = CRmodn(x, y);
    x = y;
    y = r;
  }
  return s;
}

// ---- randomness and primes -----------------------------------------------------------

static void randomBytes(void* out, size_t n)
{
  unsigned char* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No source at all: fall back to the clock so the result still varies.
      struct timeval tv;
      gettimeofday(&tv, nullptr);
      for (size_t i = 0; i < n; i++) p[i] = static_cast<unsigned char>((tv.tv_usec >> (i % 3 * 8)) ^ (i * 151));
      return;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

CRnum CRrand()
{
  CRnum a;
  randomBytes(&a.lo, sizeof a.lo);
  randomBytes(&a.hi, sizeof a.hi);
  a.hi &= 0x3FFFFFFFFFFFFFFFull;
  return a;
}

static CRnum randomOdd(int bits)
{
  CRnum r;
  do {
    r = CRrand();
    r.lo |= 1;
  } while (r == CRnum{1, 0});
  if (bits <= 64) {
    if (bits < 64) r.lo &= (uint64_t{1} << bits) - 1;
    r.lo |= uint64_t{1} << (bits - 1);
    r.hi = 0;
  } else {
    const int top = bits - 64;  // 1 to 63
    r.hi &= (uint64_t{1} << top) - 1;
    r.hi |= uint64_t{1} << (top - 1);
  }
  return r;
}

static bool millerRabin(CRnum n)
{
  if (!(n.lo & 1)) return false;
  const CRnum one{1, 0}, nm1 = CRsub(n, one);
  CRnum d = nm1;
  int s = 0;
  while (!(d.lo & 1) && !isZero(d)) {
    d = {(d.lo >> 1) | (d.hi << 63), d.hi >> 1};
    s++;
  }
  CRnum a;
  do a = CRmodn(CRrand(), n);
  while (isZero(a));
  CRnum x = CRexpnum(a, d, n);
  if (x == one || x == nm1) return true;
  for (int i = 1; i < s; i++) {
    x = CRmuln(x, x, n);
    if (x == nm1) return true;
    if (x == one) return false;
  }
  return false;
}

CRnum CRfindPrimal(int bits)
{
  for (;;) {
    const CRnum p = randomOdd(bits);
    if (!(CRpgcd(CRsub(p, CRnum{1, 0}), CRnum{3, 0}) == CRnum{1, 0})) continue;
    bool prime = true;
    for (int i = 0; i < 16 && prime; i++) prime = millerRabin(p);
    if (prime) return p;
  }
}

// ---- texts -------------------------------------------------------------------

std::string CRtoDecText(CRnum a)
{
  const bool negative = isNeg(a);
  CRnum v = magnitude(a);
  uint32_t w[4] = {static_cast<uint32_t>(v.hi >> 32), static_cast<uint32_t>(v.hi), static_cast<uint32_t>(v.lo >> 32),
                   static_cast<uint32_t>(v.lo)};
  std::string digits;
  do {
    uint64_t rem = 0;
    bool any = false;
    for (uint32_t& x : w) {
      const uint64_t cur = (rem << 32) | x;
      x = static_cast<uint32_t>(cur / 10);
      rem = cur % 10;
      any = any || x != 0;
    }
    digits.push_back(static_cast<char>('0' + rem));
    if (!any) break;
  } while (true);
  if (negative) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

bool CRfromDecText(const std::string& text, CRnum* out)
{
  CRnum v;
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  for (; i < text.size(); i++) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = CRadd(CRadd(shl1(shl1(shl1(v))), shl1(v)), CRnum{static_cast<uint64_t>(c - '0'), 0});
  }
  *out = negative ? CRneg(v) : v;
  return true;
}

std::string CRtoAscText(CRnum a)
{
  static const char hex[] = "0123456789abcdef";
  std::string t;
  for (int i = 31; i >= 0; i--) {
    const uint64_t word = i >= 16 ? a.hi : a.lo;
    const int nibble = static_cast<int>((word >> (4 * (i % 16))) & 15);
    if (nibble || !t.empty()) t.push_back(hex[nibble]);
  }
  return t.empty() ? "0" : t;
}

bool CRfromAscText(const std::string& text, CRnum* out)
{
  if (text.size() > 32) return false;
  CRnum v;
  for (size_t k = 0; k < text.size(); k++) {
    const char c = text[text.size() - 1 - k];  // from the last character, limb 0 first
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    if (k < 16)
      v.lo |= static_cast<uint64_t>(d) << (4 * k);
    else
      v.hi |= static_cast<uint64_t>(d) << (4 * (k - 16));
  }
  *out = v;
  return true;
}

int CRfromAsc(const char* text, uint16_t number[8])
{
  CRnum v;
  if (!text || !CRfromAscText(text, &v)) return -1;
  CRtoLimbs(v, number);
  return 0;
}

int CRexpn(const uint16_t base[8], const uint16_t exponent[8], const uint16_t modulus[8], uint16_t result[8])
{
  CRtoLimbs(CRexpnum(CRfromLimbs(base), CRfromLimbs(exponent), CRfromLimbs(modulus)), result);
  return 0;
}

int CRtoAsc(char* text, const uint16_t number[8])
{
  const std::string t = CRtoAscText(CRfromLimbs(number));
  memcpy(text, t.c_str(), t.size() + 1);
  return 0;
}

// ---- natives ---------------------------------------------------------------------

namespace {

constexpr int BN_WORDS = 4;

// The number of a word; false for nil or a word that is not a number block.
bool numberOf(Mmachine* m, int32_t w, CRnum* out)
{
  if (!SCisBlock(m, w) || MMtype(m, OTOP(w)) != MM_RAW || MMsize(m, OTOP(w)) < BN_WORDS) return false;
  unsigned char b[16];
  memcpy(b, MMstart(m, OTOP(w)), 16);
  CRnum v;
  for (int i = 0; i < 8; i++) {
    v.lo |= static_cast<uint64_t>(b[i]) << (8 * i);
    v.hi |= static_cast<uint64_t>(b[8 + i]) << (8 * i);
  }
  *out = v;
  return true;
}

void bytesOf(CRnum v, unsigned char b[16])
{
  for (int i = 0; i < 8; i++) {
    b[i] = static_cast<unsigned char>(v.lo >> (8 * i));
    b[8 + i] = static_cast<unsigned char>(v.hi >> (8 * i));
  }
}

// A new number block; its word, or NIL when memory is exhausted.
int32_t newNumber(Mmachine* m, CRnum v)
{
  const int32_t p = MMmalloc(m, BN_WORDS, MM_RAW);
  if (p < 0) return NIL;
  unsigned char b[16];
  bytesOf(v, b);
  memcpy(MMstart(m, p), b, 16);
  return PTOO(p);
}

// The result of a native of argc arguments (0 pushes).
int answer(Mmachine* m, int argc, int32_t word)
{
  if (argc == 0) return MMpush(m, word);
  return KLresult(m, argc, word);
}
int answerNumber(Mmachine* m, int argc, CRnum v)
{
  const int32_t w = newNumber(m, v);
  if (w == NIL) return argc == 0 ? (MMpush(m, NIL), -1) : KLoutOfMemory(m, argc);
  return answer(m, argc, w);
}
int answerBytes(Mmachine* m, int argc, const void* bytes, size_t n)
{
  const int32_t p = KLnewString(m, static_cast<int64_t>(n));
  if (p < 0) return KLoutOfMemory(m, argc);
  if (n) memcpy(MMstartstr(m, p), bytes, n);
  return answer(m, argc, PTOO(p));
}
int answerText(Mmachine* m, int argc, const std::string& t) { return answerBytes(m, argc, t.data(), t.size()); }

template <CRnum (*F)(CRnum, CRnum)>
int binary(Mmachine* m)
{
  CRnum a, b;
  if (!numberOf(m, MMget(m, 1), &a) || !numberOf(m, MMget(m, 0), &b)) return answer(m, 2, NIL);
  return answerNumber(m, 2, F(a, b));
}

CRnum xorOf(CRnum a, CRnum b) { return {a.lo ^ b.lo, a.hi ^ b.hi}; }

bool stringOf(Mmachine* m, int32_t w, std::string* out)
{
  bool ok = false;
  const std::string_view s = SCstringView(m, w, &ok);
  if (ok) out->assign(s.data(), s.size());
  return ok;
}

// The chunk size argument: 1 to 15, else 0.
int chunkOf(int32_t w)
{
  if (w == NIL) return 0;
  const int n = OTOI(w);
  return n >= 1 && n <= 15 ? n : 0;
}

int BigFromString(Mmachine* m)
{
  std::string s;
  if (!stringOf(m, MMget(m, 0), &s)) return answer(m, 1, NIL);
  CRnum v;
  if (s.size() <= 16)
    for (size_t i = 0; i < s.size(); i++) {
      const uint64_t byte = static_cast<unsigned char>(s[i]);
      if (i < 8)
        v.lo |= byte << (8 * i);
      else
        v.hi |= byte << (8 * (i - 8));
    }
  return answerNumber(m, 1, v);
}

int BigToString(Mmachine* m)
{
  CRnum v;
  if (!numberOf(m, MMget(m, 0), &v)) return answer(m, 1, NIL);
  unsigned char b[16];
  bytesOf(v, b);
  size_t n = 16;
  while (n > 0 && b[n - 1] == 0) n--;
  return answerBytes(m, 1, b, n);
}

int BigToStringn(Mmachine* m)
{
  CRnum v;
  const int32_t nw = MMget(m, 0);
  if (!numberOf(m, MMget(m, 1), &v) || nw == NIL || OTOI(nw) < 0 || OTOI(nw) > 15) return answer(m, 2, NIL);
  unsigned char b[16];
  bytesOf(v, b);
  return answerBytes(m, 2, b, static_cast<size_t>(OTOI(nw)));
}

int BigFromAsc(Mmachine* m)
{
  std::string s;
  CRnum v;
  if (!stringOf(m, MMget(m, 0), &s) || !CRfromAscText(s, &v)) return answer(m, 1, NIL);
  return answerNumber(m, 1, v);
}

int BigToAsc(Mmachine* m)
{
  CRnum v;
  if (!numberOf(m, MMget(m, 0), &v)) return answer(m, 1, NIL);
  return answerText(m, 1, CRtoAscText(v));
}

int BigFromDec(Mmachine* m)
{
  std::string s;
  CRnum v;
  if (!stringOf(m, MMget(m, 0), &s) || !CRfromDecText(s, &v)) return answer(m, 1, NIL);
  return answerNumber(m, 1, v);
}

int BigToDec(Mmachine* m)
{
  CRnum v;
  if (!numberOf(m, MMget(m, 0), &v)) return answer(m, 1, NIL);
  return answerText(m, 1, CRtoDecText(v));
}

int BigRand(Mmachine* m) { return answerNumber(m, 0, CRrand()); }
int BigNul(Mmachine* m) { return answerNumber(m, 0, CRnum{}); }

int BigTime(Mmachine* m)
{
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const uint64_t us = static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
  return answerNumber(m, 0, CRnum{us & 0xFFFFFFFFu, 0});
}

int BigPrimal(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  if (w == NIL) return answer(m, 1, NIL);
  const int bits = OTOI(w);
  if (bits == 1) return answerNumber(m, 1, CRnum{1, 0});
  if (bits < 2 || bits > 127) return answer(m, 1, NIL);
  return answerNumber(m, 1, CRfindPrimal(bits));
}

int BigAdd(Mmachine* m) { return binary<CRadd>(m); }
int BigSub(Mmachine* m) { return binary<CRsub>(m); }
int BigXor(Mmachine* m) { return binary<xorOf>(m); }
int BigMul(Mmachine* m) { return binary<CRmul>(m); }
int BigPgcd(Mmachine* m) { return binary<CRpgcd>(m); }

// A zero modulus gives nil, as a zero divisor does.
int BigMod(Mmachine* m)
{
  CRnum a, n;
  if (!numberOf(m, MMget(m, 1), &a) || !numberOf(m, MMget(m, 0), &n) || isZero(n)) return answer(m, 2, NIL);
  return answerNumber(m, 2, CRmodn(a, n));
}

int BigInvn(Mmachine* m)
{
  CRnum a, n;
  if (!numberOf(m, MMget(m, 1), &a) || !numberOf(m, MMget(m, 0), &n) || isZero(n)) return answer(m, 2, NIL);
  return answerNumber(m, 2, CRinv(a, n));
}

int BigMuln(Mmachine* m)
{
  CRnum a, b, n;
  if (!numberOf(m, MMget(m, 2), &a) || !numberOf(m, MMget(m, 1), &b) || !numberOf(m, MMget(m, 0), &n) || isZero(n))
    return answer(m, 3, NIL);
  return answerNumber(m, 3, CRmuln(a, b, n));
}

int BigExpn(Mmachine* m)
{
  CRnum a, e, n;
  if (!numberOf(m, MMget(m, 2), &a) || !numberOf(m, MMget(m, 1), &e) || !numberOf(m, MMget(m, 0), &n) || isZero(n))
    return answer(m, 3, NIL);
  return answerNumber(m, 3, CRexpnum(a, e, n));
}

int BigDiv(Mmachine* m)
{
  CRnum a, b, q;
  if (!numberOf(m, MMget(m, 1), &a) || !numberOf(m, MMget(m, 0), &b) || !CRdiv(a, b, &q)) return answer(m, 2, NIL);
  return answerNumber(m, 2, q);
}

int BigCmp(Mmachine* m)
{
  CRnum a, b;
  if (!numberOf(m, MMget(m, 1), &a) || !numberOf(m, MMget(m, 0), &b)) return answer(m, 2, NIL);
  return answer(m, 2, ITOO(CRcmp(a, b)));
}

int BigNeg(Mmachine* m)
{
  CRnum a;
  if (!numberOf(m, MMget(m, 0), &a)) return answer(m, 1, NIL);
  return answerNumber(m, 1, CRneg(a));
}

int BigFromInt(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  if (w == NIL) return answer(m, 1, NIL);
  return answerNumber(m, 1, CRnum{static_cast<uint32_t>(OTOI(w)), 0});
}

int BigToInt(Mmachine* m)
{
  CRnum a;
  if (!numberOf(m, MMget(m, 0), &a)) return answer(m, 1, NIL);
  // The low 32 bits; the script integer keeps their low 31.
  return answer(m, 1, static_cast<int32_t>(static_cast<uint32_t>(a.lo) << 1));
}

// Full chunks of n bytes, a last partial chunk filled with random bytes,
// then the trailer: its first byte the filling count, the rest random.
int BigListFromString(Mmachine* m)
{
  std::string s;
  const int n = chunkOf(MMget(m, 0));
  if (!stringOf(m, MMget(m, 1), &s) || n == 0) return answer(m, 2, NIL);
  std::vector<CRnum> items;
  auto fromBytes = [](const unsigned char* b) {
    CRnum v;
    for (int i = 0; i < 8; i++) {
      v.lo |= static_cast<uint64_t>(b[i]) << (8 * i);
      v.hi |= static_cast<uint64_t>(b[8 + i]) << (8 * i);
    }
    return v;
  };
  const size_t full = s.size() / static_cast<size_t>(n), r = s.size() % static_cast<size_t>(n);
  for (size_t k = 0; k < full; k++) {
    unsigned char b[16] = {};
    memcpy(b, s.data() + k * static_cast<size_t>(n), static_cast<size_t>(n));
    items.push_back(fromBytes(b));
  }
  int filling = 0;
  if (r) {
    unsigned char b[16];
    randomBytes(b, sizeof b);
    memcpy(b, s.data() + full * static_cast<size_t>(n), r);
    items.push_back(fromBytes(b));
    filling = n - static_cast<int>(r);
  }
  unsigned char t[16];
  randomBytes(t, sizeof t);
  t[0] = static_cast<unsigned char>(filling);
  items.push_back(fromBytes(t));

  const int32_t pp = MMgetPP(m);
  for (const CRnum& v : items) {
    const int32_t w = newNumber(m, v);
    if (w == NIL || MMpush(m, w) < 0) {
      MMsetPP(m, pp);
      return KLoutOfMemory(m, 2);
    }
  }
  if (MMpush(m, NIL) < 0 || KLbuildList(m, static_cast<int32_t>(items.size())) < 0) {
    MMsetPP(m, pp);
    return KLoutOfMemory(m, 2);
  }
  const int32_t list = MMpull(m);
  return answer(m, 2, list);
}

// A list with a nil or foreign element, or whose trailer announces n or
// more filling bytes or more than the data holds, gives nil.
int BigListToString(Mmachine* m)
{
  const int n = chunkOf(MMget(m, 0));
  if (n == 0) return answer(m, 2, NIL);
  std::vector<CRnum> items;
  const int32_t limit = SClistLimit(m);
  for (int32_t l = MMget(m, 1); l != NIL; l = KLtail(m, l)) {
    CRnum v;
    if (!SCisTuple(m, l) || static_cast<int32_t>(items.size()) >= limit || !numberOf(m, KLhead(m, l), &v))
      return answer(m, 2, NIL);
    items.push_back(v);
  }
  if (items.empty()) return answer(m, 2, NIL);
  const int filling = static_cast<int>(items.back().lo & 0xFF);
  const int64_t data = static_cast<int64_t>(n) * static_cast<int64_t>(items.size() - 1);
  if (filling >= n || filling > data) return answer(m, 2, NIL);
  std::string out;
  out.reserve(static_cast<size_t>(data));
  for (size_t k = 0; k + 1 < items.size(); k++) {
    unsigned char b[16];
    bytesOf(items[k], b);
    out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
  }
  out.resize(static_cast<size_t>(data - filling));
  return answerText(m, 2, out);
}

}  // namespace

const NativeDefinition bignum[KIVO_BIGNUM_ROWS] = {
    /*  0 */ {"BigN", -3, nullptr, nullptr},
    /*  1 */ {"BigFromString", 1, "fun [S] BigN", BigFromString},
    /*  2 */ {"BigToString", 1, "fun [BigN] S", BigToString},
    /*  3 */ {"BigFromAsc", 1, "fun [S] BigN", BigFromAsc},
    /*  4 */ {"BigToAsc", 1, "fun [BigN] S", BigToAsc},
    /*  5 */ {"BigRand", 0, "fun [] BigN", BigRand},
    /*  6 */ {"BigPrimal", 1, "fun [I] BigN", BigPrimal},
    /*  7 */ {"BigAdd", 2, "fun [BigN BigN] BigN", BigAdd},
    /*  8 */ {"BigSub", 2, "fun [BigN BigN] BigN", BigSub},
    /*  9 */ {"BigXor", 2, "fun [BigN BigN] BigN", BigXor},
    /* 10 */ {"BigMod", 2, "fun [BigN BigN] BigN", BigMod},
    /* 11 */ {"BigMuln", 3, "fun [BigN BigN BigN] BigN", BigMuln},
    /* 12 */ {"BigExpn", 3, "fun [BigN BigN BigN] BigN", BigExpn},
    /* 13 */ {"BigInvn", 2, "fun [BigN BigN] BigN", BigInvn},
    /* 14 */ {"BigDiv", 2, "fun [BigN BigN] BigN", BigDiv},
    /* 15 */ {"BigMul", 2, "fun [BigN BigN] BigN", BigMul},
    /* 16 */ {"BigPgcd", 2, "fun [BigN BigN] BigN", BigPgcd},
    /* 17 */ {"BigCmp", 2, "fun [BigN BigN] I", BigCmp},
    /* 18 */ {"BigToStringn", 2, "fun [BigN I] S", BigToStringn},
    /* 19 */ {"BigListToString", 2, "fun [[BigN r1] I] S", BigListToString},
    /* 20 */ {"BigListFromString", 2, "fun [S I] [BigN r1]", BigListFromString},
    /* 21 */ {"BigNul", 0, "fun [] BigN", BigNul},
    /* 22 */ {"BigFromInt", 1, "fun [I] BigN", BigFromInt},
    /* 23 */ {"BigToInt", 1, "fun [BigN] I", BigToInt},
    /* 24 */ {"BigNeg", 1, "fun [BigN] BigN", BigNeg},
    /* 25 */ {"BigFromDec", 1, "fun [S] BigN", BigFromDec},
    /* 26 */ {"BigToDec", 1, "fun [BigN] S", BigToDec},
    /* 27 */ {"BigTime", 0, "fun [] BigN", BigTime},
};

int KIVOloadBN(Mmachine* m) { return PKhardpak2(m, "BigNum", KIVO_BIGNUM_ROWS, bignum); }
