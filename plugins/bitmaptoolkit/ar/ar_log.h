// Where the AR toolkit's classes write their log lines: a sink set by the
// plug-in's loader (the kernel's log with its trace mask). The classes
// know nothing of the VM, so with no sink set the lines are dropped.
#pragma once
#include <functional>
#include <string>

struct ArLog {
  std::function<void(int mask, const std::string& line)> write;
  void reset() { *this = ArLog(); }
};
ArLog& ARlog();

// printf-style line to the sink under mask; safe on any thread once the
// sink is set (the sink itself must be).
void ARlogf(int mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
