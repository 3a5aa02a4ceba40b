// The frame reader over datagrams a tracker would send: when a frame is
// applied, in what order its changes come, which datagrams are dropped, and
// that malformed ones change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/stuio/tests/tuio_frames.h"
#include "plugins/stuio/tuio_reader.h"

namespace {

class Recorder : public TuioListener {
 public:
  std::vector<std::string> got;
  void addTuioCursor(const TuioCursor& c) override { cursor("add", c); }
  void updateTuioCursor(const TuioCursor& c) override { cursor("update", c); }
  void removeTuioCursor(const TuioCursor& c) override { cursor("remove", c); }
  void addTuioObject(const TuioObject& o) override { object("add", o); }
  void updateTuioObject(const TuioObject& o) override { object("update", o); }
  void removeTuioObject(const TuioObject& o) override { object("remove", o); }

 private:
  static std::string f(float v)
  {
    char t[32];
    snprintf(t, sizeof t, "%g", v);
    return t;
  }
  void cursor(const char* what, const TuioCursor& c)
  {
    got.push_back(std::string(what) + " cur " + std::to_string(c.cursorId) + " " + f(c.x) + " " + f(c.y) + " " +
                  f(c.xSpeed) + " " + f(c.ySpeed));
  }
  void object(const char* what, const TuioObject& o)
  {
    got.push_back(std::string(what) + " obj " + std::to_string(o.symbolId) + " " + f(o.x) + " " + f(o.y) + " " +
                  f(o.angle) + " " + f(o.xSpeed) + " " + f(o.ySpeed) + " " + f(o.rotationSpeed));
  }
};

const char* const kCur = "/tuio/2Dcur";
const char* const kObj = "/tuio/2Dobj";

class TuioReaderTest : public ::testing::Test {
 protected:
  void send(const TuioDatagram& d, const std::string& sender = "127.0.0.1") { reader.read(d.data(), d.size(), sender); }
  std::vector<std::string> take()
  {
    std::vector<std::string> out;
    out.swap(r.got);
    return out;
  }
  // A cursor frame as one bundle.
  void cursors(int f, const std::vector<CursorSet>& sets, const std::vector<int>& alive,
               const std::string& sender = "127.0.0.1", const char* source = nullptr)
  {
    TuioDatagram d;
    d.bundle();
    if (source) d.source(kCur, source);
    d.alive(kCur, alive);
    for (const CursorSet& c : sets) d.set(c);
    d.fseq(kCur, f).end();
    send(d, sender);
  }
  Recorder r;
  TuioReader reader{r};
};

TEST_F(TuioReaderTest, CursorsAreAddedMovedAndRemovedInSessionOrder)
{
  cursors(1, {{12, 0.5f, 0.25f, 0, 0}, {10, 0.1f, 0.2f, 0.5f, -1}}, {10, 12});
  EXPECT_EQ(take(), (std::vector<std::string>{"add cur 0 0.1 0.2 0.5 -1", "add cur 1 0.5 0.25 0 0"}));
  // 10 moves, 12 stays as it was (no update), 11 is new.
  cursors(2, {{10, 0.3f, 0.2f, 0.5f, -1}, {12, 0.5f, 0.25f, 0, 0}, {11, 0.9f, 0.9f, 0, 0}}, {10, 11, 12});
  EXPECT_EQ(take(), (std::vector<std::string>{"add cur 2 0.9 0.9 0 0", "update cur 0 0.3 0.2 0.5 -1"}));
  // 10 goes: removals first; the new 13 takes the lowest free id, 0.
  cursors(3, {{13, 0.7f, 0.7f, 0, 0}, {12, 0.6f, 0.25f, 0, 0}}, {11, 12, 13});
  EXPECT_EQ(take(), (std::vector<std::string>{"remove cur 0 0.3 0.2 0.5 -1", "add cur 0 0.7 0.7 0 0",
                                              "update cur 1 0.6 0.25 0 0"}));
  cursors(4, {}, {});
  EXPECT_EQ(take(), (std::vector<std::string>{"remove cur 2 0.9 0.9 0 0", "remove cur 1 0.6 0.25 0 0",
                                              "remove cur 0 0.7 0.7 0 0"}));
}

TEST_F(TuioReaderTest, AFrameIsAppliedAtItsFseqBundledOrNot)
{
  TuioDatagram alive, set, fseq;
  alive.alive(kCur, {5});
  set.set(CursorSet{5, 0.5f, 0.5f, 0, 0});
  fseq.fseq(kCur, 7);
  send(alive);
  send(set);
  EXPECT_TRUE(take().empty());
  send(fseq);
  EXPECT_EQ(take(), std::vector<std::string>{"add cur 0 0.5 0.5 0 0"});
}

TEST_F(TuioReaderTest, LateFramesAreDroppedButMinusOneAndARestartAreApplied)
{
  struct Case {
    int fseq;
    bool applied;
  } cases[] = {{200, true}, {200, false}, {150, false}, {201, true}, {-1, true}, {202, true}, {50, true}, {51, true}};
  float x = 0;
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i++);
    x += 0.125f;
    cursors(c.fseq, {{1, x, 0, 0, 0}}, {1});
    EXPECT_EQ(take().size(), c.applied ? 1u : 0u) << c.fseq;
  }
}

