#include "support/files.h"

#include <fstream>

#include "support/log.h"

FILE* kivo_fopen(const char* path, const char* mode)
{
  MMechostr(16, "USING : kivo_fopen : %s\n", path);
  return fopen(path, mode);
}

bool kivo_getstream(const char* path, std::stringstream& stream)
{
  if (!path) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  stream << in.rdbuf();
  return true;
}
