#include "tests/support/log_order.h"

::testing::AssertionResult inOrder(const std::string& text, std::initializer_list<std::string> parts)
{
  size_t at = 0;
  int index = 0;
  for (const std::string& p : parts) {
    const size_t found = text.find(p, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "part " << index << " \"" << p << "\" not found after offset " << at;
    at = found + p.size();
    index++;
  }
  return ::testing::AssertionSuccess();
}
