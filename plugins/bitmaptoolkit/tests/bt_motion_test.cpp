// Motion: the limit against its values; on synthetic frames (squares
// moved or recoloured, noise, isolated pixels) the answer for every
// sensitivity from -10 to 110 is p >= L(s), with p from this test's own
// run of the pipeline; bitmap and buffer forms agree.
#include <opencv2/imgproc.hpp>

#include <random>

#include "plugins/bitmaptoolkit/bt_motion.h"
#include "plugins/bitmaptoolkit/tests/bt_pixels_fixture.h"

namespace {

int32_t I(int i) { return ITOO(i); }

// The share of changed pixels, in percent, as the pipeline computes it.
float changedShare(const cv::Mat& first, const cv::Mat& second, int threshold)
{
  // The weights go by byte position: 0.299, 0.587 and 0.114 for the first, second and third byte.
  // The background of frames() thus becomes grey 98 and its square 124.
  cv::Mat a, b, d;
  cv::cvtColor(first, a, cv::COLOR_RGB2GRAY);
  cv::cvtColor(second, b, cv::COLOR_RGB2GRAY);
  cv::GaussianBlur(a, a, {7, 7}, 2.0);
  cv::GaussianBlur(b, b, {7, 7}, 2.0);
  cv::absdiff(a, b, d);
  // Only a difference above the threshold counts, and the threshold is at least 25: 10 acts as 25,
  // and at 255 no byte difference can pass.
  cv::threshold(d, d, std::max(threshold, 25), 255, cv::THRESH_BINARY);
  const cv::Mat e = cv::getStructuringElement(cv::MORPH_ELLIPSE, {7, 7});
  // Three erosions with a 7-wide ellipse reach 9 pixels, so a patch clear of the border must be
  // about 19 pixels across to survive. Closing first could join specks into a patch that the
  // opening then keeps.
  cv::morphologyEx(d, d, cv::MORPH_OPEN, e, {-1, -1}, 3, cv::BORDER_CONSTANT);
  cv::morphologyEx(d, d, cv::MORPH_CLOSE, e, {-1, -1}, 2, cv::BORDER_CONSTANT);
  return static_cast<float>(cv::countNonZero(d)) * 100.0f / static_cast<float>(d.total());
}

TEST(BtMotionLimit, ValuesInSinglePrecision)
{
  EXPECT_FLOAT_EQ(BTmotionLimit(0), 15.0f);
  EXPECT_EQ(BTmotionLimit(20), 8.0f);
  // The constants have two decimals, hence the tolerance of 0.005. The limit drops sharply from 20
  // to 21 (8.0 to 7.10) and from 79 to 80 (0.90 to 0.48).
  const struct {
    float s, l;
  } values[] = {{21, 7.10f}, {50, 2.53f}, {79, 0.90f}, {80, 0.48f}, {100, 0.23f}};
  for (const auto& v : values) EXPECT_NEAR(BTmotionLimit(v.s), v.l, 0.005f) << v.s;
}

class BtMotion : public BtPixels {
 protected:
  // Two frames of one size: a grey background with a square that `change`
  // alters in the second.
  void frames(cv::Mat& a, cv::Mat& b, int kind)
  {
    a = cv::Mat(48, 61, CV_8UC3, cv::Scalar(90, 100, 110));
    cv::rectangle(a, cv::Rect(10, 10, 16, 16), cv::Scalar(10, 200, 30), -1);
    b = a.clone();
    // Seeding with the kind gives the same noise on every run.
    std::mt19937 gen(kind);
    switch (kind) {
      case 0: break;  // identical
      case 1:         // moved
        b.setTo(cv::Scalar(90, 100, 110));
        cv::rectangle(b, cv::Rect(30, 20, 16, 16), cv::Scalar(10, 200, 30), -1);
        break;
      // Strong as the change of colour is, grey only goes from 124 to 114; a difference of 10
      // stays under the floor of 25.
      case 2: cv::rectangle(b, cv::Rect(10, 10, 16, 16), cv::Scalar(250, 20, 240), -1); break;  // recoloured
      case 3:  // noise
        for (int i = 0; i < 400; i++) b.at<cv::Vec3b>(gen() % 48, gen() % 61) = cv::Vec3b(255, 255, 255);
        break;
      case 4:  // isolated pixels
        // Pixels 8 apart do not overlap at their centres in the 7-wide blur. There each keeps
        // about 0.047 of its difference, on the background 98 * 0.047 = 5, far below 25.
        for (int y = 2; y < 48; y += 8)
          for (int x = 2; x < 61; x += 8) b.at<cv::Vec3b>(y, x) = cv::Vec3b(0, 0, 0);
        break;
      // The blur spreads this change to at most 12 by 12 pixels, too narrow to survive the
      // opening.
      case 5: cv::rectangle(b, cv::Rect(20, 15, 6, 6), cv::Scalar(250, 250, 250), -1); break;  // a small square
    }
  }
  void fill(const Image& im, const cv::Mat& frame)
  {
    // The copied header shares the image's memory. Size and type must match the frame's, or OpenCV
    // would allocate new memory and leave the image as it was.
    cv::Mat view = im.view;
    if (im.form.bytesPerPixel() == 3) {
      frame.copyTo(view);
    } else {
      cv::cvtColor(frame, view, cv::COLOR_BGR2BGRA);
    }
  }
};

TEST_F(BtMotion, AnswersFollowTheShareAtEverySensitivity)
{
  const PxForm bitmap{"bitmap", 24, 3};
  const PxForm buffers[] = {{"buffer 3", 0, 3}, {"buffer 4", 0, 4}, {"buffer 131", 0, 131}, {"buffer 132", 0, 132}};
  for (int kind = 0; kind < 6; kind++)
    for (int threshold : {10, 25, 60, 255}) {
      SCOPED_TRACE("frames " + std::to_string(kind) + " threshold " + std::to_string(threshold));
      cv::Mat a, b;
      frames(a, b, kind);
      const float p = changedShare(a, b, threshold);
      if (kind == 0 || kind == 4 || threshold == 255) {
        EXPECT_EQ(p, 0.0f) << "nothing counts";
      }
      Image ia = image(bitmap, a.cols, a.rows, 0), ib = image(bitmap, a.cols, a.rows, 0);
      fill(ia, a);
      fill(ib, b);
      // Frames lie in pairs, first then second, for the loop in steps of two. The pixels belong to
      // the fixture's buffers, so growth of this vector does not move them.
      std::vector<Image> forms;
      for (const PxForm& f : buffers) {
        forms.push_back(image(f, a.cols, a.rows, 0));
        fill(forms.back(), a);
        forms.push_back(image(f, a.cols, a.rows, 0));
        fill(forms.back(), b);
      }
      for (int s = -10; s <= 110; s++) {
        // No test for p above 0 is needed here, as the limit is still positive at these
        // sensitivities.
        const int32_t want = I(p >= BTmotionLimit(static_cast<float>(s)) ? 1 : 0);
        ASSERT_EQ(call("_BTMOTIONdetect", {at(ia.slot), at(ib.slot), I(threshold), I(s)}), want) << s;
        for (size_t i = 0; i < forms.size(); i += 2)
          ASSERT_EQ(call("_BTMOTIONdetectBuffer",
                         join(join(words(forms[i]), words(forms[i + 1])), {I(threshold), I(s)})),
                    want)
              << forms[i].form.label << " " << s << ::testing::PrintToString(lines());
      }
    }
}

// From a sensitivity of about 2900 the limit is 0; frames without a changed
// pixel (identical, or changed by isolated pixels only) still answer 0 in
// both forms, and a change of the whole frame 1.
TEST_F(BtMotion, NoChangedPixelIsNoMotionWhereTheLimitIsZero)
{
  const PxForm bitmap{"bitmap", 24, 3}, buffer{"buffer 132", 0, 132};
  EXPECT_EQ(BTmotionLimit(3000.0f), 0.0f);
  const struct {
    int kind;  // of frames(), or -1: the second frame inverted
    // The answer once the limit is 0; at lower sensitivities the formula decides.
    int want;
  } changes[] = {{0, 0}, {4, 0}, {-1, 1}};
  for (const auto& c : changes)
    for (int s : {0, 1, 2900, 3000, 100000, 1073741823}) {
      SCOPED_TRACE("frames " + std::to_string(c.kind) + " sensitivity " + std::to_string(s));
      cv::Mat a, b;
      frames(a, b, std::max(c.kind, 0));
      // The background goes from grey 98 to 157, a difference of 59 that passes 30. The square
      // goes from 124 to 131 and does not count.
      if (c.kind < 0) cv::bitwise_not(a, b);
      const float p = changedShare(a, b, 30);
      EXPECT_EQ(p > 0.0f, c.want == 1);
      // With a limit of 0, p >= limit holds even for p = 0, so the share must also be above 0.
      const int want = p > 0.0f && p >= BTmotionLimit(static_cast<float>(s)) ? 1 : 0;
      if (s >= 3000) {
        EXPECT_EQ(want, c.want);
      }
      Image ia = image(bitmap, a.cols, a.rows, 0), ib = image(bitmap, a.cols, a.rows, 0);
      Image ba = image(buffer, a.cols, a.rows, 0), bb = image(buffer, a.cols, a.rows, 0);
      fill(ia, a);
      fill(ib, b);
      fill(ba, a);
      fill(bb, b);
      EXPECT_EQ(call("_BTMOTIONdetect", {at(ia.slot), at(ib.slot), I(30), I(s)}), I(want));
      EXPECT_EQ(call("_BTMOTIONdetectBuffer", join(join(words(ba), words(bb)), {I(30), I(s)})), I(want));
    }
}

TEST_F(BtMotion, RefusedFrames)
{
  const PxForm bitmap{"bitmap", 24, 3}, grey{"buffer 1", 0, 1};
  Image a = image(bitmap, 9, 7, 1), b = image(bitmap, 9, 8, 2);
  EXPECT_EQ(call("_BTMOTIONdetect", {at(a.slot), at(b.slot), I(30), I(50)}), NIL) << "another size";
  // The same bitmap twice rules out the size as the reason: the nil threshold alone gives nil, and
  // like the size mismatch it logs nothing.
  EXPECT_EQ(call("_BTMOTIONdetect", {at(a.slot), at(a.slot), NIL, I(50)}), NIL);
  EXPECT_TRUE(lines().empty());
  Image g = image(grey, 9, 7, 3);
  EXPECT_EQ(call("_BTMOTIONdetectBuffer", join(join(words(g), words(g)), {I(30), I(50)})), NIL);
  ASSERT_EQ(linesOf(16).size(), 1u);
  // Only the start of the line is fixed; the text after it is left open.
  EXPECT_EQ(linesOf(16)[0].rfind("_BTMOTIONdetectBuffer error ", 0), 0u) << linesOf(16)[0];
  EXPECT_EQ(call("_BTMOTIONdetectBuffer", join(join(words(g), words(g)), {I(30), NIL})), NIL);
  EXPECT_EQ(linesOf(2), std::vector<std::string>{"_BTMOTIONdetectBuffer error: some arguments are NIL\n"});
}

}  // namespace
