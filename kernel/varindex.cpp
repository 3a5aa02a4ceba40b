#include "kernel/varindex.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/definitions.h"
#include "kernel/machine.h"

namespace {

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One chain: the declarations of a list from its last (depth 0) to its
// newest, and per name the depths holding it, ascending.
struct Chain {
  std::vector<int32_t> blocks;
  std::vector<const std::string*> names;  // keys of byName; null for a null name
  std::unordered_map<std::string, std::vector<int32_t>, NameHash, std::equal_to<>> byName;

  // Keeps the depths below `depth`.
  void dropFrom(int32_t depth)
  {
    for (auto d = static_cast<int32_t>(blocks.size()) - 1; d >= depth; d--) {
      if (const std::string* key = names[d]) {
        auto it = byName.find(*key);
        it->second.pop_back();  // d is its newest entry: newer ones went first
        if (it->second.empty()) byName.erase(it);
      }
    }
    blocks.resize(depth);
    names.resize(depth);
  }
};

struct Place {
  int32_t chain;
  int32_t depth;
};

struct MachineIndex {
  std::vector<std::unique_ptr<Chain>> chains;
  std::unordered_map<int32_t, Place> where;  // block index -> its place

  // Keeps the depths below `depth` of chain c.
  void cut(int32_t c, int32_t depth)
  {
    Chain& ch = *chains[c];
    for (auto d = static_cast<int32_t>(ch.blocks.size()) - 1; d >= depth; d--) where.erase(ch.blocks[d]);
    ch.dropFrom(depth);
  }
};

// The indexes of every machine, by machine; the last one used is kept at hand.
struct MVstate {
  std::unordered_map<const Mmachine*, MachineIndex> machines;
  const Mmachine* last = nullptr;
  MachineIndex* lastIndex = nullptr;
};
MVstate mv;

MachineIndex* find(const Mmachine* m)
{
  if (m == mv.last) return mv.lastIndex;
  auto it = mv.machines.find(m);
  if (it == mv.machines.end()) return nullptr;
  mv.last = m;
  mv.lastIndex = &it->second;
  return mv.lastIndex;
}

// The chain and depth of a list head word, or null.
const Place* placeOf(const MachineIndex* mi, int32_t list)
{
  if (!mi || !ISREF(list)) return nullptr;
  auto it = mi->where.find(OTOP(list));
  return it == mi->where.end() ? nullptr : &it->second;
}

}  // namespace

void MVadded(Mmachine* m, int32_t decl, int32_t next, const char* name)
{
  MachineIndex* mi = find(m);
  if (!mi) {
    mi = &mv.machines[m];
    mv.last = m;
    mv.lastIndex = mi;
  }
  int32_t c;
  if (next == NIL) {
    c = static_cast<int32_t>(mi->chains.size());
    mi->chains.push_back(std::make_unique<Chain>());
  } else {
    const Place* at = placeOf(mi, next);
    if (!at) return;  // a list the index does not know stays walked
    c = at->chain;
    const int32_t depth = at->depth;
    if (depth + 1 != static_cast<int32_t>(mi->chains[c]->blocks.size())) mi->cut(c, depth + 1);
  }
  Chain& ch = *mi->chains[c];
  const auto depth = static_cast<int32_t>(ch.blocks.size());
  const std::string* key = nullptr;
  if (name) {
    auto it = ch.byName.try_emplace(std::string(name)).first;
    it->second.push_back(depth);
    key = &it->first;
  }
  ch.blocks.push_back(decl);
  ch.names.push_back(key);
  mi->where[decl] = Place{c, depth};
}

int32_t MVsearch(Mmachine* m, int32_t list, const char* name, bool typesOnly)
{
  if (!ISREF(list)) return -1;
  const MachineIndex* mi = find(m);
  const Place* at = placeOf(mi, list);
  if (!at) return MV_UNKNOWN;
  if (!name) return -1;
  const Chain& ch = *mi->chains[at->chain];
  auto it = ch.byName.find(std::string_view(name));
  if (it == ch.byName.end()) return -1;
  // The newest depth not above the list's own head comes first, as in the walk.
  const std::vector<int32_t>& depths = it->second;
  for (auto d = std::upper_bound(depths.begin(), depths.end(), at->depth); d != depths.begin();) {
    const int32_t p = ch.blocks[*--d];
    if (!typesOnly || MMfetch(m, p, VAR_KIND) == ITOO(VAR_KIND_TYPE)) return p;
  }
  return -1;
}

int32_t MVcount(Mmachine* m, int32_t list)
{
  if (!ISREF(list)) return 0;
  const Place* at = placeOf(find(m), list);
  return at ? at->depth + 1 : MV_UNKNOWN;
}

int32_t MVnth(Mmachine* m, int32_t list, int n)
{
  if (n < 0 || !ISREF(list)) return NIL;
  const MachineIndex* mi = find(m);
  const Place* at = placeOf(mi, list);
  if (!at) return MV_UNKNOWN;
  // The chain ends with the list's last declaration: past it the walk finds nil.
  return n <= at->depth ? PTOO(mi->chains[at->chain]->blocks[at->depth - n]) : NIL;
}

void MVrelocate(Mmachine* m, int32_t (*forward)(const Mmachine* m, int32_t p))
{
  MachineIndex* mi = find(m);
  if (!mi) return;
  std::vector<std::unique_ptr<Chain>> kept;
  mi->where.clear();
  for (auto& chain : mi->chains) {
    const auto c = static_cast<int32_t>(kept.size());
    kept.push_back(std::move(chain));
    Chain& ch = *kept.back();
    const auto n = static_cast<int32_t>(ch.blocks.size());
    int32_t d = 0;
    for (; d < n; d++) {
      const int32_t p = forward(m, ch.blocks[d]);
      if (p < 0) break;
      ch.blocks[d] = p;
      mi->where[p] = Place{c, d};
    }
    if (d == 0) {
      kept.pop_back();
      continue;
    }
    ch.dropFrom(d);  // the newest part died; `where` is rebuilt above
  }
  mi->chains = std::move(kept);
}

void MVforget(Mmachine* m)
{
  mv.machines.erase(m);
  mv.last = nullptr;
  mv.lastIndex = nullptr;
}
