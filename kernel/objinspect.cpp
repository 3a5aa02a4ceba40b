#include "kernel/objinspect.h"

#include <cstdint>

#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/log.h"

namespace {

// The word scripts see for a handle holder: its first 32-bit word as it is.
int32_t handleWord(Mmachine* m, int32_t holder)
{
  if (!SCisBlock(m, holder) || MMsize(m, OTOP(holder)) < 1) return NIL;
  return MMstart(m, OTOP(holder))[0];
}

int32_t field(Mmachine* m, int32_t rec, int i) { return MMstart(m, rec)[i]; }

// Replaces the n arguments on top by one result.
int answer(Mmachine* m, int n, int32_t v)
{
  m->pp += n - 1;
  MMset(m, 0, v);
  return 0;
}

// A callback stored in a reflex is later called by the interpreter: only
// nil or a function record the machine made is taken.
bool callableOrNil(Mmachine* m, int32_t w) { return w == NIL || (SCisTuple(m, w) && MMisRecord(m, OTOP(w))); }

// Pushes n nils and makes them a tuple; 0 or -1.
int pushNilTuple(Mmachine* m, int n)
{
  for (int i = 0; i < n; i++)
    if (MMpush(m, NIL) < 0) return -1;
  if (MMpush(m, ITOO(n)) < 0) return -1;
  return MBdeftab(m);
}

// The tuple made from the n words on top replaces them and the `args`
// arguments below them; 0 or -1.
int tupleResult(Mmachine* m, int n, int args)
{
  if (MMpush(m, ITOO(n)) < 0 || MBdeftab(m) < 0) return -1;
  const int32_t t = MMpull(m);
  return answer(m, args, t);
}

}  // namespace

int KIVOobjFather(Mmachine* m)
{
  MMechostr(16, "KIVOobjFather entering\n");
  const int32_t obj = MMget(m, 1);
  if (obj == NIL) {
    MMechostr(16, "KIVOobjFather error : object is nil\n");
    return answer(m, 2, NIL);
  }
  const int32_t rec = OBJfindTMu0(m, obj);
  if (rec < 0) {
    MMechostr(16, "KIVOobjFather error : no OBJ found for this entry\n");
    return answer(m, 2, NIL);
  }
  const int32_t holder = field(m, rec, OBJ_FATHER_HANDLE);
  const int32_t father = holder == NIL || OBJreadHandle(m, holder) == 0
                             ? -1
                             : OBJfindTH(m, OTOI(field(m, rec, OBJ_FATHER_TYPE)), OBJreadHandle(m, holder));
  if (father < 0) {
    MMechostr(16, "KIVOobjFather error : father object not found\n");
    return answer(m, 2, NIL);
  }
  return answer(m, 2, field(m, father, OBJ_VALUE));
}

