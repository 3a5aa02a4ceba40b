#include "kernel/varindex.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/blocktable.h"
#include "kernel/definitions.h"
#include "kernel/machine.h"

namespace {

// The depths holding one name, as a lookup answers them: the newest, and
// the older ones ascending (null when there are none: most names are
// declared once).
struct Depths {
  int32_t newest;
  const std::vector<int32_t>* older;
};

// A name's hash and length, read in one pass up to its NUL.
struct NameKey {
  uint32_t hash;
  std::string_view text;
};
NameKey keyOf(const char* name)
{
  uint32_t h = 2166136261u;  // FNV-1a
  size_t n = 0;
  for (; name[n]; n++) h = (h ^ static_cast<unsigned char>(name[n])) * 16777619u;
  return {h, std::string_view(name, n)};
}

// One chain: the declarations of a list from its last (depth 0) to its
// newest, and per name the depths holding it. The names' slots are probed
// as a BlockTable's are, by the name's hash, each slot holding the hash so
// that a lookup reads only the entry it finds. A name once entered keeps its
// entry when its depths are dropped (a chain cut back often grows the same
// names again); the entries are gathered again when most of them are empty.
class Chain {
 public:
  std::vector<int32_t> blocks;

  int32_t size() const { return static_cast<int32_t>(blocks.size()); }

  void add(int32_t decl, const char* name)
  {
    const int32_t depth = size();
    int32_t e = -1;
    if (name) {
      e = enter(keyOf(name));
      Entry& en = entries_[static_cast<size_t>(e)];
      if (en.newest < 0) {
        empty_--;
      } else {
        if (en.older < 0) {
          en.older = static_cast<int32_t>(olders_.size());
          olders_.emplace_back();
        }
        olders_[static_cast<size_t>(en.older)].push_back(en.newest);
      }
      en.newest = depth;
    }
    blocks.push_back(decl);
    nameOf_.push_back(e);
  }

  // The depths of name; newest -1 when no declaration of the chain holds it.
  Depths find(const char* name) const
  {
    if (slots_.empty()) return {-1, nullptr};
    const NameKey key = keyOf(name);
    for (size_t i = home(key.hash);; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.entry < 0) return {-1, nullptr};
      const Entry& e = entries_[static_cast<size_t>(s.entry)];
      if (s.hash == key.hash && textOf(e) == key.text) {
        const std::vector<int32_t>* older = e.older < 0 ? nullptr : &olders_[static_cast<size_t>(e.older)];
        return {e.newest, older};
      }
    }
  }

  // Keeps the depths below `depth`.
  void dropFrom(int32_t depth)
  {
    for (auto d = size() - 1; d >= depth; d--) {
      if (const int32_t e = nameOf_[static_cast<size_t>(d)]; e >= 0) {
        Entry& en = entries_[static_cast<size_t>(e)];
        // d is its newest depth: newer ones went first.
        std::vector<int32_t>* older = en.older < 0 ? nullptr : &olders_[static_cast<size_t>(en.older)];
        if (older && !older->empty()) {
          en.newest = older->back();
          older->pop_back();
        } else {
          en.newest = -1;
          empty_++;
        }
      }
    }
    blocks.resize(static_cast<size_t>(depth));
    nameOf_.resize(static_cast<size_t>(depth));
    if (empty_ > 64 && 2 * empty_ > static_cast<int32_t>(entries_.size())) gather();
  }

 private:
  // Twenty bytes a name, its text in `names_`: a big package's chain holds
  // tens of thousands, and a lookup reads one entry.
  struct Entry {
    uint32_t hash;
    uint32_t textAt;
    uint32_t textLength;
    int32_t newest;  // -1: no depth left
    int32_t older;   // its list in olders_, or -1
  };
  struct Slot {
    uint32_t hash;
    int32_t entry;  // -1: free
  };
  std::vector<Entry> entries_;
  std::string names_;                          // the entries' texts, one after the other
  std::vector<std::vector<int32_t>> olders_;   // older depths of names declared again, ascending
  std::vector<Slot> slots_;
  std::vector<int32_t> nameOf_;  // per depth: its name's entry, -1 for none
  int32_t empty_ = 0;            // entries without depths
  int shift_ = 32;

  std::string_view textOf(const Entry& e) const { return std::string_view(names_.data() + e.textAt, e.textLength); }
  size_t mask() const { return slots_.size() - 1; }
  size_t home(uint32_t hash) const { return static_cast<size_t>((hash * BT_GOLDEN) >> shift_); }

