// Script-object inspection: objects of a test type with three reflexes,
// made by a test native, looked into through the system rows.
#include <gtest/gtest.h>

#include <string>

#include "kernel/errors.h"
#include "kernel/object.h"
#include "kernel/objinspect.h"
#include "kernel/tests/sysnative_fixture.h"

namespace {

int gType = -1;

// _newT handle fatherHandle: an object of the test type whose script value
// is [handle]; a father handle of 0 makes a root.
int newT(Mmachine* m)
{
  const int32_t father = MMpull(m);
  const int32_t handle = MMpull(m);
  if (MMpush(m, NIL) < 0 || MMpush(m, handle) < 0 || MMpush(m, ITOO(1)) < 0 || MBdeftab(m) < 0) return -1;
  const int fatherType = father == ITOO(0) ? 0 : gType;
  return OBJcreate(m, gType, OTOI(handle), fatherType, OTOI(father));
}

class ObjInspectTest : public SysNativeTest {
 protected:
  ObjInspectTest()
      : SysNativeTest({"_OBJfather", "_OBJinfos", "_OBJgetCB", "_OBJgetFromSys", "_OBJcmp", "_OBJsetCB",
                       "_OBJsetCBfromOld", "_OBJsetCBfromOldAll"})
  {
  }
  void SetUp() override
  {
    OBJinit();
    gType = OBJregister(3, 0, nullptr, "TestObj");
    SysNativeTest::SetUp();
    // The two replacements by user value are not in the system package.
    static const NativeDefinition rows[] = {{"T", -3, nullptr, nullptr},
                                            {"_newT", 2, "fun [I I] T", newT},
                                            {"_OBJsetCBfromUP", 5, "fun [u0 u2 u1 u2 I] I", KIVOobjSetCBfromUP},
                                            {"_OBJsetCBfromUPAll", 5, "fun [u0 u2 u1 u2 I] I", KIVOobjSetCBfromUPAll}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "objt", 4, rows), 0);
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];
  }
  void TearDown() override
  {
    SysNativeTest::TearDown();
    OBJinit();
  }
  // main's body after two callbacks and a root (handle 100) with a child
  // (handle 200); handles reach scripts as their word, so 100 reads as 50.
  std::string with(const std::string& body)
  {
    return run("fun cb1(o, u) = 1;; fun cb2(o, u) = 2;;\n"
               "fun main() = let _newT 100 0 -> root in let _newT 200 100 -> kid in (" +
               body + ");;");
  }
};

