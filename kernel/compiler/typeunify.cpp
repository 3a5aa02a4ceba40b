// Unification of type graphs.
//
// Unifying allocates nothing, so no collection runs while it works and the
// nodes it holds in locals stay where they are. Only the failure report
// allocates, after the failing pairs have been undone.
//
// A failure undoes the link of each pair on the path to the failing pair;
// element pairs that unified before it keep their bindings, so the report
// names the types the checker had learnt ("[I I]" rather than "[u0 u0]").
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/compiler/typegraph.h"
#include "kernel/compiler/typenode.h"
#include "kernel/errors.h"
#include "kernel/machine.h"

static const char* const kSource = "typeunify.cpp";

static void message(TPcontext* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void message(TPcontext* c, const char* format, ...)
{
  if (!c || c->messageSize() == 0) return;
  va_list args;
  va_start(args, format);
  vsnprintf(c->messageBuffer(), c->messageSize(), format, args);  // cut to fit
  va_end(args);
}

static void setLink(Mmachine* m, int32_t node, int32_t to) { MMstart(m, OTOP(node))[TP_LINK] = to; }

// Binding before looking inside makes two cyclic graphs meet themselves as
// one node and stop, in place of an occurs check.
static int unify2(Mmachine* m, TPcontext* c, int32_t found, int32_t expected, int depth)
{
  if (depth > TP_DEPTH_MAX) {
    message(c, ">>> ERROR - type nested more than %d levels deep <<<\n", TP_DEPTH_MAX);
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  const int32_t a = TPtrouver(m, found);
  const int32_t b = TPtrouver(m, expected);
  if (a == b || !ISREF(a) || !ISREF(b)) return 0;
  const char* la = TPlabeltext(m, a);
  const char* lb = TPlabeltext(m, b);
  if (TPisnamed(la) && TPisnamed(lb) && !TPsamelabel(la, lb)) {
    message(c, ">>> ERROR - Type mismatch (clue):\nFound:    Type %s\nExpected: Type %s\n<<<\n", la, lb);
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  // A variable points to the other side; of two structures the found one
  // stays the representative.
  // Both are representatives: their links are nil before the binding.
  const int32_t bound = TPisnamed(la) ? b : a;
  setLink(m, bound, bound == b ? a : b);
  if (!TPsamelabel(la, lb) || !TPisstructure(la)) return 0;
  const int32_t na = TPchildcount(m, a);
  const int32_t nb = TPchildcount(m, b);
  int rc = 0;
  if (TPistuple(la) && na != nb) {
    message(c, ">>> Error - Type mismatch (clue):\nFound:    Tuple %d\nExpected: Tuple %d\n<<<\n", na, nb);
    rc = merrlog(__LINE__, kSource, MERRSYN);
  }
  const int32_t n = na < nb ? na : nb;
  for (int32_t i = 0; i < n && rc == 0; i++) rc = unify2(m, c, TPchild(m, a, i), TPchild(m, b, i), depth + 1);
  if (rc) setLink(m, bound, NIL);
  return rc;
}

int TPunif(Mmachine* m, TPcontext* c, int32_t found, int32_t expected)
{
  const int rc = unify2(m, c, found, expected, 0);
  if (rc == 0) return 0;

  // Each type written with its own numbering, the expected one first. When
  // a text cannot be written the clue message stays.
  const int32_t entry = m->pp;
  // Both words go on the stack before anything can collect.
  MMpushNoGC(m, found);
  int wrc = MMpush(m, expected);
  if (wrc == 0) wrc = TPsolvenode(m);
  if (wrc == 0) wrc = MMpush(m, MMget(m, 1));
  if (wrc == 0) wrc = TPsolvenode(m);
  if (wrc == 0) {
    const char* foundText = reinterpret_cast<const char*>(MMstart(m, OTOP(MMget(m, 0))));
    const char* expectedText = reinterpret_cast<const char*>(MMstart(m, OTOP(MMget(m, 1))));
    message(c, ">>> ERROR - Type mismatch (detail):\nFound:    %s\nExpected: %s\n<<<\n", foundText, expectedText);
  }
  m->pp = entry;
  return wrc == -1 ? -1 : rc;
}

int TPunionfun(Mmachine* m, TPcontext* c)
{
  const int32_t fun = TPtrouver(m, MMget(m, 1));
  if (!ISREF(fun) || !TPisfunction(TPlabeltext(m, fun)) || TPchildcount(m, fun) < 2)
    return merrlog(__LINE__, kSource, MERRSYN);
  if (int rc = TPunif(m, c, MMget(m, 0), TPchild(m, fun, 0))) return rc;
  // Unifying allocated nothing, so fun is still where it was.
  const int32_t result = TPchild(m, fun, 1);
  MMpull(m);
  MMset(m, 0, result);
  return 0;
}
