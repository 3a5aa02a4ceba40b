#include "kernel/envnatives.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/log.h"

namespace {

constexpr const char* kInitial = "Initial environment";

// One declaration as scripts see it; copied out of the heap, so that the
// walk allocates nothing and the list is built after it.
struct Description {
  std::string name;
  std::string type;
  bool hasType;
  int32_t count;
  std::string package;
};

// The text of a name string, never read past its block; empty for nil.
std::string nameText(Mmachine* m, int32_t word)
{
  if (!SCisBlock(m, word) || MMtype(m, OTOP(word)) != MM_RAW) return std::string();
  const char* s = reinterpret_cast<const char*>(MMstart(m, OTOP(word)));
  return std::string(s, strnlen(s, static_cast<size_t>(MMsize(m, OTOP(word))) * sizeof(int32_t)));
}

bool isNamesTable(Mmachine* m, int32_t cell) { return MMtype(m, cell) == MM_VALUES && MMsize(m, cell) == MNAMES_SIZE; }

Description describe(Mmachine* m, int32_t var, const std::string& package)
{
  const int32_t type = MMfetch(m, var, VAR_TYPE);
  // Kinds are integer words; the word -1 of a script's variable reads as -1.
  return {nameText(m, MMfetch(m, var, VAR_NAME)), nameText(m, type), ISREF(type), OTOI(MMfetch(m, var, VAR_KIND)),
          package};
}

// The environment of a channel value; the initial one for nil (logged by
// the caller).
int32_t channelEnv(Mmachine* m, int32_t chn)
{
  if (chn == NIL) return MMgetglobal(m, MM_GLOBAL_INITENV);
  return SCfield(m, chn, CHN_ENV);
}

// Visits every declaration of env in order (packages newest first, then
// the names table bucket by bucket) until fn answers true. The walk stops
// at the names table and at a chain longer than the heap could hold.
template <class Fn>
void walkEnv(Mmachine* m, int32_t env, Fn fn)
{
  const int32_t limit = SClistLimit(m);
  int32_t steps = 0;
  for (int32_t e = env; SCisTuple(m, e) && steps < limit; e = MMfetch(m, OTOP(e), 1), steps++) {
    const int32_t cell = OTOP(e);
    if (isNamesTable(m, cell)) {
      for (int32_t h = 0; h < MNAMES_SIZE; h++)
        for (int32_t c = MMfetch(m, cell, h); SCisTuple(m, c) && steps < limit; c = MMfetch(m, OTOP(c), 1), steps++) {
          const int32_t v = MMfetch(m, OTOP(c), 0);
          if (SCisTuple(m, v) && fn(OTOP(v), kInitial)) return;
        }
      return;
    }
    const int32_t pak = MMfetch(m, cell, 0);
    if (!SCisTuple(m, pak)) continue;
    const std::string package = nameText(m, MMfetch(m, OTOP(pak), PAK_NAME));
    for (int32_t v = MMfetch(m, OTOP(pak), PAK_DECLARATIONS); SCisTuple(m, v) && steps < limit;
         v = MMfetch(m, OTOP(v), VAR_NEXT), steps++)
      if (fn(OTOP(v), package)) return;
  }
}

// The package record called name before the names table, or -1.
int32_t findPackage(Mmachine* m, int32_t env, const std::string& name) { return Msearchpak(m, env, name.c_str()); }

// Pushes one description as a tuple of 3 or 4 fields; 0 or -1.
int pushDescription(Mmachine* m, const Description& d, bool withPackage)
{
  if (Mpushstrblocn(m, d.name.data(), static_cast<int32_t>(d.name.size())) < 0) return -1;
  if (d.hasType ? Mpushstrblocn(m, d.type.data(), static_cast<int32_t>(d.type.size())) < 0 : MMpush(m, NIL) < 0)
    return -1;
  if (MMpush(m, ITOO(d.count)) < 0) return -1;
  if (withPackage && Mpushstrblocn(m, d.package.data(), static_cast<int32_t>(d.package.size())) < 0) return -1;
  if (MMpush(m, ITOO(withPackage ? 4 : 3)) < 0) return -1;
  return MBdeftab(m);
}

// Pushes the list of descriptions in order (nil for none); 0 or -1 with
// the stack as it was.
int pushDescriptions(Mmachine* m, const std::vector<Description>& all, bool withPackage)
{
  return SCpushList(m, all, [withPackage](Mmachine* mm, const Description& d) {
    return pushDescription(mm, d, withPackage);
  });
}

// Replaces the n arguments by the word on top.
int replaceArgs(Mmachine* m, int n)
{
  const int32_t v = MMpull(m);
  m->pp += n - 1;
  MMset(m, 0, v);
  return 0;
}

}  // namespace