int KIVOobjInfos(Mmachine* m)
{
  MMechostr(16, "KIVOobjInfos entering\n");
  const int32_t obj = MMget(m, 0);
  const int32_t rec = obj == NIL ? -1 : OBJfindTMu0(m, obj);
  if (rec < 0) {
    MMechostr(16, obj == NIL ? "KIVOobjInfos error : object is nil\n"
                             : "KIVOobjFather error : no OBJ found for this entry\n");
    if (pushNilTuple(m, 10) < 0) return -1;
    const int32_t t = MMpull(m);
    return answer(m, 1, t);
  }
  // The record is found again after every allocation: the collector moves it.
  const int32_t base = MMgetPP(m);
  auto record = [&] { return OBJfindTMu0(m, MMgetbase(m, base, 0)); };
  const int type = OTOI(field(m, rec, OBJ_TYPE));
  const int32_t fatherTypeWord = field(m, rec, OBJ_FATHER_TYPE);
  const int fatherType = fatherTypeWord == NIL ? 0 : OTOI(fatherTypeWord);
  const int reflexes = OBJnbreflexByType(type);
  int set = 0;
  for (int k = 0; k < reflexes && OBJ_REFLEXES + 2 * k < MMsize(m, rec); k++)
    if (field(m, rec, OBJ_REFLEXES + 2 * k) != NIL) set++;

  auto fail = [&] {
    MMsetPP(m, base);
    return -1;
  };
  if (MMpush(m, field(m, rec, OBJ_CHANNEL)) < 0 || MMpush(m, ITOO(type)) < 0 ||
      Mpushstrbloc(m, OBJtypeFromInt(type)) < 0)
    return fail();
  if (MMpush(m, handleWord(m, field(m, record(), OBJ_HANDLE))) < 0) return fail();
  const int32_t fatherHolder = field(m, record(), OBJ_FATHER_HANDLE);
  const bool orphan = fatherHolder == NIL || OBJreadHandle(m, fatherHolder) == 0;
  if (MMpush(m, orphan ? NIL : handleWord(m, fatherHolder)) < 0 || MMpush(m, fatherTypeWord) < 0 ||
      Mpushstrbloc(m, OBJtypeFromInt(fatherType)) < 0)
    return fail();

  // The children as [handle word, type, type name], in the record's order:
  // the entries are pushed first, then linked from the last.
  int children = 0;
  const int32_t limit = SClistLimit(m);
  for (;;) {
    int32_t cell = field(m, record(), OBJ_CHILDREN);
    for (int i = 0; i < children && ISREF(cell); i++) cell = MMfetch(m, OTOP(cell), 1);
    if (!ISREF(cell) || children >= limit) break;
    const int32_t pair = MMfetch(m, OTOP(cell), 0);
    const int32_t childType = SCfield(m, pair, 0);
    const int32_t childHolder = SCfield(m, pair, 1);
    if (MMpush(m, childHolder == NIL ? NIL : handleWord(m, childHolder)) < 0 || MMpush(m, childType) < 0 ||
        Mpushstrbloc(m, OBJtypeFromInt(childType == NIL ? 0 : OTOI(childType))) < 0 ||
        MMpush(m, ITOO(3)) < 0 || MBdeftab(m) < 0)
      return fail();
    children++;
  }
  if (MMpush(m, NIL) < 0) return fail();
  for (int i = 0; i < children; i++)
    if (MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) return fail();
  if (MMpush(m, ITOO(reflexes)) < 0 || MMpush(m, ITOO(set)) < 0) return fail();
  if (tupleResult(m, 10, 1) < 0) return fail();
  return 0;
}

int KIVOobjGetCB(Mmachine* m)
{
  MMechostr(16, "KIVOobjGetCB entering\n");
  const int32_t obj = MMget(m, 3);
  const int32_t num = MMget(m, 2);
  int32_t cb = NIL, user = NIL;
  if (obj == NIL || num == NIL) {
    MMechostr(16, "KIVOobjGetCB error : at least an argument is nil\n");
  } else if (const int32_t rec = OBJfindTMu0(m, obj); rec < 0) {
    MMechostr(16, "KIVOobjGetCB error : no OBJ found for this entry\n");
  } else if (const int k = OTOI(num); k < 0 || k >= OBJnbreflexByType(OTOI(field(m, rec, OBJ_TYPE)))) {
    MMechostr(16, "KIVOobjGetCB error :bad given callback number : %d\n", k);
  } else {
    cb = field(m, rec, OBJ_REFLEXES + 2 * k);
    user = field(m, rec, OBJ_REFLEXES + 2 * k + 1);
  }
  if (MMpush(m, cb) < 0 || MMpush(m, user) < 0) return -1;
  return tupleResult(m, 2, 4);
}

int KIVOobjGetFromSys(Mmachine* m)
{
  MMechostr(16, "KIVOobjGetFromSys entering\n");
  const int32_t word = MMget(m, 1);
  if (word == NIL) {
    MMechostr(16, "KIVOobjGetFromSys error : given argument is nil\n");
    return answer(m, 2, NIL);
  }
  // A script holds the low 32 bits of a handle: the record named is the
  // one whose handle has those bits.
  const int32_t rec = OBJfindHandleWord(m, word);
  if (rec < 0) {
    MMechostr(16, "KIVOobjGetFromSys error : no OBJ found for this entry\n");
    return answer(m, 2, NIL);
  }
  return answer(m, 2, field(m, rec, OBJ_VALUE));
}

int KIVOobjCmp(Mmachine* m)
{
  MMechostr(16, "KIVOobjCmp entering\n");
  const int32_t a = MMget(m, 1), b = MMget(m, 0);
  if (a == NIL || b == NIL) {
    MMechostr(16, "KIVOobjCmp error : argument is nil\n");
    return answer(m, 2, NIL);
  }
  const int32_t ra = OBJfindTMu0(m, a);
  const int32_t rb = OBJfindTMu0(m, b);
  if (ra < 0 || rb < 0) {
    MMechostr(16, "KIVOobjCmp error : no OBJ found for one entry\n");
    return answer(m, 2, NIL);
  }
  const int32_t ha = handleWord(m, field(m, ra, OBJ_HANDLE));
  const int32_t hb = handleWord(m, field(m, rb, OBJ_HANDLE));
  return answer(m, 2, ITOO(ha == hb ? 0 : ha < hb ? -1 : 1));
}

