// The six record sizes KIVOBaseSettings chooses by mode, kept by a fixture
// that changes the mode and put back when it is done.
#pragma once
#include <array>

#include "kernel/settings.h"

class SavedRecordSizes {
 public:
  void save() { sizes_ = {SIZEVAR, FRAMESIZE, SIZEPROG, SIZEPAK, PKGNAM, PKGNOD}; }
  void restore() const
  {
    SIZEVAR = sizes_[0];
    FRAMESIZE = sizes_[1];
    SIZEPROG = sizes_[2];
    SIZEPAK = sizes_[3];
    PKGNAM = sizes_[4];
    PKGNOD = sizes_[5];
  }

 private:
  std::array<int, 6> sizes_{};
};
