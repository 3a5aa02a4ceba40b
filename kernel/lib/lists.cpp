// Lists, arrays and untyped tuples. A list is nil or a two-word value block
// [head, tail]; arrays and tuples are value blocks of any size.
#include "kernel/definitions.h"
#include "kernel/lib/natives.h"
#include "kernel/lib/native_util.h"
#include "kernel/vm/interpreter.h"
#include "support/log.h"

// ---- access -------------------------------------------------------------------

int MBhd(Mmachine* m)
{
  const int32_t l = MMget(m, 0);
  if (l == NIL) return KLfail(m, 1, KL_ERR_NIL);
  return KLresult(m, 1, KLhead(m, l));
}

int MBtl(Mmachine* m)
{
  const int32_t l = MMget(m, 0);
  if (l == NIL) return KLfail(m, 1, KL_ERR_NIL);
  return KLresult(m, 1, KLtail(m, l));
}

int MBsizelist(Mmachine* m) { return KLresult(m, 1, ITOO(KLlistSize(m, MMget(m, 0)))); }

int MBnth_list(Mmachine* m)
{
  const int32_t n = MMget(m, 0);
  int32_t l = MMget(m, 1);
  if (l == NIL || n == NIL) return KLfail(m, 2, KL_ERR_NIL);
  int32_t i = OTOI(n);
  if (i < 0) return KLfail(m, 2, KL_ERR_RANGE);
  for (; l != NIL && i > 0; i--) l = KLtail(m, l);
  if (l == NIL) return KLfail(m, 2, KL_ERR_RANGE);
  return KLresult(m, 2, KLhead(m, l));
}

int MBendlist(Mmachine* m)
{
  const int32_t n = MMget(m, 0);
  int32_t l = MMget(m, 1);
  if (l == NIL || n == NIL) return KLfail(m, 2, KL_ERR_NIL);
  int32_t i = OTOI(n);
  if (i < 0) return KLfail(m, 2, KL_ERR_RANGE);
  for (; l != NIL && i > 0; i--) l = KLtail(m, l);
  if (i > 0) return KLfail(m, 2, KL_ERR_RANGE);
  return KLresult(m, 2, l);  // the same cells, not a copy
}

// ---- arrays -------------------------------------------------------------------

