// Drawing into an image in place: circles, rectangles, lines, open
// polylines and flood fills, with 8-connected lines and integer
// coordinates. Each shape has one function for both bitmap rows and one
// for a buffer description; after the image is read they share one body.
//
// OpenCV's errors are logged at mask 16 and the image is answered with
// what was drawn so far: the circle's outline as "<native> error %s\n"
// with what(), every other call with OpenCV's err text alone.
#include <opencv2/imgproc.hpp>

#include <exception>
#include <vector>

#include "plugins/bitmaptoolkit/bt_geometry.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_natives.h"

namespace {

constexpr int LINE_8 = 8;

// A colour integer as pixel bytes: bits 16-23, 8-15, 0-7 to bytes 0, 1, 2
// and 255 to the fourth; a one-byte image takes bits 0-7. Nil is zero in
// every byte.
cv::Scalar colourOf(int32_t word, int channels)
{
  if (word == NIL) return cv::Scalar(0, 0, 0, 0);
  const int32_t c = OTOI(word);
  if (channels == 1) return cv::Scalar(c & 255);
  return cv::Scalar((c >> 16) & 255, (c >> 8) & 255, c & 255, 255);
}
int thicknessOf(int32_t word) { return word == NIL ? 1 : OTOI(word); }
bool flagOf(int32_t word) { return word != NIL && OTOI(word) != 0; }

// Runs one drawing call; a thrown error is logged with err alone (or with
// what() under `full`, as "<full> error %s\n").
template <typename Call>
void draw(const char* native, const char* full, Call call)
{
  try {
    call();
  } catch (const cv::Exception& e) {
    if (full)
      ww.MMechostr(16, "%s error %s\n", full, e.what());
    else
      ww.MMechostr(16, "%s", e.err.c_str());
  } catch (const std::exception& e) {
    BTlogError(native, e.what());
  }
}

int nilAnswer(Mmachine* m)
{
  ww.MMset(m, 0, NIL);
  return 0;
}

// The image under the popped arguments: a bitmap (pixels required when
// `pixels`) or, for a buffer form, the buffer with the description the
// caller popped. False: nil answered.
bool imageOf(Mmachine* m, const char* name, bool buffer, const int32_t* d, bool pixels, cv::Mat& view)
{
  const int32_t image = ww.MMget(m, 0);
  if (image == NIL) return false;
  if (!buffer) return BTbitmapView(m, image, pixels, view);
  for (int i = 0; i < 3; i++)
    if (d[i] == NIL) return false;
  return BTbufferView(m, name, image, OTOI(d[0]), OTOI(d[1]), OTOI(d[2]), view) == BTview::made;
}
// The three description words beneath a buffer form's shape arguments.
void pullDescription(Mmachine* m, bool buffer, int32_t* d)
{
  d[0] = d[1] = d[2] = NIL;
  if (buffer)
    for (int i = 2; i >= 0; i--) d[i] = ww.MMpull(m);
}

int circle(Mmachine* m, const char* name, bool buffer)
{
  const int32_t fill = ww.MMpull(m), filled = ww.MMpull(m), thickness = ww.MMpull(m);
  const int32_t outline = ww.MMpull(m), radius = ww.MMpull(m), centreWord = ww.MMpull(m);
  int32_t d[3];
  pullDescription(m, buffer, d);
  cv::Mat view;
  if (centreWord == NIL || radius == NIL || !imageOf(m, name, buffer, d, true, view)) return nilAnswer(m);
  cv::Point centre;
  if (!BTpoint(m, centreWord, centre)) return nilAnswer(m);
  const int r = OTOI(radius);
  if (flagOf(filled))
    draw(name, nullptr, [&] { cv::circle(view, centre, r, colourOf(fill, view.channels()), -1, LINE_8, 0); });
  draw(name, name, [&] {
    cv::circle(view, centre, r, colourOf(outline, view.channels()), thicknessOf(thickness), LINE_8, 0);
  });
  return 0;
}

int rect(Mmachine* m, const char* name, bool buffer)
{
  const int32_t fill = ww.MMpull(m), filled = ww.MMpull(m), thickness = ww.MMpull(m);
  const int32_t outline = ww.MMpull(m), rectWord = ww.MMpull(m);
  int32_t d[3];
  pullDescription(m, buffer, d);
  cv::Mat view;
  if (rectWord == NIL || !imageOf(m, name, buffer, d, false, view)) return nilAnswer(m);
  cv::Rect r;
  if (!BTrect(m, rectWord, r)) return nilAnswer(m);
  // A negative size extends to the left of (or above) the corner.
  if (r.width < 0) r = cv::Rect(r.x + r.width, r.y, -r.width, r.height);
  if (r.height < 0) r = cv::Rect(r.x, r.y + r.height, r.width, -r.height);
  if (flagOf(filled))
    draw(name, nullptr, [&] { cv::rectangle(view, r, colourOf(fill, view.channels()), -1, LINE_8, 0); });
  draw(name, nullptr, [&] {
    cv::rectangle(view, r, colourOf(outline, view.channels()), thicknessOf(thickness), LINE_8, 0);
  });
  return 0;
}

int line(Mmachine* m, const char* name, bool buffer)
{
  const int32_t thickness = ww.MMpull(m), colour = ww.MMpull(m);
  const int32_t endWord = ww.MMpull(m), startWord = ww.MMpull(m);
  int32_t d[3];
  pullDescription(m, buffer, d);
  cv::Mat view;
  if (startWord == NIL || endWord == NIL || !imageOf(m, name, buffer, d, false, view)) return nilAnswer(m);
  cv::Point a, b;
  if (!BTpoint(m, startWord, a) || !BTpoint(m, endWord, b)) return nilAnswer(m);
  draw(name, nullptr,
       [&] { cv::line(view, a, b, colourOf(colour, view.channels()), thicknessOf(thickness), LINE_8, 0); });
  return 0;
}

int path(Mmachine* m, const char* name, bool buffer)
{
  const int32_t thickness = ww.MMpull(m), colour = ww.MMpull(m), list = ww.MMpull(m);
  int32_t d[3];
  pullDescription(m, buffer, d);
  cv::Mat view;
  if (list == NIL || !imageOf(m, name, buffer, d, false, view)) return nilAnswer(m);
  // A nil point is skipped; a nil coordinate counts as -1.
  std::vector<cv::Point> points;
  for (int32_t cell = list; cell != NIL; cell = BTfield(m, cell, 1)) {
    const int32_t point = BTfield(m, cell, 0);
    if (point == NIL) continue;
    const int32_t x = BTfield(m, point, 0), y = BTfield(m, point, 1);
    points.emplace_back(x == NIL ? -1 : OTOI(x), y == NIL ? -1 : OTOI(y));
  }
  draw(name, nullptr, [&] {
    const std::vector<std::vector<cv::Point>> polylines{points};
    cv::polylines(view, polylines, false, colourOf(colour, view.channels()), thicknessOf(thickness), LINE_8, 0);
  });
  return 0;
}

int floodFill(Mmachine* m, const char* name, bool buffer)
{
  const int32_t colour = ww.MMpull(m), seedWord = ww.MMpull(m);
  int32_t d[3];
  pullDescription(m, buffer, d);
  cv::Mat view;
  if (seedWord == NIL || !imageOf(m, name, buffer, d, false, view)) return nilAnswer(m);
  cv::Point seed;
  if (!BTpoint(m, seedWord, seed)) return nilAnswer(m);
  draw(name, nullptr, [&] {
    cv::floodFill(view, seed, colourOf(colour, view.channels()), nullptr, cv::Scalar::all(0), cv::Scalar::all(0), 4);
  });
  return 0;
}

}  // namespace

int _BTDRAWcircle(Mmachine* m) { return circle(m, "_BTDRAWcircle", false); }
int _BTDRAWcircleBuffer(Mmachine* m) { return circle(m, "_BTDRAWcircleBuffer", true); }
int _BTDRAWrect(Mmachine* m) { return rect(m, "_BTDRAWrect", false); }
int _BTDRAWrectBuffer(Mmachine* m) { return rect(m, "_BTDRAWrectBuffer", true); }
int _BTDRAWline(Mmachine* m) { return line(m, "_BTDRAWline", false); }
int _BTDRAWlineBuffer(Mmachine* m) { return line(m, "_BTDRAWlineBuffer", true); }
int _BTDRAWpath(Mmachine* m) { return path(m, "_BTDRAWpath", false); }
int _BTDRAWpathBuffer(Mmachine* m) { return path(m, "_BTDRAWpathBuffer", true); }
int _BTDRAWfloodFill(Mmachine* m) { return floodFill(m, "_BTDRAWfloodFill", false); }
int _BTDRAWfloodFillBuffer(Mmachine* m) { return floodFill(m, "_BTDRAWfloodFillBuffer", true); }