TEST_F(ObjInspectTest, InspectionAndReflexes)
{
  const std::string t = std::to_string(gType);
  struct Case {
    const char* body;
    std::string result;
    const char* logLine;  // logged by the call, or null
  } cases[] = {
      // Ten fields: a root has no father (nil fifth), a leaf no children (nil eighth).
      {"_OBJinfos root", "[nil " + t + " \"TestObj\" 50 nil 0 \"\" [[100 " + t + " \"TestObj\"] nil] 3 0]",
       "KIVOobjInfos entering\n"},
      {"_OBJsetCB kid 1 @cb1 0 nil; _OBJinfos kid",
       "[nil " + t + " \"TestObj\" 100 50 " + t + " \"TestObj\" nil 3 1]", nullptr},
      {"_OBJinfos nil", "[nil nil nil nil nil nil nil nil nil nil]", "KIVOobjInfos error : object is nil\n"},
      {"_OBJinfos [1]", "[nil nil nil nil nil nil nil nil nil nil]",
       "KIVOobjFather error : no OBJ found for this entry\n"},
      // The reflex count is past the end, one below it is the last reflex.
      {"_OBJgetCB root 3 @cb1 0", "[nil nil]", "KIVOobjGetCB error :bad given callback number : 3\n"},
      {"_OBJgetCB root (-1) @cb1 0", "[nil nil]", "KIVOobjGetCB error :bad given callback number : -1\n"},
      {"_OBJsetCB root 2 @cb2 9 nil; let _OBJgetCB root 2 @cb1 0 -> [c u] in [c == @cb2 u]", "[1 9]",
       "KIVOobjGetCB entering\n"},
      {"_OBJgetCB nil 0 @cb1 0", "[nil nil]", "KIVOobjGetCB error : at least an argument is nil\n"},
      {"_OBJgetCB [1] 0 @cb1 0", "[nil nil]", "KIVOobjGetCB error : no OBJ found for this entry\n"},
      // Modes: nil both, 1 the callback only, 2 the user value only.
      {"_OBJsetCB root 0 @cb1 5 nil; let _OBJgetCB root 0 @cb1 0 -> [c u] in [c == @cb1 u]", "[1 5]", nullptr},
      {"_OBJsetCB root 0 @cb1 5 nil; _OBJsetCB root 0 @cb2 6 1; let _OBJgetCB root 0 @cb1 0 -> [c u] in "
       "[c == @cb2 u]",
       "[1 5]", nullptr},
      {"_OBJsetCB root 0 @cb1 5 nil; _OBJsetCB root 0 @cb2 7 2; let _OBJgetCB root 0 @cb1 0 -> [c u] in "
       "[c == @cb1 u]",
       "[1 7]", nullptr},
      {"_OBJsetCB root 3 @cb1 5 nil", "nil",
       "KIVOobjSetCBfromNum error : bad given callback number : 3 (0, 2)\n"},
      {"_OBJsetCB nil 0 @cb1 5 nil", "nil", "KIVOobjSetCBfromNum error : object is nil\n"},
      {"_OBJsetCB root 0 nil 5 nil", "0", nullptr},  // nil clears a reflex
      // Three reflexes sharing one callback: the first only, then all three.
      {"_OBJsetCB root 0 @cb1 0 nil; _OBJsetCB root 1 @cb1 1 nil; _OBJsetCB root 2 @cb1 2 nil;\n"
       "let _OBJsetCBfromOld root @cb1 @cb2 9 0 -> n in\n"
       "let _OBJgetCB root 0 @cb1 0 -> [c0 u0] in let _OBJgetCB root 1 @cb1 0 -> [c1 u1] in\n"
       "[n c0 == @cb2 u0 c1 == @cb1 u1]",
       "[1 1 9 1 1]", "KIVOobjSetCBfromOld entering\n"},
      {"_OBJsetCB root 0 @cb1 0 nil; _OBJsetCB root 1 @cb1 1 nil; _OBJsetCB root 2 @cb1 2 nil;\n"
       "let _OBJsetCBfromOldAll root @cb1 @cb2 9 1 -> n in\n"
       "let _OBJgetCB root 2 @cb1 0 -> [c u] in [n c == @cb2 u]",
       "[3 1 2]", nullptr},
      {"_OBJsetCBfromOld nil @cb1 @cb2 9 0", "nil", "KIVOobjSetCBfromOld error : object is nil\n"},
      // Matching the user value: reflexes 0 and 2 hold 7.
      {"_OBJsetCB root 0 @cb1 7 nil; _OBJsetCB root 1 @cb1 1 nil; _OBJsetCB root 2 @cb1 7 nil;\n"
       "let _OBJsetCBfromUP root 7 @cb2 8 0 -> n in\n"
       "let _OBJgetCB root 0 @cb1 0 -> [c0 u0] in let _OBJgetCB root 2 @cb1 0 -> [c2 u2] in\n"
       "[n c0 == @cb2 u0 c2 == @cb1 u2]",
       "[1 1 8 1 7]", "KIVOobjSetCBfromUP entering\n"},
      {"_OBJsetCB root 0 @cb1 7 nil; _OBJsetCB root 1 @cb1 1 nil; _OBJsetCB root 2 @cb1 7 nil;\n"
       "let _OBJsetCBfromUPAll root 7 @cb2 8 2 -> n in\n"
       "let _OBJgetCB root 2 @cb1 0 -> [c u] in [n c == @cb1 u]",
       "[2 1 8]", nullptr},
      // Handles, fathers, lookups.
      {"_OBJcmp root root", "0", "KIVOobjCmp entering\n"},
      {"[_OBJcmp root kid _OBJcmp kid root]", "[-1 1]", nullptr},
      {"_OBJcmp root nil", "nil", "KIVOobjCmp error : argument is nil\n"},
      {"_OBJcmp root [1]", "nil", "KIVOobjCmp error : no OBJ found for one entry\n"},
      {"_OBJfather root root", "nil", "KIVOobjFather error : father object not found\n"},
      {"(_OBJfather kid root) == root", "1", "KIVOobjFather entering\n"},
      {"_OBJfather nil root", "nil", "KIVOobjFather error : object is nil\n"},
      {"_OBJfather [1] root", "nil", "KIVOobjFather error : no OBJ found for this entry\n"},
      {"(_OBJgetFromSys 100 root) == kid", "1", "KIVOobjGetFromSys entering\n"},
      {"_OBJgetFromSys 3 root", "nil", "KIVOobjGetFromSys error : no OBJ found for this entry\n"},
      {"_OBJgetFromSys nil root", "nil", "KIVOobjGetFromSys error : given argument is nil\n"},
  };
  for (const Case& c : cases) {
    logSince();
    EXPECT_EQ(with(c.body), c.result) << c.body;
    if (c.logLine) {
      EXPECT_NE(logSince().find(c.logLine), std::string::npos) << c.body;
    }
  }
}