TEST_F(TuioReaderTest, SourcesKeepTheirOwnSetsByNameOrSenderAddress)
{
  cursors(1, {{1, 0.5f, 0.5f, 0, 0}}, {1}, "10.0.0.1", "left@host");
  cursors(1, {{1, 0.25f, 0.25f, 0, 0}}, {1}, "10.0.0.1", "right@host");
  cursors(1, {{1, 0.75f, 0.75f, 0, 0}}, {1}, "10.0.0.2");
  // Each source's cursor takes id 0 of its own; an empty frame of one source
  // leaves the others' cursors alone.
  EXPECT_EQ(take(), (std::vector<std::string>{"add cur 0 0.5 0.5 0 0", "add cur 0 0.25 0.25 0 0",
                                              "add cur 0 0.75 0.75 0 0"}));
  cursors(2, {}, {}, "10.0.0.1", "right@host");
  EXPECT_EQ(take(), std::vector<std::string>{"remove cur 0 0.25 0.25 0 0"});
  cursors(2, {}, {}, "10.0.0.2");
  EXPECT_EQ(take(), std::vector<std::string>{"remove cur 0 0.75 0.75 0 0"});
}

TEST_F(TuioReaderTest, ObjectsCarryTheirSymbolAndBlobsReachNothing)
{
  TuioDatagram d;
  d.bundle().alive(kObj, {3}).set(ObjectSet{3, 42, 0.5f, 0.25f, 1.5f, 0.1f, 0.2f, 0.3f}).fseq(kObj, 1).end();
  send(d);
  EXPECT_EQ(take(), std::vector<std::string>{"add obj 42 0.5 0.25 1.5 0.1 0.2 0.3"});
  {
    TuioDatagram blob;
    blob.bundle()
        .add(OscMessage("/tuio/2Dblb").s("alive").i(1))
        .add(OscMessage("/tuio/2Dblb").s("set").i(1).f(0.5f).f(0.5f).f(0).f(0.1f).f(0.1f).f(0.01f).f(0).f(0).f(0).f(0).f(0))
        .add(OscMessage("/tuio/2Dblb").s("fseq").i(1));
    send(blob);
    EXPECT_TRUE(take().empty());
  }
  TuioDatagram moved;
  moved.bundle().alive(kObj, {3}).set(ObjectSet{3, 42, 0.5f, 0.5f, 1.5f, 0.1f, 0.2f, 0.3f}).fseq(kObj, 2).end();
  send(moved);
  TuioDatagram gone;
  gone.bundle().alive(kObj, {}).fseq(kObj, 3).end();
  send(gone);
  EXPECT_EQ(take(), (std::vector<std::string>{"update obj 42 0.5 0.5 1.5 0.1 0.2 0.3",
                                              "remove obj 42 0.5 0.5 1.5 0.1 0.2 0.3"}));
}

