// Numbers a whole-process test's master logs as lines "label: n n ...",
// read back from the run's log.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The numbers of the line "label" + sep + "..." of the log (sep ": " unless
// given); empty when absent or when a word is no number, NaN for "nil".
inline std::vector<double> qv7LoggedNumbers(const std::string& log, const std::string& label,
                                            const std::string& sep = ": ")
{
  const std::string key = "\n" + label + sep;
  const size_t at = log.find(key);
  if (at == std::string::npos) return {};
  std::istringstream line(log.substr(at + key.size(), log.find('\n', at + key.size()) - at - key.size()));
  std::vector<double> out;
  for (std::string word; line >> word;) {
    if (word == "nil") {
      out.push_back(NAN);
      continue;
    }
    char* end = nullptr;
    const double d = std::strtod(word.c_str(), &end);
    if (end == word.c_str()) return {};
    out.push_back(d);
  }
  return out;
}

// The line's numbers are want's, each within by.
inline void qv7ExpectLoggedNear(const std::string& log, const std::string& label, const std::vector<double>& want,
                                double by = 1e-5, const std::string& sep = ": ")
{
  const std::vector<double> got = qv7LoggedNumbers(log, label, sep);
  ASSERT_EQ(got.size(), want.size()) << label << "\n" << log;
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], by) << label << " " << i;
}
