// The wire protocol of channels, fed through the reader and the queue
// without sockets: framing, receivers, control messages, datagrams, limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/errors.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/socketlist.h"
#include "kernel/strings.h"
#include "kernel/tests/package_fixture.h"
#include "tests/support/log_capture.h"

namespace {

std::vector<std::string> calls;  // what the natives saw, in order

int connectedCb(Mmachine* m)
{
  calls.push_back("connected");
  return MMpush(m, ITOO(0));
}
int closedCb(Mmachine* m)
{
  calls.push_back("closed");
  return MMpush(m, ITOO(0));
}
int message(Mmachine* m)
{
  calls.push_back("m" + std::to_string(OTOI(MMpull(m))));
  return MMpush(m, ITOO(0));
}
// The text is built from the string's stored size and not up to its first NUL, because a decoded
// string may hold a zero byte, as one case below does. Nil is recorded as "snil", apart from the
// empty string's "s".
int text(Mmachine* m)
{
  const int32_t w = MMpull(m);
  calls.push_back(ISREF(w) ? "s" + std::string(MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w))))
                           : "snil");
  return MMpush(m, ITOO(0));
}
int empty(Mmachine* m)
{
  calls.push_back("empty");
  return MMpush(m, ITOO(0));
}
int system(Mmachine* m)
{
  calls.push_back("system");
  return MMpush(m, ITOO(0));
}
std::vector<std::string> hookTexts;
int getAuth(Mmachine*, const char* text)
{
  hookTexts.push_back(std::string("get ") + text);
  return 0;
}
int setAuth(Mmachine*, const char* text)
{
  hookTexts.push_back(std::string("set ") + text);
  return 0;
}

// One framed message: two length bytes, the text and its NUL.
std::string frame(const std::string& text)
{
  // The length counts the text and its NUL but not its own two bytes, and goes out low byte first:
  // "m 1" gives n = 4 and the six bytes 04 00 'm' ' ' '1' 00.
  const size_t n = text.size() + 1;
  return std::string{static_cast<char>(n & 0xff), static_cast<char>(n >> 8)} + text + std::string(1, '\0');
}

class ChannelIoTest : public PackageTest {
 protected:
  void SetUp() override
  {
    PackageTest::SetUp();
    OBJinit();
    calls.clear();
    hookTexts.clear();
    savedNet_ = SCnet;
    savedSuper_ = KivoSuper;
    savedMax_ = maxsock;
    savedLife_ = socklife;
    // A peer's "m 1" reaches __m and an empty message reaches __, so the receivers carry two
    // leading underscores here; _system has one and is registered in order to be refused. The
    // count given to PKhardpak2 must match these six rows.
    const NativeDefinition rows[] = {{"_connected", 0, "fun [] I", connectedCb},
                                     {"_closed", 0, "fun [] I", closedCb},
                                     {"__m", 1, "fun [I] I", message},
                                     {"__s", 1, "fun [S] I", text},
                                     {"__", 0, "fun [] I", empty},
                                     {"_system", 0, "fun [] I", system}};
    MMpush(&m, NIL);
    ASSERT_EQ(PKhardpak2(&m, "init.pkg", 6, rows), 0);
    MMsetglobal(&m, MM_GLOBAL_INITENV, MMpull(&m));
  }
  void TearDown() override
  {
    SCnet = savedNet_;
    KivoSuper = savedSuper_;
    maxsock = savedMax_;
    socklife = savedLife_;
    OBJinit();
    PackageTest::TearDown();
  }
  // A new unplugged channel, made current; its identifier.
  int open()
  {
    // SCcreateappli puts the previous current channel back, so the new one is read from the head
    // of the channel list and made current here. The check is an EXPECT because the ASSERT macros
    // need a function returning void.
    EXPECT_EQ(SCcreateappli(&m, nullptr, nullptr), 0);
    const int32_t chn = MMfetch(&m, OTOP(MMgetglobal(&m, MM_GLOBAL_CHANNELS)), 0);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, chn);
    return SCgetsocket(&m, chn);
  }
  int32_t current() { return MMgetglobal(&m, MM_GLOBAL_CHANNEL); }
  int32_t fifo() { return OTOP(MMfetch(&m, OTOP(current()), CHN_FIFO)); }
  void setName(const std::string& name)
  {
    ASSERT_EQ(Mpushstrbloc(&m, name.c_str()), 0);
    MMstore(&m, fifo(), FIFO_SOCKNAME, MMpull(&m));
  }
  std::string name()
  {
    int32_t w = MMfetch(&m, fifo(), FIFO_SOCKNAME);
    return ISREF(w) ? std::string(MMstartstr(&m, OTOP(w))) : "<nil>";
  }
  int feed(int id, std::string bytes, const char* sender = nullptr)
  {
    return SCread(&m, id, bytes.data(), static_cast<int>(bytes.size()), sender);
  }
  // The bytes of every queued block of the current channel, in order.
  std::vector<std::string> queued()
  {
    std::vector<std::string> out;
    for (int32_t c = MMfetch(&m, fifo(), FIFO_QUEUE); ISREF(c); c = MMfetch(&m, OTOP(c), 1)) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(MMstart(&m, OTOP(MMfetch(&m, OTOP(c), 0))));
      // Blocks are allocated in whole words, so the length prefix decides how many bytes count: 04
      // 00 gives 2 + 4 = 6.
      out.emplace_back(reinterpret_cast<const char*>(b), 2 + (b[0] | b[1] << 8));
    }
    return out;
  }
  bool listed(int32_t chn)
  {
    for (int32_t c = MMgetglobal(&m, MM_GLOBAL_CHANNELS); ISREF(c); c = MMfetch(&m, OTOP(c), 1))
      if (MMfetch(&m, OTOP(c), 0) == chn) return true;
    return false;
  }
  // Queues a message block holding the framed text.
  int queue(const std::string& text)
  {
    const std::string bytes = frame(text);
    // Rounds the byte count up to 32-bit words: the 6 bytes of a framed "m 1" take (6 + 3) / 4 = 2
    // words. The queue limit test counts in these words.
    const int32_t p = MMmalloc(&m, static_cast<int32_t>((bytes.size() + 3) / 4), MM_RAW);
    if (p < 0) return -1;
    memcpy(MMstart(&m, p), bytes.data(), bytes.size());
    MMpush(&m, PTOO(p));
    return SCsendpile(&m);
  }

  SCnetLayer savedNet_;
  int savedSuper_ = 0, savedMax_ = 0, savedLife_ = 0;
};

