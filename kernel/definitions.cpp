#include "kernel/definitions.h"

#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/varindex.h"

static const char* const kSource = "definitions.cpp";

int varID = 0;
int pkgID = 0;

int Maddvar(Mmachine* m, int32_t listIndex, const char* name, int32_t kind)
{
  if (Msearchvar(m, m->tapeEnd[listIndex], name) >= 0) return merrlog(__LINE__, kSource, MERRSYN);
  const int32_t entry = m->pp;
  auto fail = [m, entry] {
    m->pp = entry;
    return -1;
  };
  if (Mpushstring(m, name) < 0 || MMpush(m, ITOO(0)) < 0 || MMpush(m, ITOO(kind)) < 0 || MMpush(m, NIL) < 0)
    return fail();
  // The head is read after the name is made: the allocation may have moved it.
  if (MMpush(m, m->tapeEnd[listIndex]) < 0 || MMpush(m, NIL) < 0) return fail();
  for (int word = VAR_SERIAL; word < SIZEVAR; word++)
    if (MMpush(m, word == VAR_SERIAL ? ITOO(varID++) : NIL) < 0) return fail();
  if (MMpush(m, ITOO(SIZEVAR)) < 0 || MBdeftab(m) < 0) return fail();
  const int32_t decl = OTOP(MMget(m, 0));
  MVadded(m, decl, MMfetch(m, decl, VAR_NEXT), name);
  m->tapeEnd[listIndex] = MMget(m, 0);
  m->pp = entry;
  return 0;
}

int32_t Msearchvar(Mmachine* m, int32_t list, const char* name)
{
  if (int32_t v = MVsearch(m, list, name, false); v != MV_UNKNOWN) return v;
  for (int32_t v = list; ISREF(v); v = MMfetch(m, OTOP(v), VAR_NEXT))
    if (Mnameequal(m, MMfetch(m, OTOP(v), VAR_NAME), name)) return OTOP(v);
  return -1;
}

int32_t Msearchvartyp(Mmachine* m, int32_t list, const char* name)
{
  if (int32_t v = MVsearch(m, list, name, true); v != MV_UNKNOWN) return v;
  for (int32_t v = list; ISREF(v); v = MMfetch(m, OTOP(v), VAR_NEXT))
    if (MMfetch(m, OTOP(v), VAR_KIND) == ITOO(VAR_KIND_TYPE) && Mnameequal(m, MMfetch(m, OTOP(v), VAR_NAME), name))
      return OTOP(v);
  return -1;
}

int Mnbvar(Mmachine* m, int32_t list)
{
  if (int32_t n = MVcount(m, list); n != MV_UNKNOWN) return n;
  int n = 0;
  for (int32_t v = list; ISREF(v); v = MMfetch(m, OTOP(v), VAR_NEXT)) n++;
  return n;
}

int32_t Mnthvar(Mmachine* m, int32_t list, int n)
{
  if (n < 0) return NIL;
  if (int32_t v = MVnth(m, list, n); v != MV_UNKNOWN) return v;
  int32_t v = list;
  for (int i = 0; i < n && ISREF(v); i++) v = MMfetch(m, OTOP(v), VAR_NEXT);
  return ISREF(v) ? v : NIL;
}
