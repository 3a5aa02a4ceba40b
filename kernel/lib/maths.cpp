// Integer and float natives. They work in place on the stack and never
// allocate.
#include <cmath>
#include <limits>

#include "kernel/lib/natives.h"
#include "kernel/lib/native_util.h"

// ---- integers -----------------------------------------------------------------
// Comparing words compares the integers: 2n keeps the order.

int MBmax(Mmachine* m)
{
  const int32_t b = MMget(m, 0), a = MMget(m, 1);
  if (a == NIL || b == NIL) return KLfail(m, 2, KL_ERR_NIL);
  return KLresult(m, 2, a > b ? a : b);
}

int MBmin(Mmachine* m)
{
  const int32_t b = MMget(m, 0), a = MMget(m, 1);
  if (a == NIL || b == NIL) return KLfail(m, 2, KL_ERR_NIL);
  return KLresult(m, 2, a < b ? a : b);
}

int MBabs(Mmachine* m)
{
  const int32_t a = MMget(m, 0);
  if (a == NIL) return KLfail(m, 1, KL_ERR_NIL);
  // Negated unsigned, so the most negative integer comes back unchanged.
  return KLresult(m, 1, a < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a);
}

// ---- floats -------------------------------------------------------------------

template <float (*F)(float)>
static int float1(Mmachine* m)
{
  const int32_t x = MMget(m, 0);
  if (x != NIL) MMset(m, 0, KLfloatWord(F(KLreadFloat(x))));
  return 0;
}

template <float (*F)(float, float)>
static int float2(Mmachine* m)
{
  const int32_t y = MMget(m, 0), x = MMget(m, 1);
  if (x == NIL || y == NIL) return KLresult(m, 2, NIL);
  return KLresult(m, 2, KLfloatWord(F(KLreadFloat(x), KLreadFloat(y))));
}

static float fAbs(float x) { return fabsf(x); }
static float fSqr(float x) { return x * x; }
static float fCos(float x) { return cosf(x); }
static float fSin(float x) { return sinf(x); }
static float fTan(float x) { return tanf(x); }
static float fAcos(float x) { return acosf(x); }
static float fAsin(float x) { return asinf(x); }
static float fAtan(float x) { return atanf(x); }
static float fLog(float x) { return logf(x); }
static float fLog10(float x) { return log10f(x); }
static float fExp(float x) { return expf(x); }
static float fSqrt(float x) { return sqrtf(x); }
// Equal values give the second.
static float fMax(float x, float y) { return x > y ? x : y; }
static float fMin(float x, float y) { return x < y ? x : y; }
// The first argument is the abscissa.
static float fAtan2(float x, float y) { return atan2f(y, x); }
static float fPow(float x, float y) { return powf(x, y); }
static float fRootn(float x, float n)
{
  return powf(x, n == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / n);
}
static float fModf(float x, float y)
{
  if (y == 0.0f) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(fmod(static_cast<double>(x), static_cast<double>(y)));
}

int MBabsf(Mmachine* m) { return float1<fAbs>(m); }
int MBsqr(Mmachine* m) { return float1<fSqr>(m); }
int MBcos(Mmachine* m) { return float1<fCos>(m); }
int MBsin(Mmachine* m) { return float1<fSin>(m); }
int MBtan(Mmachine* m) { return float1<fTan>(m); }
int MBacos(Mmachine* m) { return float1<fAcos>(m); }
int MBasin(Mmachine* m) { return float1<fAsin>(m); }
int MBatan(Mmachine* m) { return float1<fAtan>(m); }
int MBlog(Mmachine* m) { return float1<fLog>(m); }
int MBlog10(Mmachine* m) { return float1<fLog10>(m); }
int MBexp(Mmachine* m) { return float1<fExp>(m); }
int MBsqrt(Mmachine* m) { return float1<fSqrt>(m); }
int MBmaxf(Mmachine* m) { return float2<fMax>(m); }
int MBminf(Mmachine* m) { return float2<fMin>(m); }
int MBatan2(Mmachine* m) { return float2<fAtan2>(m); }
int MBpow(Mmachine* m) { return float2<fPow>(m); }
int MBrootn(Mmachine* m) { return float2<fRootn>(m); }
int MBmodf(Mmachine* m) { return float2<fModf>(m); }

// Both words are part of the package's contract; neither is the nearest
// float of its constant with bit 0 cleared.
int MBPIf(Mmachine* m) { return MMpush(m, 0x40490FDC); }
int MBEf(Mmachine* m) { return MMpush(m, 0x402DF854); }

double KLroundScaled(double x, int n)
{
  const double s = pow(10.0, n);
  const double v = x * s + (x >= 0 ? 0.5 : -0.5);
  // Beyond 32 bits the value has no digit at that scale that a float could
  // keep: it is its own rounding.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return x;
  const int32_t k = static_cast<int32_t>(v);
  return k == 0 ? 0.0 : k / s;  // k == 0 also when s underflowed to 0
}

int MBround(Mmachine* m)
{
  const int32_t n = MMget(m, 0), x = MMget(m, 1);
  if (x == NIL) return KLresult(m, 2, NIL);
  const int digits = n == NIL ? 0 : OTOI(n);
  if (digits >= 6) return KLresult(m, 2, x);
  return KLresult(m, 2, KLfloatWord(static_cast<float>(KLroundScaled(KLreadFloat(x), digits))));
}
