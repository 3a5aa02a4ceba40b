#include "kernel/environment.h"

#include <cstring>

#include "kernel/definitions.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/vm/opcodes.h"

// Bytes are widened explicitly: char is signed on x86 and unsigned on ARM,
// and the table must hash alike on both.
static uint32_t hashBytes(const unsigned char* s, size_t max)
{
  uint32_t sum = 0;
  for (size_t i = 1; i < max && s[i]; i++) sum += static_cast<uint32_t>(s[i] >= 0x80 ? static_cast<int32_t>(s[i]) - 256 : s[i]);
  return sum % static_cast<uint32_t>(MNAMES_SIZE);
}

int32_t Mnamehash(const char* name)
{
  if (!name || !*name) return 0;
  return static_cast<int32_t>(hashBytes(reinterpret_cast<const unsigned char*>(name), strlen(name)));
}

// The hash of a name string, never reading past its block.
static int32_t hashNameWord(Mmachine* m, int32_t word)
{
  if (!ISREF(word)) return 0;
  int32_t p = OTOP(word);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(MMstart(m, p));
  size_t max = static_cast<size_t>(MMsize(m, p)) * sizeof(int32_t);
  if (max == 0 || !s[0]) return 0;
  return static_cast<int32_t>(hashBytes(s, max));
}

static bool isNamesTable(Mmachine* m, int32_t p) { return MMtype(m, p) == MM_VALUES && MMsize(m, p) == MNAMES_SIZE; }

static int32_t searchTable(Mmachine* m, int32_t table, const char* name, bool typesOnly)
{
  for (int32_t c = MMfetch(m, table, Mnamehash(name)); ISREF(c); c = MMfetch(m, OTOP(c), 1)) {
    int32_t v = MMfetch(m, OTOP(c), 0);
    if (!ISREF(v)) continue;
    if (typesOnly && MMfetch(m, OTOP(v), VAR_KIND) != ITOO(VAR_KIND_TYPE)) continue;
    if (Mnameequal(m, MMfetch(m, OTOP(v), VAR_NAME), name)) return OTOP(v);
  }
  return -1;
}

static int32_t declarationsOf(Mmachine* m, int32_t cell)
{
  int32_t pak = MMfetch(m, cell, 0);
  return ISREF(pak) ? MMfetch(m, OTOP(pak), PAK_DECLARATIONS) : NIL;
}

int PKaddpak(Mmachine* m)
{
  // A cell holds [package, rest]: the deepest word becomes element 0.
  int32_t pak = MMget(m, 0);
  MMset(m, 0, MMget(m, 1));
  MMset(m, 1, pak);
  const int32_t entry = m->pp;
  if (MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) {
    // Swapped back from the stack words: a collection may have rewritten them.
    m->pp = entry;
    int32_t env = MMget(m, 0);
    MMset(m, 0, MMget(m, 1));
    MMset(m, 1, env);
    return -1;
  }
  return 0;
}

int32_t Msearchpak(Mmachine* m, int32_t env, const char* name)
{
  for (int32_t e = env; ISREF(e) && !isNamesTable(m, OTOP(e)); e = MMfetch(m, OTOP(e), 1)) {
    int32_t pak = MMfetch(m, OTOP(e), 0);
    if (ISREF(pak) && Mnameequal(m, MMfetch(m, OTOP(pak), PAK_NAME), name)) return OTOP(pak);
  }
  return -1;
}

static int32_t searchEnv(Mmachine* m, int32_t env, const char* name, bool typesOnly)
{
  for (int32_t e = env; ISREF(e); e = MMfetch(m, OTOP(e), 1)) {
    int32_t cell = OTOP(e);
    if (isNamesTable(m, cell)) {
      if (!typesOnly && specialFind(name) >= 0) return -1;
      return searchTable(m, cell, name, typesOnly);
    }
    int32_t list = declarationsOf(m, cell);
    int32_t v = typesOnly ? Msearchvartyp(m, list, name) : Msearchvar(m, list, name);
    if (v >= 0) return v;
  }
  return -1;
}

int32_t Msearchinpak(Mmachine* m, int32_t env, const char* name) { return name ? searchEnv(m, env, name, false) : -1; }

int32_t Msearchtypinpak(Mmachine* m, int32_t env, const char* name) { return name ? searchEnv(m, env, name, true) : -1; }

int32_t Msearchtypinthispak(Mmachine* m, int32_t cell, const char* name)
{
  if (!name || !ISREF(cell)) return -1;
  if (isNamesTable(m, OTOP(cell))) return searchTable(m, OTOP(cell), name, true);
  return Msearchvartyp(m, declarationsOf(m, OTOP(cell)), name);
}

int32_t Msearchinsyspak(Mmachine* m, const char* name)
{
  int32_t table = MMgetglobal(m, MM_GLOBAL_INITENV);
  if (!name || !ISREF(table) || !isNamesTable(m, OTOP(table))) return -1;
  int32_t v = searchTable(m, OTOP(table), name, false);
  return v < 0 ? -1 : MMfetch(m, v, VAR_VALUE);
}

int createInitialEnvironment(Mmachine* m)
{
  // Working words: the table, a cursor over the chain, the current
  // declaration; all on the stack, since every insertion allocates.
  const int32_t chainSlot = m->pp;
  auto fail = [m, chainSlot] {
    m->pp = chainSlot;
    return -1;
  };
  int32_t table = MMmalloc(m, MNAMES_SIZE, MM_VALUES);
  if (table < 0) return -1;
  for (int32_t i = 0; i < MNAMES_SIZE; i++) MMstore(m, table, i, NIL);
  if (MMpush(m, PTOO(table)) < 0) return fail();
  const int32_t tableSlot = m->pp;
  if (MMpush(m, m->tapeEnd[chainSlot]) < 0) return fail();
  const int32_t cursorSlot = m->pp;
  if (MMpush(m, NIL) < 0) return fail();
  const int32_t declSlot = m->pp;

  // Packages newest first, each list from its head: an insertion goes to
  // the head of its word, so of equal names the earliest package's is first.
  for (; ISREF(m->tapeEnd[cursorSlot]); m->tapeEnd[cursorSlot] = MMfetch(m, OTOP(m->tapeEnd[cursorSlot]), 1)) {
    m->tapeEnd[declSlot] = declarationsOf(m, OTOP(m->tapeEnd[cursorSlot]));
    for (; ISREF(m->tapeEnd[declSlot]); m->tapeEnd[declSlot] = MMfetch(m, OTOP(m->tapeEnd[declSlot]), VAR_NEXT)) {
      int32_t h = hashNameWord(m, MMfetch(m, OTOP(m->tapeEnd[declSlot]), VAR_NAME));
      if (MMpush(m, m->tapeEnd[declSlot]) < 0 || MMpush(m, MMfetch(m, OTOP(m->tapeEnd[tableSlot]), h)) < 0 ||
          MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0)
        return fail();
      MMstore(m, OTOP(m->tapeEnd[tableSlot]), h, MMget(m, 0));
      m->pp++;
    }
  }
  m->tapeEnd[chainSlot] = m->tapeEnd[tableSlot];
  m->pp = chainSlot;
  return 0;
}
