// Drawing on every form: each shape equals the same OpenCV call on a
// packed copy with the colour bytes taken from the integer (255 is red,
// the fourth byte 255, nil all zeros); then the edge cases and the lines.
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/tests/bt_pixels_fixture.h"

namespace {

// Runs the drawing natives over six pixel layouts and compares the pixels they leave with those
// OpenCV leaves on a copy taken before the call. A shape's short name and a form give the native's
// name; its arguments are the image's words, then the geometry tuples, then plain integers.
// Circles, rectangles, coloured lines and paths share one helper, while the cases that need a
// prepared background loop over the forms themselves. The last test covers refused arguments,
// which still answer the image, and nil ones, which answer nil.
int32_t I(int i) { return ITOO(i); }

// Tests below pick entries by position: 0 is the 24-bit bitmap, 1 the 8-bit one and 4 the
// four-byte buffer, so new forms belong at the end. Zero bits mark a raw buffer.
const PxForm kDrawForms[] = {{"24-bit bitmap", 24, 3}, {"8-bit bitmap", 8, 1}, {"buffer 1", 0, 1},
                             {"buffer 3", 0, 3}, {"buffer 4", 0, 4}, {"buffer 131", 0, 131}};

std::string nameOf(const char* shape, const PxForm& f)
{
  return std::string("_BTDRAW") + shape + (f.bits == 24 ? "" : f.bits ? "8" : "Buffer");
}
cv::Scalar colour(int c, int channels)
{
  if (channels == 1) return cv::Scalar(c & 255);
  // The high byte goes to channel 0, so 0x123456 becomes 0x12, 0x34, 0x56, 255; a one-channel
  // image gets 0x56 by the line above.
  return cv::Scalar((c >> 16) & 255, (c >> 8) & 255, c & 255, 255);
}

class BtDraw : public BtPixels {
 protected:
  // Draws `shape` with `args` on a new image of the form and checks it
  // against `reference` on a packed copy.
  template <typename R>
  void expectLike(const char* shape, const std::vector<int>& slots, const std::vector<int32_t>& tail, R reference)
  {
    for (const PxForm& f : kDrawForms) {
      SCOPED_TRACE(nameOf(shape, f));
      Image im = image(f, 13, 11, 0);
      cv::Mat want = im.view.clone();
      reference(want);
      std::vector<int32_t> args = words(im);
      for (int s : slots) args.push_back(at(s));
      args.insert(args.end(), tail.begin(), tail.end());
      EXPECT_EQ(call(nameOf(shape, f).c_str(), args), at(im.slot));
      EXPECT_EQ(differs(im.view, want), 0);
      expectCanaries(im);
    }
  }
};

TEST_F(BtDraw, CirclesFilledAndOutlined)
{
  const int32_t centre = tuple({6, 5});
  // The fill goes first and the outline over it; in the other order the disc would cover part of
  // the rim.
  expectLike("circle", {centre}, {I(4), I(65280), I(1), I(1), I(255)}, [](cv::Mat& w) {
    cv::circle(w, {6, 5}, 4, colour(255, w.channels()), -1, 8, 0);
    cv::circle(w, {6, 5}, 4, colour(65280, w.channels()), 1, 8, 0);
  });
  expectLike("circle", {centre}, {I(3), I(0x123456), I(2), I(0), I(255)},
             [](cv::Mat& w) { cv::circle(w, {6, 5}, 3, colour(0x123456, w.channels()), 2, 8, 0); });
  expectLike("circle", {centre}, {I(3), I(0x123456), I(-1), NIL, NIL},
             [](cv::Mat& w) { cv::circle(w, {6, 5}, 3, colour(0x123456, w.channels()), -1, 8, 0); });
}

TEST_F(BtDraw, RectanglesWithNegativeSizesExtendBackwards)
{
  // From x 10 a width of -5 reaches back to 5, so the rectangle covers columns 5 to 9, and the
  // rows likewise.
  const int32_t back = tuple({10, 10, -5, -5}), flat = tuple({2, 2, 0, 4});
  expectLike("rect", {back}, {I(0x00FF00), I(1), I(1), I(0x0000FF)}, [](cv::Mat& w) {
    cv::rectangle(w, cv::Rect(5, 5, 5, 5), colour(0xFF, w.channels()), -1, 8, 0);
    cv::rectangle(w, cv::Rect(5, 5, 5, 5), colour(0xFF00, w.channels()), 1, 8, 0);
  });
  // A width of 0 draws nothing, even with thickness -1.
  expectLike("rect", {flat}, {I(0xFFFFFF), I(-1), NIL, NIL}, [](cv::Mat&) {});
}

TEST_F(BtDraw, LinesPathsAndFloodFills)
{
  const int32_t a = tuple({1, 1}), b = tuple({11, 8});
  expectLike("line", {a, b}, {I(0xABCDEF), I(2)},
             [](cv::Mat& w) { cv::line(w, {1, 1}, {11, 8}, colour(0xABCDEF, w.channels()), 2, 8, 0); });
  // A nil outline colour draws zero bytes; the image is first filled white.
  for (const PxForm& f : kDrawForms) {
    SCOPED_TRACE(f.label);
    Image im = image(f, 13, 11, 0);
    im.view.setTo(cv::Scalar::all(255));
    cv::Mat want = im.view.clone();
    cv::line(want, {1, 1}, {11, 8}, cv::Scalar::all(0), 1, 8, 0);
    EXPECT_EQ(call(nameOf("line", f).c_str(), join(words(im), {at(a), at(b), NIL, NIL})), at(im.slot));
    EXPECT_EQ(differs(im.view, want), 0);
  }
  // [p1 [p2 [nil [p3 nil]]]]: the nil point is skipped, the path stays open.
  const int32_t p1 = tuple({1, 1}), p2 = tuple({10, 2}), p3 = tuple({3, 9});
  // Built from the tail, because a cell needs its successor to exist; 0 stands for nil here.
  const int32_t c3 = tupleOf({p3, 0});
  const int32_t cNil = tupleOf({0, c3});
  const int32_t c2 = tupleOf({p2, cNil});
  const int32_t list = tupleOf({p1, c2});
  expectLike("path", {list}, {I(0x102030), I(1)}, [](cv::Mat& w) {
    const std::vector<std::vector<cv::Point>> pts{{{1, 1}, {10, 2}, {3, 9}}};
    cv::polylines(w, pts, false, colour(0x102030, w.channels()), 1, 8, 0);
  });
  // A flood fill inside a ring fills the inside only (4-connected).
  for (const PxForm& f : kDrawForms) {
    // OpenCV's flood fill takes one or three channels; the refusal of four is checked in the error
    // test.
    if (f.bytesPerPixel() == 4) continue;
    SCOPED_TRACE(f.label);
    Image im = image(f, 13, 11, 0);
    im.view.setTo(cv::Scalar::all(255));
    cv::circle(im.view, {6, 5}, 4, cv::Scalar::all(0), 1, 8, 0);
    cv::Mat want = im.view.clone();
    // Zero tolerances keep the fill to pixels of the seed's white. With 8 neighbours it could slip
    // out between ring pixels that touch at their corners.
    cv::floodFill(want, {6, 5}, colour(0x00FF00, want.channels()), nullptr, cv::Scalar::all(0), cv::Scalar::all(0), 4);
    const int32_t seed = tuple({6, 5});
    EXPECT_EQ(call(nameOf("floodFill", f).c_str(), join(words(im), {at(seed), I(0x00FF00)})), at(im.slot));
    EXPECT_EQ(differs(im.view, want), 0);
    // The fill colour has 0 in its first byte and in its low byte, so a leak to the corner would
    // show as 0 in colour and grey alike.
    EXPECT_EQ(im.view.at<uchar>(0, 0), 255) << "outside the ring";
    expectCanaries(im);
  }
}

TEST_F(BtDraw, GreyTakesTheLowByte)
{
  Image im = image(kDrawForms[1], 5, 3, 0);
  const int32_t a = tuple({0, 0}), b = tuple({4, 0}), c = tuple({0, 2}), d = tuple({4, 2});
  call("_BTDRAWline8", {at(im.slot), at(a), at(b), I(255), I(1)});
  call("_BTDRAWline8", {at(im.slot), at(c), at(d), I(256), I(1)});
  EXPECT_EQ(im.view.at<uchar>(0, 2), 255);
  EXPECT_EQ(im.view.at<uchar>(2, 2), 0);
}

TEST_F(BtDraw, ErrorsAreLoggedAndTheImageAnswered)
{
  Image im = image(kDrawForms[0], 9, 7, 0);
  Image four = image(kDrawForms[4], 9, 7, 0);
  const int32_t centre = tuple({3, 3}), a = tuple({0, 0}), b = tuple({5, 5}), outside = tuple({20, 3});
  const int32_t seed = tuple({1, 1});
  cv::Mat before = im.view.clone();
  // Four refusals, one logged line apiece: radius -1, thickness 0, a seed at x 20 in an image 9
  // wide, and a four-channel flood fill.
  EXPECT_EQ(call("_BTDRAWcircle", {at(im.slot), at(centre), I(-1), I(255), I(1), I(0), I(0)}), at(im.slot));
  EXPECT_EQ(call("_BTDRAWline", {at(im.slot), at(a), at(b), I(255), I(0)}), at(im.slot));
  EXPECT_EQ(call("_BTDRAWfloodFill", {at(im.slot), at(outside), I(255)}), at(im.slot));
  EXPECT_EQ(call("_BTDRAWfloodFillBuffer", join(words(four), {at(seed), I(255)})), at(four.slot));
  EXPECT_EQ(differs(im.view, before), 0);
  const std::vector<std::string> logged = linesOf(16);
  ASSERT_EQ(logged.size(), 4u);
  // The expected text comes from the same failing OpenCV call, so it follows the library's own
  // wording and source position.
  cv::Exception radius;
  try {
    cv::circle(before, {3, 3}, -1, cv::Scalar(0, 0, 255, 255), 1, 8, 0);
  } catch (const cv::Exception& e) {
    radius = e;
  }
  EXPECT_EQ(logged[0], std::string("_BTDRAWcircle error ") + radius.what() + "\n");
  for (size_t i = 1; i < 4; i++) {
    EXPECT_EQ(logged[i].find('\n'), std::string::npos) << logged[i];
    EXPECT_EQ(logged[i].find(".cpp"), std::string::npos) << "the err text alone: " << logged[i];
  }
  // Nil geometry gives nil without a line.
  clearOutput();
  EXPECT_EQ(call("_BTDRAWcircle", {at(im.slot), NIL, I(2), NIL, NIL, NIL, NIL}), NIL);
  EXPECT_EQ(call("_BTDRAWpath", {at(im.slot), NIL, NIL, NIL}), NIL);
  // Here the nil is the buffer's bytes per pixel, and the answer is nil rather than the image as
  // in the refusals above.
  EXPECT_EQ(call("_BTDRAWrectBuffer", {at(four.slot), I(9), I(7), NIL, at(centre), NIL, NIL, NIL, NIL}), NIL);
  EXPECT_TRUE(lines().empty());
}

}  // namespace
