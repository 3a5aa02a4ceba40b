// Reflexes: script callbacks stored on objects and fired on the VM thread.
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "support/log.h"

static const char* const kSource = "reflex.cpp";

// No interpreter is linked in yet: a reflex cannot run.
int OBJnoInterpreter(Mmachine*) { return MERRFILE; }
int (*OBJinterpreterSeam)(Mmachine* m) = OBJnoInterpreter;

int OBJaddreflex(Mmachine* m, int type, int k)
{
  if (static_cast<unsigned>(type) >= OBJ_MAX_TYPES) {
    MMechostr(16, "> OBJaddreflex : The type object is incorrect ! Its number is %d\n", type);
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  if (k < 0 || k >= nbreflex[type]) {
    MMechostr(16, "> OBJaddreflex : The callback is undefined ! Its number is %d\n", k);
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  // stack: script value, callback, user value (top)
  int32_t rec = OBJfindTM(m, type, MMget(m, 2));
  if (rec >= 0) {
    MMstore(m, rec, OBJ_REFLEXES + 2 * k, MMget(m, 1));
    MMstore(m, rec, OBJ_REFLEXES + 2 * k + 1, MMget(m, 0));
  }
  m->pp += 2;
  return 0;
}

int OBJbeginreflex(Mmachine* m, int type, int64_t handle, int k)
{
  int32_t rec = OBJfindTH(m, type, handle);
  if (rec < 0) return 1;
  if (k < 0 || k >= OBJnbreflexByType(type)) return -1;
  if (MMfetch(m, rec, OBJ_REFLEXES + 2 * k) == NIL) return -1;
  // Room for all four words first: no push below collects, so the record
  // index stays valid while its words are copied.
  if (MMneedMemory(m, 4, 4) < 0) return -1;
  rec = OBJfindTH(m, type, handle);
  const int32_t channel = MMfetch(m, rec, OBJ_CHANNEL);
  MMsetglobal(m, MM_GLOBAL_CHANNEL, channel);
  MMpushNoGC(m, channel);
  MMpushNoGC(m, MMfetch(m, rec, OBJ_REFLEXES + 2 * k));
  MMpushNoGC(m, MMfetch(m, rec, OBJ_VALUE));
  MMpushNoGC(m, MMfetch(m, rec, OBJ_REFLEXES + 2 * k + 1));
  return 0;
}

int OBJcallreflex(Mmachine* m, int n)
{
  // stack: channel, callback, script value, user value, n arguments (top).
  // Stack indices survive collections; block indices do not.
  const int32_t channelSlot = m->pp + n + 3;
  const int32_t resultSlot = channelSlot - 2;  // where the script value is
  int r = MMpush(m, m->tapeEnd[channelSlot - 1]);
  if (r >= 0) r = OBJinterpreterSeam(m);
  MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[channelSlot]);
  if (r >= 0) {
    m->pp = channelSlot + 1;
    return 0;
  }
  // A failed run leaves the stack wherever it stopped: put it back in a
  // known shape (channel, callback, nil) for the caller.
  m->pp = resultSlot;
  m->tapeEnd[resultSlot] = NIL;
  return r;
}
