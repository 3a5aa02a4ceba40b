// The bytecode stream: the code generator writes one function body at a time
// into it, patches jump targets as they become known, turns calls in tail
// position into tail calls, then copies the code into a raw heap block.
//
// Invariant: length <= capacity. A write that does not fit stores nothing
// and sets `error`; the caller then abandons the body (the code may end in
// an opcode without its operand) and `reset` makes the stream usable again.
#pragma once
#include <cstdint>
#include <vector>

struct Mmachine;

// Capacity of theCode, the longest body one function can have.
constexpr int32_t kBytecodePoolSize = 131072;

// What writeAccessor reaches.
enum Accessor : int32_t {
  kAccessLocal = 0,   // a local slot
  kAccessGlobal = 1,  // a link-table entry (a package-level name)
  kAccessField = 2,   // a tuple field at a constant position
  kAccessArray = 3,   // an array element; array and index already pushed
};

class BytecodeStream {
 public:
  static constexpr uint8_t kWriterStateDisabled = 0;  // writes store nothing
  static constexpr uint8_t kWriterStateEnabled = 1;

  explicit BytecodeStream(int32_t capacity);
  ~BytecodeStream();
  BytecodeStream(const BytecodeStream&) = delete;
  BytecodeStream& operator=(const BytecodeStream&) = delete;

  // Empty, error cleared, enabled: ready for the next function.
  void reset();

  // Each write returns the offset of what it stored, or 0 when nothing was
  // stored (disabled, or no room: then `error` is -1).
  // Inline: most of a function's code is written a byte at a time.
  int32_t writeByte(int b)
  {
    if (state == kWriterStateDisabled || length >= capacity) return putByte(b);
    buffer[length] = static_cast<uint8_t>(b);
    last = length;
    return length++;
  }
  int32_t writeByteUnaligned(int b) { return writeByte(b); }
  // The opcode of a jump (kJump, kJumpIfFalse); a kJump stored is counted
  // for threadWrittenJumps. Every jump of the code generator's is written so.
  int32_t writeJump(int op);
  int32_t writeInt16(int v);
  int32_t writeInt32(int32_t v);
  int32_t writeFloat(float f);
  // A 32-bit byte count, then the bytes (a decoded literal may hold NULs);
  // the offset is that of the count.
  int32_t writeString(const char* bytes, int32_t count);
  int32_t writeString(const char* text);
  // Items are little-endian and unaligned: nothing to align.
  void align() {}
  // Overwrites the 32-bit item at offset; ignored when disabled or when the
  // item does not lie inside what was written.
  void backPatch(int32_t offset, int32_t value);

  // Peephole pass: a kCall followed (through forward jumps) by kReturn
  // becomes kTailCall. Never changes the length or any offset.
  void optimise();
  // Peephole pass after optimise: a kJump that leads (through forward
  // jumps) to a kReturn becomes that kReturn, its operand bytes kNop. The
  // arm of an if that ends a function then returns where it stands. Never
  // changes the length or any offset.
  void threadReturns();
  // The same over the kJumps writeJump stored, in the order written: code
  // whose every jump was written so comes out as threadReturns leaves it,
  // without a walk through every instruction to find them.
  void threadWrittenJumps();
  // Last pass: the first opcode of each sequence a superinstruction stands
  // for (see kernel/vm/opcodes.h) becomes that superinstruction. Only that
  // byte changes, so the length, every offset and every other instruction
  // stay as they were.
  void markSuperinstructions();
  // Copies the code into a new raw block; its reference, or -1 (nil) when
  // the allocation fails.
  int32_t save(Mmachine* m);

  // Small code writers. Return the stream's error (0 or -1), or -2 when a
  // limit is passed (logged, with the compiler's position).
  int writePushint(int32_t n);
  int writePushfloat(float f);
  int writeNewtuple(int32_t n);
  int writeAccessor(int32_t kind, bool load, int32_t index);

  int32_t error;     // 0, or -1 once a write did not fit
  uint8_t* buffer;   // capacity bytes, owned
  int32_t capacity;
  int32_t length;    // bytes written
  int32_t last;      // offset of the item written last
  uint8_t state;

  // Bytes saved by every compilation so far, for the log.
  static int64_t savedTotal;

 private:
  // Room check before every write: logs the pool message and sets error.
  bool fits(int64_t size);
  // Stores `size` bytes as one item; its offset, or 0.
  int32_t put(const uint8_t* bytes, int32_t size);
  // writeByte when the byte does not simply fit.
  int32_t putByte(int b);
  // threadReturns on the kJump at pc.
  void threadJumpAt(int32_t pc);
  std::vector<int32_t> jumps_;  // offsets of the kJumps writeJump stored
};

// The one stream every compilation writes into (compilations run one at a
// time on the VM thread).
extern BytecodeStream theCode;
