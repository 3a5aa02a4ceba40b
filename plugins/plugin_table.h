// What a plug-in calls of the kernel. Every call goes through the function
// table that the registry hands to the plug-in's load entry: a plug-in keeps
// it in a PluginKernel of its own (named `ww` by habit) and calls
// ww.MMpush(m, v) where kernel code would call MMpush(m, v).
//
// The slot numbers are the registry's binary interface (SCinitCBm fills
// them); each entry is cast back to the type of the kernel function it
// holds, so a call here is checked exactly as a direct call would be.
#pragma once
#include <cstdint>
#include <cstring>

#include "kernel/environment.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "plugins/plugin.h"
#include "support/log.h"

class PluginKernel {
 public:
  void bind(CBmachine* table) { t_ = table; }
  bool bound() const { return t_ != nullptr; }

  // ---- stack and heap
  int MMpush(Mmachine* m, int32_t v) { return at<&::MMpush>(0)(m, v); }
  int32_t MMpull(Mmachine* m) { return at<&::MMpull>(2)(m); }
  int32_t MMgetPP(Mmachine* m) { return at<&::MMgetPP>(3)(m); }
  void MMsetPP(Mmachine* m, int32_t pp) { at<&::MMsetPP>(4)(m, pp); }
  int32_t MMget(Mmachine* m, int32_t i) { return at<&::MMget>(5)(m, i); }
  void MMset(Mmachine* m, int32_t i, int32_t v) { at<&::MMset>(6)(m, i, v); }
  int32_t MMfetch(Mmachine* m, int32_t p, int32_t i) { return at<&::MMfetch>(11)(m, p, i); }
  void MMstore(Mmachine* m, int32_t p, int32_t i, int32_t v) { at<&::MMstore>(12)(m, p, i, v); }
  int32_t* MMstart(Mmachine* m, int32_t p) { return at<&::MMstart>(13)(m, p); }
  int32_t MMsize(Mmachine* m, int32_t p) { return at<&::MMsize>(14)(m, p); }
  int32_t MMtype(Mmachine* m, int32_t p) { return at<&::MMtype>(15)(m, p); }
  char* MMstartstr(Mmachine* m, int32_t p) { return at<&::MMstartstr>(16)(m, p); }
  int32_t MMsizestr(Mmachine* m, int32_t p) { return at<&::MMsizestr>(17)(m, p); }
  int32_t MMmalloc(Mmachine* m, int32_t size, int32_t kind) { return at<&::MMmalloc>(19)(m, size, kind); }
  int32_t MMmallocCLR(Mmachine* m, int32_t size, int32_t kind) { return at<&::MMmallocCLR>(20)(m, size, kind); }
  int Mpushstrbloc(Mmachine* m, const char* text) { return at<&::Mpushstrbloc>(21)(m, text); }
  int MBdeftab(Mmachine* m) { return at<&::MBdeftab>(22)(m); }
  int Mpushstrblocn(Mmachine* m, const char* bytes, int32_t n) { return at<&::Mpushstrblocn>(52)(m, bytes, n); }

  // ---- running script code
  // The value of a name of the system packages (a native's function value),
  // or -1.
  int32_t Msearchinsyspak(Mmachine* m, const char* name) { return at<&::Msearchinsyspak>(54)(m, name); }
  // Stack: arguments, function value (top). Runs it; the result replaces
  // them. 1 (or 0) after a normal run, else the run's negative code.
  int Minterpreter(Mmachine* m) { return reinterpret_cast<int (*)(Mmachine*)>(t_->slot[53])(m); }

  // ---- packages and log
  int PKhardpak(Mmachine* m, const char* name, int n, const char* const* names, const NativeFunction* functions,
                const int* argcs, const char* const* types)
  {
    return at<&::PKhardpak>(24)(m, name, n, names, functions, argcs, types);
  }
  int PKhardpak2(Mmachine* m, const char* name, int n, const NativeDefinition* table)
  {
    return at<&::PKhardpak2>(59)(m, name, n, table);
  }
  template <typename... A>
  int MMechostr(int mask, const char* format, A... args)
  {
    return at<&::MMechostr>(31)(mask, format, args...);
  }