namespace {

// What a mode stores: 1 the callback only, 2 the user value only, else both.
bool storesCallback(int32_t mode) { return mode != ITOO(2); }
bool storesUser(int32_t mode) { return mode != ITOO(1); }

void setReflex(Mmachine* m, int32_t rec, int k, int32_t cb, int32_t user, int32_t mode)
{
  if (storesCallback(mode)) MMstore(m, rec, OBJ_REFLEXES + 2 * k, cb);
  if (storesUser(mode)) MMstore(m, rec, OBJ_REFLEXES + 2 * k + 1, user);
}

// Stack: object, old value, new callback, new user value, mode (top). The
// reflexes whose callback (or user value) is the old value change; the
// number changed, or nil.
int replaceFromOld(Mmachine* m, bool all, bool byUser)
{
  const char* name = byUser ? "KIVOobjSetCBfromUP" : "KIVOobjSetCBfromOld";
  MMechostr(16, "%s entering\n", name);
  const int32_t obj = MMget(m, 4), old = MMget(m, 3), cb = MMget(m, 2), user = MMget(m, 1), mode = MMget(m, 0);
  if (obj == NIL) {
    MMechostr(16, "%s error : object is nil\n", name);
    return answer(m, 5, NIL);
  }
  const int32_t rec = OBJfindTMu0(m, obj);
  if (rec < 0) {
    MMechostr(16, "%s error : no OBJ found for this entry %d\n", name, obj);
    return answer(m, 5, NIL);
  }
  if (storesCallback(mode) && !callableOrNil(m, cb)) {
    MMechostr(16, "%s error : the new callback is not a function\n", name);
    return answer(m, 5, NIL);
  }
  const int reflexes = OBJnbreflexByType(OTOI(field(m, rec, OBJ_TYPE)));
  int changed = 0;
  for (int k = 0; k < reflexes; k++) {
    if (field(m, rec, OBJ_REFLEXES + 2 * k + (byUser ? 1 : 0)) != old) continue;
    setReflex(m, rec, k, cb, user, mode);
    changed++;
    if (!all) break;
  }
  return answer(m, 5, ITOO(changed));
}

}  // namespace

int KIVOobjSetCBfromNum(Mmachine* m)
{
  MMechostr(16, "KIVOobjSetCBfromNum entering\n");
  const int32_t obj = MMget(m, 4), num = MMget(m, 3), cb = MMget(m, 2), user = MMget(m, 1), mode = MMget(m, 0);
  if (obj == NIL) {
    MMechostr(16, "KIVOobjSetCBfromNum error : object is nil\n");
    return answer(m, 5, NIL);
  }
  const int32_t rec = OBJfindTMu0(m, obj);
  if (rec < 0) {
    MMechostr(16, "KIVOobjSetCBfromNum error : no OBJ found for this entry %d\n", obj);
    return answer(m, 5, NIL);
  }
  const int reflexes = OBJnbreflexByType(OTOI(field(m, rec, OBJ_TYPE)));
  const int k = num == NIL ? -1 : OTOI(num);
  if (k < 0 || k >= reflexes) {
    MMechostr(16, "KIVOobjSetCBfromNum error : bad given callback number : %d (0, %d)\n", num == NIL ? -1 : k,
              reflexes - 1);
    return answer(m, 5, NIL);
  }
  if (storesCallback(mode) && !callableOrNil(m, cb)) {
    MMechostr(16, "KIVOobjSetCBfromNum error : the callback is not a function\n");
    return answer(m, 5, NIL);
  }
  setReflex(m, rec, k, cb, user, mode);
  return answer(m, 5, ITOO(0));
}

int KIVOobjSetCBfromOld(Mmachine* m) { return replaceFromOld(m, false, false); }
int KIVOobjSetCBfromOldAll(Mmachine* m) { return replaceFromOld(m, true, false); }
int KIVOobjSetCBfromUP(Mmachine* m) { return replaceFromOld(m, false, true); }
int KIVOobjSetCBfromUPAll(Mmachine* m) { return replaceFromOld(m, true, true); }
