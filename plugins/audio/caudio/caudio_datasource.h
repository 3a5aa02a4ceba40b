// Where a decoder's bytes come from: random access to a byte stream, over
// a file or a block of memory.
#pragma once
#include <cstdio>

#include "plugins/audio/caudio/caudio_memory.h"
#include "plugins/audio/caudio/caudio_refcounted.h"

namespace cAudio {

class IDataSource : public IRefCounted {
 public:
  virtual bool isValid() = 0;
  virtual int getCurrentPos() = 0;
  virtual int getSize() = 0;
  virtual int read(void* output, int size) = 0;
  // True when the position reached is the one asked for.
  virtual bool seek(int amount, bool relative) = 0;
};

// A regular file opened read-only; anything else at the path (a FIFO, a
// device, a directory) is invalid, found without waiting. Sizes and
// positions are ints, so a file of 2 GiB or more is invalid.
class cFileSource : public IDataSource, public cMemoryOverride {
 public:
  explicit cFileSource(const char* path);
  ~cFileSource() override;
  bool isValid() override { return Valid; }
  int getCurrentPos() override;
  int getSize() override { return FileSize; }
  int read(void* output, int size) override;
  bool seek(int amount, bool relative) override;

 private:
  bool Valid = false;
  int FileSize = 0;
  FILE* File = nullptr;
};

// A block of memory owned by the source (a copy, or a provider block it
// takes over).
class cMemorySource : public IDataSource, public cMemoryOverride {
 public:
  cMemorySource(const void* data, int size, bool copy);
  ~cMemorySource() override;
  bool isValid() override { return Valid; }
  int getCurrentPos() override { return Pos; }
  int getSize() override { return Size; }
  int read(void* output, int size) override;
  bool seek(int amount, bool relative) override;

 private:
  char* Data = nullptr;
  int Size = 0;
  bool Valid = false;
  int Pos = 0;
};

}  // namespace cAudio