TEST_F(ChannelIoTest, EverySplitOfAStreamRunsEachMessageOnceInOrder)
{
  const std::string stream = frame("m 1") + frame("m 2") + frame("m 3");
  const std::vector<std::string> expected{"connected", "m1", "m2", "m3"};
  // The stream is 18 bytes long, so 19 cuts are tried; the first and the last make one of the two
  // reads empty, and an empty read must still return 0.
  for (size_t split = 0; split <= stream.size(); split++) {
    calls.clear();
    const int id = open();
    ASSERT_EQ(feed(id, stream.substr(0, split)), 0);
    ASSERT_EQ(feed(id, stream.substr(split)), 0);
    EXPECT_EQ(calls, expected) << "split at " << split;
    EXPECT_EQ(MMfetch(&m, fifo(), FIFO_STATE), FIFO_CONNECTED);
    EXPECT_EQ(OTOI(MMfetch(&m, fifo(), FIFO_READER)), 0);
  }
  // Byte by byte as well.
  calls.clear();
  const int id = open();
  for (char c : stream) ASSERT_EQ(feed(id, std::string(1, c)), 0);
  EXPECT_EQ(calls, expected);
}

// String arguments decode the same wherever a read ends: inside a run,
// between a backslash and the byte it escapes, or at a message's NUL.
TEST_F(ChannelIoTest, EscapedStringsDecodeTheSameAcrossEverySplit)
{
  const std::string run(20000, 'r');
  // In the first case \z decodes to a zero byte and \065 to 'A', so the digits are decimal; the
  // raw carriage return and the byte c8 pass unchanged. The expected text is given its length, 12,
  // because the zero byte inside would otherwise end it early.
  struct Case {
    std::string message;
    std::string decoded;
  } cases[] = {
      {"s \"a\\\"b\\\\c\\nd\\ze\\065\r\xc8\"", std::string("a\"b\\c\nd\0eA\r\xc8", 12)},
      {"s \"\"", ""},
      {"s \"" + run + "\\n" + run.substr(0, 5000) + "\\\"\"", run + "\n" + run.substr(0, 5000) + "\""},
  };
  for (const Case& c : cases) {
    // The text ends at its NUL: what follows it in the frame is dropped.
    const std::string stream = frame(c.message + std::string(1, '\0') + "s \"after\"") + frame("m 1");
    const std::vector<std::string> expected{"connected", "s" + c.decoded, "m1"};
    std::vector<size_t> splits;
    if (stream.size() < 200) {
      for (size_t split = 0; split <= stream.size(); split++) splits.push_back(split);
    } else {
      // For the long message, five cuts around the first backslash, the last one and the middle of
      // the stream cover a cut before, inside and after an escape, and one within a plain run.
      for (size_t at : {stream.find('\\'), stream.rfind('\\'), stream.size() / 2})
        for (size_t split = at - 2; split <= at + 2; split++) splits.push_back(split);
    }
    for (size_t split : splits) {
      calls.clear();
      const int id = open();
      ASSERT_EQ(feed(id, stream.substr(0, split)), 0);
      ASSERT_EQ(feed(id, stream.substr(split)), 0);
      ASSERT_EQ(calls, expected) << "message of " << c.message.size() << " bytes split at " << split;
    }
  }
  // A datagram decodes its strings the same.
  calls.clear();
  const int id = open();
  // open() makes a stream channel, so the state is set by hand; a datagram runs its message
  // without a "connected" before it.
  MMstore(&m, fifo(), FIFO_STATE, FIFO_DATAGRAM);
  ASSERT_EQ(feed(id, frame(cases[0].message), "10.1.1.1:99"), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"s" + cases[0].decoded}));
}

