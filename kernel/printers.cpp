/*
 * Formats the value on top of the VM stack as text and hands it to MMputs in a single call. Thin
 * natives choose a form and go through printOne, printList or printTab, which share appendValue
 * for the elements. They read the argument in place, so its slot doubles as the result. The tick
 * count at the end is independent of the printers.
 */
#include "kernel/printers.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "kernel/machine.h"
#include "support/log.h"

namespace {

// Each element kind as text; nil is "NIL" wherever it appears.
enum Form { kString, kDecimal, kHex, kFloat };

void appendValue(Mmachine* m, std::string& out, int32_t w, Form form)
{
  if (w == NIL) {
    out += "NIL";
    return;
  }
  char buf[64];
  switch (form) {
    case kString:
      // A non-nil word that is not a reference adds nothing.
      if (ISREF(w)) out.append(MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w))));
      return;
    case kDecimal:
      snprintf(buf, sizeof buf, "%d", OTOI(w));
      break;
    case kHex:
      // The cast prints negatives as two's complement: -1 gives ffffffff.
      snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(OTOI(w)));
      break;
    case kFloat: {
      float f = OTOF(w);
      snprintf(buf, sizeof buf, "%f", std::isnan(f) ? 0.0 : static_cast<double>(f));
      break;
    }
  }
  out += buf;
}

int printOne(Mmachine* m, Form form)
{
  std::string out;
  appendValue(m, out, MMget(m, 0), form);
  out += "\n";
  MMputs(0, out.c_str());
  return 0;
}

// A list can be made cyclic by a script: no list has more cells than the
// heap can hold, so the walk stops there.
int printList(Mmachine* m, Form form)
{
  std::string out;
  int32_t limit = m->heapTop / (MM_HEADER + 2) + 1;
  for (int32_t c = MMget(m, 0); ISREF(c) && limit-- > 0; c = MMfetch(m, OTOP(c), 1)) {
    appendValue(m, out, MMfetch(m, OTOP(c), 0), form);
    out += ":";
  }
  // The list 1, 2 in decimal prints 1:2:NIL, an empty one just NIL.
  out += "NIL\n";
  MMputs(0, out.c_str());
  return 0;
}

int printTab(Mmachine* m, Form form)
{
  std::string out;
  int32_t t = MMget(m, 0);
  // A nil table prints an empty line; unlike a list, a table gets no closing NIL.
  if (ISREF(t))
    for (int32_t i = 0, n = MMsize(m, OTOP(t)); i < n; i++) {
      appendValue(m, out, MMfetch(m, OTOP(t), i), form);
      out += ":";
    }
  out += "\n";
  MMputs(0, out.c_str());
  return 0;
}

}  // namespace

int _fooS(Mmachine* m) { return printOne(m, kString); }
int _fooId(Mmachine* m) { return printOne(m, kDecimal); }
int _fooI(Mmachine* m) { return printOne(m, kHex); }
int _fooF(Mmachine* m) { return printOne(m, kFloat); }

int _fooFn(Mmachine* m)
{
  // The digit count is on top; pulling it leaves the float in slot 0 as the result.
  const int32_t n = MMpull(m);
  const int32_t w = MMget(m, 0);
  std::string out = "NIL\n";
  if (w != NIL) {
    float f = OTOF(w);
    // A nil or negative count leaves the precision to printf's default.
    char buf[512];
    snprintf(buf, sizeof buf, "%.*f\n", n == NIL ? -1 : OTOI(n), std::isnan(f) ? 0.0 : static_cast<double>(f));
    out = buf;
  }
  MMputs(0, out.c_str());
  return 0;
}

int _fooSList(Mmachine* m) { return printList(m, kString); }
int _fooIList(Mmachine* m) { return printList(m, kHex); }
int _fooIdList(Mmachine* m) { return printList(m, kDecimal); }
int _fooFList(Mmachine* m) { return printList(m, kFloat); }
int _fooITab(Mmachine* m) { return printTab(m, kHex); }
int _fooIdTab(Mmachine* m) { return printTab(m, kDecimal); }
int _fooFTab(Mmachine* m) { return printTab(m, kFloat); }
int _fooSTab(Mmachine* m) { return printTab(m, kString); }

int32_t SCtickcountValue()
{
  constexpr int64_t kReduce = 0x3FFFFFFF;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  // The result stays in 0..0x3FFFFFFE: 1073741823 ms gives 0 again, after about 12.4 days, so a
  // later reading can be smaller than an earlier one.
  return static_cast<int32_t>(ms >= kReduce ? ms % kReduce : ms);
}

int _tickcount(Mmachine* m) { return MMpush(m, ITOO(SCtickcountValue())); }

// Returns the bare number, where _tickcount pushes it as a tagged word.
int SCtickcountSeam(Mmachine*) { return SCtickcountValue(); }
