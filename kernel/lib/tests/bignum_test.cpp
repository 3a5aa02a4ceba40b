// The package "BigNum": every arithmetic native checked with a fixed seed
// against an arbitrary-precision model of its rules (Boost's cpp_int,
// reduced to 128-bit two's complement), the text, byte and list forms, and
// the cases the rules leave open.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <boost/multiprecision/miller_rabin.hpp>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/lib/bignum.h"
#include "kernel/lib/native_util.h"
#include "kernel/lib/tests/native_call.h"

namespace {

using boost::multiprecision::cpp_int;

// The natives, found by their script names in the package's table.
NativeFunction lookup(const char* name)
{
  for (const NativeDefinition& d : bignum)
    if (strcmp(d.name, name) == 0) return d.function;
  // An unknown name gives nullptr, which the constants below store without a check, so their
  // spelling must match the table.
  return nullptr;
}
const NativeFunction BigFromString = lookup("BigFromString");
const NativeFunction BigToString = lookup("BigToString");
const NativeFunction BigFromAsc = lookup("BigFromAsc");
const NativeFunction BigToAsc = lookup("BigToAsc");
const NativeFunction BigRand = lookup("BigRand");
const NativeFunction BigPrimal = lookup("BigPrimal");
const NativeFunction BigAdd = lookup("BigAdd");
const NativeFunction BigSub = lookup("BigSub");
const NativeFunction BigXor = lookup("BigXor");
const NativeFunction BigMod = lookup("BigMod");
const NativeFunction BigMuln = lookup("BigMuln");
const NativeFunction BigExpn = lookup("BigExpn");
const NativeFunction BigInvn = lookup("BigInvn");
const NativeFunction BigDiv = lookup("BigDiv");
const NativeFunction BigMul = lookup("BigMul");
const NativeFunction BigPgcd = lookup("BigPgcd");
const NativeFunction BigCmp = lookup("BigCmp");
const NativeFunction BigToStringn = lookup("BigToStringn");
const NativeFunction BigListToString = lookup("BigListToString");
const NativeFunction BigListFromString = lookup("BigListFromString");
const NativeFunction BigNul = lookup("BigNul");
const NativeFunction BigFromInt = lookup("BigFromInt");
const NativeFunction BigToInt = lookup("BigToInt");
const NativeFunction BigNeg = lookup("BigNeg");
const NativeFunction BigFromDec = lookup("BigFromDec");
const NativeFunction BigToDec = lookup("BigToDec");
const NativeFunction BigTime = lookup("BigTime");


const cpp_int TWO128 = cpp_int(1) << 128;
const cpp_int TWO127 = cpp_int(1) << 127;

cpp_int unsignedOf(CRnum a) { return (cpp_int(a.hi) << 64) | cpp_int(a.lo); }
// The top bit of hi is the sign. With hi and lo all ones the unsigned value is 2^128 - 1, and
// taking 2^128 away gives -1.
cpp_int signedOf(CRnum a) { return a.hi >> 63 ? unsignedOf(a) - TWO128 : unsignedOf(a); }
CRnum pattern(cpp_int x)
{
  // The remainder of a cpp_int takes the sign of the dividend, so a negative x needs the addition
  // below: -1 stays -1 here, becomes 2^128 - 1, and ends as two words of all ones. 2^128 itself
  // becomes 0.
  x %= TWO128;
  if (x < 0) x += TWO128;
  return {static_cast<uint64_t>(x & 0xFFFFFFFFFFFFFFFFull), static_cast<uint64_t>(x >> 64)};
}

// The rules, on exact integers.
cpp_int modelModn(CRnum a, CRnum m)
{
  // The operand is signed but the modulus is not, so a modulus with its top bit set is a large
  // positive number. It must not be zero.
  const cpp_int x = signedOf(a), n = unsignedOf(m);
  const cpp_int r = abs(x) % n;
  // A negative x gives a result from 1 to n, never 0. For -7 modulo 5 the remainder is 2 and the
  // result 3; for -10 it is 0 and the result is 5 itself.
  return x < 0 ? n - r : r;
}
// The last reduction brings the product below m even when a factor came back as m itself.
cpp_int modelMuln(CRnum a, CRnum b, CRnum m) { return (modelModn(a, m) * modelModn(b, m)) % unsignedOf(m); }
cpp_int modelExpn(CRnum a, CRnum e, CRnum m)
{
  // Answered before any reduction, so that a^0 is 1 for a modulus of 1 too. The exponent is read
  // as unsigned: a negative pattern is a very large power.
  if (unsignedOf(e) == 0) return 1;
  return boost::multiprecision::powm(modelModn(a, m), unsignedOf(e), unsignedOf(m));
}
cpp_int modelDiv(CRnum a, CRnum b) { return signedOf(a) / signedOf(b); }  // truncates toward zero
CRnum modelPgcd(CRnum a, CRnum b)
{
  // Euclid with b reduced by a first. When x is a negative multiple of y the remainder is y, which
  // costs one more round: a = 5, b = -10 goes through (-10, 5), (5, 5) and (5, 0) to give 5. With
  // a = 0 the loop does not run and b comes back unchanged, sign included.
  CRnum x = b, y = a;
  while (unsignedOf(y) != 0) {
    const CRnum r = pattern(modelModn(x, y));
    x = y;
    y = r;
  }
  return x;
}
CRnum modelInv(CRnum a, CRnum m)
{
  // For m below 2^127, s times a stays congruent to x and t times a to y, modulo m. For a = 3, m =
  // 7, s runs through 1, 0, 1, 5 while x runs through 3, 7, 3, 1; the result is 5, and 3 * 5 = 15
  // is 1 modulo 7.
  CRnum x = a, y = m, s = pattern(1), t = pattern(0);
  while (unsignedOf(y) != 0) {
    const CRnum q = pattern(modelDiv(x, y));
    // The difference can be negative, and modelModn brings it back into range: 0 - 2 modulo 7
    // gives 5. A negative multiple of m gives m, as everywhere in these rules.
    const CRnum u = pattern(modelModn(pattern(signedOf(s) - modelMuln(q, t, m)), m));
    s = t;
    t = u;
    const CRnum r = pattern(modelModn(x, y));
    x = y;
    y = r;
  }
  return s;
}

class BigNumTest : public NativeCallTest {
 protected:
  BigNumTest() : NativeCallTest(1 << 18) {}
  int32_t num(CRnum v)
  {
    // Four 32-bit words hold the 16 bytes of a number. The block is pushed once filled, so it
    // stays on the machine's stack until a test resets pp.
    const int32_t p = MMmalloc(&m, 4, MM_RAW);
    unsigned char b[16];
    // Bytes are placed by shifting, lowest first and lo before hi, so the layout does not depend
    // on the host's byte order.
    for (int i = 0; i < 8; i++) {
      b[i] = static_cast<unsigned char>(v.lo >> (8 * i));
      b[8 + i] = static_cast<unsigned char>(v.hi >> (8 * i));
    }
    memcpy(MMstart(&m, p), b, 16);
    MMpush(&m, PTOO(p));
    return PTOO(p);
  }
  int32_t num(const cpp_int& x) { return num(pattern(x)); }
  CRnum read(int32_t w)
  {
    unsigned char b[16];
    memcpy(b, MMstart(&m, OTOP(w)), 16);
    // The bytes are ORed in below, which relies on a default CRnum being zero.
    CRnum v;
    for (int i = 0; i < 8; i++) {
      v.lo |= static_cast<uint64_t>(b[i]) << (8 * i);
      v.hi |= static_cast<uint64_t>(b[8 + i]) << (8 * i);
    }
    return v;
  }
  // The result of f as a signed integer; "nil" is reported as a failure.
  cpp_int value(NativeFunction f, const std::vector<int32_t>& args, bool* isNil = nullptr)
  {
    int32_t r = NIL;
    EXPECT_EQ(call(f, args, &r), 0);
    const int32_t depth = m.pp;
    if (isNil) *isNil = r == NIL;
    // A nil result and a real -1 both return -1, so a test that must tell them apart passes isNil
    // or goes through nilOf.
    if (r == NIL) return -1;
    const cpp_int v = signedOf(read(r));
    // The stack grows toward lower pp, so adding one pops. The number has to be read before this.
    m.pp = depth + 1;  // drop the result
    return v;
  }
  cpp_int dec(const std::string& t)
  {
    bool nil = false;
    const cpp_int v = value(BigFromDec, {string(t)}, &nil);
    EXPECT_FALSE(nil) << t;
    return v;
  }
  std::string decText(const cpp_int& x) { return textOf(BigToDec, {num(x)}); }
  bool nilOf(NativeFunction f, const std::vector<int32_t>& args)
  {
    bool nil = false;
    value(f, args, &nil);
    return nil;
  }
};

// Operands of every size, sign and bit pattern, from a fixed seed.
struct Operands {
  std::mt19937_64 gen{20261227};
  CRnum any()
  {
    // A width from 0 to 128 bits is drawn first, so short numbers come up as often as long ones;
    // unmasked draws would nearly always fill both words.
    const int bits = static_cast<int>(gen() % 129);
    CRnum v{gen(), gen()};
    if (bits < 64) {
      // Width 0 is handled apart because shifting a 64-bit word by 64 is undefined; width 64 has
      // the same case in the branch below. Width 10 shifts by 54 and keeps the mask 1023.
      v.lo &= bits ? (~uint64_t{0} >> (64 - bits)) : 0;
      v.hi = 0;
    } else if (bits < 128) {
      v.hi &= bits > 64 ? (~uint64_t{0} >> (128 - bits)) : 0;
    }
    // Negating after the masking gives negative numbers of small magnitude as well, with their
    // long runs of leading ones.
    if (gen() % 2) v = CRneg(v);
    return v;
  }
  // A modulus from 1 to 2^127 - 1.
  CRnum modulus()
  {
    CRnum v;
    do {
      // Widths 1 to 127 keep both shifts below 64 and bit 127 clear, so the modulus reads the same
      // signed or unsigned. A masked draw can still be zero, hence the loop.
      const int bits = 1 + static_cast<int>(gen() % 127);
      v = {gen(), gen()};
      if (bits <= 64) {
        v.lo &= ~uint64_t{0} >> (64 - bits);
        v.hi = 0;
      } else {
        v.hi &= ~uint64_t{0} >> (128 - bits);
      }
    } while ((v.lo | v.hi) == 0);
    return v;
  }
};

TEST_F(BigNumTest, ArithmeticAgreesWithTheModel)
{
  Operands ops;
  for (int i = 0; i < 1500; i++) {
    const CRnum a = ops.any(), b = ops.any(), n = ops.modulus(), e = ops.any();
    // Each round's operand blocks are released by putting pp back to this depth; otherwise they
    // would pile up over 1500 rounds.
    const int32_t depth = m.pp;
    const int32_t wa = num(a), wb = num(b), wn = num(n), we = num(e);
    const cpp_int sa = signedOf(a), sb = signedOf(b);
    // Both sides are compared as 128-bit patterns, because the exact sum can lie outside the
    // signed range while the native's result has wrapped.
    EXPECT_EQ(unsignedOf(pattern(value(BigAdd, {wa, wb}))), unsignedOf(pattern(sa + sb)));
    EXPECT_EQ(unsignedOf(pattern(value(BigSub, {wa, wb}))), unsignedOf(pattern(sa - sb)));
    EXPECT_EQ(unsignedOf(pattern(value(BigMul, {wa, wb}))), unsignedOf(pattern(sa * sb)));
    EXPECT_EQ(unsignedOf(pattern(value(BigXor, {wa, wb}))), unsignedOf(a) ^ unsignedOf(b));
    EXPECT_EQ(unsignedOf(pattern(value(BigNeg, {wa}))), unsignedOf(pattern(-sa)));
    // Zero is among the drawn operands. The model cannot divide by it, and the native's nil for it
    // is tested elsewhere.
    if (sb != 0) {
      EXPECT_EQ(unsignedOf(pattern(value(BigDiv, {wa, wb}))), unsignedOf(pattern(modelDiv(a, b))));
    }
    EXPECT_EQ(unsignedOf(pattern(value(BigMod, {wa, wn}))), modelModn(a, n)) << i;
    EXPECT_EQ(unsignedOf(pattern(value(BigMuln, {wa, wb, wn}))), modelMuln(a, b, n)) << i;
    EXPECT_EQ(unsignedOf(pattern(value(BigExpn, {wa, we, wn}))), modelExpn(a, e, n)) << i;
    EXPECT_EQ(unsignedOf(pattern(value(BigInvn, {wa, wn}))), unsignedOf(modelInv(a, n))) << i;
    EXPECT_EQ(unsignedOf(pattern(value(BigPgcd, {wa, wb}))), unsignedOf(modelPgcd(a, b))) << i;
    int32_t c = NIL;
    // The comparison returns a plain integer word, not a number block, so it cannot go through
    // value().
    call(BigCmp, {wa, wb}, &c);
    EXPECT_EQ(c, ITOO(sa < sb ? -1 : sa == sb ? 0 : 1));
    m.pp = depth;
    if (HasFailure()) break;
  }
}

// Moduli at the edges of 32-bit digits, operands at m - 1 and at the
// negative multiples that reduce to m itself.
TEST_F(BigNumTest, ModularProductAtDigitBoundaries)
{
  const cpp_int one = 1;
  const std::vector<cpp_int> moduli = {one, cpp_int(2), cpp_int(3), (one << 31) + 1, (one << 32) - 1, one << 32, (one << 32) + 1,
                           (one << 63) - 25, (one << 64) - 1, one << 64, (one << 64) + 13, (one << 95) + 7,
                           (one << 96) - 1, one << 96, (one << 126) + 3, (one << 127) - 1};
  // Here m is the modulus and hides the fixture's machine; num and value still use the machine,
  // being members.
  for (const cpp_int& m : moduli) {
    // For the largest moduli some of these leave the signed range: with m = 2^127 - 1, m + 1 wraps
    // to -2^127. The model is given the same wrapped pattern, so both sides work on equal bits.
    const std::vector<cpp_int> operands = {0, 1, m - 1, m, m + 1, -m, -(m * 3), -(m - 1), (one << 127) - 1};
    for (const cpp_int& a : operands) {
      const CRnum pa = pattern(a), pm = pattern(m), pb = pattern(m - 1);
      EXPECT_EQ(value(BigMuln, {num(a), num(m - 1), num(m)}), modelMuln(pa, pb, pm)) << a << " " << m;
      EXPECT_EQ(value(BigMuln, {num(a), num(a), num(m)}), modelMuln(pa, pa, pm)) << a << " " << m;
      // For m = 1 the exponent is 0, and both sides must give 1.
      EXPECT_EQ(value(BigExpn, {num(a), num(m - 1), num(m)}), modelExpn(pa, pb, pm)) << a << " " << m;
    }
  }
}

// For coprime operands the s of the extended Euclid is the inverse.
TEST_F(BigNumTest, InverseOfACoprimeNumberMultipliesToOne)
{
  const cpp_int p = dec("170141183460469231731687303715884105727");  // 2^127 - 1, prime
  for (const char* t : {"2", "12345678901234567890", "99999999999999999999999999999999"}) {
    const cpp_int a = dec(t);
    const cpp_int inv = value(BigInvn, {num(a), num(p)});
    // The product is taken on exact integers, so this check does not lean on the native
    // multiplication.
    EXPECT_EQ((a * inv) % p, 1) << t;
  }
}

TEST_F(BigNumTest, TextAndByteForms)
{
  const std::string minimum = "-170141183460469231731687303715884105728";  // -2^127
  EXPECT_EQ(decText(dec(minimum)), minimum);
  EXPECT_EQ(value(BigAdd, {num(TWO127 - 1), num(cpp_int(1))}), -TWO127);
  EXPECT_EQ(decText(0), "0");
  EXPECT_EQ(decText(-42), "-42");
  EXPECT_EQ(decText(dec("340282366920938463463374607431768211457")), "1");  // 2^128 + 1 wraps
  EXPECT_TRUE(nilOf(BigFromDec, {string("12-3")}));
  EXPECT_TRUE(nilOf(BigFromDec, {string("1 2")}));

  // An integer widens as an unsigned 32-bit word, so -1 becomes 2^32 - 1. On the way back bit 31
  // is lost: 2^31 alone gives 0, while 2^32 - 1 still reads as -1.
  EXPECT_EQ(value(BigFromInt, {ITOO(-1)}), cpp_int(4294967295u));
  int32_t r = NIL;
  call(BigToInt, {num(cpp_int(4294967295u))}, &r);
  EXPECT_EQ(r, ITOO(-1));
  call(BigToInt, {num(cpp_int(1) << 31)}, &r);
  EXPECT_EQ(r, ITOO(0));

  EXPECT_EQ(textOf(BigToAsc, {num(0)}), "0");
  EXPECT_EQ(textOf(BigToAsc, {num(-1)}), std::string(32, 'f'));
  EXPECT_EQ(textOf(BigToAsc, {num(cpp_int("0x123456789abcdef0fedcba9876543210"))}), "123456789abcdef0fedcba9876543210");
  // 32 hexadecimal digits fill the 128 bits, so a 33rd is refused, not wrapped as the decimal form
  // does.
  EXPECT_TRUE(nilOf(BigFromAsc, {string(std::string(33, '1'))}));
  EXPECT_TRUE(nilOf(BigFromAsc, {string("12g")}));
  EXPECT_EQ(value(BigFromAsc, {string("FF")}), 255);
  EXPECT_EQ(value(BigFromAsc, {string("ff")}), 255);
  EXPECT_EQ(value(BigFromAsc, {string("")}), 0);
  EXPECT_EQ(value(BigFromAsc, {string(std::string(32, 'f'))}), -1);

  // The byte form is lowest byte first and stops at the highest nonzero byte, so zero is the empty
  // string.
  EXPECT_EQ(textOf(BigToString, {num(0x0102)}), "\x02\x01");
  EXPECT_EQ(textOf(BigToString, {num(0)}), "");
  // More than 16 bytes gives the number 0 here, not nil.
  EXPECT_EQ(value(BigFromString, {string(std::string(17, 'a'))}), 0);
  EXPECT_EQ(value(BigFromString, {string("\x01\x02\x03")}), 0x030201);
  // The counted form keeps its high zero bytes. The expected string needs an explicit length
  // because its NULs would otherwise end it.
  EXPECT_EQ(textOf(BigToStringn, {num(0x0102), ITOO(4)}), std::string("\x02\x01\0\0", 4));
  EXPECT_EQ(textOf(BigToStringn, {num(0x0102), ITOO(0)}), "");
  EXPECT_TRUE(nilOf(BigToStringn, {num(1), ITOO(16)}));
  EXPECT_TRUE(nilOf(BigToStringn, {num(1), ITOO(-1)}));
}

TEST_F(BigNumTest, TheRulesOwnExamples)
{
  EXPECT_EQ(value(BigMod, {num(-7), num(5)}), 3);
  EXPECT_EQ(value(BigMod, {num(-10), num(5)}), 5);
  EXPECT_EQ(value(BigDiv, {num(-7), num(2)}), -3);
  EXPECT_TRUE(nilOf(BigDiv, {num(5), num(0)}));
  int32_t r = NIL;
  call(BigCmp, {num(-1), num(1)}, &r);
  EXPECT_EQ(r, ITOO(-1));
  // The pair straddles the sign bit of a 16-bit digit: read as signed digits, the two would
  // compare the other way round.
  call(BigCmp, {num(0x8000), num(0x7FFF)}, &r);
  EXPECT_EQ(r, ITOO(1));
  EXPECT_EQ(value(BigExpn, {num(2), num(10), num(1000)}), 24);
  EXPECT_EQ(value(BigExpn, {num(5), num(0), num(1)}), 1);  // a^0 is 1 even modulo 1
  const cpp_int near126 = (cpp_int(1) << 126) - 137;
  const cpp_int a = near126 - 12345, b = near126 - 999;
  // Both operands lie just under the modulus, so the exact product is close to 2^252, yet the
  // result is only 12345 * 999 = 12332655.
  EXPECT_EQ(value(BigMuln, {num(a), num(b), num(near126)}), (a * b) % near126);
  // 2^127 - 1 is not below 2^127 - 1: the largest modulus the loops keep exact is one less.
  EXPECT_EQ(value(BigPrimal, {ITOO(2)}), 3);
  // Of the 3-bit primes 5 and 7 only 5 qualifies, since 7 - 1 is a multiple of 3.
  EXPECT_EQ(value(BigPrimal, {ITOO(3)}), 5);
  EXPECT_EQ(value(BigPrimal, {ITOO(1)}), 1);
  EXPECT_TRUE(nilOf(BigPrimal, {ITOO(0)}));
  EXPECT_TRUE(nilOf(BigPrimal, {ITOO(128)}));
  EXPECT_TRUE(nilOf(BigPrimal, {NIL}));
}

// Primes of every size: exactly that many bits, odd, p - 1 not a multiple
// of 3, and prime by the model; random numbers stay below 2^126.
TEST_F(BigNumTest, PrimesAndRandomNumbers)
{
  for (int bits : {4, 16, 31, 63, 64, 65, 100, 127}) {
    const cpp_int p = value(BigPrimal, {ITOO(bits)});
    // msb counts from zero, hence the one added. With 4 bits the candidates are 11 and 13, and 13
    // fails the next check because 12 is a multiple of 3.
    EXPECT_EQ(msb(p) + 1, static_cast<unsigned>(bits));
    EXPECT_EQ((p - 1) % 3 != 0, true);
    EXPECT_TRUE(boost::multiprecision::miller_rabin_test(p, 25)) << p;
  }
  std::vector<cpp_int> seen;
  for (int i = 0; i < 50; i++) {
    const cpp_int r = value(BigRand, {});
    EXPECT_GE(r, 0);
    EXPECT_LT(r, cpp_int(1) << 126);
    seen.push_back(r);
  }
  // unique only drops equal neighbours, so the sort must come first for a repeated number to be
  // found.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

// Open cases get a defined answer: a zero modulus is nil like a zero
// divisor; -2^127 divides and reduces by its exact magnitude.
TEST_F(BigNumTest, ZeroModulusAndTheMostNegativeValue)
{
  for (NativeFunction f : {BigMod, BigInvn}) EXPECT_TRUE(nilOf(f, {num(5), num(0)}));
  for (NativeFunction f : {BigMuln, BigExpn}) EXPECT_TRUE(nilOf(f, {num(5), num(3), num(0)}));
  const cpp_int minimum = -TWO127;
  EXPECT_EQ(value(BigDiv, {num(minimum), num(1)}), minimum);
  EXPECT_EQ(value(BigDiv, {num(minimum), num(-1)}), minimum);  // 2^127 wraps
  EXPECT_EQ(value(BigDiv, {num(minimum), num(2)}), -(TWO127 / 2));
  EXPECT_EQ(value(BigDiv, {num(minimum), num(minimum)}), 1);
  EXPECT_EQ(value(BigDiv, {num(TWO127 - 1), num(minimum)}), 0);
  // 2^127 leaves 2 modulo 3, so the result is 1.
  EXPECT_EQ(value(BigMod, {num(minimum), num(3)}), 3 - (TWO127 % 3));
  EXPECT_EQ(value(BigMod, {num(minimum), num(2)}), 2);  // a negative multiple gives m
  // m read as 2^127: |a| is a multiple, and a is negative.
  EXPECT_EQ(unsignedOf(pattern(value(BigMod, {num(minimum), num(minimum)}))), TWO127);
}

TEST_F(BigNumTest, ListFormRoundTripsForEveryChunkSize)
{
  // The explicit length keeps the NUL inside the data, so the round trip also covers a zero byte.
  const std::string data = std::string("list\0form", 9) + "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int n = 1; n <= 15; n++) {
    for (size_t len : {size_t{0}, size_t{1}, static_cast<size_t>(n), data.size()}) {
      const std::string s = data.substr(0, len);
      int32_t list = NIL;
      ASSERT_EQ(call(BigListFromString, {string(s), ITOO(n)}, &list), 0);
      std::vector<CRnum> items;
      for (int32_t l = list; l != NIL; l = KLtail(&m, l)) items.push_back(read(KLhead(&m, l)));
      const size_t r = len % static_cast<size_t>(n);
      // The list holds the full chunks, one partial chunk if bytes are left over, and a last item
      // with the number of filling bytes. "abcde" in chunks of 2 gives two full chunks, one
      // partial and the filling 1: four items.
      ASSERT_EQ(items.size(), len / static_cast<size_t>(n) + (r ? 1 : 0) + 1) << n << " " << len;
      EXPECT_EQ(static_cast<int>(items.back().lo & 0xFF), r ? n - static_cast<int>(r) : 0);
      // A full chunk is its bytes with zero above them.
      if (len >= static_cast<size_t>(n) && n < 8) {
        // Limited to n below 8, as a shift by 64 would be undefined.
        EXPECT_EQ(items[0].lo >> (8 * n), 0u);
      }
      EXPECT_EQ(textOf(BigListToString, {list, ITOO(n)}), s) << n << " " << len;
    }
  }
  int32_t list = NIL;
  call(BigListFromString, {string("abcde"), ITOO(2)}, &list);
  EXPECT_EQ(KLlistSize(&m, list), 4);
  EXPECT_TRUE(nilOf(BigListFromString, {string("x"), ITOO(0)}));
  EXPECT_TRUE(nilOf(BigListFromString, {string("x"), ITOO(16)}));
}

TEST_F(BigNumTest, ListsThatAnnounceTooMuchFillingOrHoldNilGiveNil)
{
  // Builds the list from its end: starting at nil, each item in reverse order becomes the head of
  // a new pair whose tail is the list so far.
  auto list = [&](const std::vector<int32_t>& items) {
    MMpush(&m, NIL);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      MMpush(&m, *it);
      // The item is on top and the list under it. They are pulled and pushed back in the other
      // order, because the pair is built with the head below the tail and the field count on top.
      const int32_t head = MMpull(&m), tail = MMpull(&m);
      MMpush(&m, head);
      MMpush(&m, tail);
      MMpush(&m, ITOO(2));
      MBdeftab(&m);
    }
    return MMget(&m, 0);
  };
  const int32_t data = num(cpp_int(0x0201));
  // The chunk holds the bytes 1 and 2; a filling of 1 drops the last and leaves one byte. The
  // filling must stay below the chunk size.
  EXPECT_EQ(textOf(BigListToString, {list({data, num(1)}), ITOO(2)}), "\x01");
  EXPECT_EQ(textOf(BigListToString, {list({data, num(2)}), ITOO(2)}), "nil");   // all of the chunk
  EXPECT_EQ(textOf(BigListToString, {list({num(9)}), ITOO(4)}), "nil");         // filling, no data
  EXPECT_EQ(textOf(BigListToString, {list({data, NIL, num(0)}), ITOO(2)}), "nil");
  EXPECT_EQ(textOf(BigListToString, {list({data, NIL}), ITOO(2)}), "nil");
  EXPECT_EQ(textOf(BigListToString, {list({num(0)}), ITOO(3)}), "");
  EXPECT_EQ(textOf(BigListToString, {NIL, ITOO(3)}), "nil");
}

