#include "kernel/compiler/bytecode.h"

#include <cstring>

#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/vm/opcodes.h"
#include "support/log.h"

BytecodeStream theCode(kBytecodePoolSize);
int64_t BytecodeStream::savedTotal = 0;

BytecodeStream::BytecodeStream(int32_t cap)
    : error(0), buffer(new uint8_t[cap > 0 ? cap : 0]), capacity(cap > 0 ? cap : 0), length(0),
      last(0), state(kWriterStateEnabled)
{
}

BytecodeStream::~BytecodeStream() { delete[] buffer; }

void BytecodeStream::reset()
{
  jumps_.clear();
  length = 0;
  last = 0;
  error = 0;
  state = kWriterStateEnabled;
}

bool BytecodeStream::fits(int64_t size)
{
  if (size <= capacity - length) return true;
  MMechostr(2,
            "(!) The temporary bytecode pool is not sufficiently       large (%d bytes, by "
            "default)\n",
            kBytecodePoolSize);
  error = -1;
  return false;
}

int32_t BytecodeStream::put(const uint8_t* bytes, int32_t size)
{
  if (state == kWriterStateDisabled || !fits(size)) return 0;
  memcpy(buffer + length, bytes, static_cast<size_t>(size));
  last = length;
  length += size;
  return last;
}

int32_t BytecodeStream::putByte(int b)
{
  const uint8_t v = static_cast<uint8_t>(b);
  return put(&v, 1);
}

int32_t BytecodeStream::writeInt16(int v)
{
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return put(b, 2);
}

int32_t BytecodeStream::writeInt32(int32_t v)
{
  uint8_t b[4];
  opWriteI32(b, v);
  return put(b, 4);
}

int32_t BytecodeStream::writeFloat(float f)
{
  int32_t bits;
  memcpy(&bits, &f, 4);
  uint8_t b[4];
  opWriteI32(b, bits);
  return put(b, 4);
}

int32_t BytecodeStream::writeString(const char* bytes, int32_t count)
{
  if (count < 0 || (count > 0 && !bytes)) count = 0;
  if (state == kWriterStateDisabled) return 0;
  // Count and bytes are one item: either both fit or neither is stored.
  if (!fits(static_cast<int64_t>(count) + 4)) return 0;
  const int32_t at = length;
  opWriteI32(buffer + at, count);
  if (count) memcpy(buffer + at + 4, bytes, static_cast<size_t>(count));
  length += 4 + count;
  last = at;
  return at;
}

int32_t BytecodeStream::writeString(const char* text)
{
  return writeString(text, text ? static_cast<int32_t>(strlen(text)) : 0);
}

void BytecodeStream::backPatch(int32_t offset, int32_t value)
{
  if (state == kWriterStateDisabled) return;
  if (offset < 0 || offset > length - 4) return;
  opWriteI32(buffer + offset, value);
}

// Walks the code one instruction at a time. At a kCall it looks at what runs
// next, following forward jumps only (so the look always ends); a kReturn
// there means nothing else happens after the call, which may then reuse the
// frame. The walk resumes after the instruction where the look stopped;
// code skipped by a followed jump is not walked.
void BytecodeStream::optimise()
{
  // Code with no byte of kCall anywhere, a function that calls nothing,
  // has nothing to change: one look at the bytes saves the walk.
  if (!memchr(buffer, kCall, static_cast<size_t>(length))) return;
  int32_t pc = 0;
  while (pc < length) {
    const int32_t size = opInstructionSize(buffer, length, pc);
    if (size < 0) return;  // truncated operand: nothing sound to walk
    if (buffer[pc] != kCall) {
      pc += size;
      continue;
    }
    const int32_t call = pc;
    int32_t at = pc + size;
    for (;;) {
      if (at >= length) return;
      const int32_t step = opInstructionSize(buffer, length, at);
      if (step < 0) return;
      const uint8_t op = buffer[at];
      if (op == kJump) {
        const int32_t target = opReadI32(buffer + at + 1);
        if (target > at) {
          at = target;
          continue;
        }
        pc = at + step;  // backwards: a loop goes on after the call
      } else if (op == kReturn) {
        buffer[call] = kTailCall;
        pc = at + step;
      } else {
        pc = at + step;
      }
      break;
    }
  }
}

// The jump's stack is the return's: a jump moves nothing, so the return
// answers the same word either way. The nops after it are never run.
void BytecodeStream::threadJumpAt(int32_t pc)
{
  int32_t at = opReadI32(buffer + pc + 1);
  // Forward steps only, so the look always ends.
  while (at >= 0 && at <= length - 5 && buffer[at] == kJump && opReadI32(buffer + at + 1) > at)
    at = opReadI32(buffer + at + 1);
  if (at >= 0 && at < length && buffer[at] == kReturn) {
    buffer[pc] = kReturn;
    memset(buffer + pc + 1, kNop, 4);
  }
}

