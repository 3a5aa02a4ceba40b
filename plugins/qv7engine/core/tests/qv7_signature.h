// The number of arguments a native's script signature declares, read as
// the type grammar reads a "fun [...] R" signature: a word, a list "[...]",
// or "fun" with its argument list and result.
#pragma once
#include <string>
#include <vector>

namespace qv7sig {

inline std::vector<std::string> typeTokens(const std::string& s)
{
  std::vector<std::string> out;
  std::string word;
  for (char c : s) {
    if (c == '[' || c == ']' || c == ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
      if (c != ' ') out.push_back(std::string(1, c));
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}
inline size_t skipType(const std::vector<std::string>& t, size_t i)
{
  if (t[i] == "fun") return skipType(t, skipType(t, i + 1));
  if (t[i] != "[") return i + 1;
  i++;
  while (t[i] != "]") i = skipType(t, i);
  return i + 1;
}
inline int arity(const std::string& signature)
{
  const std::vector<std::string> t = typeTokens(signature);
  int count = 0;
  for (size_t i = 2; t[i] != "]"; i = skipType(t, i)) count++;
  return count;
}

}  // namespace qv7sig
