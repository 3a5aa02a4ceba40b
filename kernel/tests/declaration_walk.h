// The walks the declaration indexes must agree with, written out plainly:
// from the head of a list along its next words, names compared by bytes.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "kernel/definitions.h"
#include "kernel/machine.h"
#include "kernel/strings.h"

inline int32_t walkSearch(Mmachine* m, int32_t list, const char* name, bool typesOnly)
{
  for (int32_t v = list; ISREF(v); v = MMfetch(m, OTOP(v), VAR_NEXT)) {
    if (typesOnly && MMfetch(m, OTOP(v), VAR_KIND) != ITOO(VAR_KIND_TYPE)) continue;
    if (Mnameequal(m, MMfetch(m, OTOP(v), VAR_NAME), name)) return OTOP(v);
  }
  return -1;
}

inline std::vector<int32_t> walkList(Mmachine* m, int32_t list)
{
  std::vector<int32_t> out;
  for (int32_t v = list; ISREF(v); v = MMfetch(m, OTOP(v), VAR_NEXT)) out.push_back(v);
  return out;
}

inline std::string declName(Mmachine* m, int32_t v)
{
  const int32_t w = MMfetch(m, OTOP(v), VAR_NAME);
  return ISREF(w) ? reinterpret_cast<const char*>(MMstart(m, OTOP(w))) : std::string();
}

// Every lookup of the public interface on list, for every name given and
// every name the list holds, against the walk; the first disagreement, or
// an empty text.
inline std::string disagreement(Mmachine* m, int32_t list, std::set<std::string> names)
{
  const std::vector<int32_t> decls = walkList(m, list);
  for (int32_t v : decls) names.insert(declName(m, v));
  for (const std::string& n : names) {
    for (bool types : {false, true}) {
      const int32_t got = types ? Msearchvartyp(m, list, n.c_str()) : Msearchvar(m, list, n.c_str());
      const int32_t want = walkSearch(m, list, n.c_str(), types);
      if (got != want)
        return (types ? "type " : "") + n + ": " + std::to_string(got) + " instead of " + std::to_string(want);
    }
  }
  if (Mnbvar(m, list) != static_cast<int>(decls.size()))
    return "count " + std::to_string(Mnbvar(m, list)) + " instead of " + std::to_string(decls.size());
  for (int i = -1; i <= static_cast<int>(decls.size()) + 1; i++) {
    const int32_t want = i >= 0 && i < static_cast<int>(decls.size()) ? decls[static_cast<size_t>(i)] : NIL;
    if (Mnthvar(m, list, i) != want) return "position " + std::to_string(i);
  }
  return "";
}