void BytecodeStream::threadReturns()
{
  if (!memchr(buffer, kJump, static_cast<size_t>(length))) return;  // no jump to thread
  int32_t pc = 0;
  while (pc < length) {
    const int32_t size = opInstructionSize(buffer, length, pc);
    if (size < 0) return;  // truncated operand: nothing sound to walk
    if (buffer[pc] == kJump) threadJumpAt(pc);
    pc += size;
  }
}

int32_t BytecodeStream::writeJump(int op)
{
  const int32_t at = length;
  const int32_t written = writeByte(op);
  if (op == kJump && length > at) jumps_.push_back(at);
  return written;
}

void BytecodeStream::threadWrittenJumps()
{
  for (const int32_t pc : jumps_)
    if (pc <= length - 5 && buffer[pc] == kJump) threadJumpAt(pc);
}

namespace {

// A superinstruction found at some pc: its opcode and the bytes of the
// sequence it stands for; op 0 when none starts there.
struct Superinstruction {
  uint8_t op;
  int32_t bytes;
};

bool within(uint8_t byte, int first, int last) { return byte >= first && byte <= last; }

// The offset of the comparison's family member (kLt 0 .. kNe 5), or -1.
int comparison(uint8_t op)
{
  switch (op) {
    case kLt: return 0;
    case kGt: return 1;
    case kLe: return 2;
    case kGe: return 3;
    case kEq: return 4;
    case kNe: return 5;
    default: return -1;
  }
}

Superinstruction superinstructionAt(const uint8_t* code, int32_t length, int32_t pc)
{
  const uint8_t first = code[pc];
  const int32_t left = length - pc;
  // One jump on the first byte: most instructions start no sequence.
  switch (first) {
    case kPushNil:
      if (left >= 2 && code[pc + 1] == kReturn) return {kReturnNil, 2};
      return {0, 0};
    case kPushInt0:
    case kPushInt1:
    case kPushInt2:
      if (left >= 2 && code[pc + 1] == kReturn) return {static_cast<uint8_t>(kReturnInt0 + (first - kPushInt0)), 2};
      return {0, 0};
    case kAdd:
      if (left >= 2 && code[pc + 1] == kReturn) return {kAddReturn, 2};
      return {0, 0};
    case kSetTab:
      if (left >= 2 && code[pc + 1] == kDrop) return {kSetTabDrop, 2};
      return {0, 0};
    case kDrop:
      // A drop then a local, unless the local starts a sequence of its own.
      if (left >= 2 && within(code[pc + 1], kGetLocal0, kGetLocal7) && superinstructionAt(code, length, pc + 1).op == 0)
        return {kDropGetLocal, 2};
      return {0, 0};
    case kDup:
      if (left >= 4 && within(code[pc + 1], kGetField0, kGetField7) && within(code[pc + 2], kSetLocal0, kSetLocal7) &&
          code[pc + 3] == kDrop)
        return {kDupFieldLocal, 4};
      return {0, 0};
    default:
      break;
  }
  if (within(first, kSetLocal0, kSetLocal7)) {
    if (left >= 2 && code[pc + 1] == kDrop) return {static_cast<uint8_t>(kSetLocal0Drop + (first - kSetLocal0)), 2};
    return {0, 0};
  }
  if (!within(first, kGetLocal0, kGetLocal7)) return {0, 0};
  // Sequences that start with a local from here on.
  // A comparison's kJumpIfFalse, whole, at pc + 3.
  const bool jumps = left >= 8 && code[pc + 3] == kJumpIfFalse;
  if (left >= 12 && code[pc + 1] == kPushInt &&
      comparison(code[pc + 6]) >= 0 && code[pc + 7] == kJumpIfFalse)
    return {static_cast<uint8_t>(kLocal0IntJump + (first - kGetLocal0)), 12};
  // A local stepped in place by a small integer: the kSetLocalK names it.
  if (left >= 4 && within(code[pc + 1], kPushInt0, kPushInt2) &&
      (code[pc + 2] == kAdd || code[pc + 2] == kSub) && code[pc + 3] == kSetLocal0 + (first - kGetLocal0))
    return {kStepLocal, 4};
  if (within(first, kGetLocal4, kGetLocal7) && left >= 3) {
    // One superinstruction a local: the operation is read from its byte.
    const int k = first - kGetLocal4;
    const uint8_t second = code[pc + 1], op = code[pc + 2];
    const bool compares = comparison(op) >= 0 && jumps;
    if (within(second, kPushInt0, kPushInt2)) {
      if (op == kAdd || op == kSub) return {static_cast<uint8_t>(kLocal4ConstOp + k), 3};
      if (compares) return {static_cast<uint8_t>(kLocal4ConstJump + k), 8};
    } else if (within(second, kGetLocal0, kGetLocal7) && compares) {
      return {static_cast<uint8_t>(kLocal4LocalJump + k), 8};
    }
  }
  if (within(first, kGetLocal0, kGetLocal3) && left >= 2) {
    const int k = first - kGetLocal0;
    const uint8_t second = code[pc + 1];
    if (second == kReturn) return {static_cast<uint8_t>(kReturnLocal0 + k), 2};
    if (left < 3) return {0, 0};
    const uint8_t op = code[pc + 2];
    const int cmp = comparison(op);
    if (within(second, kGetGlobal0, kGetGlobal7) && op == kCall) {
      return {static_cast<uint8_t>(kLocal0CallGlobal + k), 3};
    } else if (within(second, kPushInt0, kPushInt2)) {
      // The first argument one up or down, then a global called on it: the
      // step of a recursion.
      if (k == 0 && (op == kAdd || op == kSub) && left >= 5 && within(code[pc + 3], kGetGlobal0, kGetGlobal7) &&
          code[pc + 4] == kCall)
        return {static_cast<uint8_t>(op == kAdd ? kLocal0AddCallGlobal : kLocal0SubCallGlobal), 5};
      if (op == kAdd) return {static_cast<uint8_t>(kLocal0Add + k), 3};
      if (op == kSub) return {static_cast<uint8_t>(kLocal0Sub + k), 3};
      if (cmp >= 0 && jumps) return {static_cast<uint8_t>(kLocal0LtJump + 4 * cmp + k), 8};
    } else if (second == kPushNil && jumps) {
      if (op == kEq) return {static_cast<uint8_t>(kLocal0EqNilJump + k), 8};
      if (op == kNe) return {static_cast<uint8_t>(kLocal0NeNilJump + k), 8};
    } else if (within(second, kGetLocal0, kGetLocal7) && cmp >= 0 && jumps) {
      return {static_cast<uint8_t>(kLocal0LtLocalJump + 4 * cmp + k), 8};
    }
  }
  return {0, 0};
}

}  // namespace

