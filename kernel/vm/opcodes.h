// Opcodes of the Kivo bytecode: the one list shared by the code generator,
// the peephole pass, the interpreter and the disassembler.
//
// A code block is a raw heap block whose bytes start at data word 0; the
// program counter is a byte offset into it and jump targets are absolute
// offsets in the same block. An instruction is one opcode byte followed by
// its operand, with no alignment:
//
//   +--------+
//   | opcode |                                   class 0: no operand
//   +--------+--------+
//   | opcode |   u8   |                          class 1: one byte
//   +--------+--------+--------+
//   | opcode |   u16 (LE)      |                 class 2: two bytes
//   +--------+--------+--------+--------+--------+
//   | opcode |   32 bits, little-endian          |  class 3 integer,
//   +--------+--------+--------+--------+--------+  4 float bits, 5 target
//   +--------+--------+--------+--------+--------+-------- ... --------+
//   | opcode |   byte count L (32-bit LE)        |   L bytes           |  6
//   +--------+--------+--------+--------+--------+-------- ... --------+
//
// Operands sit at any offset, so they are assembled byte by byte
// (opReadU16, opReadI32, opWriteI32 below), the same on every host, never
// read through a cast pointer.
// Valid opcodes are 1 to 144 and the superinstructions 145 to 255; a byte
// 0 or an unassigned number is skipped like kNop and has no operand.
//
// A superinstruction is never written by the generator itself: the pass
// that marks them (BytecodeStream::markSuperinstructions) puts one in place
// of the first opcode of a sequence and leaves the sequence's other bytes
// as they were, so it has no operand of its own, reads what it needs from
// those bytes, and any walk of the code reads the same instructions after
// it. The sequences, K a local 0 to 3 unless said otherwise:
//   kReturnLocalK                 kGetLocalK, kReturn
//   kLocalKCallGlobal             kGetLocalK, kGetGlobal0..7, kCall
//   kLocal0AddCallGlobal, Sub     kGetLocal0, kPushInt0..2, kAdd or kSub, kGetGlobal0..7,
//                                 kCall (local 0 only: the first argument, as in recursion)
//   kReturnNil, kReturnInt0..2    kPushNil or kPushInt0..2, kReturn
//   kAddReturn                    kAdd, kReturn
//   kLocalKAdd, kLocalKSub        kGetLocalK, kPushInt0..2, kAdd or kSub
//   kLocalKLtJump .. NeJump       kGetLocalK, kPushInt0..2, kLt..kNe, kJumpIfFalse
//   kLocalKEqNilJump, NeNilJump   kGetLocalK, kPushNil, kEq or kNe, kJumpIfFalse
//   kLocalKLtLocalJump .. Ne      kGetLocalK, kGetLocal0..7, kLt..kNe, kJumpIfFalse
//   kSetLocalKDrop (K 0 to 7)     kSetLocalK, kDrop
//   kSetTabDrop                   kSetTab, kDrop
//   kDupFieldLocal                kDup, kGetField0..7, kSetLocal0..7, kDrop
// and, the comparison read from its byte, for locals 4 to 7 (0 to 7 for the
// four-byte integer):
//   kLocalKConstOp                kGetLocalK, kPushInt0..2, kAdd or kSub
//   kLocalKConstJump              kGetLocalK, kPushInt0..2, kLt..kNe, kJumpIfFalse
//   kLocalKLocalJump              kGetLocalK, kGetLocal0..7, kLt..kNe, kJumpIfFalse
//   kLocalKIntJump                kGetLocalK, kPushInt, kLt..kNe, kJumpIfFalse
// and, K read from a byte of the sequence, for locals 0 to 7:
//   kStepLocal                    kGetLocalK, kPushInt0..2, kAdd or kSub, kSetLocalK
//   kDropGetLocal                 kDrop, kGetLocalK (one that starts no sequence)
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

// Operand classes.
enum OperandClass : int32_t {
  kOperandNone = 0,
  kOperandByte = 1,
  kOperandShort = 2,
  kOperandInt = 3,
  kOperandFloat = 4,
  kOperandTarget = 5,
  kOperandBytes = 6,
};