int SCenvfirstname(Mmachine* m)
{
  const int32_t env = MMget(m, 0);
  const int32_t pak = SCisTuple(m, env) && !isNamesTable(m, OTOP(env)) ? MMfetch(m, OTOP(env), 0) : NIL;
  if (!SCisTuple(m, pak)) {
    MMset(m, 0, NIL);
    return 0;
  }
  const std::string name = nameText(m, MMfetch(m, OTOP(pak), PAK_NAME));
  if (Mpushstrblocn(m, name.data(), static_cast<int32_t>(name.size())) < 0) return -1;
  return replaceArgs(m, 1);
}

int KIVOenvList(Mmachine* m)
{
  MMechostr(16, "KIVOenvList entering\n");
  const int32_t chn = MMget(m, 0);
  if (chn == NIL) MMechostr(4, "KIVOenvList given channel is nil : set it the initial environment\n");
  std::vector<Description> all;
  walkEnv(m, channelEnv(m, chn), [&](int32_t var, const std::string& package) {
    all.push_back(describe(m, var, package));
    return false;
  });
  if (pushDescriptions(m, all, true) < 0) return -1;
  return replaceArgs(m, 1);
}

int KIVOenvHasFun(Mmachine* m)
{
  MMechostr(16, "KIVOenvHasFun entering\n");
  const int32_t chn = MMget(m, 1);
  bool ok = false;
  const std::string name(SCstringView(m, MMget(m, 0), &ok));
  if (!ok) {
    MMechostr(16, "KIVOenvHasFun no function provided !\n");
    m->pp++;
    MMset(m, 0, NIL);
    return 0;
  }
  if (chn == NIL) MMechostr(4, "KIVOenvHasFun given channel is nil : set it the initial environment\n");
  std::vector<Description> found;
  walkEnv(m, channelEnv(m, chn), [&](int32_t var, const std::string& package) {
    if (!Mnameequal(m, MMfetch(m, var, VAR_NAME), name.c_str())) return false;
    found.push_back(describe(m, var, package));
    return true;
  });
  if (found.empty()) {
    m->pp++;
    MMset(m, 0, NIL);
    return 0;
  }
  // Out of memory here gives nil, not an error.
  const int32_t pp = MMgetPP(m);
  if (pushDescription(m, found[0], true) < 0) {
    MMsetPP(m, pp + 1);
    MMset(m, 0, NIL);
    return 0;
  }
  return replaceArgs(m, 2);
}

int KIVOenvPkgIsLoaded(Mmachine* m)
{
  MMechostr(16, "KIVOenvPkgIsLoaded entering\n");
  const int32_t chn = MMget(m, 1);
  bool ok = false;
  const std::string name(SCstringView(m, MMget(m, 0), &ok));
  m->pp++;
  if (!ok) {
    MMechostr(16, "KIVOenvPkgIsLoaded no package provided !\n");
    MMset(m, 0, NIL);
    return 0;
  }
  if (chn == NIL) {
    MMechostr(16, "KIVOenvPkgIsLoaded no channel provided !\n");
    MMset(m, 0, NIL);
    return 0;
  }
  MMset(m, 0, ITOO(findPackage(m, SCfield(m, chn, CHN_ENV), name) >= 0 ? 1 : 0));
  return 0;
}

int KIVOenvListInPkg(Mmachine* m)
{
  MMechostr(16, "KIVOenvListInPkg entering\n");
  const int32_t chn = MMget(m, 1);
  bool ok = false;
  const std::string name(SCstringView(m, MMget(m, 0), &ok));
  if (!ok || chn == NIL) {
    MMechostr(16, "KIVOenvListInPkg one argument at least is nil\n");
    m->pp++;
    MMset(m, 0, NIL);
    return 0;
  }
  std::vector<Description> all;
  const int32_t pak = findPackage(m, SCfield(m, chn, CHN_ENV), name);
  if (pak >= 0) {
    const int32_t limit = SClistLimit(m);
    int32_t steps = 0;
    for (int32_t v = MMfetch(m, pak, PAK_DECLARATIONS); SCisTuple(m, v) && steps < limit;
         v = MMfetch(m, OTOP(v), VAR_NEXT), steps++)
      all.push_back(describe(m, OTOP(v), name));
  }
  if (pushDescriptions(m, all, false) < 0) return -1;
  return replaceArgs(m, 2);
}