TEST_F(ChannelIoTest, TheFirstChunkRunsConnectedOnceBeforeItsMessages)
{
  const int id = open();
  ASSERT_EQ(feed(id, frame("m 7") + frame("")), 0);
  ASSERT_EQ(feed(id, frame("m 8")), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"connected", "m7", "empty", "m8"}));
}

TEST_F(ChannelIoTest, RefusedLengthsAreLoggedRunNothingAndTakeTheChannelDown)
{
  struct Case {
    // The logged size equals 2 * length + 4 in hexadecimal: 0 gives 4, 32766 gives 65536, which is
    // 10000, and 32767 gives 65538, which is 10002.
    int length;
    const char* line;
  } cases[] = {{0, "Comm : bad message size 4\n"},
               {32766, "Comm : bad message size 10000\n"},
               {32767, "Comm : bad message size 10002\n"}};
  for (const Case& c : cases) {
    calls.clear();
    LogCapture log;
    const int id = open();
    const int32_t chn = current();
    // The stack keeps the channel reachable once it has left the channel list, so the checks below
    // can still look at it; the MMpull at the end of the loop drops it.
    MMpush(&m, chn);
    // A well-formed message follows the refused length, to show that reading stops there and does
    // not pick up again at the next bytes.
    const std::string bytes =
        std::string{static_cast<char>(c.length & 0xff), static_cast<char>(c.length >> 8)} + frame("m 1");
    EXPECT_EQ(feed(id, bytes), 0);
    EXPECT_EQ(log.count(c.line), 1) << c.length;
    EXPECT_EQ(calls, (std::vector<std::string>{"connected", "closed"})) << c.length;
    EXPECT_FALSE(listed(chn));
    EXPECT_EQ(SCgetsocket(&m, chn), -1);
    MMpull(&m);
  }
  // The largest accepted length runs.
  calls.clear();
  const int id = open();
  // 3 characters and 32761 spaces make 32764, and the NUL brings the length to 32765, one below
  // the smaller of the two large lengths refused above.
  ASSERT_EQ(feed(id, frame("m 9" + std::string(32765 - 4, ' '))), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"connected", "m9"}));
}

TEST_F(ChannelIoTest, APeerReachesOnlyReceivers)
{
  LogCapture log;
  const int id = open();
  // The prefix of two underscores goes to the start of a message and not to each line: "m 3" is
  // run as __m 3, while "m 4" on the next line is looked up as m and refused. A line that spells
  // out __m itself is accepted.
  ASSERT_EQ(feed(id, frame("m 1\n_system\n__m 2") + frame("m 3\nm 4")), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"connected", "m1", "m2", "m3"}));
  EXPECT_EQ(log.count("(!) '_system' is not a receiver of channel messages\n"), 1);
  EXPECT_EQ(log.count("(!) 'm' is not a receiver of channel messages\n"), 1);
}