// A marked sequence is stepped over whole: the bytes inside it stay plain,
// as the superinstruction reads them.
void BytecodeStream::markSuperinstructions()
{
  int32_t pc = 0;
  while (pc < length) {
    const int32_t size = opInstructionSize(buffer, length, pc);
    if (size < 0) return;  // truncated operand: nothing sound to walk
    const Superinstruction super = superinstructionAt(buffer, length, pc);
    if (super.op) {
      buffer[pc] = super.op;
      pc += super.bytes;
    } else {
      pc += size;
    }
  }
}

int32_t BytecodeStream::save(Mmachine* m)
{
  savedTotal += length;
  MMechostr(8, "%d bytes generated (for a total of %lld bytes)\n", length,
            static_cast<long long>(savedTotal));
  const int32_t words = (length + 3) / 4;
  const int32_t p = MMmalloc(m, words, MM_RAW);
  if (p < 0) return -1;
  int32_t* data = MMstart(m, p);
  if (words) data[words - 1] = 0;  // the padding bytes of the last word
  memcpy(data, buffer, static_cast<size_t>(length));
  return PTOO(p);
}

int BytecodeStream::writePushint(int32_t n)
{
  if (n >= 0 && n <= 2) {
    writeByte(kPushInt0 + n);
  } else {
    writeByte(kPushInt);
    writeInt32(n);
  }
  return error;
}

int BytecodeStream::writePushfloat(float f)
{
  if (f == 0.0f) {  // -0.0 too
    writeByte(kPushFloat0);
  } else if (f == 1.0f) {
    writeByte(kPushFloat1);
  } else {
    writeByte(kPushFloat);
    writeFloat(f);
  }
  return error;
}

static int tooManyFields()
{
  MMechostr(2, "(!) Structures or tuples may not contain more than %d fields\n", 256);
  return merrlog(__LINE__, "bytecode", MERRSYN);
}

int BytecodeStream::writeNewtuple(int32_t n)
{
  if (n < 0 || n > 255) return tooManyFields();
  if (n == 1) {
    writeByte(kMkTuple1);
  } else if (n == 2) {
    writeByte(kMkTuple2);
  } else {
    writeByte(kMkTuple);
    writeByte(n);
  }
  return error;
}

int BytecodeStream::writeAccessor(int32_t kind, bool load, int32_t index)
{
  switch (kind) {
    case kAccessLocal:
      if (index < 0 || index > 255) {
        MMechostr(2, "(!) Function uses more than %d local variables\n", 256);
        return merrlog(__LINE__, "bytecode", MERRSYN);
      }
      if (index <= 7) {
        writeByte((load ? kGetLocal0 : kSetLocal0) + index);
      } else {
        writeByte(load ? kGetLocal : kSetLocal);
        writeByte(index);
      }
      return error;
    case kAccessGlobal:
      if (index < 0 || index > 65535) {
        MMechostr(2, "(!) Function references more than %d global variables\n", 65536);
        return merrlog(__LINE__, "bytecode", MERRSYN);
      }
      if (index <= 7) {
        writeByte((load ? kGetGlobal0 : kSetGlobal0) + index);
      } else {
        writeByte(load ? kGetGlobal : kSetGlobal);
        writeInt16(index);
      }
      return error;
    case kAccessField:
      if (index < 0 || index > 255) return tooManyFields();
      if (index <= 7) {
        writeByte((load ? kGetField0 : kSetField0) + index);
      } else {
        writeByte(load ? kGetField : kSetField);
        writeByte(index);
      }
      return error;
    case kAccessArray:
      writeByte(load ? kGetTab : kSetTab);
      return error;
    default:
      return 0;
  }
}
