// Script objects of the network packages (HTTP server, telnet, raw TCP
// server): each object's native handle is its socket, and its script value
// is a pointer block holding the package's record for it. The destroy
// callback frees the record and clears the block, so a value a script kept
// after the end reads as null and its natives answer as for a closed one.
// VM thread only.
#pragma once
#include <cstdint>
#include <string>

#include "kernel/machine.h"
#include "kernel/sysargs.h"

class SSocket;

inline int64_t NEThandle(const SSocket* s) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(s)); }

// The record a value's pointer block holds; null for nil, for anything that
// is not a pointer block, and for an ended object.
template <class T>
inline T* NETrecordOf(Mmachine* m, int32_t value)
{
  if (!SCisBlock(m, value) || MMtype(m, OTOP(value)) != MM_RAW || MMsize(m, OTOP(value)) < 2) return nullptr;
  return static_cast<T*>(MMreadPointer(m, OTOP(value)));
}
inline void NETclearRecord(Mmachine* m, int32_t value)
{
  if (SCisBlock(m, value) && MMtype(m, OTOP(value)) == MM_RAW && MMsize(m, OTOP(value)) >= 2)
    MMwritePointer(m, OTOP(value), nullptr);
}

// The bytes of a script string argument; false for nil or a non-string.
inline bool NETtext(Mmachine* m, int32_t w, std::string* out)
{
  bool ok = false;
  const std::string_view v = SCstringView(m, w, &ok);
  if (ok) out->assign(v.data(), v.size());
  return ok;
}

// Fires reflex k of the object of `type` whose handle is the socket, with
// the string argument when one is given. The call's status (0 when the
// reflex is unset or the object gone); *result receives the callback's
// result word (nil when nothing ran).
int NETfire(Mmachine* m, int type, const SSocket* s, int k, const std::string* arg = nullptr, int32_t* result = nullptr);
// True when reflex k of that object holds a function.
bool NEThasReflex(Mmachine* m, int type, const SSocket* s, int k);
// Copies reflex `from` of one object into reflex `to` of another (function
// and user value).
void NETcopyReflex(Mmachine* m, int fromType, const SSocket* fromSocket, int from, int toType, const SSocket* toSocket,
                   int to);
// The object's script value and channel; nil when it is gone.
int32_t NETvalueOf(Mmachine* m, int type, const SSocket* s);
int32_t NETchannelOf(Mmachine* m, int type, const SSocket* s);
// Pushes channel and pointer block and makes the object: its script value
// on top of the stack. 0, or negative with the stack as it was (the record
// is not taken over then).
int NETcreate(Mmachine* m, int32_t channel, int type, const SSocket* s, const void* record, int fatherType = 0,
              const SSocket* father = nullptr);
// Pops the argc arguments of a native and pushes its result.
inline int NETresult(Mmachine* m, int argc, int32_t result)
{
  m->pp += argc - 1;
  MMset(m, 0, result);
  return 0;
}
