/*
 * Checks the kernel's error reporting from three sides: the texts behind the numeric codes, the
 * Exception class that carries a code with a message, and the return path by which natives fail.
 * The first two groups need no machine, while the ErrReturn tests run on the fixture's machine and
 * look at its stack after the calls. Those tests also share the global scErrLast, which
 * _errGetLast and _errGetLastEx read, _scErrReset clears and _scErrSet leaves alone, so a test
 * that depends on its content fills or resets it first.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/errors.h"
#include "kernel/errreturn.h"
#include "kernel/machine.h"
#include "kernel/tests/machine_fixture.h"
#include "tests/support/log_capture.h"

namespace {

TEST(ErrorCodes, TextsByteForByte)
{
  struct Case {
    int code;
    const char* text;  // null: no text
  } cases[] = {
      {-1, "out of memory\n"},
      {-2, "syntax error\n"},
      {-3, "return error (wrong bytecode)\n"},
      {-4, "division by zero error\n"},
      {-5, "file or function not found\n"},
      {-6, "link error\n"},
      {-7, nullptr},
      {-8, nullptr},
      {-9, "index too large\n"},
      {-10, "empty prototype\n"},
      {-11, "cannot write file\n"},
      {-12, "closed machine\n"},
      {-13, "channel down\n"},
      {-14, nullptr},
      {0, nullptr},
      {1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const char* text = Merrortext(c.code);
    if (!c.text) {
      EXPECT_EQ(text, nullptr);
      continue;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    // A new capture for each code, so the count of 1 covers this call alone.
    LogCapture log;
    EXPECT_EQ(Mprinterror(c.code), 0);
    EXPECT_EQ(log.count(c.text), 1);
  }
}

TEST(ErrorCodes, CodesWithoutTextLogNothing)
{
  LogCapture log;
  for (int code : {-7, -8, -14, 0, 1}) EXPECT_EQ(Mprinterror(code), 0);
  EXPECT_EQ(log.text(), "");
}

TEST(ErrorCodes, MerrlogLogsOneLineAndPassesTheCode)
{
  LogCapture log;
  EXPECT_EQ(merrlog(12, "memory", -2), -2);
  EXPECT_EQ(log.count(" : line 12 in memory\n"), 1);
  EXPECT_EQ(log.count("line "), 1);
}

TEST(ErrorCodes, GeterrorAppendsWithinTheBuffer)
{
  char buffer[64] = "Pkg Test: ";
  EXPECT_EQ(Mgeterror(-4, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Pkg Test: division by zero error\n");
  // A code without text still returns 0 and must leave what the buffer already holds.
  EXPECT_EQ(Mgeterror(-7, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Pkg Test: division by zero error\n");
  char small[12] = "abc";
  // Twelve bytes hold eleven characters and the terminator. "abc" takes three, so eight characters
  // of the text still fit: "return e".
  Mgeterror(-3, small, sizeof small);
  EXPECT_STREQ(small, "abcreturn e");  // cut, never overrun
}

TEST(ExceptionObject, CodeAndMessage)
{
  Exception plain(-10);
  EXPECT_EQ(plain.code(), -10);
  EXPECT_STREQ(plain.what(), "");
  EXPECT_EQ(plain.length(), 0);
  Exception formatted(-9, "(!) Array index (%d) is out of bounds. (Array size is %d.)\n", 7, 3);
  EXPECT_STREQ(formatted.what(), "(!) Array index (7) is out of bounds. (Array size is 3.)\n");
  EXPECT_EQ(formatted.length(), static_cast<int>(strlen(formatted.what())));
}

TEST(ExceptionObject, CopiesOwnTheirMessage)
{
  Exception a(-2, "first %s", "message");
  Exception b(a);
  Exception c(-1);
  c = a;
  // Giving a new message to the source after both copies were made shows that neither b nor c
  // points into its storage.
  a = Exception(-4, "other");
  EXPECT_EQ(b.code(), -2);
  EXPECT_STREQ(b.what(), "first message");
  EXPECT_EQ(c.code(), -2);
  EXPECT_STREQ(c.what(), "first message");
  EXPECT_EQ(c.length(), 13);
  EXPECT_STREQ(a.what(), "other");
}

TEST(ExceptionObject, LongMessagesAreKeptWhole)
{
  std::string part(300, 'x');
  Exception e(-2, "%s|%s", part.c_str(), part.c_str());
  EXPECT_EQ(std::string(e.what()), part + "|" + part);
  EXPECT_EQ(e.length(), 601);
}

TEST(ExceptionObject, ThrownAndCaughtAsAStandardError)
{
  try {
    throw Exception(-13, "down");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "down");
    // The cast to a reference throws std::bad_cast if the caught object is not an Exception, so
    // the code is read from the real type and not from a sliced copy.
    EXPECT_EQ(dynamic_cast<const Exception&>(e).code(), -13);
  }
}

// ---- the common return path ----------------------------------------------

using ErrReturn = MachineTest;

TEST_F(ErrReturn, Actions)
{
  // Each push lowers the stack position by one: this one takes it to -1, and the nil pushed by
  // SCERR_PUSHNIL to -2.
  MMpush(&m, ITOO(5));
  EXPECT_EQ(_scErrSet(&m, 8, __LINE__, __FILE__, "test", 16, SCERR_PUSHNIL, 0), 0);
  EXPECT_EQ(MMgetPP(&m), -2);
  EXPECT_EQ(MMget(&m, 0), NIL);
  MMset(&m, 0, ITOO(6));
  // SCERR_SETNIL overwrites the top entry in place, so the position stays at -2 and the 5 below
  // survives.
  EXPECT_EQ(_scErrSet(&m, 25, 1, "f", "g", 2, SCERR_SETNIL, -3), -3);
  EXPECT_EQ(MMgetPP(&m), -2);
  EXPECT_EQ(MMget(&m, 0), NIL);
  EXPECT_EQ(MMget(&m, 1), ITOO(5));
  // SCERR_NONE and the action value 9 just hand back the result, so the machine may be null on
  // these paths.
  EXPECT_EQ(_scErrSet(nullptr, 0, 0, nullptr, nullptr, 0, SCERR_NONE, 7), 7);
  EXPECT_EQ(_scErrSet(nullptr, 0, 0, nullptr, nullptr, 0, 9, -1), -1);
  EXPECT_EQ(MMgetPP(&m), -2);
}

TEST_F(ErrReturn, PushOnAFullTapeFails)
{
  exhaust();
  // When the nil cannot be pushed, -1 replaces the result the caller asked for, be it 0 or 5.
  EXPECT_EQ(_scErrSet(&m, 8, 1, "f", "g", 2, SCERR_PUSHNIL, 0), -1);
  EXPECT_EQ(_scErrSet(&m, 8, 1, "f", "g", 2, SCERR_PUSHNIL, 5), -1);
}

TEST_F(ErrReturn, RecordsNothing)
{
  _scErrReset();
  MMpush(&m, ITOO(1));
  _scErrSet(&m, 32, 99, "somefile.cpp", "somenative", 2, SCERR_SETNIL, 0);
  EXPECT_EQ(_scErrGetLast(), 0);
  EXPECT_EQ(scErrLast.line, 0);
  EXPECT_STREQ(scErrLast.file, "");
}

TEST_F(ErrReturn, GetLastNatives)
{
  // The record is filled by hand because _scErrSet does not write to it.
  scErrLast.code = 25;
  scErrLast.line = 40;
  snprintf(scErrLast.file, sizeof scErrLast.file, "objects.cpp");
  snprintf(scErrLast.function, sizeof scErrLast.function, "OBJdelTH");
  EXPECT_EQ(_errGetLast(&m), 0);
  EXPECT_EQ(MMpull(&m), ITOO(25));
  ASSERT_EQ(_errGetLastEx(&m), 0);
  ASSERT_EQ(MMgetPP(&m), -1);
  int32_t t = OTOP(MMget(&m, 0));
  ASSERT_EQ(MMsize(&m, t), 4);
  EXPECT_EQ(MMfetch(&m, t, 0), ITOO(25));
  int32_t fn = OTOP(MMfetch(&m, t, 1));
  EXPECT_EQ(std::string(MMstartstr(&m, fn), MMsizestr(&m, fn)), "OBJdelTH");
  EXPECT_EQ(MMfetch(&m, t, 2), ITOO(40));
  int32_t file = OTOP(MMfetch(&m, t, 3));
  EXPECT_EQ(std::string(MMstartstr(&m, file), MMsizestr(&m, file)), "objects.cpp");
  // Drops the tuple, so that the next pull gets the result of _errReset and not this one.
  MMpull(&m);

  EXPECT_EQ(_errReset(&m), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
  ASSERT_EQ(_errGetLastEx(&m), 0);
  t = OTOP(MMpull(&m));
  EXPECT_EQ(MMfetch(&m, t, 0), ITOO(0));
  EXPECT_EQ(MMsizestr(&m, OTOP(MMfetch(&m, t, 1))), 0);
  // An empty name is still a string block with its terminator, not nil.
  EXPECT_EQ(MMstartstr(&m, OTOP(MMfetch(&m, t, 1)))[0], 0);
  EXPECT_EQ(MMfetch(&m, t, 2), ITOO(0));
  EXPECT_EQ(MMsizestr(&m, OTOP(MMfetch(&m, t, 3))), 0);
}

TEST_F(ErrReturn, GetLastExOnAFullTapeRestoresTheStack)
{
  _scErrReset();
  MMpush(&m, ITOO(3));
  exhaust(4);
  // The position is taken after the tape is filled. A failure halfway through building the tuple
  // must not leave partial results above the 3.
  int32_t pp = MMgetPP(&m);
  EXPECT_EQ(_errGetLastEx(&m), -1);
  EXPECT_EQ(MMgetPP(&m), pp);
  EXPECT_EQ(MMget(&m, 0), ITOO(3));
}

}  // namespace
