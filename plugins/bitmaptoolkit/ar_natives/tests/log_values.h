// Numbers a master printed into the log: the n values on the lines after
// a label's line, each line's last word, skipping the log's other lines
// (blank ones, file look-ups) that come in between.
#pragma once
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<double> valuesAfter(const std::string& log, const std::string& label, int n)
{
  std::vector<double> out;
  size_t at = log.find(label + "\n");
  if (at == std::string::npos) return out;
  std::istringstream lines(log.substr(at + label.size() + 1));
  std::string line;
  while (static_cast<int>(out.size()) < n && std::getline(lines, line)) {
    const size_t space = line.find_last_of(' ');
    const std::string word = line.substr(space == std::string::npos ? 0 : space + 1);
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (!word.empty() && end == word.c_str() + word.size()) out.push_back(v);
  }
  return out;
}