TEST_F(BigNumTest, NilOperandsGiveNil)
{
  // Row 0 is not called, and rows without operands have nothing to be nil. value() returns before
  // reading a nil result, so this works for natives of every result type.
  for (int row = 1; row < KIVO_BIGNUM_ROWS; row++) {
    const NativeDefinition& d = bignum[row];
    if (d.argc == 0) continue;
    std::vector<int32_t> args(static_cast<size_t>(d.argc), NIL);
    EXPECT_TRUE(nilOf(d.function, args)) << d.name;
  }
}

TEST_F(BigNumTest, CodecFormsReadAndWriteHexadecimal)
{
  uint16_t a[8], e[8], n[8], r[8];
  ASSERT_EQ(CRfromAsc("2", a), 0);
  ASSERT_EQ(CRfromAsc("a", e), 0);
  ASSERT_EQ(CRfromAsc("3E8", n), 0);
  // 2 to the power 10 modulo 1000: 1024 leaves 24, which is 18 in hexadecimal.
  CRexpn(a, e, n, r);
  // Room for 32 digits and the NUL.
  char text[33];
  CRtoAsc(text, r);
  EXPECT_STREQ(text, "18");
  EXPECT_EQ(CRfromAsc("x", a), -1);
  EXPECT_EQ(CRfromAsc(std::string(33, '1').c_str(), a), -1);
}

}  // namespace
