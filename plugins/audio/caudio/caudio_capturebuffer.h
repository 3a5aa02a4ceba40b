// Captured PCM handed to its reader: the bytes, owned, and their length.
#pragma once
#include <cstring>

#include "plugins/audio/caudio/caudio_memory.h"

namespace cAudio {

// Holds one block from the memory provider and frees it with the object; copying is deleted
// because two copies would free the same block. A zero length or a failed allocation leaves a null
// Data and length 0.
class AudioCaptureBuffer : public cMemoryOverride {
 public:
  explicit AudioCaptureBuffer(unsigned int length)
      : Data(length ? static_cast<char*>(getMemoryProvider()->Allocate(length, __FILE__, __LINE__, __func__)) : nullptr),
        Length(Data ? length : 0)
  {
  }
  ~AudioCaptureBuffer() { getMemoryProvider()->Free(Data); }
  AudioCaptureBuffer(const AudioCaptureBuffer&) = delete;
  AudioCaptureBuffer& operator=(const AudioCaptureBuffer&) = delete;

  const char* getReadBuffer() const { return Data; }
  char* getWriteBuffer() { return Data; }
  unsigned int getLength() const { return Length; }

 private:
  // Must stay declared before Length, whose initialiser reads it.
  char* Data;
  unsigned int Length;
};

}  // namespace cAudio
