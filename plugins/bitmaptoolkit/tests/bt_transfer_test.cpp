// Scaling, copies and blends on every form, odd widths so that 1- and
// 3-byte rows are padded: results equal OpenCV's own calls (or the blend
// formulas written here) on packed copies, and the padding is never
// touched. Then the clipping table, conversions, edge cases and lines.
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

#include "plugins/bitmaptoolkit/tests/bt_pixels_fixture.h"

namespace {

int32_t I(int i) { return ITOO(i); }
int32_t F(float f) { return FTOO(f); }

// The bits choose the native: 24 the plain name, 8 the name ending in 8, and 0, a buffer, the
// Buffer name. The two functions below follow the same rule.
const char* scaleOf(const PxForm& f) { return f.bits == 24 ? "_BTSCALEbitmap" : f.bits ? "_BTSCALEbitmap8" : "_BTSCALEbitmapBuffer"; }
const char* copyOf(const PxForm& f) { return f.bits == 24 ? "_BTCPbitmapRect" : f.bits ? "_BTCPbitmapRect8" : "_BTCPbitmapBufferRect"; }
const char* blendOf(const PxForm& f) { return f.bits == 24 ? "_BTBLENDbitmaps" : f.bits ? "_BTBLENDbitmaps8" : "_BTBLENDbitmapsBuffer"; }

class BtTransfer : public BtPixels {};

// Each form is scaled from 11 by 7 down to 5 by 3 with every accepted flag. The destination starts
// with random bytes, so a pixel left unwritten would show up as a difference.
TEST_F(BtTransfer, ScalingEqualsResizeWithTheMappedFlag)
{
  const struct {
    int32_t code;
    int flag;
  } codes[] = {{I(0), 0}, {I(1), 1}, {I(2), 2}, {I(3), 3}, {I(4), 4}, {I(9), 1}, {I(-1), 1}, {NIL, 1}};
  // Codes 0 to 4 pass through as OpenCV's flags, while 9, -1 and nil fall back to 1, linear. Codes
  // 5 and 6 are neither mapped nor accepted; the next test has them.
  for (const PxForm& f : kPxForms)
    for (const auto& c : codes) {
      SCOPED_TRACE(std::string(f.label) + " flag " + std::to_string(c.flag));
      Image src = image(f, 11, 7, 3), dst = image(f, 5, 3, 4);
      const cv::Mat before = src.view.clone();
      cv::Mat want;
      // The clone is a packed copy without row padding, so the expected result does not depend on
      // the image's row step.
      cv::resize(src.view.clone(), want, dst.view.size(), 0, 0, c.flag);
      EXPECT_EQ(call(scaleOf(f), join(join(words(dst), words(src)), {c.code})), at(dst.slot));
      // differs() gives the largest difference of any byte, so 0 means that the pixels are equal;
      // padding is outside the view and is checked by expectCanaries().
      EXPECT_EQ(differs(dst.view, want), 0);
      EXPECT_EQ(differs(src.view, before), 0) << "the source is unchanged";
      expectCanaries(dst);
    }
}

TEST_F(BtTransfer, ScalingRefusedFlagsAreLoggedAndTheDestinationAnswered)
{
  Image src = image(kPxForms[0], 9, 5, 1), dst = image(kPxForms[0], 3, 3, 2);
  // OpenCV itself rejects these flags. The native logs the error and still answers the
  // destination, unlike the nil image below, which gives nil.
  for (int code : {5, 6}) {
    clearOutput();
    EXPECT_EQ(call("_BTSCALEbitmap", {at(dst.slot), at(src.slot), I(code)}), at(dst.slot));
    ASSERT_EQ(linesOf(16).size(), 1u);
    EXPECT_EQ(linesOf(16)[0].rfind("_BTSCALEbitmap error ", 0), 0u) << linesOf(16)[0];
    EXPECT_NE(linesOf(16)[0].find("Unknown interpolation method"), std::string::npos);
  }
  EXPECT_EQ(call("_BTSCALEbitmap", {at(dst.slot), NIL, I(1)}), NIL);
  // The line for flag 6 has not been cleared, so it is the absence of lines of kind 2 that counts
  // here.
  EXPECT_TRUE(lines().empty() || linesOf(2).empty()) << "nil images are not logged";
}

TEST_F(BtTransfer, BufferScaleConvertsAnotherPixelSizeFirst)
{
  const PxForm four{"buffer 132", 0, 132}, three{"buffer 3", 0, 3};
  Image src = image(four, 9, 5, 5), dst = image(three, 5, 3, 0);
  cv::Mat converted, want;
  // The fourth byte is dropped at the source's size, 9 by 5, and the three-byte result is then
  // scaled to 5 by 3.
  cv::cvtColor(src.view, converted, cv::COLOR_BGRA2BGR);
  cv::resize(converted, want, dst.view.size(), 0, 0, 1);
  EXPECT_EQ(call("_BTSCALEbitmapBuffer", join(join(words(dst), words(src)), {I(1)})), at(dst.slot));
  EXPECT_EQ(differs(dst.view, want), 0);
  expectCanaries(dst);
}

// Copies: equal regions exactly, other sizes as cv::resize of the region.
TEST_F(BtTransfer, CopiesAreExactOrTheResizedRegion)
{
  for (const PxForm& f : kPxForms) {
    SCOPED_TRACE(f.label);
    Image src = image(f, 9, 7, 6), dst = image(f, 11, 9, 7);
    // Rectangles are x, y, width, height. `from` has the size of `same`, which gives an exact
    // copy, and half the sides of `big`, which forces a resize.
    const int32_t same = tuple({1, 2, 5, 3}), from = tuple({2, 1, 5, 3}), big = tuple({0, 0, 10, 6});
    cv::Mat want = dst.view.clone();
    src.view(cv::Rect(2, 1, 5, 3)).copyTo(want(cv::Rect(1, 2, 5, 3)));
    EXPECT_EQ(call(copyOf(f), join(join(join(words(dst), {at(same)}), words(src)), {at(from)})), at(dst.slot));
    EXPECT_EQ(differs(dst.view, want), 0);
    // The region is a view into `want` and already has the right size and type, so the resize
    // writes into `want` itself. The second copy lands on top of the first, and `want` carries
    // both.
    cv::Mat region = want(cv::Rect(0, 0, 10, 6));
    // Copies between different sizes use flag 2, cubic, whereas the pair copies further down use
    // 3, area.
    cv::resize(src.view(cv::Rect(2, 1, 5, 3)).clone(), region, region.size(), 0, 0, 2);
    EXPECT_EQ(call(copyOf(f), join(join(join(words(dst), {at(big)}), words(src)), {at(from)})), at(dst.slot));
    EXPECT_EQ(differs(dst.view, want), 0);
    expectCanaries(dst);
  }
}

// Every pixel cut from one rectangle is cut from the other's same edge.
TEST_F(BtTransfer, ClippingTable)
{
  // The destination is 7 by 5 and the source 9 by 5. For a destination x of -5 and width 8, five
  // columns go on the left: the destination becomes x 0, width 3, and the source moves to x 5,
  // width 3. At destination x 6 one column is left of four.
  const struct {
    const char* label;
    std::vector<int> dst, src;
    cv::Rect wantDst, wantSrc;  // empty: refused
  } cases[] = {
      {"negative destination x", {-5, 0, 8, 3}, {0, 0, 8, 3}, {0, 0, 3, 3}, {5, 0, 3, 3}},
      {"negative source y", {0, 0, 4, 4}, {0, -2, 4, 4}, {0, 2, 4, 2}, {0, 0, 4, 2}},
      {"right edge of the destination", {6, 0, 4, 2}, {0, 0, 4, 2}, {6, 0, 1, 2}, {0, 0, 1, 2}},
      {"bottom edge of the source", {0, 0, 3, 4}, {0, 3, 3, 4}, {0, 0, 3, 2}, {0, 3, 3, 2}},
      {"source starts at its width", {0, 0, 2, 2}, {9, 0, 2, 2}, {}, {}},
      {"width 0", {0, 0, 0, 2}, {0, 0, 0, 2}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Image src = image(kPxForms[0], 9, 5, 8), dst = image(kPxForms[0], 7, 5, 9);
    const int32_t dr = tuple(c.dst), sr = tuple(c.src);
    cv::Mat want = dst.view.clone();
    // A refused case leaves `want` as the plain clone, so the comparison below also shows that
    // nothing was written.
    if (!c.wantDst.empty()) src.view(c.wantSrc).copyTo(want(c.wantDst));
    clearOutput();
    const int32_t r = call("_BTCPbitmapRect", {at(dst.slot), at(dr), at(src.slot), at(sr)});
    EXPECT_EQ(r, c.wantDst.empty() ? NIL : at(dst.slot));
    EXPECT_EQ(differs(dst.view, want), 0);
    if (c.wantDst.empty()) {
      EXPECT_EQ(linesOf(2), std::vector<std::string>{"_BTCPbitmapRect error: src rect size <= 0\n"});
    }
  }
}

TEST_F(BtTransfer, BufferCopiesConvertPixelSizes)
{
  const PxForm f132{"132", 0, 132}, f3{"3", 0, 3}, f1{"1", 0, 1};
  {
    Image src = image(f132, 7, 3, 10), dst = image(f3, 7, 3, 0);
    const int32_t r = tuple({0, 0, 7, 3});
    cv::Mat want;
    cv::cvtColor(src.view, want, cv::COLOR_BGRA2BGR);
    EXPECT_EQ(call("_BTCPbitmapBufferRect", join(join(join(words(dst), {at(r)}), words(src)), {at(r)})), at(dst.slot));
    EXPECT_EQ(differs(dst.view, want), 0) << "the fourth byte dropped";
    expectCanaries(dst);
  }
  {
    // The rectangles are equal, so no resize takes part and only the conversion to grey is
    // compared. The weights go by byte position; COLOR_BGR2GRAY would give the first byte 0.114
    // instead.
    Image src = image(f3, 7, 3, 11), dst = image(f1, 7, 3, 0);
    const int32_t r = tuple({0, 0, 7, 3});
    cv::Mat want;
    cv::cvtColor(src.view, want, cv::COLOR_RGB2GRAY);
    EXPECT_EQ(call("_BTCPbitmapBufferRect", join(join(join(words(dst), {at(r)}), words(src)), {at(r)})), at(dst.slot));
    EXPECT_EQ(differs(dst.view, want), 0) << "the first byte weighted 0.299";
    expectCanaries(dst);
  }
}

// (1 - f) d + f s per byte, single precision, truncated.
void crossFade(cv::Mat& d, const cv::Mat& s, float f)
{
  for (int y = 0; y < d.rows; y++)
    for (size_t i = 0; i < d.cols * d.elemSize(); i++) {
      if (d.channels() == 4 && i % 4 == 3) continue;
      // The cast cuts the fraction off: with f = 0.3, d = 10 and s = 15 the sum is 7 + 4.5 = 11.5
      // and the byte 11, where rounding would give 12. The bytes are compared exactly, so the
      // formula must stay in single precision.
      d.ptr(y)[i] = static_cast<uint8_t>(static_cast<int>((1 - f) * d.ptr(y)[i] + s.ptr(y)[i] * f));
    }
}

TEST_F(BtTransfer, BlendsFollowTheCrossFadeAtEveryOpacity)
{
  // The opacity is held to the range 0 to 1, and NaN counts as 0, which leaves the destination as
  // it is.
  const struct {
    float given, used;
  } opacities[] = {{0, 0}, {0.3f, 0.3f}, {1, 1}, {2.5f, 1}, {-1, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const PxForm& f : kPxForms) {
    if (f.bytesPerPixel() == 4) continue;  // four bytes lay the source over by its alpha, shown in the pair tests
    for (const auto& o : opacities) {
      SCOPED_TRACE(std::string(f.label) + " " + std::to_string(o.given));
      Image src = image(f, 9, 5, 12), dst = image(f, 7, 5, 13);
      // Both rectangles are 4 by 3 and lie inside their images, so neither clipping nor scaling
      // affects the result.
      const int32_t dr = tuple({1, 1, 4, 3}), sr = tuple({3, 2, 4, 3});
      cv::Mat want = dst.view.clone();
      // A view into `want`: crossFade() changes the expected image in place and leaves the pixels
      // around the rectangle alone, so a write outside it would be found.
      cv::Mat region = want(cv::Rect(1, 1, 4, 3));
      crossFade(region, src.view(cv::Rect(3, 2, 4, 3)), o.used);
      const int32_t op = std::isnan(o.given) ? FTOO(o.given) : F(o.given);
      EXPECT_EQ(call(blendOf(f), join(join(join(join(words(dst), {at(dr)}), words(src)), {at(sr)}), {op})),
                at(dst.slot));
      EXPECT_EQ(differs(dst.view, want), 0);
      expectCanaries(dst);
    }
  }
}

// Colour-and-alpha pairs; the opacity layers may be of another size.
class BtPairs : public BtPixels {
 protected:
  struct PairImage {
    Image colour, alpha;
    int32_t slot = 0;
  };
  // A size of 0 for the opacity layer means the colour's size. Its seed is shifted by 100 so that
  // the two layers hold different bytes. Without the layer its word in the tuple is nil, as are
  // the last two words in either case.
  PairImage pair(int w, int h, unsigned seed, int aw = 0, int ah = 0, bool alpha = true)
  {
    PairImage p;
    p.colour = image(kPxForms[0], w, h, seed);
    if (alpha) p.alpha = image(kPxForms[1], aw ? aw : w, ah ? ah : h, seed + 100);
    p.slot = tupleOf({p.colour.slot, alpha ? p.alpha.slot : 0, 0, 0});
    return p;
  }
};

TEST_F(BtPairs, NarrowerOpacityLayersAreRefusedBeforeAnythingIsWritten)
{
  // The source's opacity layer is 3 wide under a colour layer 7 wide. Copy and blend both refuse
  // it, each with its own text.
  PairImage dst = pair(7, 5, 1), src = pair(7, 5, 2, 3, 5);
  const int32_t r = tuple({0, 0, 7, 5});
  const cv::Mat before = dst.colour.view.clone();
  EXPECT_EQ(call("_BTCPalphaBitmapRect", {at(dst.slot), at(r), at(src.slot), at(r)}), NIL);
  EXPECT_EQ(call("_BTBLENDalphaBitmaps", {at(dst.slot), at(r), at(src.slot), at(r), F(0.5f)}), NIL);
  EXPECT_EQ(linesOf(2), (std::vector<std::string>{"_BTCPalphaBitmapRect error: AlphaBitmaps miscreated\n",
                                                  "_BTBLENDalphaBitmaps error: AlphaBitmaps miscreated or alpha part is missing\n"}));
  EXPECT_EQ(differs(dst.colour.view, before), 0);
}

TEST_F(BtPairs, CopiesAndBlendsOfPairs)
{
  // The steps below share `dst`, and each starts from what the one before left there, so their
  // order matters.
  PairImage dst = pair(7, 5, 3), src = pair(7, 5, 4), bare = pair(7, 5, 5, 0, 0, false);
  const int32_t r = tuple({0, 0, 7, 5}), half = tuple({0, 0, 3, 2});
  // A source without opacity layer copies the colour only.
  const cv::Mat alphaBefore = dst.alpha.view.clone();
  EXPECT_EQ(call("_BTCPalphaBitmapRect", {at(dst.slot), at(r), at(bare.slot), at(r)}), at(dst.slot));
  EXPECT_EQ(differs(dst.colour.view, bare.colour.view), 0);
  EXPECT_EQ(differs(dst.alpha.view, alphaBefore), 0);
  // Scaled copies use the area method on both layers.
  cv::Mat wantColour, wantAlpha;
  // The 3 by 2 corner is enlarged to the full 7 by 5, separately for colour and opacity.
  cv::resize(src.colour.view(cv::Rect(0, 0, 3, 2)).clone(), wantColour, cv::Size(7, 5), 0, 0, 3);
  cv::resize(src.alpha.view(cv::Rect(0, 0, 3, 2)).clone(), wantAlpha, cv::Size(7, 5), 0, 0, 3);
  EXPECT_EQ(call("_BTCPalphaBitmapRect", {at(dst.slot), at(r), at(src.slot), at(half)}), at(dst.slot));
  EXPECT_EQ(differs(dst.colour.view, wantColour), 0);
  EXPECT_EQ(differs(dst.alpha.view, wantAlpha), 0);
  // A nil opacity blends at 0.5 with the combined alpha.
  cv::Mat d = dst.colour.view.clone(), da = dst.alpha.view.clone();
  // The expected values come from the toolkit's own Blend, so this step checks the choice of
  // layers and the default opacity, not the formula.
  ConversionTools::Blend(d, da, src.colour.view, src.alpha.view, 0.5f);
  EXPECT_EQ(call("_BTBLENDalphaBitmaps", {at(dst.slot), at(r), at(src.slot), at(r), NIL}), at(dst.slot));
  EXPECT_EQ(differs(dst.colour.view, d), 0);
  EXPECT_EQ(differs(dst.alpha.view, da), 0);
  clearOutput();
  // The source that could be copied without an opacity layer cannot be blended.
  EXPECT_EQ(call("_BTBLENDalphaBitmaps", {at(dst.slot), at(r), at(bare.slot), at(r), NIL}), NIL);
  EXPECT_EQ(linesOf(2), std::vector<std::string>{"_BTBLENDalphaBitmaps error: AlphaBitmaps miscreated or alpha part is missing\n"});
  expectCanaries(dst.colour);
  expectCanaries(dst.alpha);
}

TEST_F(BtTransfer, NilLinesUnderEachNativeName)
{
  Image a = image(kPxForms[0], 5, 3, 1), b = image(kPxForms[0], 5, 3, 2);
  // The nil stands in the y of the rectangle, so the tuple itself is present and only one of its
  // values is missing.
  const int32_t r = tuple({0, 0, 2, 2}), rNil = tuple({0, kNil, 2, 2});
  for (const char* name : {"_BTCPbitmapRect", "_BTBLENDbitmaps"}) {
    // The fourth character tells the names apart, C for the copy and B for the blend, which takes
    // an opacity as one more argument.
    const bool blend = name[3] == 'B';
    const std::vector<int32_t> tail = blend ? std::vector<int32_t>{F(0.5f)} : std::vector<int32_t>{};
    clearOutput();
    EXPECT_EQ(call(name, join({at(a.slot), NIL, at(b.slot), at(r)}, tail)), NIL);
    EXPECT_EQ(call(name, join({at(a.slot), at(rNil), at(b.slot), at(r)}, tail)), NIL);
    EXPECT_EQ(call(name, join({at(a.slot), at(r), at(b.slot), at(rNil)}, tail)), NIL);
    const std::string n(name);
    EXPECT_EQ(linesOf(2), (std::vector<std::string>{n + " error: some arguments are NIL\n",
                                                    n + " error: some dest rect parameters are NIL\n",
                                                    n + " error: some src rect parameters are NIL\n"}));
  }
  // A pixel code of two bytes gives nil without a line.
  std::vector<uint8_t> memory(64);
  // All 64 bytes are registered, more than the 4 * 4 * 2 = 32 that the call below describes, so
  // the buffer's size is no reason for a refusal.
  PXregister(memory.data(), 64);
  const int32_t buf = keepPointer(memory.data());
  clearOutput();
  EXPECT_EQ(call("_BTCPbitmapBufferRect", {at(buf), I(4), I(4), I(2), at(r), at(buf), I(4), I(4), I(2), at(r)}), NIL);
  EXPECT_TRUE(linesOf(2).empty());
  // An alpha blend into one byte per pixel is refused with its line.
  EXPECT_EQ(call("_BTBLENDalphaBitmapsBuffer",
                 {at(buf), I(4), I(4), I(1), at(r), at(buf), I(4), I(4), I(1), at(r), at(buf), F(1)}),
            NIL);
  // The output was last cleared before the call with the two-byte code, so this single line also
  // confirms that that call logged none of this kind.
  EXPECT_EQ(linesOf(2), std::vector<std::string>{"_BTBLENDalphaBitmapsBuffer error: an alpha blend needs 3 or 4 bytes per pixel\n"});
}

}  // namespace
