/*
 * Pins the bytecode numbering and the table of specials to literal values, so that a change to
 * either shows as a failing test. Each test builds its own expected table, then compares it entry
 * by entry with what the header's lookups return. The tables are tied together: a special must
 * name an opcode that has a name, and the operand classes decide the sizes that instruction
 * decoding reports. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "kernel/vm/opcodes.h"

// Every opcode number with its name, written out independently of the
// X-macro list so that a shifted or renamed entry shows up here.
TEST(Opcodes, NumbersAndNames)
{
  // Starting from all null makes unassigned the default: a number that no step below fills, such
  // as 0, 126 or 138 to 143, must have no name. The last write goes to index 255.
  const char* expected[kOpcodeMax + 1] = {};
  const char* plain[] = {
      nullptr,       "kDrop",        "kDup",         "kPushNil",    "kJump",
      "kJumpIfTrue", "kJumpIfFalse", "kCallTuple",   "kCall",       "kTailCall",
      "kNop",        "kReturn",      "kMkFun",       "kPushString", "kGetLocal"};
  for (int i = 0; i <= 14; ++i) expected[i] = plain[i];
  // Each stem stands for eight consecutive opcodes, one per digit 0 to 7: first 15 with kGetLocal
  // gives kGetLocal0 at 15 up to kGetLocal7 at 22. The form without a digit sits just before its
  // family, here at 14.
  struct Family {
    int first;
    const char* stem;
  } families[] = {{15, "kGetLocal"}, {24, "kSetLocal"}, {33, "kGetGlobal"},
                  {42, "kSetGlobal"}, {59, "kGetField"}, {68, "kSetField"}};
  // A set keeps its strings in nodes that later inserts don't move, so the c_str() pointers stored
  // in expected stay valid. In a vector, growth could move the characters of short strings and
  // leave those pointers dangling.
  static std::set<std::string> keep;  // owns the composed names
  for (const Family& f : families)
    for (int k = 0; k < 8; ++k)
      expected[f.first + k] = keep.insert(std::string(f.stem) + char('0' + k)).first->c_str();
  const std::pair<int, const char*> single[] = {
      {23, "kSetLocal"},   {32, "kGetGlobal"},  {41, "kSetGlobal"},  {50, "kMkTab"},
      {51, "kSizeTab"},    {52, "kGetTab"},     {53, "kSetTab"},     {54, "kCheckTab"},
      {55, "kMkTuple"},    {56, "kMkTuple1"},   {57, "kMkTuple2"},   {58, "kGetField"},
      {67, "kSetField"},   {76, "kPushInt"},    {77, "kPushInt0"},   {78, "kPushInt1"},
      {79, "kPushInt2"},   {80, "kPushByte"},   {81, "kAdd"},        {82, "kInc"},
      {83, "kSub"},        {84, "kDec"},        {85, "kMul"},        {86, "kDiv"},
      {87, "kMod"},        {88, "kNeg"},        {89, "kAnd"},        {90, "kOr"},
      {91, "kEor"},        {92, "kNot"},        {93, "kShl"},        {94, "kShr"},
      {95, "kEq"},         {96, "kNe"},         {97, "kLt"},         {98, "kGt"},
      {99, "kLe"},         {100, "kGe"},        {101, "kAndB"},      {102, "kOrB"},
      {103, "kNon"},       {104, "kPushFloat"}, {105, "kPushFloat0"}, {106, "kPushFloat1"},
      {107, "kItoF"},      {108, "kFtoI"},      {109, "kAddF"},      {110, "kSubF"},
      {111, "kMulF"},      {112, "kDivF"},      {113, "kNegF"},      {114, "kEqF"},
      {115, "kNeF"},       {116, "kLtF"},       {117, "kGtF"},       {118, "kLeF"},
      {119, "kGeF"},       {120, "kCom"},       {121, "kComV"},      {122, "kBreak"},
      {123, "kAssert"},    {124, "kAddLoc"},    {125, "kRemLoc"},    {127, "kIncF"},
      {128, "kDecF"},      {129, "kSqrF"},      {130, "kIsZero"},    {131, "kIsOne"},
      {132, "kIsTwo"},     {133, "kNotOne"},    {134, "kNotTwo"},    {135, "kSqr"},
      {136, "kSwap"},      {137, "kSwap2"},     {144, "kEcho"}};
  for (const auto& [op, name] : single) expected[op] = name;
  // The superinstructions: families of four locals from 160 (Add, Sub, the
  // six comparisons with their jump, the two nil tests, the six comparisons
  // of two locals), then kSetLocal0Drop .. kSetLocal7Drop, kDupFieldLocal,
  // the families of locals 4 to 7 and the four-byte integer's of all eight;
  // and from 145 kReturnLocal0 .. 3, kLocal0CallGlobal .. 3, the returns of
  // a constant, kAddReturn and local 0's sum and difference called on.
  const char* supers[] = {"Add",         "Sub",         "LtJump",      "GtJump",      "LeJump",
                          "GeJump",      "EqJump",      "NeJump",      "EqNilJump",   "NeNilJump",
                          "LtLocalJump", "GtLocalJump", "LeLocalJump", "GeLocalJump", "EqLocalJump",
                          "NeLocalJump"};
  // Four numbers per family, in the order of supers: NeJump is family 7, so with local 3 it lands
  // on 160 + 28 + 3 = 191, and the last one, kLocal3NeLocalJump, on 160 + 60 + 3 = 223.
  for (int family = 0; family < 16; ++family)
    for (int k = 0; k < 4; ++k)
      expected[160 + 4 * family + k] =
          keep.insert(std::string("kLocal") + char('0' + k) + supers[family]).first->c_str();
  for (int k = 0; k < 8; ++k)
    expected[224 + k] = keep.insert(std::string("kSetLocal") + char('0' + k) + "Drop").first->c_str();
  expected[232] = "kDupFieldLocal";
  for (int k = 0; k < 4; ++k)
    expected[145 + k] = keep.insert(std::string("kReturnLocal") + char('0' + k)).first->c_str();
  for (int k = 0; k < 4; ++k)
    expected[149 + k] = keep.insert(std::string("kLocal") + char('0' + k) + "CallGlobal").first->c_str();
  expected[153] = "kReturnNil";
  expected[154] = "kReturnInt0";
  expected[155] = "kReturnInt1";
  expected[156] = "kReturnInt2";
  expected[157] = "kAddReturn";
  expected[158] = "kLocal0AddCallGlobal";
  expected[159] = "kLocal0SubCallGlobal";
  const char* wide[] = {"ConstOp", "ConstJump", "LocalJump"};
  // k is the local's own number, 4 to 7, so 4 is taken off again to find the slot:
  // kLocal4ConstJump is 233 + 4 + 4 - 4 = 237. The last slot used is 244, right below the
  // kLocal0IntJump of the next loop.
  for (int family = 0; family < 3; ++family)
    for (int k = 4; k < 8; ++k)
      expected[233 + 4 * family + k - 4] =
          keep.insert(std::string("kLocal") + char('0' + k) + wide[family]).first->c_str();
  for (int k = 0; k < 8; ++k)
    expected[245 + k] = keep.insert(std::string("kLocal") + char('0' + k) + "IntJump").first->c_str();
  expected[253] = "kStepLocal";
  expected[254] = "kDropGetLocal";
  expected[255] = "kSetTabDrop";
  // Runs over every number up to and including kOpcodeMax, so it catches a name where none belongs
  // as well as a missing or wrong one.
  for (int op = 0; op <= kOpcodeMax; ++op) {
    const char* got = opName(op);
    if (expected[op] == nullptr) {
      EXPECT_EQ(got, nullptr) << "opcode " << op << " should be unassigned";
    } else {
      // ASSERT leaves the test at the first missing name, so the range and enum checks further
      // down don't run in that case.
      ASSERT_NE(got, nullptr) << "opcode " << op;
      EXPECT_STREQ(got, expected[op]) << "opcode " << op;
    }
  }
  // Mixes gaps inside the range with numbers on both sides of it: opName has to answer null for
  // these, not index its table with them.
  for (int op : {-1, 126, 138, 143, 256, 100000}) EXPECT_EQ(opName(op), nullptr) << op;

  // The enum carries the same numbers as the names.
  EXPECT_EQ(kPushString, 13);
  // The samples from here on sit mostly at the ends of families, where an entry added or lost
  // earlier in the list would shift the number.
  EXPECT_EQ(kGetLocal7, 22);
  EXPECT_EQ(kSetField7, 75);
  EXPECT_EQ(kAssert, 123);
  EXPECT_EQ(kIncF, 127);
  EXPECT_EQ(kSwap2, 137);
  EXPECT_EQ(kEcho, 144);
  EXPECT_EQ(kReturnLocal0, 145);
  EXPECT_EQ(kLocal0Add, 160);
  EXPECT_EQ(kLocal3NeJump, 191);
  EXPECT_EQ(kLocal3NeLocalJump, 223);
  EXPECT_EQ(kDupFieldLocal, 232);
  EXPECT_EQ(kLocal7IntJump, 252);
  EXPECT_EQ(kSetTabDrop, 255);
}

TEST(Opcodes, OperandClassTable)
{
  // The only non-zero entries of the 124-entry table.
  const std::pair<int, int> nonZero[] = {{4, 5},  {5, 5},  {6, 5},  {13, 6}, {14, 1},
                                         {23, 1}, {55, 1}, {58, 1}, {67, 1}, {80, 1},
                                         {32, 2}, {41, 2}, {76, 3}, {123, 3}, {104, 4}};
  // Class 0 means no operand. The sizes tested further down show what some others take: one byte
  // for class 1 (kGetLocal), two for class 2 (kGetGlobal), four for kPushInt and kJump, and for
  // class 6 (kPushString) a four-byte length followed by that many bytes.
  int expected[kBytecodeTableSize] = {};
  for (const auto& [op, cls] : nonZero) expected[op] = cls;
  for (int op = 0; op < kBytecodeTableSize; ++op) {
    // The raw array and its accessor are checked side by side, since only the accessor also has to
    // cope with numbers outside the table.
    EXPECT_EQ(bytecode[op], expected[op]) << "opcode " << op;
    EXPECT_EQ(opOperandClass(op), expected[op]) << "opcode " << op;
  }
  // Beyond the table nothing carries an operand, and no byte value reads
  // outside it.
  for (int op : {124, 126, 137, 144, 145, 160, 191, 232, 252, 255, -1}) EXPECT_EQ(opOperandClass(op), 0) << op;
}

TEST(Opcodes, InstructionSizes)
{
  // A size counts the opcode byte too: kPushString with length 3 takes 1 + 4 + 3 = 8 bytes. The
  // unassigned 0 and 126 count as one byte. -1 stands for an instruction that doesn't fit in the
  // block; the length 0x7fffffff is there because adding 5 to it overflows an int32_t, and
  // 0xffffffff because it reads as -1 when signed.
  struct Case {
    std::basic_string<uint8_t> code;
    int32_t size;
  } cases[] = {
      {{kDrop}, 1},
      {{0}, 1},
      {{126}, 1},
      {{200}, 1},
      {{kGetLocal, 9}, 2},
      {{kGetGlobal, 1, 2}, 3},
      {{kPushInt, 1, 2, 3, 4}, 5},
      {{kJump, 0, 0, 0, 0}, 5},
      {{kPushString, 3, 0, 0, 0, 'a', 'b', 'c'}, 8},
      {{kPushString, 0, 0, 0, 0}, 5},
      // Operands cut short by the end of the block.
      {{kGetLocal}, -1},
      {{kGetGlobal, 1}, -1},
      {{kPushFloat, 0, 0, 0}, -1},
      {{kPushString, 3, 0, 0, 0, 'a', 'b'}, -1},
      {{kPushString, 0xff, 0xff, 0xff, 0xff, 'a'}, -1},
      {{kPushString, 0xff, 0xff, 0xff, 0x7f}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(opInstructionSize(c.code.data(), static_cast<int32_t>(c.code.size()), 0), c.size)
        << "opcode " << int(c.code[0]) << ", " << c.code.size() << " bytes";
  const uint8_t one[] = {kDrop};
  // Offset 1 equals the length, so no opcode is left to read there, and a negative offset must be
  // refused as well.
  EXPECT_EQ(opInstructionSize(one, 1, 1), -1);
  EXPECT_EQ(opInstructionSize(one, 1, -1), -1);
}

TEST(Opcodes, LittleEndianOperandsAtAnyOffset)
{
  // Seven bytes are just enough for a write at offset 3, which ends at index 6. Both offsets are
  // odd, so the helpers can't count on an aligned address.
  uint8_t buf[7] = {};
  opWriteI32(buf + 1, -2);
  EXPECT_EQ(buf[1], 0xfe);
  EXPECT_EQ(buf[4], 0xff);
  EXPECT_EQ(opReadI32(buf + 1), -2);
  // Overlaps bytes 3 and 4 of the first value, which is why -2 had to be read back before this
  // write.
  opWriteI32(buf + 3, 0x12345678);
  EXPECT_EQ(buf[3], 0x78);
  EXPECT_EQ(buf[6], 0x12);
  EXPECT_EQ(opReadI32(buf + 3), 0x12345678);
  const uint8_t s[] = {0x34, 0xf2};
  // The top bit of the second byte is set on purpose: the result has to be 62004, where sign
  // extension would give -3532.
  EXPECT_EQ(opReadU16(s), 0xf234);
}

TEST(Specials, TableInOrder)
{
  // The order of rows matters, since the index is what specialFind returns. In each type the
  // bracket after the outer fun lists as many argument types as argc says.
  struct Row {
    const char* name;
    int argc;
    const char* type;
    int op;
  } rows[kSpecialCount] = {
      {"sizetab", 1, "fun [tab u0] I", 51},
      {"mktab", 2, "fun [I u0] tab u0", 50},
      {"add", 2, "fun [I I] I", 81},
      {"sub", 2, "fun [I I] I", 83},
      {"mul", 2, "fun [I I] I", 85},
      {"div", 2, "fun [I I] I", 86},
      {"mod", 2, "fun [I I] I", 87},
      {"neg", 1, "fun [I] I", 88},
      {"and", 2, "fun [I I] I", 89},
      {"or", 2, "fun [I I] I", 90},
      {"eor", 2, "fun [I I] I", 91},
      {"not", 1, "fun [I] I", 92},
      {"shl", 2, "fun [u0 u0] I", 93},
      {"shr", 2, "fun [u0 u0] I", 94},
      {"eq", 2, "fun [I I] I", 95},
      {"ne", 2, "fun [I I] I", 96},
      {"lt", 2, "fun [I I] I", 97},
      {"gt", 2, "fun [I I] I", 98},
      {"le", 2, "fun [I I] I", 99},
      {"ge", 2, "fun [I I] I", 100},
      {"andb", 2, "fun [I I] I", 101},
      {"orb", 2, "fun [I I] I", 102},
      {"non", 1, "fun [I] I", 103},
      {"itof", 1, "fun [I] F", 107},
      {"ftoi", 1, "fun [F] I", 108},
      {"addf", 2, "fun [F F] F", 109},
      {"subf", 2, "fun [F F] F", 110},
      {"mulf", 2, "fun [F F] F", 111},
      {"divf", 2, "fun [F F] F", 112},
      {"negf", 1, "fun [F] F", 113},
      {"eqf", 2, "fun [F F] I", 114},
      {"nef", 2, "fun [F F] I", 115},
      {"ltf", 2, "fun [F F] I", 116},
      {"gtf", 2, "fun [F F] I", 117},
      {"lef", 2, "fun [F F] I", 118},
      {"gef", 2, "fun [F F] I", 119},
      {"break", 0, "fun [] I", 122},
      {"assert", 1, "fun [I] I", 123},
      {"mknode", 2, "fun [fun [u0 u1] u2 u1] fun [u0] u2", 12},
      {"mkfun1", 2, "fun [fun [u0] u1 u0] fun [] u1", 12},
  };
  // mkfun2 to mkfun8: bind the last of N arguments u0 .. uN-1 (result uN).
  static std::string types[9];
  // The rows only point into these strings, so each string is set once, before its c_str() is
  // taken, and never changed afterwards.
  static std::string names[9];
  for (int n = 2; n <= 8; ++n) {
    std::string all, first;
    // all gets the n argument types and first the same without the last one. For n = 2 they are
    // "u0 u1" and "u0", which makes the type "fun [fun [u0 u1] u2 u1] fun [u0] u2".
    for (int k = 0; k < n; ++k) {
      if (k) all += ' ';
      all += "u" + std::to_string(k);
      if (k < n - 1) first += (k ? " u" : "u") + std::to_string(k);
    }
    types[n] = "fun [fun [" + all + "] u" + std::to_string(n) + " u" + std::to_string(n - 1) +
               "] fun [" + first + "] u" + std::to_string(n);
    names[n] = "mkfun" + std::to_string(n);
    // The list above fills rows 0 to 39, so mkfun2 goes to 38 + 2 = 40 and mkfun8 to 46. They all
    // share opcode 12, kMkFun, and take two arguments whatever n is: the function and the value to
    // bind.
    rows[38 + n] = {names[n].c_str(), 2, types[n].c_str(), 12};
  }
  // Compares the longest composed type with one written out by hand, so that a slip in the loop
  // isn't mistaken for an error in the table.
  EXPECT_STREQ(types[8].c_str(),
               "fun [fun [u0 u1 u2 u3 u4 u5 u6 u7] u8 u7] fun [u0 u1 u2 u3 u4 u5 u6] u8");

  for (int i = 0; i < kSpecialCount; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(specials[i].name, rows[i].name);
    EXPECT_EQ(specials[i].argc, rows[i].argc);
    EXPECT_STREQ(specials[i].type, rows[i].type);
    EXPECT_EQ(specials[i].opcode, rows[i].op);
    // Finding each name at its own index also proves the names distinct, as a repeated one could
    // give back only one of its positions.
    EXPECT_EQ(specialFind(rows[i].name), i);
    // Every primitive compiles to an assigned opcode.
    EXPECT_NE(opName(specials[i].opcode), nullptr);
  }
}

TEST(Specials, LookupMisses)
{
  // Near misses: wrong case, a number past mkfun8, a bare prefix of real names, and known names
  // with a character added. Only an exact match of the whole name may succeed.
  for (const char* name : {"", "Add", "mkfun9", "mkfun", "addf ", "sizetabs"})
    EXPECT_EQ(specialFind(name), -1) << '"' << name << '"';
  EXPECT_EQ(specialFind(nullptr), -1);
}
