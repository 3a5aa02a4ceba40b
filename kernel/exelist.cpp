#include "kernel/exelist.h"

#include <cstring>
#include <string_view>

#include "kernel/machine.h"
#include "kernel/partition.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "kernel/hostservices.h"
#include "support/log.h"

namespace {

struct ExeState {
  std::list<SCexeEntry> entries;
};

ExeState& state()
{
  static ExeState s;
  return s;
}

// The host keeps no list while the cache partition heads the search list.
bool hostListClosed() { return SPisCacheMode(); }

}  // namespace

void SCexeInit() { state().entries.clear(); }
void SCexeEnd() { state().entries.clear(); }

int SCexeAdd(const char* name, const char* key, const char* path, bool atHead)
{
  if (!name || !key || !path || strlen(name) > SC_EXE_NAME_MAX || strlen(key) > SC_EXE_NAME_MAX ||
      strlen(path) > SC_EXE_PATH_MAX)
    return -1;
  for (const SCexeEntry& e : state().entries)
    if (e.name == name && e.key == key) return -1;
  SCexeEntry entry{name, key, path};
  if (atHead) state().entries.push_front(std::move(entry));
  else state().entries.push_back(std::move(entry));
  return 0;
}

int SCexeDel(const char* name, const char* key)
{
  std::list<SCexeEntry>& l = state().entries;
  for (auto it = l.begin(); it != l.end(); ++it)
    if (name && key && it->name == name && it->key == key) {
      l.erase(it);
      return 0;
    }
  return -1;
}

const SCexeEntry* SCexeSearch(const char* key, const char* name)
{
  if (!key) return nullptr;
  for (const SCexeEntry& e : state().entries)
    if (e.key == key && (!name || e.name == name)) return &e;
  return nullptr;
}

const std::list<SCexeEntry>& SCexeEntries() { return state().entries; }

// Starts the listed program of that name and key with the argument text;
// the name stays as the result.
int SCstartExe(Mmachine* m)
{
  bool okName = false, okKey = false, okArgs = false;
  const std::string args(SCstringView(m, MMget(m, 0), &okArgs));
  const std::string key(SCstringView(m, MMget(m, 1), &okKey));
  const std::string name(SCstringView(m, MMget(m, 2), &okName));
  m->pp += 2;
  if (!okKey || hostListClosed()) return 0;
  const SCexeEntry* e = SCexeSearch(key.c_str(), okName ? name.c_str() : nullptr);
  if (!e) {
    MMechostr(16, "_startExe : no program %s listed for %s\n", okName ? name.c_str() : "", key.c_str());
    return 0;
  }
  if (SChost.startExe) SChost.startExe(e->path.c_str(), okArgs ? args.c_str() : "");
  return 0;
}

int SCrefreshExe(Mmachine* m)
{
  if (!hostListClosed()) {
    SCexeEnd();
    SCexeInit();
    if (SChost.refreshExe) SChost.refreshExe();
  }
  return MMpush(m, ITOO(0));
}

// The keys of the entries with that name, in list order.
int SCgetExe(Mmachine* m)
{
  bool ok = false;
  const std::string name(SCstringView(m, MMget(m, 0), &ok));
  if (hostListClosed() || name.size() > SC_EXE_NAME_MAX) {
    MMset(m, 0, NIL);
    return 0;
  }
  std::vector<std::string> keys;
  for (const SCexeEntry& e : state().entries)
    if (e.name == name) keys.push_back(e.key);
  if (SCpushStringList(m, keys) < 0) return -1;
  const int32_t list = MMpull(m);
  MMset(m, 0, list);
  return 0;
}

int SCaddExe(Mmachine* m)
{
  bool okPath = false, okName = false;
  const std::string path(SCstringView(m, MMget(m, 0), &okPath));
  const std::string name(SCstringView(m, MMget(m, 1), &okName));
  m->pp += 1;
  MMset(m, 0, !okPath || !okName || hostListClosed() || !SChost.addExe ||
                       SChost.addExe(name.c_str(), path.c_str()) != 0
                   ? NIL
                   : ITOO(0));
  return 0;
}

int SCdelExe(Mmachine* m)
{
  bool okKey = false, okName = false;
  const std::string key(SCstringView(m, MMget(m, 0), &okKey));
  const std::string name(SCstringView(m, MMget(m, 1), &okName));
  m->pp += 1;
  MMset(m, 0, !okKey || !okName || hostListClosed() || !SChost.delExe ||
                       SChost.delExe(name.c_str(), key.c_str()) != 0
                   ? NIL
                   : ITOO(0));
  return 0;
}
