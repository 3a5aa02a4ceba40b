// A script result read back from the heap for comparisons: nil, a number
// word, or a tuple of values, read before anything else can move it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/machine.h"

struct Qv7Value {
  int32_t word = NIL;
  bool isTuple = false;
  std::vector<Qv7Value> items;
  bool nil() const { return !isTuple && word == NIL; }
  float f() const { return OTOF(word); }
  const Qv7Value& operator[](size_t i) const { return items.at(i); }
};

// A raw block (a string, an object's pointer block) stays one word.
inline Qv7Value qv7ReadValue(Mmachine* m, int32_t w)
{
  Qv7Value v;
  v.word = w;
  if (!ISREF(w) || MMtype(m, OTOP(w)) == MM_RAW) return v;
  v.isTuple = true;
  const int32_t p = OTOP(w);
  for (int32_t i = 0; i < MMsize(m, p); i++) v.items.push_back(qv7ReadValue(m, MMfetch(m, p, i)));
  return v;
}

// Floats in tuples, "nil" for nil.
inline std::string qv7Describe(const Qv7Value& v)
{
  if (v.nil()) return "nil";
  if (!v.isTuple) return std::to_string(v.f());
  std::string s = "[";
  for (size_t i = 0; i < v.items.size(); i++) s += (i ? " " : "") + qv7Describe(v.items[i]);
  return s + "]";
}
