// Numbers a whole-process test's master logs as lines "label: n n ...",
// read back from the run's log.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

// The numbers of the line "label: ..." of the log; empty when absent, NaN
// for "nil".
inline std::vector<double> qv7LoggedNumbers(const std::string& log, const std::string& label)
{
  const std::string key = "\n" + label + ": ";
  const size_t at = log.find(key);
  if (at == std::string::npos) return {};
  std::istringstream line(log.substr(at + key.size(), log.find('\n', at + key.size()) - at - key.size()));
  std::vector<double> out;
  for (std::string word; line >> word;) out.push_back(word == "nil" ? NAN : std::stod(word));
  return out;
}

// The line's numbers are want's, each within by.
inline void qv7ExpectLoggedNear(const std::string& log, const std::string& label, const std::vector<double>& want,
                                double by = 1e-5)
{
  const std::vector<double> got = qv7LoggedNumbers(log, label);
  ASSERT_EQ(got.size(), want.size()) << label << "\n" << log;
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], by) << label << " " << i;
}