// X(number, name, operand class): every assigned opcode, in number order.
// Numbers 0, 126 and 138 to 143 are unassigned.
#define KIVO_OPCODES(X)                                                      \
  X(1, kDrop, 0) X(2, kDup, 0) X(3, kPushNil, 0)                              \
  X(4, kJump, 5) X(5, kJumpIfTrue, 5) X(6, kJumpIfFalse, 5)                   \
  X(7, kCallTuple, 0) X(8, kCall, 0) X(9, kTailCall, 0) X(10, kNop, 0)        \
  X(11, kReturn, 0) X(12, kMkFun, 0) X(13, kPushString, 6)                    \
  X(14, kGetLocal, 1)                                                         \
  X(15, kGetLocal0, 0) X(16, kGetLocal1, 0) X(17, kGetLocal2, 0)              \
  X(18, kGetLocal3, 0) X(19, kGetLocal4, 0)                                   \
  X(20, kGetLocal5, 0)                                                        \
  X(21, kGetLocal6, 0) X(22, kGetLocal7, 0)                                   \
  X(23, kSetLocal, 1)                                                         \
  X(24, kSetLocal0, 0) X(25, kSetLocal1, 0) X(26, kSetLocal2, 0)              \
  X(27, kSetLocal3, 0) X(28, kSetLocal4, 0) X(29, kSetLocal5, 0)              \
  X(30, kSetLocal6, 0) X(31, kSetLocal7, 0)                                   \
  X(32, kGetGlobal, 2)                                                        \
  X(33, kGetGlobal0, 0) X(34, kGetGlobal1, 0) X(35, kGetGlobal2, 0)           \
  X(36, kGetGlobal3, 0) X(37, kGetGlobal4, 0) X(38, kGetGlobal5, 0)           \
  X(39, kGetGlobal6, 0) X(40, kGetGlobal7, 0)                                 \
  X(41, kSetGlobal, 2)                                                        \
  X(42, kSetGlobal0, 0) X(43, kSetGlobal1, 0) X(44, kSetGlobal2, 0)           \
  X(45, kSetGlobal3, 0) X(46, kSetGlobal4, 0) X(47, kSetGlobal5, 0)           \
  X(48, kSetGlobal6, 0) X(49, kSetGlobal7, 0)                                 \
  X(50, kMkTab, 0) X(51, kSizeTab, 0) X(52, kGetTab, 0) X(53, kSetTab, 0)     \
  X(54, kCheckTab, 0) X(55, kMkTuple, 1) X(56, kMkTuple1, 0)                  \
  X(57, kMkTuple2, 0) X(58, kGetField, 1)                                     \
  X(59, kGetField0, 0) X(60, kGetField1, 0) X(61, kGetField2, 0)              \
  X(62, kGetField3, 0) X(63, kGetField4, 0) X(64, kGetField5, 0)              \
  X(65, kGetField6, 0) X(66, kGetField7, 0)                                   \
  X(67, kSetField, 1)                                                         \
  X(68, kSetField0, 0) X(69, kSetField1, 0) X(70, kSetField2, 0)              \
  X(71, kSetField3, 0) X(72, kSetField4, 0) X(73, kSetField5, 0)              \
  X(74, kSetField6, 0) X(75, kSetField7, 0)                                   \
  X(76, kPushInt, 3) X(77, kPushInt0, 0) X(78, kPushInt1, 0)                  \
  X(79, kPushInt2, 0) X(80, kPushByte, 1)                                     \
  X(81, kAdd, 0) X(82, kInc, 0) X(83, kSub, 0) X(84, kDec, 0)                 \
  X(85, kMul, 0) X(86, kDiv, 0) X(87, kMod, 0) X(88, kNeg, 0)                 \
  X(89, kAnd, 0) X(90, kOr, 0) X(91, kEor, 0) X(92, kNot, 0)                  \
  X(93, kShl, 0) X(94, kShr, 0) X(95, kEq, 0) X(96, kNe, 0)                   \
  X(97, kLt, 0) X(98, kGt, 0) X(99, kLe, 0) X(100, kGe, 0)                    \
  X(101, kAndB, 0) X(102, kOrB, 0) X(103, kNon, 0)                            \
  X(104, kPushFloat, 4) X(105, kPushFloat0, 0) X(106, kPushFloat1, 0)         \
  X(107, kItoF, 0) X(108, kFtoI, 0)                                           \
  X(109, kAddF, 0) X(110, kSubF, 0) X(111, kMulF, 0) X(112, kDivF, 0)         \
  X(113, kNegF, 0) X(114, kEqF, 0) X(115, kNeF, 0) X(116, kLtF, 0)            \
  X(117, kGtF, 0) X(118, kLeF, 0) X(119, kGeF, 0)                             \
  X(120, kCom, 0) X(121, kComV, 0) X(122, kBreak, 0) X(123, kAssert, 3)       \
  X(124, kAddLoc, 0) X(125, kRemLoc, 0)                                       \
  X(127, kIncF, 0) X(128, kDecF, 0) X(129, kSqrF, 0)                          \
  X(130, kIsZero, 0) X(131, kIsOne, 0) X(132, kIsTwo, 0)                      \
  X(133, kNotOne, 0) X(134, kNotTwo, 0) X(135, kSqr, 0)                       \
  X(136, kSwap, 0) X(137, kSwap2, 0) X(144, kEcho, 0)                         \
  X(145, kReturnLocal0, 0) X(146, kReturnLocal1, 0)                           \
  X(147, kReturnLocal2, 0) X(148, kReturnLocal3, 0)                           \
  X(149, kLocal0CallGlobal, 0) X(150, kLocal1CallGlobal, 0)                   \
  X(151, kLocal2CallGlobal, 0) X(152, kLocal3CallGlobal, 0)                   \
  X(153, kReturnNil, 0) X(154, kReturnInt0, 0) X(155, kReturnInt1, 0)         \
  X(156, kReturnInt2, 0) X(157, kAddReturn, 0)                                \
  X(158, kLocal0AddCallGlobal, 0) X(159, kLocal0SubCallGlobal, 0)             \
  X(160, kLocal0Add, 0) X(161, kLocal1Add, 0)                                 \
  X(162, kLocal2Add, 0) X(163, kLocal3Add, 0)                                 \
  X(164, kLocal0Sub, 0) X(165, kLocal1Sub, 0)                                 \
  X(166, kLocal2Sub, 0) X(167, kLocal3Sub, 0)                                 \
  X(168, kLocal0LtJump, 0) X(169, kLocal1LtJump, 0)                           \
  X(170, kLocal2LtJump, 0) X(171, kLocal3LtJump, 0)                           \
  X(172, kLocal0GtJump, 0) X(173, kLocal1GtJump, 0)                           \
  X(174, kLocal2GtJump, 0) X(175, kLocal3GtJump, 0)                           \
  X(176, kLocal0LeJump, 0) X(177, kLocal1LeJump, 0)                           \
  X(178, kLocal2LeJump, 0) X(179, kLocal3LeJump, 0)                           \
  X(180, kLocal0GeJump, 0) X(181, kLocal1GeJump, 0)                           \
  X(182, kLocal2GeJump, 0) X(183, kLocal3GeJump, 0)                           \
  X(184, kLocal0EqJump, 0) X(185, kLocal1EqJump, 0)                           \
  X(186, kLocal2EqJump, 0) X(187, kLocal3EqJump, 0)                           \
  X(188, kLocal0NeJump, 0) X(189, kLocal1NeJump, 0)                           \
  X(190, kLocal2NeJump, 0) X(191, kLocal3NeJump, 0)                           \
  X(192, kLocal0EqNilJump, 0) X(193, kLocal1EqNilJump, 0)                     \
  X(194, kLocal2EqNilJump, 0) X(195, kLocal3EqNilJump, 0)                     \
  X(196, kLocal0NeNilJump, 0) X(197, kLocal1NeNilJump, 0)                     \
  X(198, kLocal2NeNilJump, 0) X(199, kLocal3NeNilJump, 0)                     \
  X(200, kLocal0LtLocalJump, 0) X(201, kLocal1LtLocalJump, 0)                 \
  X(202, kLocal2LtLocalJump, 0) X(203, kLocal3LtLocalJump, 0)                 \
  X(204, kLocal0GtLocalJump, 0) X(205, kLocal1GtLocalJump, 0)                 \
  X(206, kLocal2GtLocalJump, 0) X(207, kLocal3GtLocalJump, 0)                 \
  X(208, kLocal0LeLocalJump, 0) X(209, kLocal1LeLocalJump, 0)                 \
  X(210, kLocal2LeLocalJump, 0) X(211, kLocal3LeLocalJump, 0)                 \
  X(212, kLocal0GeLocalJump, 0) X(213, kLocal1GeLocalJump, 0)                 \
  X(214, kLocal2GeLocalJump, 0) X(215, kLocal3GeLocalJump, 0)                 \
  X(216, kLocal0EqLocalJump, 0) X(217, kLocal1EqLocalJump, 0)                 \
  X(218, kLocal2EqLocalJump, 0) X(219, kLocal3EqLocalJump, 0)                 \
  X(220, kLocal0NeLocalJump, 0) X(221, kLocal1NeLocalJump, 0)                 \
  X(222, kLocal2NeLocalJump, 0) X(223, kLocal3NeLocalJump, 0)                 \
  X(224, kSetLocal0Drop, 0) X(225, kSetLocal1Drop, 0)                         \
  X(226, kSetLocal2Drop, 0) X(227, kSetLocal3Drop, 0)                         \
  X(228, kSetLocal4Drop, 0) X(229, kSetLocal5Drop, 0)                         \
  X(230, kSetLocal6Drop, 0) X(231, kSetLocal7Drop, 0)                         \
  X(232, kDupFieldLocal, 0)                                                   \
  X(233, kLocal4ConstOp, 0) X(234, kLocal5ConstOp, 0)                         \
  X(235, kLocal6ConstOp, 0) X(236, kLocal7ConstOp, 0)                         \
  X(237, kLocal4ConstJump, 0) X(238, kLocal5ConstJump, 0)                     \
  X(239, kLocal6ConstJump, 0) X(240, kLocal7ConstJump, 0)                     \
  X(241, kLocal4LocalJump, 0) X(242, kLocal5LocalJump, 0)                     \
  X(243, kLocal6LocalJump, 0) X(244, kLocal7LocalJump, 0)                     \
  X(245, kLocal0IntJump, 0) X(246, kLocal1IntJump, 0)                         \
  X(247, kLocal2IntJump, 0) X(248, kLocal3IntJump, 0)                         \
  X(249, kLocal4IntJump, 0) X(250, kLocal5IntJump, 0)                         \
  X(251, kLocal6IntJump, 0) X(252, kLocal7IntJump, 0)                         \
  X(253, kStepLocal, 0) X(254, kDropGetLocal, 0) X(255, kSetTabDrop, 0)

