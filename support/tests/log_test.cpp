/*
 * Checks the log both through the text that reaches the file and by calling the two functions that
 * build that text on small buffers. A LogCapture keeps the log open for its scope, and text()
 * gives what was written meanwhile. The log's state is global, so a test holds one capture at a
 * time. Expected texts are rebuilt from the rules or taken from vsnprintf; the stamp depends on
 * the clock and is matched by shape or length only.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <sys/stat.h>

#include "support/config.h"
#include "support/log.h"
#include "tests/support/log_capture.h"

TEST(Log, NothingIsWrittenBeforeTheLogIsOpened)
{
  // flog is shared by the whole test program, so this holds only while no capture is alive.
  ASSERT_EQ(flog, nullptr);
  EXPECT_EQ(MMechostr(2, "dropped\n"), 0);
  EXPECT_EQ(MMputs(0, "dropped too"), 0);
}

TEST(Log, FileNameAndDirectoryMode)
{
  LogCapture log;
  std::string path = logfilespath2;
  std::string name = path.substr(path.rfind('/') + 1);
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(duraruvi-\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)"))) << name;
  struct stat st;
  ASSERT_EQ(stat(logfilespath, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0770u);
}

TEST(Log, LineIsTimeStampColonMessage)
{
  LogCapture log;
  MMechostr(2, "abc\n");
  // asctime's 24-character form: weekday, month, day padded with a blank, time, year.
  EXPECT_TRUE(std::regex_match(log.text(), std::regex(R"(\n\w{3} \w{3} [ \d]\d \d{2}:\d{2}:\d{2} \d{4} : abc\n)"))) << log.text();
}

TEST(Log, LeadingLineFeedFollowsTheSecondToLastCharacter)
{
  // The second-to-last character counts only in messages of more than two characters: "\n\n" still
  // gets the line feed, while "x\n\n" has one at index 1 and gets none. A carriage return there
  // ends a line too.
  struct Case {
    const char* message;
    bool leadingLineFeed;
  } cases[] = {
      {"abc\n", true},     {"abc\n\n", false}, {"abc\r\n", false}, {"ab", true},
      {"\n\n", true},      {"x\n\n", false},   {"", true},         {"abc", true},
  };
  for (const Case& c : cases) {
    char line[256];
    LOGformatLine(line, sizeof line, "STAMP", c.message);
    std::string expected = std::string(c.leadingLineFeed ? "\n" : "") + "STAMP : " + c.message;
    EXPECT_EQ(line, expected) << "message: " << c.message;
  }
  // The same lines as MMechostr writes them, its stamp in place (asctime's
  // 24 characters).
  for (const Case& c : cases) {
    LogCapture log;
    MMechostr(2, "%s", c.message);
    const std::string text = log.text();
    const size_t at = c.leadingLineFeed ? 1 : 0;
    // Stops the test on a wrong length, because substr below throws when its start is past the
    // end. For "ab" the length is 1 + 24 + 3 + 2 = 30.
    ASSERT_EQ(text.size(), at + 24 + 3 + strlen(c.message)) << "message: " << c.message;
    EXPECT_EQ(text.substr(0, at), c.leadingLineFeed ? "\n" : "");
    EXPECT_EQ(text.substr(at + 24), std::string(" : ") + c.message);
  }
}

TEST(Log, ShortBuffersCutTheLineAndKeepItTerminated)
{
  for (const char* message : {"abc\n", "ab", "abc\n\n"}) {
    const std::string whole = std::string(strlen(message) > 2 && message[strlen(message) - 2] == '\n' ? "" : "\n") +
                              "STAMP : " + message;
    // From room for the NUL alone to one byte more than needed: "ab" gives 11 characters, so sizes
    // 1 to 13 are tried and 12 is the first that holds them all.
    for (int size = 1; size <= static_cast<int>(whole.size()) + 2; size++) {
      char line[64];
      memset(line, '#', sizeof line);
      const int n = LOGformatLine(line, size, "STAMP", message);
      const std::string expected = whole.substr(0, static_cast<size_t>(size - 1));
      EXPECT_EQ(std::string(line), expected) << "size " << size;
      // The result counts the characters kept, unlike snprintf, which returns the uncut length.
      EXPECT_EQ(n, static_cast<int>(expected.size())) << "size " << size;
      EXPECT_EQ(line[size], '#') << "wrote past the buffer, size " << size;
    }
  }
}

TEST(Log, EveryLineOfASecondIsStamped)
{
  // Lines after the first reuse the stamp made for their second.
  LogCapture log;
  for (int i = 0; i < 3; i++) MMechostr(2, "line %d\n", i);
  EXPECT_TRUE(std::regex_match(log.text(), std::regex(R"((\n\w{3} \w{3} [ \d]\d \d{2}:\d{2}:\d{2} \d{4} : line \d\n){3})")))
      << log.text();
}

TEST(Log, MasksZeroAndTwoAlwaysPassOthersNeedAnEchoBit)
{
  // 0x18 is 16 + 8, so masks 8, 16 and 24 share a bit with it and 4 does not. Mask 2 passes as a
  // whole value, not as a bit: 3 contains it, yet is dropped under echo 0x4.
  struct Case {
    uint32_t echo;
    int mask;
    bool written;
  } cases[] = {
      {0, 0, true},     {0, 2, true},     {0, 8, false},    {0, 1, false},  {0x18, 16, true},
      {0x18, 8, true},  {0x18, 4, false}, {0x18, 24, true}, {0x1, 3, true}, {0x4, 3, false},
      {0xffffffff, 16, true},
  };
  for (const Case& c : cases) {
    LogCapture log(c.echo);
    MMechostr(c.mask, "probe %d\n", c.mask);
    EXPECT_EQ(log.contains("probe"), c.written) << "echo " << c.echo << " mask " << c.mask;
  }
}

namespace {
// The message LOGformat makes in a buffer of size bytes, and vsnprintf's.
std::string logFormat(int size, const char* format, ...)
{
  // The 8 spare bytes make index size valid to read, and their '#' shows a write past the limit.
  std::string out(static_cast<size_t>(size) + 8, '#');
  va_list args;
  va_start(args, format);
  LOGformat(out.data(), size, format, args);
  va_end(args);
  EXPECT_EQ(out[static_cast<size_t>(size)], '#') << "wrote past the buffer: " << format;
  // Building from c_str() stops at the NUL and drops the filler, so size must be at least 1 for a
  // NUL to be there.
  return std::string(out.c_str());
}
std::string libcFormat(int size, const char* format, ...)
{
  std::string out(static_cast<size_t>(size) + 8, '#');
  va_list args;
  va_start(args, format);
  vsnprintf(out.data(), static_cast<size_t>(size), format, args);
  va_end(args);
  return std::string(out.c_str());
}
}  // namespace

TEST(Log, MessagesAreFormattedAsTheCLibraryFormatsThem)
{
  const char* none = nullptr;
  for (int size : {1, 2, 7, 16, 256}) {
    SCOPED_TRACE(size);
    // Conversions formatted by the log itself.
    EXPECT_EQ(logFormat(size, "plain text\n"), libcFormat(size, "plain text\n"));
    EXPECT_EQ(logFormat(size, "fun %s : %s\n", "f12", "fun [I I] I"), libcFormat(size, "fun %s : %s\n", "f12", "fun [I I] I"));
    // Both numbers are the lowest of their type; they are written as a subtraction because the
    // positive literal would not fit the type.
    EXPECT_EQ(logFormat(size, "%d bytes (%lld in all)\n", -2147483647 - 1, -9223372036854775807LL - 1),
              libcFormat(size, "%d bytes (%lld in all)\n", -2147483647 - 1, -9223372036854775807LL - 1));
    EXPECT_EQ(logFormat(size, "%i %u %lu %llu %ld %li", 0, 4294967295u, 7ul, 18446744073709551615ull, -5l, 42l),
              libcFormat(size, "%i %u %lu %llu %ld %li", 0, 4294967295u, 7ul, 18446744073709551615ull, -5l, 42l));
    EXPECT_EQ(logFormat(size, "100%% %c%c", 'o', 'k'), libcFormat(size, "100%% %c%c", 'o', 'k'));
    EXPECT_EQ(logFormat(size, "[%s]", none), libcFormat(size, "[%s]", none));
    EXPECT_EQ(logFormat(size, "%s%s", "", "end"), libcFormat(size, "%s%s", "", "end"));
    // Anything else goes to the C library whole.
    EXPECT_EQ(logFormat(size, "%5d|%-4s|%.2f|%x|%p", 42, "ab", 2.5, 255u, static_cast<void*>(nullptr)),
              libcFormat(size, "%5d|%-4s|%.2f|%x|%p", 42, "ab", 2.5, 255u, static_cast<void*>(nullptr)));
    // A conversion the log handles comes before one it leaves to the C library, so the text
    // matches only if the library starts again from the first argument.
    EXPECT_EQ(logFormat(size, "%s then %03d", "text", 7), libcFormat(size, "%s then %03d", "text", 7));
    EXPECT_EQ(logFormat(size, "%lld then %hhd", 1LL, 300), libcFormat(size, "%lld then %hhd", 1LL, 300));
    EXPECT_EQ(logFormat(size, "%s %ls", "wide", L"w"), libcFormat(size, "%s %ls", "wide", L"w"));
  }
}

TEST(Log, LongMessagesAreCut)
{
  LogCapture log;
  std::string big(100000, 'x');
  MMechostr(2, "%s", big.c_str());
  std::string text = log.text();
  EXPECT_LT(text.size(), static_cast<size_t>(LOG_LINE_MAX));
  EXPECT_GT(text.size(), static_cast<size_t>(LOG_LINE_MAX - 100));
}

TEST(Log, MessagesAroundTheLineSizeAreCutAtTheLine)
{
  // The line feed, the stamp and " : " take 28 characters; the line keeps
  // LOG_LINE_MAX - 1 of them in all.
  for (size_t length = LOG_LINE_MAX - 34; length <= static_cast<size_t>(LOG_LINE_MAX) - 24; length++) {
    LogCapture log;
    MMechostr(2, "%s", std::string(length, 'x').c_str());
    const std::string text = log.text();
    const size_t whole = 28 + length;
    ASSERT_EQ(text.size(), std::min(whole, static_cast<size_t>(LOG_LINE_MAX) - 1)) << length;
    EXPECT_EQ(text.substr(25, 3), " : ");
    EXPECT_EQ(text.find_first_not_of('x', 28), std::string::npos) << length;
  }
}

TEST(Log, PutsIsUnfiltered)
{
  // Under echo 0 mask 16 is dropped by MMechostr but not by MMputs, which also adds no stamp and
  // no line feed.
  LogCapture log(0);
  MMputs(16, "raw text");
  MMechostr(16, "filtered\n");
  EXPECT_EQ(log.text(), "raw text");
}

TEST(Log, ClosingTurnsLoggingOff)
{
  {
    LogCapture log;
    EXPECT_NE(flog, nullptr);
    EXPECT_EQ(flaglog, 1);
  }
  EXPECT_EQ(flog, nullptr);
  EXPECT_EQ(flaglog, 0);
}
