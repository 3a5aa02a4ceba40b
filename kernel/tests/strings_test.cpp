#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/strings.h"
#include "kernel/tests/machine_fixture.h"

namespace {

using StringsTest = MachineTest;
using namespace std::string_literals;

struct TokenCase {
  std::string token;
  std::string bytes;
};

TEST_F(StringsTest, StrtokDecodesTheEscapesOfAQuotedToken)
{
  const TokenCase cases[] = {
      {"\"a\\nb\"", "a\nb"},
      {"\"\\65\\066\"", "AB"},
      {"\"\\z\"", "\0"s},
      {"\"\"", ""},
      {"\"\\999\\1234\"", "\xe7{4"},                // three digits at most, cut to 8 bits
      {"\"\\7x\"", "\x07x"},
      {"\"\\\"x\\\\\"", "\"x\\"},                  // quote and backslash stand for themselves
      {"\"\\q\"", "q"},
      {"\"a\\\n   b\"", "a   b"},                  // a joined line keeps its spaces
      {"\"a\\\r\n\tb\"", "ab"},                    // the whole run of control bytes goes
      {"\"a\\\x80\x81z\"", "az"},                  // bytes 0x80 and up count as such on every target
      {"\"a\\\xff\xc3\xa9\"", "a"},                // nothing after the run: nothing copied
      {"\"ab\\\"", "ab"},                          // a final backslash escapes nothing
      {"\"\xc3\xa9t\xc3\xa9\"", "\xc3\xa9t\xc3\xa9"},  // other bytes are copied
      // Long runs between the escapes, and at either end
      {"\"" + std::string(5000, 'r') + "\\n" + std::string(3000, 's') + "\\z\\\\\"",
       std::string(5000, 'r') + "\n" + std::string(3000, 's') + "\0\\"s},
      {"\"\\\"" + std::string(7001, 't') + "\"", "\"" + std::string(7001, 't')},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.token);
    const int32_t before = m.pp;
    ASSERT_EQ(Mpushstrtok(&m, c.token.c_str()), 0);
    ASSERT_EQ(m.pp, before - 1);
    int32_t p = OTOP(MMget(&m, 0));
    EXPECT_EQ(stringAt(p), c.bytes);
    EXPECT_EQ(MMstartstr(&m, p)[c.bytes.size()], 0);
    EXPECT_EQ(MMsize(&m, p), MMstrwords(static_cast<int64_t>(c.token.size())));
    // The padding after the NUL is zeros.
    const size_t room = static_cast<size_t>(MMsize(&m, p) - 1) * sizeof(int32_t);
    EXPECT_EQ(std::string(MMstartstr(&m, p) + c.bytes.size(), room - c.bytes.size()),
              std::string(room - c.bytes.size(), '\0'));
    m.pp++;
  }
}

TEST_F(StringsTest, StrtokRefusesAnUnquotedToken)
{
  for (const char* token : {"abc", "\"", "", "\"abc", "abc\"", static_cast<const char*>(nullptr)}) {
    const int32_t before = m.pp;
    EXPECT_EQ(Mpushstrtok(&m, token), -2) << (token ? token : "null");
    EXPECT_EQ(m.pp, before);
  }
}