  // ---- objects and events
  int OBJcreate(Mmachine* m, int type, int64_t handle, int fatherType, int64_t fatherHandle)
  {
    return at<&::OBJcreate>(33)(m, type, handle, fatherType, fatherHandle);
  }
  int OBJaddreflex(Mmachine* m, int type, int k) { return at<&::OBJaddreflex>(34)(m, type, k); }
  int OBJbeginreflex(Mmachine* m, int type, int64_t handle, int k)
  {
    return at<&::OBJbeginreflex>(35)(m, type, handle, k);
  }
  int OBJdel(Mmachine* m, int32_t record, int mode) { return at<&::OBJdel>(36)(m, record, mode); }
  int OBJdelTH(Mmachine* m, int type, int64_t handle) { return at<&::OBJdelTH>(38)(m, type, handle); }
  int OBJcallreflex(Mmachine* m, int n) { return at<&::OBJcallreflex>(39)(m, n); }
  int OBJregister(int reflexCount, int flag, OBJdestroyCallback destroy, const char* name)
  {
    return at<&::OBJregister>(40)(reflexCount, flag, destroy, name);
  }
  int OBJtypebyname(const char* name) { return at<&::OBJtypebyname>(41)(name); }
  int OBJdefEvent(int eventNumber, OBJeventHook hook) { return at<&::OBJdefEvent>(42)(eventNumber, hook); }
  int OBJpostEvent(int eventNumber, int64_t a, int64_t b) { return at<&::OBJpostEvent>(43)(eventNumber, a, b); }
  int OBJgetUserEvent() { return at<&::OBJgetUserEvent>(44)(); }
  // A number for a new object, counting up for the life of the process.
  int OBJgetNewHandler() { return reinterpret_cast<int (*)()>(t_->slot[58])(); }
  void* SCgetExtra(const char* name) { return at<&::SCgetExtra>(45)(name); }
  void SCsetExtra(const char* name, void* value) { at<&::SCsetExtra>(46)(name, value); }
  int OBJdelTM(Mmachine* m, int type, int32_t scriptValue) { return at<&::OBJdelTM>(48)(m, type, scriptValue); }
  int32_t OBJfindTH(Mmachine* m, int type, int64_t handle) { return at<&::OBJfindTH>(50)(m, type, handle); }
  int32_t OBJfindTM(Mmachine* m, int type, int32_t scriptValue)
  {
    return at<&::OBJfindTM>(51)(m, type, scriptValue);
  }

  // ---- pointer blocks, built from the entries above
  // Pushes a pointer block holding ptr; 0, or the negative code after the
  // kernel's own failure line when the block cannot be allocated.
  int MMpushPointer(Mmachine* m, const void* ptr)
  {
    const int32_t p = MMmalloc(m, 2, MM_RAW);
    if (p < 0) {
      MMechostr(2, "MMstorePointer: MMmalloc failed with size %d\n", 2);
      return p;
    }
    int32_t* d = MMstart(m, p);
    d[0] = d[1] = 0;
    memcpy(d, &ptr, sizeof ptr);
    return MMpush(m, PTOO(p));
  }
  // The pointer held by the pointer block a value word refers to; null for
  // nil or for a word that is not a two-word raw block.
  void* MMreadPointer(Mmachine* m, int32_t word)
  {
    if (!ISREF(word)) return nullptr;
    // One call: the block's header word lies MM_HEADER words before its
    // data, as the kernel lays blocks out (this runs in every native that
    // reads an object).
    const int32_t* d = MMstart(m, OTOP(word));
    const int32_t header = d[-MM_HEADER];
    if ((header & 1) != MM_RAW || (header >> 1) < 2) return nullptr;
    void* ptr;
    memcpy(&ptr, d, sizeof ptr);
    return ptr;
  }
  void MMclearPointer(Mmachine* m, int32_t word)
  {
    if (!ISREF(word)) return;
    int32_t* d = MMstart(m, OTOP(word));
    d[0] = d[1] = 0;
  }

 private:
  template <auto F>
  decltype(F) at(int slot) const
  {
    return reinterpret_cast<decltype(F)>(t_->slot[slot]);
  }
  CBmachine* t_ = nullptr;
};