// The array stays in its stack word (index `slot`) while its elements are
// pushed: each push may move it.
static int arrayToList(Mmachine* m, bool reversed)
{
  const int32_t t = MMget(m, 0);
  if (t == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t slot = m->pp;
  const int32_t n = MMsize(m, OTOP(t));
  for (int32_t i = 0; i < n; i++) {
    const int32_t p = OTOP(m->tapeEnd[slot]);
    if (MMpush(m, MMstart(m, p)[reversed ? n - 1 - i : i]) < 0) return -1;
  }
  if (MMpush(m, NIL) < 0 || KLbuildList(m, n) < 0) return -1;
  const int32_t list = MMget(m, 0);
  m->pp = slot;
  MMset(m, 0, list);
  return 0;
}

int MBtabtolist(Mmachine* m) { return arrayToList(m, false); }
int MBtabtolistR(Mmachine* m) { return arrayToList(m, true); }

static int listToArray(Mmachine* m, bool reversed)
{
  const int32_t n = KLlistSize(m, MMget(m, 0));
  const int32_t p = MMmalloc(m, n, MM_VALUES);
  if (p < 0) return -1;
  int32_t l = MMget(m, 0);
  int32_t* d = MMstart(m, p);
  for (int32_t i = 0; i < n; i++, l = KLtail(m, l)) d[reversed ? n - 1 - i : i] = KLhead(m, l);
  MMset(m, 0, PTOO(p));
  return 0;
}

int MBlisttotab(Mmachine* m) { return listToArray(m, false); }
int MBlisttotabR(Mmachine* m) { return listToArray(m, true); }

// ---- building -----------------------------------------------------------------

// Pushes the heads of the list held at stack index `cursor`, advancing the
// cursor word as it goes (it is a root, so the collector keeps it valid).
static int pushHeads(Mmachine* m, int32_t cursor, int32_t* count)
{
  while (m->tapeEnd[cursor] != NIL) {
    const int32_t cell = m->tapeEnd[cursor];
    m->tapeEnd[cursor] = KLtail(m, cell);
    if (MMpush(m, KLhead(m, cell)) < 0) return -1;
    ++*count;
  }
  return 0;
}

int MBlcat(Mmachine* m)
{
  // Stack: a, b. Two cursors above them walk the lists.
  const int32_t base = m->pp;
  if (MMpush(m, MMget(m, 1)) < 0 || MMpush(m, MMget(m, 1)) < 0) return -1;
  const int32_t cursorA = m->pp + 1, cursorB = m->pp;
  int32_t count = 0;
  if (pushHeads(m, cursorA, &count) < 0 || pushHeads(m, cursorB, &count) < 0) return -1;
  if (MMpush(m, NIL) < 0 || KLbuildList(m, count) < 0) return -1;
  const int32_t list = MMget(m, 0);
  m->pp = base + 1;
  MMset(m, 0, list);
  return 0;
}

int KIVOlistextr(Mmachine* m)
{
  const int32_t wk = MMget(m, 0), wi = MMget(m, 1), l = MMget(m, 2);
  if (l == NIL) {
    MMechostr(16, "KIVOlistextr error : list is nil\n");
    return KLfail(m, 3, KL_ERR_NIL);
  }
  int32_t i = wi == NIL ? -1 : OTOI(wi);
  int32_t k = wk == NIL ? -1 : OTOI(wk);
  if (i < 0 || k < 0) {
    const int32_t n = KLlistSize(m, l);
    if (i < 0) i += n - 1;
    if (k < 0) k += n - 1;
  }
  if (i > k) {
    MMechostr(16, "KIVOlistextr error : bad indices, first index > second index\n");
    return KLfail(m, 3, KL_ERR_BADARG);
  }
  // The list word (stack index `cursor`) walks as the heads are pushed.
  m->pp += 2;
  const int32_t cursor = m->pp;
  int32_t count = 0;
  for (int32_t pos = 0; pos <= k && m->tapeEnd[cursor] != NIL; pos++) {
    const int32_t cell = m->tapeEnd[cursor];
    m->tapeEnd[cursor] = KLtail(m, cell);
    if (pos < i) continue;
    if (MMpush(m, KLhead(m, cell)) < 0) return -1;
    count++;
  }
  if (MMpush(m, NIL) < 0 || KLbuildList(m, count) < 0) return -1;
  const int32_t list = MMget(m, 0);
  m->pp = cursor;
  MMset(m, 0, list);
  return 0;
}

int MBlistmap(Mmachine* m)
{
  // Stack: f, l. The list word becomes the cursor; above it the head and
  // the last cell of the result.
  const int32_t fslot = m->pp + 1, cursor = m->pp;
  if (m->tapeEnd[fslot] == NIL) return KLresult(m, 2, NIL);
  if (MMpush(m, NIL) < 0 || MMpush(m, NIL) < 0) return -1;
  const int32_t headSlot = cursor - 1, lastSlot = cursor - 2;
  while (m->tapeEnd[cursor] != NIL) {
    const int32_t cell = m->tapeEnd[cursor];
    m->tapeEnd[cursor] = KLtail(m, cell);
    if (MMpush(m, KLhead(m, cell)) < 0 || MMpush(m, m->tapeEnd[fslot]) < 0) return -1;
    const int rc = Minterpreter(m);
    if (rc != 1) return rc < 0 ? rc : -1;
    // Stack: ..., result. Wrap it in a new cell [result, nil].
    if (MMpush(m, NIL) < 0 || MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) return -1;
    const int32_t fresh = MMpull(m);
    if (m->tapeEnd[headSlot] == NIL)
      m->tapeEnd[headSlot] = fresh;
    else
      MMstart(m, OTOP(m->tapeEnd[lastSlot]))[1] = fresh;
    m->tapeEnd[lastSlot] = fresh;
  }
  const int32_t head = m->tapeEnd[headSlot];
  m->pp = fslot;
  MMset(m, 0, head);
  return 0;
}

// ---- declarations -------------------------------------------------------------

int FUNlist(Mmachine* m)
{
  const int32_t e = MMget(m, 0);
  if (e == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t pack = MMstart(m, OTOP(e))[0];
  if (pack == NIL) return KLfail(m, 1, KL_ERR_NIL);
  return KLresult(m, 1, MMstart(m, OTOP(pack))[PAK_DECLARATIONS]);
}

// ---- tuples -------------------------------------------------------------------
// The header's kind bit tells a value block from a raw one (a string): any
// other word is not a tuple, so no native reads or writes at a bogus index.

static bool isTuple(Mmachine* m, int32_t t) { return ISREF(t) && MMtype(m, OTOP(t)) == MM_VALUES; }

int KIVOtupleGet(Mmachine* m)
{
  const int32_t n = MMget(m, 1), t = MMget(m, 2);
  if (t == NIL || n == NIL) {
    MMechostr(16, "KIVOtupleGet error : bad(s) argument(s)\n");
    return KLfail(m, 3, KL_ERR_NIL);
  }
  if (!isTuple(m, t) || MMsize(m, OTOP(t)) == 0) {
    MMechostr(16, "KIVOtupleGet error : incorrect tuple\n");
    return KLfail(m, 3, KL_ERR_NOTTUPLE);
  }
  const int32_t i = OTOI(n);
  if (i < 0 || i >= MMsize(m, OTOP(t))) {
    MMechostr(16, "KIVOtupleGet error : index out of range\n");
    return KLfail(m, 3, KL_ERR_RANGE);
  }
  return KLresult(m, 3, MMstart(m, OTOP(t))[i]);
}

int KIVOtupleSet(Mmachine* m)
{
  const int32_t v = MMget(m, 0), n = MMget(m, 1), t = MMget(m, 2);
  if (t == NIL || n == NIL) {
    MMechostr(16, "KIVOtupleSet error : bad(s) argument(s)\n");
    return KLfail(m, 3, KL_ERR_NIL);
  }
  if (!isTuple(m, t) || MMsize(m, OTOP(t)) == 0) return KLfail(m, 3, KL_ERR_NOTTUPLE);
  const int32_t i = OTOI(n);
  if (i < 0 || i >= MMsize(m, OTOP(t))) {
    MMechostr(16, "KIVOtupleSet error : index out of range\n");
    return KLfail(m, 3, KL_ERR_RANGE);
  }
  MMstart(m, OTOP(t))[i] = v;
  return KLresult(m, 3, t);
}

int KIVOtupleSize(Mmachine* m)
{
  const int32_t t = MMget(m, 0);
  if (t == NIL) {
    MMechostr(16, "KIVOtupleSize error : tuple is nil\n");
    return KLfail(m, 1, KL_ERR_NIL);
  }
  if (!isTuple(m, t)) {
    MMechostr(16, "KIVOtupleSize error : incorrect tuple\n");
    return KLfail(m, 1, KL_ERR_NOTTUPLE);
  }
  return KLresult(m, 1, ITOO(MMsize(m, OTOP(t))));
}

int KIVOtupleNew(Mmachine* m)
{
  const int32_t n = MMget(m, 2);
  if (n == NIL) {
    MMechostr(16, "KIVOtupleNew error : size is nil\n");
    return KLfail(m, 3, KL_ERR_NIL);
  }
  const int32_t size = OTOI(n);
  if (size < 0 || size > 256) {
    MMechostr(16, "KIVOtupleNew error : size is bad\n");
    return KLfail(m, 3, KL_ERR_RANGE);
  }
  const int32_t p = MMmalloc(m, size, MM_VALUES);
  if (p < 0) {
    MMechostr(16, "KIVOtupleNew error : memory error\n");
    KLresult(m, 3, NIL);
    return -1;
  }
  const int32_t v = MMget(m, 1);
  int32_t* d = MMstart(m, p);
  for (int32_t i = 0; i < size; i++) d[i] = v;
  return KLresult(m, 3, PTOO(p));
}
