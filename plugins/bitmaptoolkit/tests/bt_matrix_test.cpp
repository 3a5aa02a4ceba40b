// ObjBTMat and the buffer natives: a matrix keeps its own copy of a
// colour-and-alpha pair, buffers over bitmaps and matrices carry their
// descriptions, a destroyed owner's buffer is refused, and a description
// that spans more than the memory behind it is refused too.
#include "plugins/bitmaptoolkit/tests/bt_fixture.h"

namespace {

// A 3 by 2 pair: colour (x + 10 y) * 0x010203 + 0x102030, alpha 40 x + y.
const std::string kPair =
    "fun paint(b, a, x, y) = if y >= 2 then b else if x >= 3 then paint b a 0 (y + 1) else "
    "(_PUTpixel24 b x y ((x + 10 * y) * 66051 + 1056816); _PUTpixel8 a x y (40 * x + y); paint b a (x + 1) y);;\n"
    "fun pair(w, h, aw) = let _CRbitmap _channel w h -> b in let _CRbitmap8 _channel aw h -> a in "
    "(paint b a 0 0; _CRalphaBitmap _channel b a 0 0);;\n";

// Helpers for looking into a tuple that a script returned, whose buffer words point at raw pixel
// memory.
class BtMatrix : public BtTest {
 protected:
  // The bytes an ObjBuff word points to.
  std::vector<uint8_t> bytesAt(int32_t buffer, size_t n)
  {
    const uint8_t* p = static_cast<const uint8_t*>(pointerIn(buffer));
    EXPECT_NE(p, nullptr);
    // A null pointer is reported above and gives an empty vector, so the caller's comparison fails
    // without reading through it.
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
  }
  // Takes the tuple's word as the script returned it and counts fields from 0.
  int32_t field(int32_t tuple, int i) { return MMfetch(&m, OTOP(tuple), i); }
};

// BGRA of the pair's pixels, row by row.
std::vector<uint8_t> pairBytes()
{
  std::vector<uint8_t> out;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      // The same formula as the script's paint. Pixel (1, 0) gives 66051 + 1056816 = 0x112233,
      // stored as 0x11, 0x22, 0x33 and then alpha 40. No channel overflows into the next, even at
      // (2, 1).
      const int c = (x + 10 * y) * 66051 + 1056816;  // red + 256 green + 65536 blue
      out.push_back(static_cast<uint8_t>(c >> 16));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(40 * x + y));
    }
  return out;
}

}  // namespace

TEST_F(BtMatrix, AMatrixHoldsItsOwnCopyOfThePair)
{
  for (int collect : {0, 1}) {
    SCOPED_TRACE(collect ? "collecting at every allocation" : "normal collection");
    // The pair is changed after the copy, and the copy through its buffer:
    // neither reaches the other.
    MMcollectAlways = collect;
    // The order matters: the bitmap is filled after the matrix is made, and the matrix is inverted
    // after that. The tuple's positions, from mat at 0 to the colour bitmap at 5, are the indices
    // used with field() below.
    const int32_t t = value(kPair +
                            "fun main() = let pair 3 2 3 -> p in let _GETalphaBitmaps p -> [b a] in "
                            "let _CRBTmat _channel p -> mat in (_FILLbitmap b 0; "
                            "let _BTGETmatBufferEx mat -> [buf w h c] in "
                            "(_BTINVERTbuffer buf w h c; [mat buf w h c b]));;");
    // Switched off before the ASSERT, which would otherwise leave the function with the setting
    // still on for later tests.
    MMcollectAlways = 0;
    ASSERT_NE(t, NIL);
    EXPECT_EQ(ScriptTest::show(field(t, 2)), "3");
    EXPECT_EQ(ScriptTest::show(field(t, 3)), "2");
    EXPECT_EQ(ScriptTest::show(field(t, 4)), "132");
    std::vector<uint8_t> inverted = pairBytes();
    for (uint8_t& b : inverted) b = static_cast<uint8_t>(255 - b);
    // 24 bytes are 3 x 2 pixels of 4 bytes without row padding. The inverted original, and not
    // inverted zeros, shows that filling the bitmap did not reach the matrix.
    EXPECT_EQ(bytesAt(field(t, 1), 24), inverted);
    const ObjBitmapRecord colour = record(field(t, 5));
    // Nine bytes are the row's three pixels; the padding after them is not looked at.
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 9; x++) EXPECT_EQ(colour.row(y)[x], 0) << "the bitmap keeps its fill";
    MMcollectAlways = 0;
  }
}

TEST_F(BtMatrix, DescriptionsOfMatrixAndBitmapBuffers)
{
  for (int collect : {0, 1}) {
    MMcollectAlways = collect;
    // tail replaces the buffer pointer, which differs from run to run, by 1 when it is not nil, so
    // that the whole answer can be compared as text.
    EXPECT_EQ(run(kPair +
                  "fun tail(t) = let t -> [b w h c] in [(b != nil) w h c];;\n"
                  "fun main() = [tail _BTGETmatBufferEx _CRBTmat _channel pair 320 240 320 "
                  "tail _BTGETbitmapBufferExt _CRbitmap _channel 320 240 "
                  "tail _BTGETbitmapBuffer8Ext _CRbitmap8 _channel 320 240];;"),
              "[[1 320 240 132] [1 320 240 3] [1 320 240 1]]");
    MMcollectAlways = 0;
  }
}

