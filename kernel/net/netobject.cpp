/*
 * Ties sockets to script objects: the socket's address is the handle the object table is searched
 * by, and a reflex is two words, the function and then its user value. Pushing lowers pp, so
 * NETfire and NETcreate note it first and put it back to drop whatever they left on the stack. The
 * object is looked up by handle at each call, so one that has ended gives nil or no action.
 */
#include "kernel/net/netobject.h"

#include "kernel/event.h"
#include "kernel/object.h"

int NETfire(Mmachine* m, int type, const SSocket* s, int k, const std::string* arg, int32_t* result)
{
  if (result) *result = NIL;
  if (!NEThasReflex(m, type, s, k)) return 0;
  const int32_t pp = m->pp;
  if (OBJbeginreflex(m, type, NEThandle(s), k) != 0) {
    m->pp = pp;
    return -1;  // the reflex is set: only a push failed
  }
  int n = 0;
  if (arg) {
    if (Mpushstrblocn(m, arg->data(), static_cast<int32_t>(arg->size())) < 0) {
      // OBJbeginreflex has changed the current channel and kept the former one in the first slot
      // it pushed, pp - 1; without this the caller would go on in the object's channel.
      MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[pp - 1]);
      m->pp = pp;
      return -1;
    }
    n = 1;
  }
  const int rc = OBJcallreflex(m, n);
  // The callback's result takes the place of the object's value, three
  // words below the stack as it was.
  if (rc == 0 && result) *result = m->tapeEnd[pp - 3];
  m->pp = pp;
  return rc;
}

bool NEThasReflex(Mmachine* m, int type, const SSocket* s, int k)
{
  const int32_t rec = OBJfindTH(m, type, NEThandle(s));
  return rec >= 0 && k >= 0 && k < OBJnbreflexByType(type) && MMfetch(m, rec, OBJ_REFLEXES + 2 * k) != NIL;
}

void NETcopyReflex(Mmachine* m, int fromType, const SSocket* fromSocket, int from, int toType, const SSocket* toSocket,
                   int to)
{
  const int32_t src = OBJfindTH(m, fromType, NEThandle(fromSocket));
  const int32_t dst = OBJfindTH(m, toType, NEThandle(toSocket));
  if (src < 0 || dst < 0) return;
  MMstore(m, dst, OBJ_REFLEXES + 2 * to, MMfetch(m, src, OBJ_REFLEXES + 2 * from));
  MMstore(m, dst, OBJ_REFLEXES + 2 * to + 1, MMfetch(m, src, OBJ_REFLEXES + 2 * from + 1));
}

int32_t NETvalueOf(Mmachine* m, int type, const SSocket* s)
{
  const int32_t rec = OBJfindTH(m, type, NEThandle(s));
  return rec < 0 ? NIL : MMfetch(m, rec, OBJ_VALUE);
}

int32_t NETchannelOf(Mmachine* m, int type, const SSocket* s)
{
  const int32_t rec = OBJfindTH(m, type, NEThandle(s));
  return rec < 0 ? NIL : MMfetch(m, rec, OBJ_CHANNEL);
}

int NETcreate(Mmachine* m, int32_t channel, int type, const SSocket* s, const void* record, int fatherType,
              const SSocket* father)
{
  const int32_t pp = m->pp;
  if (MMpush(m, channel) < 0) return -1;
  if (MMpushPointer(m, record) < 0) {  // logged by the allocation
    m->pp = pp;
    return -1;
  }
  // Without a father, both its type and its handle are passed as 0.
  const int r = OBJcreate(m, type, NEThandle(s), father ? fatherType : 0, NEThandle(father));
  if (r < 0) {
    m->pp = pp;
    return r;
  }
  return 0;
}
