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
  // Out of line: the deleting destructor of the object's own class frees
  // it, through the allocator that made it.
  virtual bool drop();
  int getReferenceCount() const { return RefCount; }

 protected:
  int RefCount;
};

}  // namespace cAudio