// Reflex callbacks are called later by the interpreter: only nil or a
// function the machine made is stored; a tuple shaped like a native's
// record, a number or a string is refused. A mode that stores only the
// user value takes anything.
TEST_F(ObjInspectTest, OnlyFunctionsBecomeCallbacks)
{
  const char* const forged[] = {"(_cast [1 nil \"\\1\\2\\3\\4\\5\\6\\7\\8\" 0 nil] nil)", "(_cast 12345 nil)",
                                "(_cast \"code\" nil)"};
  for (const char* f : forged) {
    const std::string value = f;
    for (const char* native : {"_OBJsetCB root 0 ", "_OBJsetCBfromOld root nil ", "_OBJsetCBfromOldAll root nil "}) {
      logSince();
      EXPECT_EQ(with(std::string(native) + value + " 0 nil"), "nil") << native << value;
      EXPECT_NE(logSince().find("is not a function\n"), std::string::npos) << native << value;
    }
    EXPECT_EQ(with("_OBJsetCB root 0 " + value + " 0 2"), "0") << value;
  }
}

// A reflex fired by a plug-in runs through the interpreter's call, which
// refuses a forged record stored behind the natives' back as a call of nil.
TEST_F(ObjInspectTest, AForgedReflexFailsAsACallOfNil)
{
  ASSERT_EQ(with("0"), "0");  // root (100) and kid (200) exist
  m.pp = envSlot_;
  // [1 nil "........" 0 nil]: a native's shape, not made by the machine.
  MMpush(&m, OBJfindTH(&m, gType, 100) >= 0 ? MMfetch(&m, OBJfindTH(&m, gType, 100), OBJ_VALUE) : NIL);
  ASSERT_NE(MMget(&m, 0), NIL);
  for (int32_t w : {ITOO(1), NIL}) MMpush(&m, w);
  pushString("\x01\x02\x03\x04\x05\x06\x07\x08");
  for (int32_t w : {ITOO(0), NIL, ITOO(5)}) MMpush(&m, w);
  MBdeftab(&m);
  MMpush(&m, ITOO(0));  // user value
  ASSERT_EQ(OBJaddreflex(&m, gType, 1), 0);
  m.pp = envSlot_;
  logSince();
  ASSERT_EQ(OBJbeginreflex(&m, gType, 100, 1), 0);
  EXPECT_EQ(OBJcallreflex(&m, 0), MERREMPTY);
  EXPECT_NE(logSince().find("(!) Call of a value that is not a function\n"), std::string::npos);
  m.pp = envSlot_;
}

}  // namespace

// A script names an object by the low 32 bits of its handle; the handles
// here are wider. Of two objects whose handles share those bits, the one
// of the lower type is found, then the newer one of that type, also after
// a deletion, a change of handle and a collection.
TEST_F(ObjInspectTest, HandleWordsFindHandlesBeyondThirtyTwoBits)
{
  const int other = OBJregister(0, 0, nullptr, "OtherObj");
  ASSERT_GT(other, gType);
  // Each object's script value is a one-word tuple of its number.
  auto make = [&](int type, int64_t handle, int n) {
    EXPECT_EQ(MMpush(&m, NIL), 0);
    EXPECT_EQ(MMpush(&m, ITOO(n)), 0);
    EXPECT_EQ(MMpush(&m, ITOO(1)), 0);
    EXPECT_EQ(MBdeftab(&m), 0);
    EXPECT_EQ(OBJcreate(&m, type, handle, 0, 0), 0);
    return MMpull(&m);
  };
  // The number of the object a word finds, or -1.
  auto found = [&](int32_t word) {
    const int32_t rec = OBJfindHandleWord(&m, word);
    return rec < 0 ? -1 : OTOI(MMfetch(&m, OTOP(MMfetch(&m, rec, OBJ_VALUE)), 0));
  };
  const int64_t high = int64_t{1} << 32;
  const int32_t keep[] = {make(gType, high + 0x64, 1), make(other, 2 * high + 0x64, 2),
                          make(gType, 3 * high + 0x64, 3)};
  for (const int32_t v : keep) MMpush(&m, v);  // kept through the collection below
  EXPECT_EQ(OBJhandleWord(high + 0x64), 0x64);
  EXPECT_EQ(found(0x64), 3);  // the newest of the lowest type
  EXPECT_EQ(found(0x65), -1);
  EXPECT_EQ(OBJdelTH(&m, gType, 3 * high + 0x64), 0);
  EXPECT_EQ(found(0x64), 1);
  EXPECT_EQ(OBJsetHandsys(&m, gType, high + 0x64, high + 0xc8), 0);
  EXPECT_EQ(found(0x64), 2);
  EXPECT_EQ(found(0xc8), 1);
  MMgc(&m);
  EXPECT_EQ(found(0x64), 2);
  EXPECT_EQ(found(0xc8), 1);
  m.pp += 3;
}
