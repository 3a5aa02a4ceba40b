// A table keyed by block index (never negative), open-addressed with linear
// probes: a lookup reads one or two neighbouring slots, where a node-based
// map costs a bucket, a node and a division, each in a cache line of its
// own once the table is big. Its size is a power of two, at most three
// quarters full; a key's home slot is the top bits of the key times the
// golden ratio, which spreads the near-regular indices of a heap's blocks.
//
// Erasing shifts the later slots of the probe run back, so that no lookup
// meets a free slot before its key: a table takes any mix of sets and
// erases without tombstones. A pointer a lookup answers stays valid until
// the next set or erase.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t BT_GOLDEN = 0x9E3779B1u;

// The slots for `count` keys: a power of two, at least 16, at most three
// quarters full.
inline size_t BTslotsFor(size_t count)
{
  size_t size = 16;
  while (4 * count > 3 * size) size *= 2;
  return size;
}

template <class V>
class BlockTable {
 public:
  const V* find(int32_t key) const
  {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(key);; i = next(i)) {
      const Slot& s = slots_[i];
      if (s.key == key) return &s.value;
      if (s.key == kFree) return nullptr;
    }
  }
  void set(int32_t key, const V& value)
  {
    if (4 * (used_ + 1) > 3 * slots_.size()) grow();
    size_t i = home(key);
    while (slots_[i].key != kFree && slots_[i].key != key) i = next(i);
    if (slots_[i].key == kFree) used_++;
    slots_[i] = Slot{key, value};
  }
  void erase(int32_t key)
  {
    if (slots_.empty()) return;
    size_t i = home(key);
    for (; slots_[i].key != key; i = next(i))
      if (slots_[i].key == kFree) return;
    // A later slot of the run moves into the hole unless its home lies
    // after the hole, up to the run's end.
    for (size_t j = next(i); slots_[j].key != kFree; j = next(j)) {
      const size_t mask = slots_.size() - 1;
      if (((j - home(slots_[j].key)) & mask) >= ((j - i) & mask)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].key = kFree;
    used_--;
  }
  // Empties the table, sized for `count` keys.
  void reset(size_t count) { empty(BTslotsFor(count)); }
  size_t size() const { return used_; }

 private:
  static constexpr int32_t kFree = -1;
  struct Slot {
    int32_t key;
    V value;
  };
  std::vector<Slot> slots_;
  size_t used_ = 0;
  int shift_ = 32;

  size_t home(int32_t key) const { return static_cast<size_t>((static_cast<uint32_t>(key) * BT_GOLDEN) >> shift_); }
  size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }
  void empty(size_t size)
  {
    slots_.assign(size, Slot{kFree, V{}});
    shift_ = 32 - __builtin_ctzll(size);
    used_ = 0;
  }
  void grow()
  {
    std::vector<Slot> old = std::move(slots_);
    empty(std::max<size_t>(16, 2 * old.size()));
    for (const Slot& s : old)
      if (s.key != kFree) set(s.key, s.value);
  }
};
