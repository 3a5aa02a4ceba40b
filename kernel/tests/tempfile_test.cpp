// Temporary files through the real loader: writes and reads, seek origins,
// the signature, closing twice and every native on a closed file.
#include <gtest/gtest.h>

#include <string>

#include "kernel/object.h"
#include "kernel/partition.h"
#include "kernel/tempfile.h"
#include "kernel/tests/sysnative_fixture.h"

namespace {

// A channel of its own for the objects: a 4-word tuple, as a channel is.
int testChannel(Mmachine* m)
{
  // Four nil fields and then the size, which MBdeftab uses to build the tuple that stays on the
  // stack as the result. A failed push ends the native with -1.
  for (int i = 0; i < 4; i++)
    if (MMpush(m, NIL) < 0) return -1;
  return MMpush(m, ITOO(4)) < 0 ? -1 : MBdeftab(m);
}

// Runs scripts against the temporary file natives and adds a native of its own, _testchannel,
// because opening a file needs a channel to own the object.
class TempFileTest : public SysNativeTest {
 protected:
  TempFileTest()
      : SysNativeTest({"_FILEOpenTemp", "_FILECloseTemp", "_FILEReadTemp", "_FILESizeTemp", "_FILETellTemp",
                       "_FILESeekTemp", "_FILEWriteTemp", "_FILESignTemp", "SEEK_SET", "SEEK_CUR", "SEEK_END"})
  {
  }
  void SetUp() override
  {
    // Object layer setup comes before the base fixture's, and is repeated in TearDown after the
    // base has finished.
    OBJinit();
    SysNativeTest::SetUp();
    // PKhardpak2 is given the environment on top of the stack, as in the base fixture.
    m.pp = envSlot_;
    const NativeDefinition row = {"_testchannel", 0, "fun [] Chn", testChannel};
    ASSERT_EQ(PKhardpak2(&m, "chn", 1, &row), 0);
    // The base slot must take over the extended environment too, or a fresh environment made from
    // it would lack _testchannel.
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];
  }
  void TearDown() override
  {
    SysNativeTest::TearDown();
    OBJinit();
  }
  // The expected signature as the script's result shows it, with the quotes and the leading "#".
  // The length is passed along, so zero bytes are signed like others.
  static std::string signOf(const std::string& bytes)
  {
    char out[SP_SIGN_LEN + 1];
    SCincSignInit();
    SCincSign(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int64_t>(bytes.size()), out);
    return std::string("\"#") + out + "\"";
  }
};

TEST_F(TempFileTest, WriteSeekReadAndSign)
{
  // The text written is five bytes with a zero in the middle. Reading all five shows "ab" but
  // moves the position to 5. An unknown origin, here 5, counts from the start, so offset 1 reads
  // "b"; -1 from the end reads "d", and a read at the end gives an empty string. Offset 2 and then
  // 1 from the current place lead to 3. A seek before the start answers -1.
  const std::string script = R"(
fun main() =
  let _FILEOpenTemp _testchannel -> f in
  let _FILEWriteTemp f "ab\zcd" -> w in
  let _FILESizeTemp f -> size in
  let _FILETellTemp f -> afterWrite in
  let _FILESeekTemp f 0 SEEK_SET -> s0 in
  let _FILEReadTemp f 5 -> upToZero in
  let _FILETellTemp f -> afterRead in
  let _FILESeekTemp f 1 5 -> fromStartAnyway in
  let _FILEReadTemp f 1 -> b in
  let _FILESeekTemp f (-1) SEEK_END -> s1 in
  let _FILEReadTemp f 1000 -> last in
  let _FILEReadTemp f 3 -> none in
  let _FILESeekTemp f 2 SEEK_SET -> s2 in
  let _FILESeekTemp f 1 SEEK_CUR -> s3 in
  let _FILETellTemp f -> three in
  let _FILESignTemp f -> sign in
  let _FILETellTemp f -> stillThree in
  let _FILESeekTemp f (-10) SEEK_SET -> bad in
  [w size afterWrite s0 upToZero afterRead fromStartAnyway b s1 last none s2 s3 three sign stillThree bad];;
)";
  // The signature covers the whole file although the position is 3, and the position is still 3
  // afterwards.
  EXPECT_EQ(run(script), "[0 5 5 0 \"ab\" 5 0 \"b\" 0 \"d\" \"\" 0 0 3 " + signOf(std::string("ab\0cd", 5)) +
                             " 3 -1]");
  // A literal value guards signOf itself, which otherwise relies on the same signing code as the
  // native.
  EXPECT_EQ(signOf("abc"), "\"#ft1qssce7m8351gq\"");
  // Signing from position 1 still gives the signature of all of "abc", and the read after it goes
  // on from there with "bc".
  EXPECT_EQ(run(R"(fun main() = let _FILEOpenTemp _testchannel -> f in
                    (_FILEWriteTemp f "abc"; _FILESeekTemp f 1 SEEK_SET; [(_FILESignTemp f) (_FILEReadTemp f 5)]);;)"),
            "[\"#ft1qssce7m8351gq\" \"bc\"]");
}