TEST_F(StringsTest, ScriptAndNameStringsHaveTheirOwnLayouts)
{
  ASSERT_EQ(Mpushstrbloc(&m, "hello"), 0);
  int32_t s = OTOP(MMget(&m, 0));
  EXPECT_EQ(stringAt(s), "hello");
  EXPECT_EQ(MMsize(&m, s), MMstrwords(5));
  EXPECT_EQ(MMtype(&m, s), MM_RAW);

  ASSERT_EQ(Mpushstrblocn(&m, "a\0b\0c", 4), 0);
  EXPECT_EQ(stringAt(OTOP(MMget(&m, 0))), "a\0b\0"s);
  EXPECT_EQ(MMstartstr(&m, OTOP(MMget(&m, 0)))[4], 0);

  ASSERT_EQ(Mpushstring(&m, "hello"), 0);
  int32_t n = OTOP(MMget(&m, 0));
  EXPECT_EQ(MMsize(&m, n), (5 + 4) >> 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(MMstart(&m, n)), "hello");
  EXPECT_TRUE(Mnameequal(&m, MMget(&m, 0), "hello"));
  EXPECT_FALSE(Mnameequal(&m, MMget(&m, 0), "hell"));
  EXPECT_FALSE(Mnameequal(&m, MMget(&m, 0), "hello!"));
  EXPECT_FALSE(Mnameequal(&m, NIL, "hello"));

  ASSERT_EQ(Mpushstring(&m, ""), 0);
  EXPECT_EQ(MMsize(&m, OTOP(MMget(&m, 0))), 1);
  EXPECT_TRUE(Mnameequal(&m, MMget(&m, 0), ""));

  // The padding after a name's NUL is zeros, whatever the words held before.
  for (size_t len = 0; len < 13; len++) {
    const int32_t top = m.heapTop;
    const int32_t noise = MMmalloc(&m, 8, MM_RAW);
    ASSERT_EQ(noise, top);
    memset(MMstart(&m, noise), 0xab, 8 * sizeof(int32_t));
    m.heapTop = top;  // the next block lies on the noise
    const std::string name(len, 'q');
    ASSERT_EQ(Mpushstring(&m, name.c_str()), 0);
    const int32_t block = OTOP(MMget(&m, 0));
    ASSERT_EQ(block, top);
    const char* bytes = reinterpret_cast<const char*>(MMstart(&m, block));
    const size_t size = static_cast<size_t>(MMsize(&m, block)) * sizeof(int32_t);
    EXPECT_EQ(std::string(bytes, len), name);
    for (size_t i = len; i < size; i++) EXPECT_EQ(bytes[i], 0) << "length " << len << ", byte " << i;
    MMpull(&m);
  }

  // A block its bytes fill without a NUL names nothing: the text's NUL
  // must lie inside the block.
  const int32_t full = MMmalloc(&m, 1, MM_RAW);
  ASSERT_GE(full, 0);
  memcpy(MMstart(&m, full), "abcd", 4);
  for (const char* text : {"abcd", "abcde", "abc", "", "abce"}) EXPECT_FALSE(Mnameequal(&m, PTOO(full), text)) << text;
  memcpy(MMstart(&m, full), "abc", 4);
  EXPECT_TRUE(Mnameequal(&m, PTOO(full), "abc"));
  EXPECT_FALSE(Mnameequal(&m, PTOO(full), "ab"));

  // The same comparison after a first byte: "l" and a local's name.
  struct After {
    const char* stored;
    char first;
    const char* text;
    bool equal;
  };
  for (const After& k : {After{"lcount", 'l', "count", true}, After{"lcount", 'l', "coun", false},
                         After{"lcount", 'l', "counts", false}, After{"lcount", 'x', "count", false},
                         After{"l", 'l', "", true}, After{"", 'l', "", false}, After{"la", 'l', "", false}}) {
    ASSERT_EQ(Mpushstring(&m, k.stored), 0);
    EXPECT_EQ(Mnameequalafter(&m, MMget(&m, 0), k.first, k.text), k.equal) << k.stored << " after " << k.first << ": " << k.text;
    MMpull(&m);
  }
  EXPECT_FALSE(Mnameequalafter(&m, NIL, 'l', "a"));
  // Its NUL too must lie inside the block.
  memcpy(MMstart(&m, full), "labc", 4);
  for (const char* text : {"abc", "abcd", "ab"}) EXPECT_FALSE(Mnameequalafter(&m, PTOO(full), 'l', text)) << text;
  memcpy(MMstart(&m, full), "lab", 4);
  EXPECT_TRUE(Mnameequalafter(&m, PTOO(full), 'l', "ab"));

  for (int (*push)(Mmachine*) : {+[](Mmachine* mm) { return Mpushstring(mm, nullptr); },
                                 +[](Mmachine* mm) { return Mpushstrbloc(mm, nullptr); },
                                 +[](Mmachine* mm) { return Mpushstrblocn(mm, nullptr, 3); }}) {
    ASSERT_EQ(push(&m), 0);
    EXPECT_EQ(MMget(&m, 0), NIL);
  }
  const int32_t before = m.pp;
  EXPECT_LT(Mpushstrblocn(&m, "abc", -1), 0);
  EXPECT_EQ(m.pp, before);
}

TEST_F(StringsTest, NothingIsPushedWhenTheBlockCannotBeMade)
{
  exhaust(4);
  const int32_t before = m.pp;
  EXPECT_EQ(Mpushstring(&m, "a longer name than fits"), -1);
  EXPECT_EQ(Mpushstrbloc(&m, "a longer text than fits"), -1);
  EXPECT_EQ(Mpushstrblocn(&m, "a longer text than fits", 20), -1);
  EXPECT_EQ(Mpushstrtok(&m, "\"a longer text than fits\""), -1);
  EXPECT_EQ(m.pp, before);
}

// The source of a copy may be a string of the heap: the allocation that
// makes the copy collects (moving it) and grows the tape (freeing the old).
TEST_F(StringsTest, CopyingFromAStringOfTheHeapSurvivesItsMove)
{
  const std::string text(300, 'k');
  int (*const pushers[])(Mmachine*, const char*) = {
      Mpushstring, Mpushstrbloc, +[](Mmachine* mm, const char* t) { return Mpushstrblocn(mm, t, 300); },
      Mpushstrtok};
  for (auto push : pushers) {
    MMfreetape(&m);
    ASSERT_EQ(MMinimachine(&m, 4096), 0);
    MMmalloc(&m, 200, MM_RAW);  // garbage below the source: the collection slides it
    // A token is quoted: its quotes take the place of two of its bytes.
    ASSERT_GE(pushString(push == Mpushstrtok ? "\"" + text.substr(2) + "\"" : text), 0);
    MMmalloc(&m, m.tapeSize + m.pp - m.heapTop - m.margin - 50, MM_RAW);
    const int32_t* oldTape = m.tape;
    const int32_t src = OTOP(MMget(&m, 0));
    {
      PageAfterTheTape taken(m);
      ASSERT_EQ(push(&m, MMstartstr(&m, src)), 0);
    }
    EXPECT_NE(m.tape, oldTape);
    EXPECT_LT(OTOP(MMget(&m, 1)), src) << "the source should have moved";
    int32_t copy = OTOP(MMget(&m, 0));
    const char* bytes = push == Mpushstring ? reinterpret_cast<const char*>(MMstart(&m, copy)) : MMstartstr(&m, copy);
    if (push == Mpushstrtok) EXPECT_EQ(std::string(bytes, text.size() - 2), text.substr(2));
    else EXPECT_EQ(std::string(bytes, text.size()), text);
  }
}

}  // namespace
