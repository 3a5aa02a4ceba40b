#include "kernel/partition.h"

std::vector<PartRegistration> SPregistrations;

int SPregistPart(const char* directory, const char* capacity, int kind)
{
  if (SPregistrations.size() >= SP_MAX_REGISTERED) return 0;
  SPregistrations.push_back({directory ? directory : "", capacity ? capacity : "", kind});
  return 0;
}