TEST_F(TuioReaderTest, MalformedDatagramsAndWrongArgumentsChangeNothing)
{
  cursors(1, {{1, 0.5f, 0.5f, 0, 0}}, {1});
  take();
  TuioDatagram good;
  good.bundle().alive(kCur, {1, 2}).set(CursorSet{2, 0.1f, 0.1f, 0, 0}).fseq(kCur, 2).end();
  const std::string bytes = good.bytes();
  // Every cut of a good frame, and its bytes flipped one at a time.
  for (size_t n = 0; n < bytes.size(); n++) reader.read(bytes.data(), n, "127.0.0.2");
  for (size_t i = 0; i < bytes.size(); i++) {
    std::string b = bytes;
    b[i] = static_cast<char>(b[i] ^ 0xff);
    reader.read(b.data(), b.size(), "127.0.0.3");
  }
  r.got.clear();
  // Wrong types and counts: ignored, the frame still applies.
  TuioDatagram wrong;
  wrong.bundle().alive(kCur, {1, 3});
  wrong.end();
  send(wrong);
  {
    TuioDatagram odd;
    odd.bundle()
        .add(OscMessage(kCur).s("set").i(3).f(0.5f))
        .add(OscMessage(kCur).s("set").s("x").f(0.5f).f(0.5f).f(0).f(0).f(0))
        .add(OscMessage(kCur).s("alive").s("x"))
        .add(OscMessage(kCur).s("fseq").f(1.5f));
    send(odd);
  }
  EXPECT_TRUE(take().empty());
  TuioDatagram f;
  f.fseq(kCur, 3);
  send(f);
  // The alive list that stood (1 and 3, 3 never set): nothing added, 1 kept.
  EXPECT_TRUE(take().empty());
  cursors(4, {}, {});
  EXPECT_EQ(take(), std::vector<std::string>{"remove cur 0 0.5 0.5 0 0"});
}

TEST_F(TuioReaderTest, ArgumentsPastTheMessageDropItBeforeTheParserReadsThem)
{
  cursors(1, {{1, 0.5f, 0.5f, 0, 0}}, {1});
  take();
  // The cursor address, the type tags, then the argument bytes there are;
  // each message a multiple of four bytes, as a well-formed one is.
  auto message = [](const std::string& tags, const std::string& args) {
    std::string t = tags + '\0';
    while (t.size() % 4) t += '\0';
    return std::string("/tuio/2Dcur\0", 12) + t + args;
  };
  const std::string set("set\0", 4);
  const std::string cases[] = {
      // A blob far past the end, then one whose size would be read there.
      message(",sbb", set + std::string("\x3e\x99\x99\x9a\0\0\0\0", 8)),
      message(",sb", set + std::string("\0\0\0\x08" "abcd", 8)),  // a blob four bytes short
      message(",sii", set + std::string("\0\0\0\x01", 4)),        // an int missing
      message(",s", "setx"),                                        // a string without its NUL
      message(",sz", set),                                          // a tag no parser knows
      // Strings padded with bytes other than NUL (the type tags and an
      // argument): the parser ends a string at the first word whose last
      // byte is NUL, so its arguments start a few words on and its blob
      // sizes are read from other bytes.
      std::string("/tu\0,sSbb\0,sii\0\x01i\0\0\0", 20) + std::string(9, '\0') + "SSa",
  };
  for (const std::string& c : cases) {
    ASSERT_EQ(c.size() % 4, 0u);
    reader.read(c.data(), c.size(), "127.0.0.1");
  }
  EXPECT_TRUE(take().empty());
  cursors(2, {{1, 0.25f, 0.5f, 0, 0}}, {1});
  EXPECT_EQ(take(), std::vector<std::string>{"update cur 0 0.25 0.5 0 0"});
}

}  // namespace
