#include "kernel/vm/opcodes.h"

#include <cstring>

namespace {

// Both tables are expanded from KIVO_OPCODES, so a number, a name and an
// operand class can never disagree.
struct OpcodeTables {
  int32_t bytecode[kBytecodeTableSize] = {};
  int32_t operandClass[kOpcodeMax + 1] = {};
  const char* name[kOpcodeMax + 1] = {};
};

constexpr OpcodeTables makeTables()
{
  OpcodeTables t;
#define KIVO_OPCODE_ROW(n, nm, cls)               \
  t.operandClass[n] = cls;                        \
  if (n < kBytecodeTableSize) t.bytecode[n] = cls; \
  t.name[n] = #nm;
  KIVO_OPCODES(KIVO_OPCODE_ROW)
#undef KIVO_OPCODE_ROW
  return t;
}

constexpr OpcodeTables kTables = makeTables();

// The short table `bytecode` leaves out opcodes 124 and above; that is sound only
// while none of them carries an operand.
constexpr bool noOperandAbove(int first)
{
  for (int op = first; op <= kOpcodeMax; ++op)
    if (kTables.operandClass[op] != kOperandNone) return false;
  return true;
}
static_assert(noOperandAbove(kBytecodeTableSize), "an opcode above 123 has an operand");

}  // namespace

const int32_t (&bytecode)[kBytecodeTableSize] = kTables.bytecode;

int opOperandClass(int op)
{
  return (op >= 0 && op <= kOpcodeMax) ? kTables.operandClass[op] : kOperandNone;
}

const char* opName(int op)
{
  return (op >= 0 && op <= kOpcodeMax) ? kTables.name[op] : nullptr;
}

namespace {

constexpr int8_t operandBytesOf(int cls)
{
  switch (cls) {
    case kOperandByte: return 1;
    case kOperandShort: return 2;
    case kOperandInt:
    case kOperandFloat:
    case kOperandTarget: return 4;
    case kOperandBytes: return -1;
    default: return 0;
  }
}

constexpr std::array<int8_t, 256> makeOperandBytes()
{
  std::array<int8_t, 256> t = {};
  for (int op = 0; op <= kOpcodeMax; ++op) t[static_cast<size_t>(op)] = operandBytesOf(kTables.operandClass[op]);
  return t;
}

}  // namespace

constexpr std::array<int8_t, 256> opOperandBytes = makeOperandBytes();

int32_t opStringSize(const uint8_t* code, int32_t length, int32_t pc)
{
  if (pc < 0 || length - pc < 5) return -1;
  // 64-bit: a corrupt count must not wrap
  const int64_t size = 5 + static_cast<int64_t>(static_cast<uint32_t>(opReadI32(code + pc + 1)));
  return size <= length - pc ? static_cast<int32_t>(size) : -1;
}

// Integer and float operators take two words of one type; the mkfunN types
// bind the last of N arguments.
#define KIVO_II_I "fun [I I] I"
#define KIVO_FF_F "fun [F F] F"
#define KIVO_FF_I "fun [F F] I"

const Special specials[kSpecialCount] = {
    {"sizetab", 1, "fun [tab u0] I", kSizeTab},
    {"mktab", 2, "fun [I u0] tab u0", kMkTab},
    {"add", 2, KIVO_II_I, kAdd},
    {"sub", 2, KIVO_II_I, kSub},
    {"mul", 2, KIVO_II_I, kMul},
    {"div", 2, KIVO_II_I, kDiv},
    {"mod", 2, KIVO_II_I, kMod},
    {"neg", 1, "fun [I] I", kNeg},
    {"and", 2, KIVO_II_I, kAnd},
    {"or", 2, KIVO_II_I, kOr},
    {"eor", 2, KIVO_II_I, kEor},
    {"not", 1, "fun [I] I", kNot},
    {"shl", 2, "fun [u0 u0] I", kShl},
    {"shr", 2, "fun [u0 u0] I", kShr},
    {"eq", 2, KIVO_II_I, kEq},
    {"ne", 2, KIVO_II_I, kNe},
    {"lt", 2, KIVO_II_I, kLt},
    {"gt", 2, KIVO_II_I, kGt},
    {"le", 2, KIVO_II_I, kLe},
    {"ge", 2, KIVO_II_I, kGe},
    {"andb", 2, KIVO_II_I, kAndB},
    {"orb", 2, KIVO_II_I, kOrB},
    {"non", 1, "fun [I] I", kNon},
    {"itof", 1, "fun [I] F", kItoF},
    {"ftoi", 1, "fun [F] I", kFtoI},
    {"addf", 2, KIVO_FF_F, kAddF},
    {"subf", 2, KIVO_FF_F, kSubF},
    {"mulf", 2, KIVO_FF_F, kMulF},
    {"divf", 2, KIVO_FF_F, kDivF},
    {"negf", 1, "fun [F] F", kNegF},
    {"eqf", 2, KIVO_FF_I, kEqF},
    {"nef", 2, KIVO_FF_I, kNeF},
    {"ltf", 2, KIVO_FF_I, kLtF},
    {"gtf", 2, KIVO_FF_I, kGtF},
    {"lef", 2, KIVO_FF_I, kLeF},
    {"gef", 2, KIVO_FF_I, kGeF},
    {"break", 0, "fun [] I", kBreak},
    {"assert", 1, "fun [I] I", kAssert},
    {"mknode", 2, "fun [fun [u0 u1] u2 u1] fun [u0] u2", kMkFun},
    {"mkfun1", 2, "fun [fun [u0] u1 u0] fun [] u1", kMkFun},
    {"mkfun2", 2, "fun [fun [u0 u1] u2 u1] fun [u0] u2", kMkFun},
    {"mkfun3", 2, "fun [fun [u0 u1 u2] u3 u2] fun [u0 u1] u3", kMkFun},
    {"mkfun4", 2, "fun [fun [u0 u1 u2 u3] u4 u3] fun [u0 u1 u2] u4", kMkFun},
    {"mkfun5", 2, "fun [fun [u0 u1 u2 u3 u4] u5 u4] fun [u0 u1 u2 u3] u5", kMkFun},
    {"mkfun6", 2, "fun [fun [u0 u1 u2 u3 u4 u5] u6 u5] fun [u0 u1 u2 u3 u4] u6", kMkFun},
    {"mkfun7", 2, "fun [fun [u0 u1 u2 u3 u4 u5 u6] u7 u6] fun [u0 u1 u2 u3 u4 u5] u7", kMkFun},
    {"mkfun8", 2, "fun [fun [u0 u1 u2 u3 u4 u5 u6 u7] u8 u7] fun [u0 u1 u2 u3 u4 u5 u6] u8",
     kMkFun},
};

namespace {
// The specials by first byte: each one's index, chained to the next one
// with the same first byte, -1 at the end.
struct SpecialChains {
  int8_t first[256];
  int8_t next[kSpecialCount];
  SpecialChains()
  {
    memset(first, -1, sizeof first);
    for (int i = kSpecialCount - 1; i >= 0; --i) {
      const auto b = static_cast<unsigned char>(specials[i].name[0]);
      next[i] = first[b];
      first[b] = static_cast<int8_t>(i);
    }
  }
};
}  // namespace

int specialFind(const char* name)
{
  if (!name) return -1;
  // Every name the checker looks up outside the package comes here first:
  // only the few specials of its first byte are compared.
  static const SpecialChains chains;
  for (int i = chains.first[static_cast<unsigned char>(name[0])]; i >= 0; i = chains.next[i])
    if (strcmp(specials[i].name, name) == 0) return i;
  return -1;
}
