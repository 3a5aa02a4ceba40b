/*
 * Both overloads pass their parts to one template, which searches the text left to right; an empty
 * list succeeds.
 */
#include "tests/support/log_order.h"

template <class Parts>
static ::testing::AssertionResult matchInOrder(const std::string& text, const Parts& parts)
{
  size_t at = 0;
  int index = 0;
  for (const std::string& p : parts) {
    const size_t found = text.find(p, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "part " << index << " \"" << p << "\" not found after offset " << at;
    // With text "abab", two parts "ab" match at 0 and 2; a third fails after offset 4.
    at = found + p.size();
    index++;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult inOrder(const std::string& text, std::initializer_list<std::string> parts)
{
  return matchInOrder(text, parts);
}

::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& parts)
{
  return matchInOrder(text, parts);
}
