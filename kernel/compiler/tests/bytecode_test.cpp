/*
 * Exercises the bytecode stream from single writes to the finished copy in a machine's tape,
 * comparing exact bytes throughout. The writing tests use the global theCode, so their fixture
 * resets it around each test; the peephole tests build local streams, write raw opcodes and run
 * one pass over them. Expected bytes are put together by small helpers that lay integers out low
 * byte first. Jump targets in the hand-written code are absolute offsets from the start of the
 * body, which is why the passes must rewrite in place and never change its length. The last
 * fixture adds a small machine so that save can be tested with and without room.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/compiler/bytecode.h"
#include "kernel/machine.h"
#include "kernel/vm/opcodes.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes out rather than pointing into the stream, so a result kept in a variable still
// shows the old contents after later writes or patches.
Bytes written(const BytecodeStream& s) { return Bytes(s.buffer, s.buffer + s.length); }

// Builds the operand layout by hand, independent of the host's byte order. For example -5 becomes
// fb ff ff ff and 1000 becomes e8 03 00 00.
Bytes le32(int32_t v)
{
  // Going through unsigned makes the shifts of a negative value well defined; the narrowing to
  // uint8_t then keeps the low eight bits of each shifted value.
  uint32_t u = static_cast<uint32_t>(v);
  return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// Joins opcode lists and le32 operands in order, so that a case reads like the instruction
// sequence it stands for. An empty part adds nothing.
Bytes cat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each test starts from an empty global stream and leaves it empty.
class BytecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { theCode.reset(); }
  void TearDown() override { theCode.reset(); }
};

}  // namespace

// The constants 0, 1 and 2 have one-byte opcodes; the other integers here take kPushInt and four
// bytes, even 3 and 255, which would fit in one. So 3 is expected as kPushInt 03 00 00 00.
// INT32_MIN is spelled -2147483647 - 1 because 2147483648 does not fit an int before the minus is
// applied.
TEST_F(BytecodeTest, ConstantPushes)
{
  struct IntCase {
    int32_t n;
    Bytes code;
  } ints[] = {
      {0, {kPushInt0}},
      {1, {kPushInt1}},
      {2, {kPushInt2}},
      {3, cat({{kPushInt}, le32(3)})},
      {-1, cat({{kPushInt}, le32(-1)})},
      {255, cat({{kPushInt}, le32(255)})},
      {-2147483647 - 1, cat({{kPushInt}, le32(-2147483647 - 1)})},
  };
  for (const IntCase& c : ints) {
    // Without this reset the bytes of the earlier cases would still be in front of the ones
    // compared.
    theCode.reset();
    // The push writers return a status, 0 for success, unlike writeByte and the other item
    // writers, which return an offset.
    EXPECT_EQ(theCode.writePushint(c.n), 0);
    EXPECT_EQ(written(theCode), c.code) << c.n;
  }

  uint32_t bits;
  const float f = 2.5f;
  // Copies the representation of the float, since a cast would convert the value instead. 2.5 is
  // 1.25 times 2, so its bits are 0x40200000 and its operand is 00 00 20 40.
  memcpy(&bits, &f, 4);
  // Zero and one have short forms. -0.0f is expected to take the short form of 0.0f, so the sign
  // of a zero does not survive, whereas -1.0f needs the long form.
  struct FloatCase {
    float f;
    Bytes code;
  } floats[] = {
      {0.0f, {kPushFloat0}},
      {-0.0f, {kPushFloat0}},
      {1.0f, {kPushFloat1}},
      {2.5f, cat({{kPushFloat}, le32(static_cast<int32_t>(bits))})},
      {-1.0f, cat({{kPushFloat}, le32(static_cast<int32_t>(0xbf800000u))})},
  };
  for (const FloatCase& c : floats) {
    theCode.reset();
    EXPECT_EQ(theCode.writePushfloat(c.f), 0);
    EXPECT_EQ(written(theCode), c.code) << c.f;
  }
}

TEST_F(BytecodeTest, TuplesAndAccessors)
{
  // Each row gives the arguments, the returned status and the exact bytes. The rows sit on both
  // sides of the limits: index 7 is the last with an opcode of its own, 255 the last that fits a
  // one-byte operand, and 65535 the last that fits the two bytes of a global, stored low byte
  // first (0x1234 gives 34 12). A refused index returns -2 and writes nothing. Array access takes
  // its index from no operand, so 99999 is accepted, and a kind outside the known ones returns 0
  // with no bytes.
  struct Case {
    int kind;  // -1: writeNewtuple
    bool load;
    int32_t index;
    int result;
    Bytes code;
  } cases[] = {
      {-1, false, 0, 0, {kMkTuple, 0}},
      {-1, false, 1, 0, {kMkTuple1}},
      {-1, false, 2, 0, {kMkTuple2}},
      {-1, false, 3, 0, {kMkTuple, 3}},
      {-1, false, 255, 0, {kMkTuple, 255}},
      {-1, false, 256, -2, {}},
      {kAccessLocal, true, 0, 0, {kGetLocal0}},
      {kAccessLocal, true, 7, 0, {kGetLocal7}},
      {kAccessLocal, true, 8, 0, {kGetLocal, 8}},
      {kAccessLocal, false, 7, 0, {kSetLocal7}},
      {kAccessLocal, false, 255, 0, {kSetLocal, 255}},
      {kAccessLocal, true, 256, -2, {}},
      {kAccessLocal, true, -1, -2, {}},
      {kAccessGlobal, true, 7, 0, {kGetGlobal7}},
      {kAccessGlobal, true, 8, 0, {kGetGlobal, 8, 0}},
      {kAccessGlobal, false, 0x1234, 0, {kSetGlobal, 0x34, 0x12}},
      {kAccessGlobal, true, 65535, 0, {kGetGlobal, 0xff, 0xff}},
      {kAccessGlobal, true, 65536, -2, {}},
      {kAccessField, true, 3, 0, {kGetField3}},
      {kAccessField, false, 0, 0, {kSetField0}},
      {kAccessField, true, 8, 0, {kGetField, 8}},
      {kAccessField, false, 255, 0, {kSetField, 255}},
      {kAccessField, false, 256, -2, {}},
      {kAccessArray, true, 99999, 0, {kGetTab}},
      {kAccessArray, false, 0, 0, {kSetTab}},
      {4, true, 0, 0, {}},
      {-5, true, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.load ? " load " : " store ") +
                 std::to_string(c.index));
    // Declared inside the loop so that a message from one refused case cannot satisfy the check of
    // the next.
    LogCapture log;
    theCode.reset();
    // Kind -1 belongs to this table alone and selects the tuple writer, where index is the number
    // of fields and load plays no part.
    int r = c.kind == -1 ? theCode.writeNewtuple(c.index)
                         : theCode.writeAccessor(c.kind, c.load, c.index);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(written(theCode), c.code);
    if (c.result == -2) {
      EXPECT_TRUE(log.contains("line ")) << "the compiler's position is logged";
    }
  }

  // The loop only looked for a position in the log; here the full text is checked for each kind of
  // limit.
  LogCapture log;
  theCode.writeNewtuple(256);
  EXPECT_TRUE(log.contains("(!) Structures or tuples may not contain more than 256 fields\n"));
  theCode.writeAccessor(kAccessLocal, true, 256);
  EXPECT_TRUE(log.contains("(!) Function uses more than 256 local variables\n"));
  theCode.writeAccessor(kAccessGlobal, false, 65536);
  EXPECT_TRUE(log.contains("(!) Function references more than 65536 global variables\n"));
  theCode.writeAccessor(kAccessField, false, 300);
  // Tuples and fields share one message, so the count is two: one from writeNewtuple(256) above
  // and one from the field index 300 just now.
  EXPECT_EQ(log.count("(!) Structures or tuples may not contain more than 256 fields\n"), 2);
}

// Item writers return the offset where their item begins, and last holds the offset of the latest
// item. The running offsets are opcode 0, int32 1 to 4, int16 5 and 6, "hi" 7 to 12 (a four-byte
// count and two bytes), the three-byte string 13 to 19 and the float 20 to 23, which makes 24
// bytes.
TEST_F(BytecodeTest, ItemsOffsetsAndPatches)
{
  EXPECT_EQ(theCode.capacity, 131072);
  EXPECT_EQ(theCode.writeByte(kJump), 0);
  // A placeholder for the jump's target, filled in by the backPatch(1, ...) below, as is done for
  // a jump whose target is not yet known.
  EXPECT_EQ(theCode.writeInt32(0), 1);
  EXPECT_EQ(theCode.last, 1);
  EXPECT_EQ(theCode.writeInt16(0xbeef), 5);
  EXPECT_EQ(theCode.writeString("hi"), 7);
  EXPECT_EQ(theCode.last, 7);
  // A decoded literal may hold a NUL: the count says how many bytes.
  EXPECT_EQ(theCode.writeString("a\0b", 3), 13);
  EXPECT_EQ(theCode.writeFloat(1.0f), 20);
  // Overwrites the four bytes at offsets 1 to 4, low byte first, and leaves the opcode at 0 and
  // the int16 at 5 as they were.
  theCode.backPatch(1, 0x11223344);
  EXPECT_EQ(written(theCode),
            cat({{kJump, 0x44, 0x33, 0x22, 0x11, 0xef, 0xbe}, le32(2), {'h', 'i'}, le32(3),
                 {'a', 0, 'b'}, {0, 0, 0x80, 0x3f}}));
  // A patch outside what was written changes nothing.
  const Bytes before = written(theCode);
  // A patch covers four bytes. With 24 written, one at 21 would reach offset 24, a single byte
  // past the end, so it must be refused whole and not applied in part.
  theCode.backPatch(theCode.length - 3, -1);
  theCode.backPatch(-1, -1);
  EXPECT_EQ(written(theCode), before);

  // Disabled: nothing is stored, patched or moved.
  theCode.state = BytecodeStream::kWriterStateDisabled;
  // The 0 returned by a disabled stream is also the offset of a first item and the success status
  // of a push, so the result alone cannot show that nothing was written; the bytes and last are
  // compared for that.
  EXPECT_EQ(theCode.writeByte(kDrop), 0);
  EXPECT_EQ(theCode.writeString("zzz"), 0);
  EXPECT_EQ(theCode.writePushint(77), 0);
  theCode.backPatch(1, 0);
  EXPECT_EQ(written(theCode), before);
  EXPECT_EQ(theCode.last, 20);
  theCode.state = BytecodeStream::kWriterStateEnabled;
  // Enabling the stream again resumes at the old end, offset 24, which shows that the disabled
  // writes did not advance it.
  EXPECT_EQ(theCode.writeByte(kReturn), static_cast<int32_t>(before.size()));

  theCode.reset();
  EXPECT_EQ(theCode.length, 0);
  EXPECT_EQ(theCode.last, 0);
}

// Fills the pool to two bytes short of its end and then tries items of different sizes. A failed
// item write returns 0, which could also be a real offset, so it is error that tells failure
// apart.
TEST_F(BytecodeTest, PoolOverflowFailsThenNextBodyCompiles)
{
  LogCapture log;
  const char* message =
      "(!) The temporary bytecode pool is not sufficiently       large (131072 bytes, by "
      "default)\n";
  // Stops two bytes early so that a single byte still fits while a four-byte item does not.
  // Filling this far must not raise the error yet.
  for (int i = 0; i < kBytecodePoolSize - 2; ++i) theCode.writeByte(kNop);
  EXPECT_EQ(theCode.error, 0);
  // A 4-byte item with 2 bytes of room: nothing stored, error set.
  EXPECT_EQ(theCode.writeInt32(7), 0);
  // The error is sticky: it stays until reset, but as the writes below show it does not by itself
  // block a later byte that fits.
  EXPECT_EQ(theCode.error, -1);
  EXPECT_EQ(theCode.length, kBytecodePoolSize - 2);
  EXPECT_EQ(log.count(message), 1);
  // A string whose bytes would not fit stores neither count nor bytes.
  EXPECT_EQ(theCode.writeString("a"), 0);
  EXPECT_EQ(theCode.length, kBytecodePoolSize - 2);
  // The opcode still fits, its operand does not; the body is abandoned.
  EXPECT_EQ(theCode.writePushint(1000), -1);
  // The opcode took one of the two free bytes before its operand failed, so the length is one more
  // than before. The push reports -1, and the half-written instruction remains in the buffer.
  EXPECT_EQ(theCode.length, kBytecodePoolSize - 1);
  EXPECT_EQ(theCode.writeByte(kReturn), kBytecodePoolSize - 1);
  // The byte before this one took the last place, so this one is refused: the result is 0 and the
  // length stays at the pool's size.
  EXPECT_EQ(theCode.writeByte(kReturn), 0);
  EXPECT_EQ(theCode.length, kBytecodePoolSize);

  // Overflow must not outlive the body that caused it: reset clears the error as well as the
  // length, and the next push starts at offset 0.
  theCode.reset();
  EXPECT_EQ(theCode.error, 0);
  EXPECT_EQ(theCode.writePushint(3), 0);
  EXPECT_EQ(written(theCode), cat({{kPushInt}, le32(3)}));

  // A string longer than the whole pool is refused without wrapping.
  theCode.reset();
  // The characters alone equal the pool's size, and the four-byte count makes the item larger
  // still, so it is refused even by an empty stream.
  EXPECT_EQ(theCode.writeString(std::string(kBytecodePoolSize, 's').c_str()), 0);
  EXPECT_EQ(theCode.error, -1);
  EXPECT_EQ(theCode.length, 0);
}

// The bytes `code` comes out as after one of the stream's passes.
Bytes afterPass(const Bytes& code, void (BytecodeStream::*pass)())
{
  // Uses a stream of its own, so these tests need neither the fixture nor theCode. The bytes go in
  // through writeByte, jump opcodes included, so a pass given here has to find the jumps by
  // walking the instructions.
  BytecodeStream s(64);
  for (uint8_t b : code) s.writeByte(b);
  (s.*pass)();
  return written(s);
}

// A call becomes a tail call when the next instruction executed is a return, with forward jumps
// followed on the way. In "call, forward jump to a return" the call is at 0, the jump at 1 to 5,
// the drop at 6 and the return at 7, so the target 7 leads to the return and offset 0 changes. A
// drop in between means the call's result is not what is returned, so that call stays. Because
// followed jumps go forward only, a jump to itself cannot keep the look going forever.
TEST(BytecodePeephole, TailCalls)
{
  struct Case {
    const char* what;
    Bytes code;
    std::vector<int> tailCalls;  // offsets that must become kTailCall
  } cases[] = {
      {"call, return", {kCall, kReturn}, {0}},
      {"no call", cat({{kGetLocal0, kJump}, le32(6), {kReturn}}), {}},
      {"call, drop, return", {kCall, kDrop, kReturn}, {}},
      // The look stops at the second call and the walk resumes after it, so
      // neither call changes.
      {"call, call, return", {kCall, kCall, kReturn}, {}},
      {"call, forward jump to a call, return",
       cat({{kCall, kJump}, le32(7), {kReturn, kCall, kReturn}}), {}},
      {"call, forward jump to a return", cat({{kCall, kJump}, le32(7), {kDrop, kReturn}}), {0}},
      {"call, jumps in a chain",
       cat({{kCall, kJump}, le32(7), {kDrop, kJump}, le32(13), {kDrop, kReturn}}), {0}},
      {"call, forward jump to a drop", cat({{kCall, kJump}, le32(7), {kReturn, kDrop, kReturn}}),
       {}},
      // A backward jump ends the look; a call after it is looked at afresh.
      {"call, backward jump", cat({{kCall, kJump}, le32(0), {kCall, kReturn}}), {6}},
      {"call, jump to itself", cat({{kCall, kJump}, le32(1), {kReturn}}), {}},
      // Code skipped by a followed jump is not walked.
      {"skipped by a followed jump", cat({{kCall, kJump}, le32(8), {kCall, kReturn, kReturn}}),
       {0}},
      // Operands that hold the byte of kCall are stepped over.
      {"kCall as an operand", cat({{kPushInt}, le32(kCall), {kReturn}}), {}},
      {"kCall as a byte operand", {kGetLocal, kCall, kReturn}, {}},
      {"kCall inside a string", cat({{kPushString}, le32(2), {kCall, kReturn, kReturn}}), {}},
      {"calls in both arms of an if",
       cat({{kGetLocal0, kJumpIfFalse}, le32(13), {kGetLocal1, kCall, kJump}, le32(16),
            {kGetLocal2, kCall, kDrop, kReturn}}),
       {7}},
      // Damaged code: a jump past the end, a cut operand.
      {"jump past the end", cat({{kCall, kJump}, le32(1000)}), {}},
      {"cut operand", {kCall, kPushInt, 1, 2}, {}},
      {"unassigned bytes", {kCall, 0, kReturn, 126, 200, kCall, kReturn}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the input and changes just the listed offsets, so the comparison also proves
    // that the other bytes and the length were left alone.
    Bytes expected = c.code;
    for (int at : c.tailCalls) expected[at] = kTailCall;
    EXPECT_EQ(afterPass(c.code, &BytecodeStream::optimise), expected);
  }
}

// An unconditional jump that ends at a return is replaced by the return itself. In the chain case
// the jump at 0 goes to the one at 6, which goes to the return at 12, so both change. Unlike the
// look after a call, a jump's own first step may go backward; the steps after it may not.
TEST(BytecodePeephole, JumpsToAReturnReturn)
{
  // One return and four kNop take the same five bytes as a jump and its target, so the offsets
  // that other jumps hold stay right.
  const Bytes ret = {kReturn, kNop, kNop, kNop, kNop};
  struct Case {
    const char* what;
    Bytes code;
    std::vector<int> returns;  // offsets of jumps that must become a return
  } cases[] = {
      {"jump to a return", cat({{kGetLocal0, kJump}, le32(7), {kGetLocal1, kReturn}}), {1}},
      {"no jump", {kCall, kReturn}, {}},
      {"jump to a drop", cat({{kGetLocal0, kJump}, le32(7), {kReturn, kDrop, kReturn}}), {}},
      {"jumps in a chain", cat({{kJump}, le32(6), {kDrop, kJump}, le32(12), {kDrop, kReturn}}), {0, 6}},
      {"backward jump to a return", cat({{kReturn, kJump}, le32(0)}), {1}},
      // A backward step inside a chain ends the look; that backward jump,
      // looked at itself, reaches its return.
      {"chain with a backward step", cat({{kReturn, kJump}, le32(6), {kJump}, le32(0)}), {6}},
      {"jump to itself", cat({{kJump}, le32(0), {kReturn}}), {}},
      // Operands that hold the byte of kJump are stepped over.
      {"kJump as a byte operand", {kGetLocal, kJump, kReturn}, {}},
      {"jump past the end", cat({{kJump}, le32(1000), {kReturn}}), {}},
      {"negative target", cat({{kJump}, le32(-1), {kReturn}}), {}},
      {"cut operand", {kReturn, kJump, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes expected = c.code;
    // Writes the five bytes over the whole jump, opcode and target, at each listed offset.
    for (int at : c.returns) std::copy(ret.begin(), ret.end(), expected.begin() + at);
    EXPECT_EQ(afterPass(c.code, &BytecodeStream::threadReturns), expected);
  }
}

// Code whose jumps were written through writeJump is threaded over those
// jumps alone as the walk threads it: the same bytes after either pass.
TEST(BytecodePeephole, TheWrittenJumpsAreThreadedAsTheWalkThreadsThem)
{
  // One step of the code to write. With an op of 0 or more, it is a jump opcode and bytes holds
  // its four-byte target; with -1, the bytes are written as they are.
  struct Piece {
    int op;  // -1: plain bytes
    Bytes bytes;
  };
  auto jump = [](int op, int32_t target) { return Piece{op, le32(target)}; };
  auto plain = [](Bytes b) { return Piece{-1, std::move(b)}; };
  const struct {
    const char* what;
    std::vector<Piece> code;
  } cases[] = {
      {"jump to a return", {plain({kGetLocal0}), jump(kJump, 7), plain({kGetLocal1, kReturn})}},
      {"jumps in a chain", {jump(kJump, 6), plain({kDrop}), jump(kJump, 12), plain({kDrop, kReturn})}},
      {"backward jump to a return", {plain({kReturn}), jump(kJump, 0)}},
      {"jump to itself", {jump(kJump, 0), plain({kReturn})}},
      {"jump to a drop", {plain({kGetLocal0}), jump(kJump, 7), plain({kReturn, kDrop, kReturn})}},
      {"a conditional jump is left", {plain({kGetLocal0}), jump(kJumpIfFalse, 6), plain({kReturn})}},
      {"an operand of a jump's byte",
       {plain(cat({{kPushInt}, le32(kJump), {kDrop}})), jump(kJump, 11), plain({kReturn})}},
      {"an if whose arms end the function",
       {plain({kGetLocal0}), jump(kJumpIfFalse, 13), plain({kGetLocal1}), jump(kJump, 15),
        plain({kGetLocal2, kReturn})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same bytes go into both streams; they differ in how the jump opcodes are written, and so
    // in which pass can find them.
    BytecodeStream written(64), walked(64);
    for (const Piece& p : c.code) {
      if (p.op >= 0) {
        // writeJump supplies the opcode and notes the place; the target's four bytes follow from
        // p.bytes in the inner loop, for both streams alike.
        written.writeJump(p.op);
        walked.writeByte(p.op);
      }
      for (uint8_t b : p.bytes) {
        written.writeByte(b);
        walked.writeByte(b);
      }
    }
    written.threadWrittenJumps();
    walked.threadReturns();
    // The local stream named written hides the helper function, so the call needs the leading ::
    // to reach it.
    EXPECT_EQ(::written(written), ::written(walked));
  }
  // A stream reset forgets its jumps: a jump written since as plain bytes
  // at the same offset is not one of them.
  const Bytes plainJump = cat({{kJump}, le32(5), {kReturn}});
  BytecodeStream s(64);
  // Leaves a recorded jump at offset 0, the same offset where the plain jump is written after the
  // reset.
  s.writeJump(kJump);
  for (uint8_t b : le32(5)) s.writeByte(b);
  s.reset();
  for (uint8_t b : plainJump) s.writeByte(b);
  s.threadWrittenJumps();
  // The jump at 0 leads to the return at 5, so a pass that still remembered offset 0 would turn it
  // into a return. Unchanged bytes show that the record was dropped.
  EXPECT_EQ(written(s), plainJump);
}

// Marking replaces the first opcode of a known sequence and leaves its remaining bytes in place.
// Locals 0 to 3 have an opcode per operation, such as kLocal3Sub, while locals 4 to 7 share one
// per shape, such as kLocal6ConstOp, with the constant and the operation still readable in the
// bytes behind it. Where two sequences start together the longer wins: local 0 minus 1 followed by
// a global's call gives kLocal0SubCallGlobal, not kLocal0Sub.
TEST(BytecodePeephole, FrequentSequencesBecomeSuperinstructions)
{
  // Five bytes, so a three-byte comparison with its jump takes eight; that is where the marks at
  // 0, 8, 16, 24 and 32 in "each comparison" come from. The target is 0 throughout, as these cases
  // are about the shape of the code.
  const Bytes jf = cat({{kJumpIfFalse}, le32(0)});
  // An empty marks list means the code must come out untouched. In "inside an operand" the shifts
  // place kGetLocal0, kPushInt1 and kAdd in the operand's first three bytes, low byte first, so a
  // search that ignored instruction boundaries would find a sequence there.
  struct Case {
    const char* what;
    Bytes code;
    std::vector<std::pair<int, int>> marks;  // offset, the superinstruction there
  } cases[] = {
      {"local 0 plus 1", {kGetLocal0, kPushInt1, kAdd, kReturn}, {{0, kLocal0Add}}},
      {"local 3 minus 2", {kGetLocal3, kPushInt2, kSub, kReturn}, {{0, kLocal3Sub}}},
      {"local 1 below 0, jump", cat({{kGetLocal1, kPushInt0, kLt}, jf}), {{0, kLocal1LtJump}}},
      {"each comparison",
       cat({{kGetLocal0, kPushInt1, kGt}, jf, {kGetLocal1, kPushInt1, kLe}, jf,
            {kGetLocal2, kPushInt1, kGe}, jf, {kGetLocal3, kPushInt1, kEq}, jf,
            {kGetLocal0, kPushInt1, kNe}, jf}),
       {{0, kLocal0GtJump}, {8, kLocal1LeJump}, {16, kLocal2GeJump}, {24, kLocal3EqJump},
        {32, kLocal0NeJump}}},
      {"local 2 nil, jump", cat({{kGetLocal2, kPushNil, kEq}, jf}), {{0, kLocal2EqNilJump}}},
      {"local 0 not nil, jump", cat({{kGetLocal0, kPushNil, kNe}, jf}), {{0, kLocal0NeNilJump}}},
      {"local 3 below local 7, jump", cat({{kGetLocal3, kGetLocal7, kLt}, jf}), {{0, kLocal3LtLocalJump}}},
      {"local 1 unlike local 0, jump", cat({{kGetLocal1, kGetLocal0, kNe}, jf}), {{0, kLocal1NeLocalJump}}},
      {"set local 7, drop", {kPushInt1, kSetLocal7, kDrop, kReturn}, {{1, kSetLocal7Drop}}},
      {"a field into a local", {kGetLocal0, kDup, kGetField7, kSetLocal2, kDrop, kDrop},
       {{1, kDupFieldLocal}}},
      {"local 2 returned", {kGetLocal2, kReturn}, {{0, kReturnLocal2}}},
      {"local 4 returned", {kGetLocal4, kReturn}, {}},
      {"nil returned", {kPushNil, kReturn}, {{0, kReturnNil}}},
      {"2 returned", {kPushInt2, kReturn}, {{0, kReturnInt2}}},
      {"a sum returned", {kGetLocal0, kGetLocal1, kAdd, kReturn}, {{2, kAddReturn}}},
      {"a difference returned", {kGetLocal0, kGetLocal1, kSub, kReturn}, {}},
      {"a byte returned", {kPushByte, 7, kReturn}, {}},
      {"global 5 called on local 1", {kGetLocal1, kGetGlobal5, kCall}, {{0, kLocal1CallGlobal}}},
      {"tail call on a local", {kGetLocal1, kGetGlobal5, kTailCall}, {}},
      {"global 2 called on local 0 minus 1", {kGetLocal0, kPushInt1, kSub, kGetGlobal2, kCall},
       {{0, kLocal0SubCallGlobal}}},
      {"global 7 called on local 0 plus 2", {kGetLocal0, kPushInt2, kAdd, kGetGlobal7, kCall},
       {{0, kLocal0AddCallGlobal}}},
      // Only local 0's step goes with its call; a tail call, a long global or
      // a product leave the step alone.
      {"global called on local 1 minus 1", {kGetLocal1, kPushInt1, kSub, kGetGlobal0, kCall}, {{0, kLocal1Sub}}},
      {"tail call on local 0 minus 1", {kGetLocal0, kPushInt1, kSub, kGetGlobal0, kTailCall}, {{0, kLocal0Sub}}},
      {"long global on local 0 minus 1", {kGetLocal0, kPushInt1, kSub, kGetGlobal, 9, 0, kCall}, {{0, kLocal0Sub}}},
      {"global called on local 0 times 2", {kGetLocal0, kPushInt2, kMul, kGetGlobal0, kCall}, {}},
      {"step and call cut short", {kGetLocal0, kPushInt1, kSub, kGetGlobal0}, {{0, kLocal0Sub}}},
      {"long global called on a local", {kGetLocal1, kGetGlobal, 9, 0, kCall}, {}},
      {"local 6 plus 2", {kGetLocal6, kPushInt2, kAdd}, {{0, kLocal6ConstOp}}},
      {"local 4 minus 1", {kGetLocal4, kPushInt1, kSub}, {{0, kLocal4ConstOp}}},
      {"local 7 at most 1, jump", cat({{kGetLocal7, kPushInt1, kLe}, jf}), {{0, kLocal7ConstJump}}},
      {"local 5 unlike local 2, jump", cat({{kGetLocal5, kGetLocal2, kNe}, jf}), {{0, kLocal5LocalJump}}},
      {"local 4 below a million, jump", cat({{kGetLocal4, kPushInt}, le32(1000000), {kLt}, jf}),
       {{0, kLocal4IntJump}}},
      {"local 0 above -1, jump", cat({{kGetLocal0, kPushInt}, le32(-1), {kGt}, jf}), {{0, kLocal0IntJump}}},
      {"local 6 stepped by 1", {kGetLocal6, kPushInt1, kAdd, kSetLocal6, kDrop}, {{0, kStepLocal}}},
      {"local 0 stepped down by 2", {kGetLocal0, kPushInt2, kSub, kSetLocal0}, {{0, kStepLocal}}},
      {"a sum into another local", {kGetLocal1, kPushInt1, kAdd, kSetLocal2}, {{0, kLocal1Add}}},
      {"a drop before local 5", {kPushInt0, kDrop, kGetLocal5, kReturn}, {{1, kDropGetLocal}}},
      {"a drop before a local that starts a sequence", {kPushInt0, kDrop, kGetLocal1, kPushInt1, kAdd},
       {{2, kLocal1Add}}},
      {"a table store, dropped", {kSetTab, kDrop, kSetTab, kReturn}, {{0, kSetTabDrop}}},
      // The bytes inside a marked sequence stay plain, as the
      // superinstruction reads them: its kSetLocalK, kDrop is not marked.
      {"field sequence stays whole", {kDup, kGetField0, kSetLocal1, kDrop, kSetLocal1, kDrop},
       {{0, kDupFieldLocal}, {4, kSetLocal1Drop}}},
      // Nothing else is marked: the long forms, a four-byte integer with
      // anything but a comparison and its jump, an operation no family has,
      // a comparison without its jump or with a cut one, nil against a
      // local past 3.
      {"long local form", {kGetLocal, 0, kPushInt1, kAdd}, {}},
      {"four-byte integer added", cat({{kGetLocal0, kPushInt}, le32(1), {kAdd}}), {}},
      {"four-byte integer, no jump", cat({{kGetLocal0, kPushInt}, le32(1), {kLt, kReturn}}), {}},
      {"four-byte integer, cut jump", cat({{kGetLocal0, kPushInt}, le32(1), {kLt, kJumpIfFalse, 0}}), {}},
      {"local 4 multiplied", {kGetLocal4, kPushInt2, kMul}, {}},
      {"local 4 against nil", cat({{kGetLocal4, kPushNil, kEq}, jf}), {}},
      {"long first local", cat({{kGetLocal, 4, kPushInt}, le32(1), {kLt}, jf}), {}},
      {"multiplication", {kGetLocal0, kPushInt2, kMul}, {}},
      {"comparison kept", {kGetLocal0, kPushInt2, kLt, kReturn}, {}},
      {"comparison, true jump", cat({{kGetLocal0, kPushInt2, kLt, kJumpIfTrue}, le32(0)}), {}},
      {"cut jump", {kGetLocal0, kPushInt2, kLt, kJumpIfFalse, 0, 0}, {}},
      {"cut sequence", {kGetLocal0, kPushInt2}, {}},
      {"nil compared without its jump", {kGetLocal0, kPushNil, kEq, kReturn}, {}},
      {"nil below", cat({{kGetLocal0, kPushNil, kLt}, jf}), {}},
      {"long second local", cat({{kGetLocal0, kGetLocal, 1, kLt}, jf}), {}},
      {"two locals added", {kGetLocal0, kGetLocal1, kAdd}, {}},
      {"long set local, drop", {kPushInt1, kSetLocal, 9, kDrop}, {}},
      {"a field left on the stack", {kDup, kGetField0, kSetLocal1, kReturn}, {}},
      {"a long field", {kDup, kGetField, 9, kSetLocal1, kDrop}, {{3, kSetLocal1Drop}}},
      {"a drop before a long local", {kDrop, kGetLocal, 1}, {}},
      // Operands that hold the sequence's bytes are stepped over.
      {"inside an operand", cat({{kPushInt}, le32(kGetLocal0 | kPushInt1 << 8 | kAdd << 16), {kReturn}}), {}},
      {"after a byte operand", {kGetLocal, kGetLocal0, kPushInt1, kAdd}, {}},
      // Two sequences one after the other are both marked.
      {"back to back", {kGetLocal0, kPushInt1, kAdd, kGetLocal1, kPushInt0, kSub}, {{0, kLocal0Add}, {3, kLocal1Sub}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes expected = c.code;
    // Sets one byte per mark, so a pass that also altered an operand or a later opcode of the
    // sequence would fail the comparison.
    for (const auto& [at, op] : c.marks) expected[static_cast<size_t>(at)] = static_cast<uint8_t>(op);
    EXPECT_EQ(afterPass(c.code, &BytecodeStream::markSuperinstructions), expected);
  }
}

// Adds a machine with a small tape to the empty global stream, and keeps the global tape limit so
// that a test may lower it.
class BytecodeSave : public BytecodeTest {
 protected:
  void SetUp() override
  {
    BytecodeTest::SetUp();
    // MAX_TAPE_SIZE is shared by the whole process. TearDown puts this value back, or a lowered
    // limit would carry over into later tests.
    savedMax_ = MAX_TAPE_SIZE;
    // Comes before the assertion below because gtest runs TearDown even when SetUp fails, and
    // MMfreetape should then not be handed an uninitialised struct.
    memset(&m, 0, sizeof m);
    ASSERT_EQ(MMinimachine(&m, 4096), 0);
  }
  void TearDown() override
  {
    MMfreetape(&m);
    MAX_TAPE_SIZE = savedMax_;
    BytecodeTest::TearDown();
  }
  Mmachine m;
  int savedMax_ = 0;
};

// save copies the stream into a raw block counted in four-byte words, rounded up: 6 bytes need 2
// words, and the two spare bytes are zero.
TEST_F(BytecodeSave, CopiesIntoARawBlockSizedToTheWord)
{
  LogCapture log;
  // savedTotal is static and keeps growing across saves, so the test compares with the value found
  // at the start and not with a fixed number.
  const int64_t totalBefore = BytecodeStream::savedTotal;
  const Bytes code = cat({{kPushInt}, le32(-5), {kReturn}});
  for (uint8_t b : code) theCode.writeByte(b);
  const int32_t ref = theCode.save(&m);
  ASSERT_TRUE(ISREF(ref));
  const int32_t p = OTOP(ref);
  EXPECT_EQ(MMtype(&m, p), MM_RAW);
  EXPECT_EQ(MMsize(&m, p), 2);  // 6 bytes in two words
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(MMstart(&m, p));
  // Reads all eight bytes of the two words, not just the six written, to check the zero padding as
  // well.
  EXPECT_EQ(Bytes(bytes, bytes + 8), cat({code, {0, 0}}));
  EXPECT_EQ(BytecodeStream::savedTotal, totalBefore + 6);
  EXPECT_TRUE(log.contains("6 bytes generated (for a total of " +
                           std::to_string(totalBefore + 6) + " bytes)\n"))
      << log.text();

  theCode.reset();
  for (int i = 0; i < 8; ++i) theCode.writeByte(kNop);
  // Eight bytes fill two words exactly, so the rounding must not add a third.
  EXPECT_EQ(MMsize(&m, OTOP(theCode.save(&m))), 2);
}

// With the tape unable to grow or collect, save has to report the failure through its result and
// the machine's errorFlag, both -1.
TEST_F(BytecodeSave, FailedAllocationGivesMinusOne)
{
  LogCapture log;
  // No growth and no collection: a block that does not fit cannot be had.
  MAX_TAPE_SIZE = m.tapeSize;
  m.gcLock = 1;
  // 16384 bytes come to 4096 words, the very size SetUp asked for, so the block with its
  // bookkeeping cannot fit in the tape. The stream has room for them, so the failure comes from
  // the machine and not from the pool.
  for (int i = 0; i < 4 * 4096; ++i) theCode.writeByte(kNop);
  EXPECT_EQ(theCode.save(&m), -1);
  EXPECT_EQ(m.errorFlag, -1);
}
