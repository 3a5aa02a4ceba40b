// The clock, the calendar and the process-wide random generator of rand.
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <ctime>

#include "kernel/lib/natives.h"
#include "kernel/lib/native_util.h"
#include "kernel/lib/base.h"

// Seeded from the clock before any machine exists; rand and srand run on the
// VM thread only.
boost::random::mt19937 rng(static_cast<uint32_t>(time(nullptr)));
boost::random::uniform_int_distribution<int> rnd_range(1, 32767);

int MBrand(Mmachine* m) { return MMpush(m, ITOO(rnd_range(rng))); }

int MBsrand(Mmachine* m)
{
  const int32_t n = MMget(m, 0);
  if (n == NIL) return 0;
  rng.seed(static_cast<uint32_t>(OTOI(n)));  // -1 seeds 4294967295
  rnd_range.reset();
  MMset(m, 0, ITOO(0));
  return 0;
}

int MBtime(Mmachine* m)
{
  const uint64_t now = static_cast<uint64_t>(time(nullptr));
  return MMpush(m, static_cast<int32_t>(static_cast<uint32_t>(now << 1)));
}

// Script times are 31-bit counts: a negative integer from 2004 on is read
// back unsigned, and nil reads as 2147483647.
static time_t scriptTime(int32_t w) { return static_cast<time_t>(static_cast<uint32_t>(w) >> 1); }

int MBctime(Mmachine* m)
{
  const time_t t = scriptTime(MMget(m, 0));
  char text[64];
  if (!ctime_r(&t, text)) return KLfail(m, 1, KL_ERR_BADARG);
  const int32_t len = static_cast<int32_t>(strlen(text));
  const int32_t p = KLnewString(m, len);
  if (p < 0) return -1;
  memcpy(MMstartstr(m, p), text, static_cast<size_t>(len));
  return KLresult(m, 1, PTOO(p));
}

// Replaces the argument by the eight fields of tm.
static int dateTuple(Mmachine* m, const tm& d)
{
  const int fields[8] = {d.tm_sec, d.tm_min, d.tm_hour, d.tm_mday, d.tm_mon + 1, d.tm_year + 1900, d.tm_wday, d.tm_yday};
  const int32_t slot = m->pp;
  for (int f : fields)
    if (MMpush(m, ITOO(f)) < 0) return -1;
  if (MMpush(m, ITOO(8)) < 0 || MBdeftab(m) < 0) return -1;
  const int32_t tuple = MMget(m, 0);
  m->pp = slot;
  MMset(m, 0, tuple);
  return 0;
}

int MBgmtime(Mmachine* m)
{
  const time_t t = scriptTime(MMget(m, 0));
  tm d{};
  if (!gmtime_r(&t, &d)) return KLfail(m, 1, KL_ERR_BADARG);
  return dateTuple(m, d);
}

int MBlocaltime(Mmachine* m)
{
  const time_t t = scriptTime(MMget(m, 0));
  tm d{};
  if (!localtime_r(&t, &d)) return KLfail(m, 1, KL_ERR_BADARG);
  return dateTuple(m, d);
}
