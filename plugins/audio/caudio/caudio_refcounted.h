// Shared library objects count their owners; the last drop deletes.
// The count is plain: one object's grab and drop never run on two threads
// at once (each object is used under its owner's lock).
#pragma once

namespace cAudio {

class IRefCounted {
 public:
  IRefCounted() : RefCount(1) {}
  virtual ~IRefCounted() {}
  virtual void grab() { ++RefCount; }
  virtual bool drop()
  {
    --RefCount;
    if (RefCount <= 0) {
      delete this;
      return true;
    }
    return false;
  }
  int getReferenceCount() const { return RefCount; }

 protected:
  int RefCount;
};

}  // namespace cAudio
