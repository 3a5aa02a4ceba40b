// What every source of the plug-in includes: its shared declarations and
// `ww`, the kernel's function table, under its short name.
#pragma once
#include <string>

#include "plugins/bitmaptoolkit/bitmaptoolkit.h"

using bitmaptoolkit::ww;

// A script string's bytes, whole (it may hold zeros); empty for nil.
inline std::string BTtextOf(Mmachine* m, int32_t word)
{
  if (word == NIL) return std::string();
  return std::string(ww.MMstartstr(m, OTOP(word)), static_cast<size_t>(ww.MMsizestr(m, OTOP(word))));
}