enum Opcode : uint8_t {
#define KIVO_OPCODE_ENUM(n, name, cls) name = n,
  KIVO_OPCODES(KIVO_OPCODE_ENUM)
#undef KIVO_OPCODE_ENUM
};

// Highest valid opcode.
constexpr int kOpcodeMax = 255;

// Operand class of opcodes 0 to 123, one 32-bit entry each. Opcodes 124 and
// above take no operand and are not covered: read through opOperandClass.
constexpr int kBytecodeTableSize = 124;
extern const int32_t (&bytecode)[kBytecodeTableSize];

// Operand class of any byte value; 0 for bytes outside the table.
int opOperandClass(int op);

// Disassembler name of an opcode ("kDrop"), or null for an unassigned
// number or a byte outside 1 to 255.
const char* opName(int op);

// Bytes of the operand of each byte value; -1 for kPushString, whose count
// comes first.
extern const std::array<int8_t, 256> opOperandBytes;
// The size of a kPushString at pc, as opInstructionSize gives it.
int32_t opStringSize(const uint8_t* code, int32_t length, int32_t pc);

// Size in bytes of the instruction at pc in code[0 .. length), opcode
// included; -1 when its operand would run past length (a truncated or
// corrupt block). Inline: the code generator's passes ask it of every
// instruction of every function a load compiles.
inline int32_t opInstructionSize(const uint8_t* code, int32_t length, int32_t pc)
{
  if (pc < 0 || pc >= length) return -1;
  const int32_t operand = opOperandBytes[code[pc]];
  if (operand < 0) return opStringSize(code, length, pc);
  return operand < length - pc ? operand + 1 : -1;
}

// Little-endian operand access at any offset.
inline uint16_t opReadU16(const uint8_t* p)
{
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int32_t opReadI32(const uint8_t* p)
{
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  int32_t r;
  memcpy(&r, &v, 4);
  return r;
}
inline void opWriteI32(uint8_t* p, int32_t value)
{
  uint32_t v;
  memcpy(&v, &value, 4);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// A built-in primitive: a script name that compiles straight to one opcode
// after its arguments. Same field order as a native definition (name,
// argument count, type signature, then the opcode in the function's place).
struct Special {
  const char* name;
  int32_t argc;
  const char* type;
  int32_t opcode;
};

constexpr int kSpecialCount = 47;
// In their fixed order; a name's index here is what specialFind returns.
extern const Special specials[kSpecialCount];

// Index of the primitive called `name`, or -1.
int specialFind(const char* name);