TEST_F(BtMatrix, NilForMissingLayersMismatchedSizesAndMissingPixels)
{
  // noAlpha rebuilds the pair with a nil alpha layer, gone destroys the colour bitmap but still
  // hands over the pair, and an alpha width of 4 against 3 gives the size mismatch. Each of the
  // ten calls must answer nil.
  EXPECT_EQ(run(kPair +
                "fun noAlpha(p) = let _GETalphaBitmaps p -> [b a] in _cast [b nil 0 0] p;;\n"
                "fun gone(p) = let _GETalphaBitmaps p -> [b a] in (_DSbitmap b; p);;\n"
                "fun main() = [(_CRBTmat _channel noAlpha pair 3 2 3) (_CRBTmat _channel pair 3 2 4) "
                "(_CRBTmat _channel gone pair 3 2 3) (_CRBTmat nil pair 3 2 3) (_CRBTmat _channel nil) "
                "(_BTGETmatBuffer nil) (_BTGETmatBufferEx nil) (_BTGETbitmapBuffer nil) "
                "(_BTGETbitmapBufferExt nil) (_DSBTmat nil)];;"),
            "[nil nil nil nil nil nil nil nil nil nil]");
  EXPECT_TRUE(lines().empty()) << "no line for nil arguments";
}

TEST_F(BtMatrix, DestroyedTwiceAndAtTheChannelsEnd)
{
  // The second _DSBTmat also answers 0, so the return value does not tell the two apart; the
  // single log line checked below shows that the matrix was destroyed once.
  EXPECT_EQ(run(kPair + "fun main() = let _CRBTmat _channel pair 3 2 3 -> mat in "
                        "let _DSBTmat mat -> first in let _DSBTmat mat -> second in "
                        "[first second (_BTGETmatBuffer mat) (_BTGETmatBufferEx mat)];;"),
            "[0 0 nil nil]");
  EXPECT_EQ(linesOf(16), std::vector<std::string>{"ObjBTMat destroyed.\n"});
  clearOutput();
  EXPECT_EQ(run(kPair + "fun main() = let _CRBTmat _channel pair 3 2 3 -> mat in 0;;"), "0");
  // The end of the script does not destroy the matrix; the line appears only once its channel is
  // deleted below.
  EXPECT_TRUE(linesOf(16).empty());
  m.pp = envSlot_;
  OBJdelChn(&m, ITOO(7));
  EXPECT_EQ(linesOf(16), std::vector<std::string>{"ObjBTMat destroyed.\n"});
}

// ---- descriptions checked against live memory ------------------------------------------------------

TEST_F(BtMatrix, BuffersThatSpanMoreThanTheirMemoryAreRefused)
{
  const std::string released = "_BTINVERTbuffer error: pixel buffer released or unknown\n";
  const std::string smaller = "_BTINVERTbuffer error: pixel buffer smaller than its description\n";
  struct Case {
    const char* what;
    const char* body;  // gives [buffer w h code] after any damage
    const char* expected;
    std::string line;
  };
  // A 5-pixel row takes 15 bytes, padded to 16, so three rows hold 48: a fourth needs 64 and is
  // refused, while code 131 with packed rows needs 45 and fits. Eight pixels fill 24 bytes, and a
  // ninth needs a row of 28. The 3 by 2 matrix has 24 bytes, and a third row would need 36.
  const Case cases[] = {
      {"as described", "let _BTGETbitmapBufferExt _CRbitmap _channel 5 3 -> [b w h c] in [b w h c]", "1", ""},
      {"one row too many", "let _BTGETbitmapBufferExt _CRbitmap _channel 5 3 -> [b w h c] in [b w (h + 1) c]",
       "nil", smaller},
      {"one pixel too wide", "let _BTGETbitmapBufferExt _CRbitmap _channel 8 3 -> [b w h c] in [b (w + 1) h c]",
       "nil", smaller},
      {"described with 4 bytes per pixel",
       "let _BTGETbitmapBufferExt _CRbitmap _channel 320 240 -> [b w h c] in [b w h 4]", "nil", smaller},
      {"packed rows fit", "let _BTGETbitmapBufferExt _CRbitmap _channel 5 3 -> [b w h c] in [b w h 131]", "1", ""},
      {"after _DSbitmap",
       "let _CRbitmap _channel 5 3 -> bm in let _BTGETbitmapBufferExt bm -> [b w h c] in (_DSbitmap bm; [b w h c])",
       "nil", released},
      {"after _DSBTmat",
       "let _CRBTmat _channel pair 3 2 3 -> mat in let _BTGETmatBufferEx mat -> [b w h c] in "
       "(_DSBTmat mat; [b w h c])",
       "nil", released},
      {"a matrix's buffer one row too many",
       "let _BTGETmatBufferEx _CRBTmat _channel pair 3 2 3 -> [b w h c] in [b w (h + 1) c]", "nil", smaller},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearOutput();
    // The native answers its buffer on success, which is turned into 1 to give a fixed text to
    // compare.
    EXPECT_EQ(run(kPair + "fun main() = let " + c.body +
                  " -> [b w h c] in if (_BTINVERTbuffer b w h c) == nil then nil else 1;;"),
              c.expected);
    std::vector<std::string> want;
    if (!c.line.empty()) want.push_back(c.line);
    EXPECT_EQ(linesOf(2), want);
  }
  clearOutput();
  // Memory that belongs to no bitmap or matrix. Its 64 bytes match 4 x 4 pixels of 4 bytes
  // exactly, so the refusal comes from the unknown address and not from the size.
  uint8_t unknown[64] = {};
  // Kept only after the script runs above, because each of them resets the stack and would drop
  // the slot.
  const int32_t b = keepPointer(unknown);
  EXPECT_EQ(call("_BTFLIPbuffer", {at(b), ITOO(4), ITOO(4), ITOO(4)}), NIL);
  EXPECT_EQ(linesOf(2), std::vector<std::string>{"_BTFLIPbuffer error: pixel buffer released or unknown\n"});
}