TEST_F(TempFileTest, TheObjectLivesUntilTheFileIsClosed)
{
  // Moves the mark past the earlier output, so the lines searched below come from this script.
  logSince();
  // The first close answers 0. The script's value then still exists but has no file behind it, so
  // the second close and the other natives answer nil.
  EXPECT_EQ(run(R"(fun main() = let _FILEOpenTemp _testchannel -> f in
                    (_FILEWriteTemp f "x"; [(_FILECloseTemp f) (_FILECloseTemp f) (_FILESizeTemp f) (_FILETellTemp f)
                     (_FILEReadTemp f 1) (_FILESeekTemp f 0 0) (_FILEWriteTemp f "y") (_FILESignTemp f)]);;)"),
            "[0 nil nil nil nil nil nil nil]");
  // Taken once and kept, as each call to logSince moves the mark and a second one would find
  // nothing.
  const std::string log = logSince();
  for (const char* line :
       {"KIVO_FILEOpenTemp : entering\n", "KIVO_FILECloseTemp : entering\n", "KIVO_FILECloseTemp error : file is NULL\n",
        "KIVO_FILESizeTemp error : file is NULL\n", "KIVO_FILETellTemp error : file is NULL\n",
        "KIVO_FILEReadTemp error : file is NULL\n", "KIVO_FILESeekTemp error : file is NULL\n",
        "KIVO_FILEWriteTmp error : file is NULL\n", "KIVO_FILESignTemp error : file is NULL\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  EXPECT_EQ(OBJcountT(&m, OBJTYPFILETEMP), 0);

  // The script drops its value without closing the file, and the object still counts.
  EXPECT_EQ(run(R"(fun main() = let _FILEOpenTemp _testchannel -> f in 0;;)"), "0");
  EXPECT_EQ(OBJcountT(&m, OBJTYPFILETEMP), 1);  // open until closed
}

TEST_F(TempFileTest, BadArguments)
{
  struct Case {
    const char* expression;
    const char* result;
    // Null where the case expects no message; the log is then not looked at.
    const char* logLine;
  } cases[] = {
      {"_FILEOpenTemp nil", "nil", "KIVO_FILEOpenTemp error : channel is nil\n"},
      {"_FILECloseTemp nil", "nil", "KIVO_FILECloseTemp error : kivo file object is nil\n"},
      {"_FILESizeTemp nil", "nil", "KIVO_FILESizeTemp error : kivo file object is nil\n"},
      {"_FILETellTemp nil", "nil", "KIVO_FILETellTemp error : kivo file object is nil\n"},
      {"_FILEReadTemp nil 1", "nil", "KIVO_FILEReadTemp error : kivo file object is nil\n"},
      {"_FILESeekTemp nil 0 0", "nil", "KIVO_FILESeekTemp error : kivo file object is nil\n"},
      {"_FILEWriteTemp nil \"a\"", "nil", "KIVO_FILEWriteTmp error : kivo file object is nil\n"},
      {"_FILESignTemp nil", "nil", "KIVO_FILESignTemp error : kivo file object is nil\n"},
      {"_FILEReadTemp (_FILEOpenTemp _testchannel) (-1)", "nil", "KIVO_FILEReadTemp error : size number is incorrect\n"},
      {"_FILEWriteTemp (_FILEOpenTemp _testchannel) nil", "nil", "KIVO_FILEWriteTmp error : string is nil\n"},
      {"_FILEReadTemp (_FILEOpenTemp _testchannel) 0", "\"\"", nullptr},
      // a read on an empty file asks for no more than is there
      {"_FILEReadTemp (_FILEOpenTemp _testchannel) 1000000000", "\"\"", nullptr},
  };
  for (const Case& c : cases) {
    // Discards what earlier cases logged, since several of them could otherwise satisfy this
    // case's search.
    logSince();
    EXPECT_EQ(eval(c.expression), c.result) << c.expression;
    if (c.logLine) {
      EXPECT_NE(logSince().find(c.logLine), std::string::npos) << c.expression;
    }
  }
}

}  // namespace