  // The entry of key, made empty when new.
  int32_t enter(const NameKey& key)
  {
    if (4 * (entries_.size() + 1) > 3 * slots_.size()) grow();
    size_t i = home(key.hash);
    for (;; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.entry < 0) break;
      if (s.hash == key.hash && textOf(entries_[static_cast<size_t>(s.entry)]) == key.text) return s.entry;
    }
    const auto e = static_cast<int32_t>(entries_.size());
    entries_.push_back(Entry{key.hash, static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(key.text.size()), -1, -1});
    names_.append(key.text);
    slots_[i] = Slot{key.hash, e};
    empty_++;
    return e;
  }
  void grow() { resize(std::max<size_t>(16, 2 * slots_.size())); }
  // Enters every entry again in a table of `size` slots.
  void resize(size_t size)
  {
    slots_.assign(size, Slot{0, -1});
    shift_ = 32 - __builtin_ctzll(size);
    for (size_t e = 0; e < entries_.size(); e++) {
      size_t i = home(entries_[e].hash);
      while (slots_[i].entry >= 0) i = (i + 1) & mask();
      slots_[i] = Slot{entries_[e].hash, static_cast<int32_t>(e)};
    }
  }
  // Keeps only the entries that still hold depths, their texts and their
  // older depths.
  void gather()
  {
    std::vector<int32_t> moved(entries_.size(), -1);
    std::vector<Entry> kept;
    std::string names;
    std::vector<std::vector<int32_t>> olders;
    for (size_t e = 0; e < entries_.size(); e++) {
      Entry en = entries_[e];
      if (en.newest < 0) continue;
      moved[e] = static_cast<int32_t>(kept.size());
      const std::string_view text = textOf(en);
      en.textAt = static_cast<uint32_t>(names.size());
      names.append(text);
      if (en.older >= 0) {
        std::vector<int32_t>& older = olders_[static_cast<size_t>(en.older)];
        if (older.empty()) {
          en.older = -1;
        } else {
          en.older = static_cast<int32_t>(olders.size());
          olders.push_back(std::move(older));
        }
      }
      kept.push_back(en);
    }
    entries_ = std::move(kept);
    names_ = std::move(names);
    olders_ = std::move(olders);
    for (int32_t& e : nameOf_)
      if (e >= 0) e = moved[static_cast<size_t>(e)];
    empty_ = 0;
    resize(BTslotsFor(entries_.size()));
  }
};

struct Place {
  int32_t chain;
  int32_t depth;
};

struct MachineIndex {
  std::vector<std::unique_ptr<Chain>> chains;
  BlockTable<Place> where;  // block index -> its place

  // Keeps the depths below `depth` of chain c.
  void cut(int32_t c, int32_t depth)
  {
    Chain& ch = *chains[static_cast<size_t>(c)];
    for (auto d = ch.size() - 1; d >= depth; d--) where.erase(ch.blocks[static_cast<size_t>(d)]);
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
  return mi->where.find(OTOP(list));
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
    if (depth + 1 != mi->chains[static_cast<size_t>(c)]->size()) mi->cut(c, depth + 1);
  }
  Chain& ch = *mi->chains[static_cast<size_t>(c)];
  const int32_t depth = ch.size();
  ch.add(decl, name);
  mi->where.set(decl, Place{c, depth});
}

int32_t MVsearch(Mmachine* m, int32_t list, const char* name, bool typesOnly)
{
  if (!ISREF(list)) return -1;
  const MachineIndex* mi = find(m);
  const Place* at = placeOf(mi, list);
  if (!at) return MV_UNKNOWN;
  if (!name) return -1;
  const Chain& ch = *mi->chains[static_cast<size_t>(at->chain)];
  const Depths depths = ch.find(name);
  if (depths.newest < 0) return -1;
  // The newest depth not above the list's own head comes first, as in the walk.
  auto fits = [&](int32_t d) {
    const int32_t p = ch.blocks[static_cast<size_t>(d)];
    return !typesOnly || MMfetch(m, p, VAR_KIND) == ITOO(VAR_KIND_TYPE) ? p : -1;
  };
  if (depths.newest <= at->depth)
    if (const int32_t p = fits(depths.newest); p >= 0) return p;
  if (!depths.older) return -1;
  const std::vector<int32_t>& older = *depths.older;
  for (auto d = std::upper_bound(older.begin(), older.end(), at->depth); d != older.begin();)
    if (const int32_t p = fits(*--d); p >= 0) return p;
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
  return n <= at->depth ? PTOO(mi->chains[static_cast<size_t>(at->chain)]->blocks[static_cast<size_t>(at->depth - n)]) : NIL;
}

void MVrelocate(Mmachine* m, int32_t (*forward)(const Mmachine* m, int32_t p))
{
  MachineIndex* mi = find(m);
  if (!mi) return;
  std::vector<std::unique_ptr<Chain>> kept;
  size_t blocks = 0;
  for (const auto& chain : mi->chains) blocks += chain->blocks.size();
  mi->where.reset(blocks);
  for (auto& chain : mi->chains) {
    const auto c = static_cast<int32_t>(kept.size());
    kept.push_back(std::move(chain));
    Chain& ch = *kept.back();
    const int32_t n = ch.size();
    int32_t d = 0;
    for (; d < n; d++) {
      const int32_t p = forward(m, ch.blocks[static_cast<size_t>(d)]);
      if (p < 0) break;
      ch.blocks[static_cast<size_t>(d)] = p;
      mi->where.set(p, Place{c, d});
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
