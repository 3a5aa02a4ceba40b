/*
 * Builds a test machine whose initial environment holds three natives, creates application
 * channels on it through SCcreateappli, and follows them until they are closed. A channel hangs
 * from the channel list and is also found by its socket identifier, and the tests check both views
 * after creation, failure and removal. The natives leave their traces in file-level variables,
 * which SetUp clears before each test. SCchannel and SCchanneldown act on the current channel,
 * held in a global of the machine. The stack depth is compared with the depth at the end of SetUp
 * to find leftovers.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/errors.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/tests/package_fixture.h"
#include "tests/support/log_capture.h"

namespace {

std::vector<int32_t> currentAtCall;  // global 0 when "mark" ran
int closedCalls = 0;
std::vector<int64_t> destroyedHandles;

int mark(Mmachine* m)
{
  currentAtCall.push_back(MMgetglobal(m, MM_GLOBAL_CHANNEL));
  return MMpush(m, ITOO(0));
}
int closed(Mmachine* m)
{
  closedCalls++;
  return MMpush(m, ITOO(0));
}
// Pushes a result as well as returning the error, so the caller has both to deal with.
int raise(Mmachine* m)
{
  MMpush(m, NIL);
  return MERRDIV;
}
int recordDestroy(Mmachine*, int64_t handle, int32_t)
{
  destroyedHandles.push_back(handle);
  return 0;
}

class ChannelTest : public PackageTest {
 protected:
  void SetUp() override
  {
    PackageTest::SetUp();
    OBJinit();
    currentAtCall.clear();
    closedCalls = 0;
    destroyedHandles.clear();
    // The initial environment of this machine: one package of test natives.
    const NativeDefinition rows[] = {
        {"mark", 0, "fun [] I", mark}, {"_closed", 0, "fun [] I", closed}, {"raise", 0, "fun [] I", raise}};
    MMpush(&m, NIL);
    ASSERT_EQ(PKhardpak2(&m, "init.pkg", 3, rows), 0);
    MMsetglobal(&m, MM_GLOBAL_INITENV, MMpull(&m));
    base_ = m.pp;
  }
  void TearDown() override
  {
    OBJinit();
    PackageTest::TearDown();
  }
  // The n-th channel of the channel list, newest first.
  int32_t listed(int n)
  {
    int32_t c = MMgetglobal(&m, MM_GLOBAL_CHANNELS);
    for (int i = 0; i < n && ISREF(c); i++) c = MMfetch(&m, OTOP(c), 1);
    return ISREF(c) ? MMfetch(&m, OTOP(c), 0) : NIL;
  }
  int listLength(int slot)
  {
    int n = 0;
    for (int32_t c = MMgetglobal(&m, slot); ISREF(c); c = MMfetch(&m, OTOP(c), 1)) n++;
    return n;
  }
  int32_t fifo(int32_t chn) { return OTOP(MMfetch(&m, OTOP(chn), CHN_FIFO)); }
  std::string sockName(int32_t chn)
  {
    int32_t w = MMfetch(&m, fifo(chn), FIFO_SOCKNAME);
    return ISREF(w) ? std::string(MMstartstr(&m, OTOP(w))) : "<nil>";
  }
  // Prepends a server value [nil, id, environment, port, time].
  void addServer(int id)
  {
    // MBdeftab takes its element count from the top of the stack, so SRV_SIZE must match the five
    // values pushed before it. The second call wraps the server and the old list into a cell of
    // two.
    for (int32_t w : {NIL, ITOO(id), MMgetglobal(&m, MM_GLOBAL_INITENV), ITOO(1200), ITOO(0), ITOO(SRV_SIZE)})
      MMpush(&m, w);
    ASSERT_EQ(MBdeftab(&m), 0);
    MMpush(&m, MMgetglobal(&m, MM_GLOBAL_SERVERS));
    MMpush(&m, ITOO(2));
    ASSERT_EQ(MBdeftab(&m), 0);
    MMsetglobal(&m, MM_GLOBAL_SERVERS, MMpull(&m));
  }
  int32_t base_ = 0;
};

TEST(SocketHash, IdentifiersFallIntoTheirBuckets)
{
  // The bucket is computed unsigned: the remainder of a negative signed number would be zero or
  // negative in C++, while -16384 must land in 227.
  struct Case {
    int32_t id;
    uint32_t bucket;
  } cases[] = {{0, 0}, {16384, 37}, {16385, 86}, {-16384, 227}};
  for (const Case& c : cases) EXPECT_EQ(socketHashCode(c.id) % SC_INDEX_BUCKETS, c.bucket) << c.id;
  EXPECT_EQ(socketHashCode(0), 0u);
}

TEST_F(ChannelTest, TheApplicationChannelIsUnpluggedAndRunsItsCommand)
{
  // Creation uses up both counters, so their values are read first: the channel gets the old ones,
  // and unplugged_sock is one lower afterwards.
  const int number = chnID;
  const int id = unplugged_sock;
  const int32_t before = static_cast<int32_t>(time(nullptr));
  ASSERT_EQ(SCcreateappli(&m, nullptr, "mark\nmark\n"), 0);
  EXPECT_EQ(m.pp, base_);
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), NIL);  // the current channel is put back
  ASSERT_EQ(listLength(MM_GLOBAL_CHANNELS), 1);
  const int32_t chn = listed(0);
  EXPECT_EQ(currentAtCall, (std::vector<int32_t>{chn, chn}));
  EXPECT_EQ(MMfetch(&m, OTOP(chn), CHN_ENV), MMgetglobal(&m, MM_GLOBAL_INITENV));
  EXPECT_EQ(MMfetch(&m, OTOP(chn), CHN_NAME), NIL);
  EXPECT_EQ(MMfetch(&m, OTOP(chn), CHN_NUMBER), ITOO(number));
  EXPECT_EQ(SCgetsocket(&m, chn), id);
  EXPECT_EQ(unplugged_sock, id - 1);
  EXPECT_EQ(sockName(chn), "unplugged");
  EXPECT_EQ(MMfetch(&m, fifo(chn), FIFO_STATE), 0);
  EXPECT_EQ(MMfetch(&m, fifo(chn), FIFO_QUEUE), NIL);
  EXPECT_EQ(MMfetch(&m, fifo(chn), FIFO_LIMIT), NIL);
  // An integer word has fewer than 32 bits for its value, so the earlier time takes the same round
  // trip through ITOO and OTOI before the comparison.
  EXPECT_GE(OTOI(MMfetch(&m, fifo(chn), FIFO_TIME)), OTOI(ITOO(before)));
  EXPECT_EQ(channelIndexFind(&m, id), chn);
  EXPECT_EQ(SCisdead(&m), 0);
}

TEST_F(ChannelTest, AFailingCommandIsReturnedAndLeavesNothingBehind)
{
  const int id = unplugged_sock;
  // The first line raises, so mark on the second line must not run, and the channel made for the
  // text is taken away again.
  ASSERT_EQ(SCcreateappli(&m, nullptr, "raise\nmark\n"), MERRDIV);
  EXPECT_EQ(m.pp, base_);
  EXPECT_EQ(m.errorFlag, 0);  // cleared: the boot stores the code itself
  EXPECT_TRUE(currentAtCall.empty());
  EXPECT_EQ(closedCalls, 0);  // destroyed without its callback
  EXPECT_EQ(listLength(MM_GLOBAL_CHANNELS), 0);
  LogCapture log;
  EXPECT_EQ(channelIndexFind(&m, id), NIL);
  EXPECT_EQ(SCisdead(&m), 1);  // a failed opening keeps nothing alive
  m.errorFlag = MERRDIV;
  EXPECT_EQ(SCisdead(&m), MERRDIV);
}

TEST_F(ChannelTest, LivenessFollowsTheErrorFlagAndWhatIsLeftToServe)
{
  // On a machine with its globals laid out, SCisdead gives the error flag when it is set,
  // otherwise 1 when neither a channel nor a server is left, otherwise 0.
  EXPECT_EQ(SCisdead(&m), 1);
  addServer(16384);
  EXPECT_EQ(SCisdead(&m), 0);  // a server alone keeps the machine alive
  MMsetglobal(&m, MM_GLOBAL_SERVERS, NIL);
  ASSERT_EQ(SCcreateappli(&m, nullptr, nullptr), 0);
  EXPECT_EQ(SCisdead(&m), 0);
  m.errorFlag = MERRCLOSED;
  EXPECT_EQ(SCisdead(&m), MERRCLOSED);

  Mmachine bare{};
  EXPECT_EQ(SCisdead(&bare), 0);  // no tape: nothing to judge
  ASSERT_EQ(MMinimachine(&bare, 1024), 0);
  EXPECT_EQ(SCisdead(&bare), 0);  // a start that never laid out its globals
  // The fixture does not own this machine, so its tape is freed here.
  MMfreetape(&bare);
}

TEST_F(ChannelTest, TheChannelNativeGivesTheCurrentChannelAndLogsWhenThereIsNone)
{
  {
    LogCapture log(0);  // no optional mask: the line passes as any mask-2 line does
    ASSERT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), NIL);
    ASSERT_EQ(SCchannel(&m), 0);
    EXPECT_EQ(MMpull(&m), NIL);
    EXPECT_EQ(m.pp, base_);
    EXPECT_EQ(log.count(" > Current channel is NIL !!!!\n"), 1) << log.text();
  }
  ASSERT_EQ(SCcreateappli(&m, nullptr, nullptr), 0);
  const int32_t chn = listed(0);
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, chn);
  LogCapture log;
  ASSERT_EQ(SCchannel(&m), 0);
  EXPECT_EQ(MMpull(&m), chn);
  EXPECT_EQ(m.pp, base_);
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), chn);
  EXPECT_FALSE(log.contains("Current channel")) << log.text();
}

TEST_F(ChannelTest, CloseMachineDestroysEveryChannelAndServerWithoutCallbacks)
{
  LogCapture log;
  ASSERT_EQ(SCcreateappli(&m, nullptr, nullptr), 0);
  ASSERT_EQ(SCcreateappli(&m, nullptr, nullptr), 0);
  addServer(16384);
  MMpush(&m, listed(0));  // kept to look at afterwards
  ASSERT_EQ(SCclosemachine(&m), 0);
  // The result lies above the channel kept on the stack, so it is pulled first.
  EXPECT_EQ(MMpull(&m), ITOO(0));
  const int32_t former = MMpull(&m);
  EXPECT_EQ(m.pp, base_);
  EXPECT_EQ(closedCalls, 0);
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNELS), NIL);
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_SERVERS), NIL);
  EXPECT_EQ(SCgetsocket(&m, former), -1);
  EXPECT_EQ(MMfetch(&m, OTOP(former), CHN_ENV), NIL);
  EXPECT_EQ(log.count("delete servers\n"), 1);
  EXPECT_EQ(log.count("close one server\n"), 1);
  EXPECT_EQ(m.errorFlag, MERRCLOSED);
  EXPECT_NE(SCisdead(&m), 0);
}

TEST_F(ChannelTest, DestroyingWithTheCallbackRunsClosedAndDeletesTheChannelsObjects)
{
  const int type = OBJregister(0, 0, recordDestroy, "OBJTESTCHN");
  ASSERT_EQ(SCcreateappli(&m, nullptr, nullptr), 0);
  ASSERT_EQ(SCcreateappli(&m, nullptr, nullptr), 0);
  const int32_t doomed = listed(1);
  const int id = SCgetsocket(&m, doomed);
  // One object on each channel.
  for (int i = 0; i < 2; i++) {
    MMpush(&m, listed(i));
    int32_t p = MMmalloc(&m, 1, MM_VALUES);
    MMstore(&m, p, 0, ITOO(i));
    MMpush(&m, PTOO(p));
    ASSERT_EQ(OBJcreate(&m, type, 100 + i, 0, 0), 0);
    // Drops the word still left from this round; without it the stack check further down would be
    // off by two.
    m.pp++;
  }
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, doomed);
  ASSERT_EQ(SCchanneldown(&m), 0);
  EXPECT_EQ(closedCalls, 1);
  EXPECT_EQ(listLength(MM_GLOBAL_CHANNELS), 1);
  EXPECT_NE(listed(0), doomed);
  EXPECT_EQ(MMfetch(&m, OTOP(doomed), CHN_ENV), NIL);
  EXPECT_EQ(destroyedHandles, std::vector<int64_t>{101});
  LogCapture log;
  EXPECT_EQ(channelIndexFind(&m, id), NIL);
  EXPECT_TRUE(log.contains(">>> channelIndexFind could not find socket id : " + std::to_string(id) + "\n"));
  EXPECT_EQ(m.pp, base_);
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  EXPECT_EQ(SCchanneldown(&m), MERRSYN);
}

TEST_F(ChannelTest, SelectingBySocketFindsOnlyListedChannels)
{
  for (int i = 0; i < 40; i++) ASSERT_EQ(SCcreateappli(&m, nullptr, nullptr), 0);
  for (int i = 0; i < 40; i++) {
    const int32_t chn = listed(i);
    ASSERT_EQ(SCselectcanal(&m, SCgetsocket(&m, chn)), 0);
    EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), chn);
  }
  // This channel is taken from within the list while the loop has left the last selected one
  // current, so the failed selection has to clear that value itself to give nil.
  const int32_t chn = listed(7);
  const int id = SCgetsocket(&m, chn);
  SCdelcanal(&m, chn);
  LogCapture log;
  EXPECT_EQ(SCselectcanal(&m, id), -1);
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), NIL);
  EXPECT_TRUE(log.contains("(!) There is no channel for socket " + std::to_string(id) + "\n"));
  EXPECT_EQ(listLength(MM_GLOBAL_CHANNELS), 39);
}

}  // namespace
