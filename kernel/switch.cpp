/*
 * Walks an association list from its head and answers the value of the first pair whose key
 * matches. The three natives share the walk and differ only in how keys are compared. Entries that
 * are not tuples are skipped, and a tail that is not a tuple ends the walk.
 */
#include "kernel/switch.h"

#include <string_view>

#include "kernel/machine.h"
#include "kernel/sysargs.h"

namespace {

enum Compare { kWord, kBytes, kNoCase };

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A nil key matches only a nil pair key and a nil pair key only a nil key.
bool keysMatch(Mmachine* m, int32_t a, int32_t b, Compare how)
{
  if (how == kWord || a == NIL || b == NIL) return a == b;
  bool okA = false, okB = false;
  const std::string_view x = SCstringView(m, a, &okA);
  const std::string_view y = SCstringView(m, b, &okB);
  // Equal sizes are settled here, so the loop below can index both views.
  if (!okA || !okB || x.size() != y.size()) return false;
  if (how == kBytes) return x == y;
  for (size_t i = 0; i < x.size(); i++)
    if (lower(x[i]) != lower(y[i])) return false;
  return true;
}

int lookup(Mmachine* m, Compare how)
{
  const int32_t key = MMget(m, 0);
  int32_t found = NIL;
  int32_t limit = SClistLimit(m);
  for (int32_t cell = MMget(m, 1); SCisTuple(m, cell) && limit-- > 0; cell = SCfield(m, cell, 1)) {
    const int32_t pair = SCfield(m, cell, 0);
    if (SCisTuple(m, pair) && keysMatch(m, SCfield(m, pair, 0), key, how)) {
      found = SCfield(m, pair, 1);
      break;
    }
  }
  // Dropping the key leaves the list's slot on top, which the result then overwrites.
  m->pp += 1;
  MMset(m, 0, found);
  return 0;
}

}  // namespace

int SCswitch(Mmachine* m) { return lookup(m, kWord); }
int SCswitchstr(Mmachine* m) { return lookup(m, kBytes); }
int SCswitchstri(Mmachine* m) { return lookup(m, kNoCase); }
