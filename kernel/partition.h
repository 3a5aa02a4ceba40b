// Partitions: the registered directories searched in order for packages
// and files.
#pragma once
#include <string>
#include <vector>

constexpr int SP_MAX_REGISTERED = 32;

// One registration from the configuration (directory, capacity text, kind:
// 0 cache, 1 user disk, 2 application disk).
struct PartRegistration {
  std::string directory;
  std::string capacity;
  int kind;
};

extern std::vector<PartRegistration> SPregistrations;

// Appends a registration; when 32 are in use it does nothing. Returns 0.
int SPregistPart(const char* directory, const char* capacity, int kind);