TEST_F(ChannelIoTest, CapacityIsBelievedOnlyFromThisMachineOnThePrimaryMachine)
{
  maxsock = 3;
  struct Case {
    int super;
    const char* peer;
    bool acts;
  } cases[] = {{1, "127.0.0.1:4000", true}, {1, "10.0.0.5:4000", false}, {0, "127.0.0.1:4000", false}};
  for (const Case& c : cases) {
    KivoSuper = c.super;
    LogCapture log;
    const int id = open();
    setName(c.peer);
    ASSERT_EQ(feed(id, frame("@c5")), 0);
    EXPECT_EQ(OTOI(MMfetch(&m, fifo(), FIFO_CAPACITY)), c.acts ? 5 : 0) << c.peer;
    if (c.acts) {
      EXPECT_EQ(log.count("capacity reached 5/2\n"), 1);
      // The answer is the frame of "@k": length 3, low byte first, then 40 6b and the NUL. The
      // explicit 5 keeps the zero bytes in the string.
      EXPECT_EQ(queued(), std::vector<std::string>{std::string("\x03\x00\x40\x6b\x00", 5)});
    } else {
      EXPECT_FALSE(log.contains("capacity reached"));
      EXPECT_TRUE(queued().empty());
    }
  }
}

TEST_F(ChannelIoTest, ProxyAuthenticationReachesItsHooksAndOtherControlTextIsDropped)
{
  SCnet.proxyGetAuth = getAuth;
  SCnet.proxySetAuth = setAuth;
  const int id = open();
  KivoSuper = 1;
  ASSERT_EQ(feed(id, frame("@ProxyHttpRequestAuthentication x") + frame("@ProxyHttpAuthentication y") +
                         frame("@zz") + frame("@k")),
            0);
  // Without KivoSuper the request text no longer reaches its hook while the other one still does,
  // so "z" is missing from the expected list and "w" is there. The hooks see the text with two
  // underscores already put in front.
  KivoSuper = 0;
  ASSERT_EQ(feed(id, frame("@ProxyHttpRequestAuthentication z") + frame("@ProxyHttpAuthentication w")), 0);
  EXPECT_EQ(hookTexts, (std::vector<std::string>{"get __@ProxyHttpRequestAuthentication x",
                                                 "set __@ProxyHttpAuthentication y",
                                                 "set __@ProxyHttpAuthentication w"}));
  EXPECT_EQ(calls, std::vector<std::string>{"connected"});
}

TEST_F(ChannelIoTest, ADatagramRunsOnlyWhenItsLengthMatchesAndNamesItsSender)
{
  const int id = open();
  MMstore(&m, fifo(), FIFO_STATE, FIFO_DATAGRAM);
  // One channel serves the four datagrams, so a dropped one must leave nothing behind for the
  // next. The cases are an exact length, one byte too many, 4 of 6 bytes, and a single byte that
  // cannot hold the length field.
  struct Case {
    std::string bytes;
    const char* sender;
    std::vector<std::string> runs;
  } cases[] = {{frame("m 4"), "10.1.1.1:99", {"m4"}},
               {frame("m 5") + "x", "10.1.1.2:98", {}},
               {frame("m 6").substr(0, 4), "10.1.1.3:97", {}},
               {"x", "10.1.1.4:96", {}}};
  for (const Case& c : cases) {
    calls.clear();
    EXPECT_EQ(feed(id, c.bytes, c.sender), 0);
    EXPECT_EQ(calls, c.runs) << c.sender;
    // The sender's name is stored even when the datagram is dropped.
    EXPECT_EQ(name(), c.sender);
  }
}

TEST_F(ChannelIoTest, AQueueOverItsLimitIsReportedAndKeepsTheMessage)
{
  LogCapture log;
  const int id = open();
  MMstore(&m, fifo(), FIFO_LIMIT, ITOO(4));
  ASSERT_EQ(queue("m 1"), 0);   // 2 words
  ASSERT_EQ(queue("m 2"), 0);   // 4 words: at the limit
  EXPECT_FALSE(log.contains("problemSock"));
  ASSERT_EQ(queue("m 3"), 0);   // 6 words
  EXPECT_EQ(log.count("problemSock " + std::to_string(id) + "\n"), 1);
  EXPECT_EQ(queued(), (std::vector<std::string>{frame("m 1"), frame("m 2"), frame("m 3")}));
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  MMpush(&m, ITOO(0));
  EXPECT_EQ(SCsendpile(&m), MERRSYN);
  EXPECT_TRUE(log.contains("Nil Environment\n"));
}

}  // namespace
