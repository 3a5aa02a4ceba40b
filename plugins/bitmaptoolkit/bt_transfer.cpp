// Scaling, rectangle copies and blends between bitmaps, colour-and-alpha
// pairs and pixel buffers, written into the destination's own pixels.
//
// A source of another pixel size is converted to the destination's first
// (BTsamePixelSize), so no OpenCV call ever writes new memory in place of
// the destination and answers as if done. Opacity layers narrower or
// shorter than their colour layer are refused before anything is written:
// a region of the colour layer would not exist in them. Nothing thrown
// leaves a native; what has no line of its own is "<native> error %s".
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>

#include "plugins/bitmaptoolkit/bt_geometry.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_natives.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"

namespace {

// Moves pixels between script images by scaling, copying or blending, and writes through cv::Mat
// views that lie on the destination's own memory. A native pulls its arguments from the last to
// the second and reads the first in place, so the destination is already the result when the work
// succeeds; a refusal overwrites it with NIL. Between those ends it makes the views, clips the
// rectangles if it has some, and runs the OpenCV work inside guarded. Views come before clipping,
// since clipping needs the image sizes, and clipping comes before any write.
constexpr int BICUBIC = 2;
// These are OpenCV's values for INTER_CUBIC and INTER_AREA. Plain copies and the blends resize
// bicubic, the colour-and-alpha copy by area.
constexpr int AREA = 3;

// The flag cv::resize gets for a script's interpolation code.
int interpolationFlag(int32_t code)
{
  // A NIL code is no error: it selects bilinear, as an unknown code does.
  if (code == NIL) return 1;
  switch (OTOI(code)) {
    case 0: case 1: case 2: case 3: case 4: return OTOI(code);
    // Codes 0 to 4 pass through unchanged, but 5 and 6 are the scripts' own numbering and need
    // translating.
    case 5: return 7;
    case 6: return 16;
    default: return 1;
  }
}

// NaN counts as nothing blended.
float opacityOf(int32_t word)
{
  // NaN is tested before the clamp because comparisons with NaN are false, so a clamp made of
  // comparisons could let it through.
  const float f = OTOF(word);
  return std::isnan(f) ? 0.0f : BTclampOpacity(f);
}

// Only logs. The caller still has to put NIL in the result slot, usually through answer(m, false).
void lineOf(const char* name, const char* what) { ww.MMechostr(2, "%s error: %s\n", name, what); }

// src, in dst's pixel size, resized to dst's size with `flag` when it
// differs, into dst's own memory.
void transfer(cv::Mat& dst, const cv::Mat& src, int flag)
{
  // copyTo and resize both call create() on dst, which keeps the memory only if size and type
  // already match. Converting the channels first makes them match; otherwise dst would point to
  // fresh memory and the script's image would stay as it was.
  const cv::Mat s = BTsamePixelSize(src, dst.channels());
  if (s.size() == dst.size())
    s.copyTo(dst);
  else
    cv::resize(s, dst, dst.size(), 0, 0, flag);
}

// The source region as the blend takes it: resized bicubic to `size` and
// in `channels`, new memory only when needed.
cv::Mat blendSource(const cv::Mat& src, cv::Size size, int channels)
{
  cv::Mat s = BTsamePixelSize(src, channels);
  // The result may share pixels with the source, so callers must treat it as read-only.
  if (s.size() == size) return s;
  cv::Mat scaled;
  cv::resize(s, scaled, size, 0, 0, BICUBIC);
  return scaled;
}

// Both rectangles read, with their lines.
bool readRects(Mmachine* m, const char* name, int32_t dstWord, cv::Rect& dr, int32_t srcWord, cv::Rect& sr)
{
  // The destination is read first, so when both rectangles are bad only its line is logged.
  if (!BTrect(m, dstWord, dr)) {
    lineOf(name, "some dest rect parameters are NIL");
    return false;
  }
  if (!BTrect(m, srcWord, sr)) {
    lineOf(name, "some src rect parameters are NIL");
    return false;
  }
  return true;
}

// Changes both rectangles in place. Take regions such as d(dr) only after it returned true, as
// cv::Mat throws on a rectangle that reaches outside the image.
bool clip(const char* name, const cv::Mat& src, cv::Rect& sr, const cv::Mat& dst, cv::Rect& dr)
{
  if (ConversionTools::ClipBitmapRect(src, sr, dst, dr)) return true;
  lineOf(name, "src rect size <= 0");
  return false;
}

// The layers of a pair: colour word 0, alpha word 1.
struct Pair {
  int32_t colour = NIL, alpha = NIL;
};
// Either word may come back NIL. Callers decide what that means: scaling and copying go on without
// a missing alpha, blending refuses.
Pair pairOf(Mmachine* m, int32_t word) { return {BTfield(m, word, 0), BTfield(m, word, 1)}; }

// An opacity layer covers its colour layer.
bool covers(const cv::Mat& alpha, const cv::Mat& colour)
{
  // One rectangle, clipped to the colour layer, is applied to both layers. With a colour layer 100
  // wide, an alpha layer of 120 holds every such region, and one of 90 does not.
  return alpha.cols >= colour.cols && alpha.rows >= colour.rows;
}

// On success nothing is written, because slot 0 still holds the destination.
int answer(Mmachine* m, bool ok)
{
  if (!ok) ww.MMset(m, 0, NIL);
  return 0;
}

// Runs `body`, logging what it throws as "<name> error %s"; its answer, or
// `thrown` when it threw.
template <typename Body>
bool guarded(const char* name, bool thrown, Body body)
{
  // cv::Exception derives from std::exception, so failed OpenCV assertions end here too. Pixels
  // written before the throw stay written.
  try {
    return body();
  } catch (const std::exception& e) {
    BTlogError(name, e.what());
    return thrown;
  }
}

// Four words of a buffer description, top of them last in `w`.
void pullDescription(Mmachine* m, int32_t* w)
{
  // Counts down because the last argument is on top. It pulls all four words, so it suits a
  // source; a destination's first word must stay in its slot.
  for (int i = 3; i >= 0; i--) w[i] = ww.MMpull(m);
}
// Has to run before viewOf, which decodes the words as integers.
bool anyNil(const int32_t* w, int n)
{
  for (int i = 0; i < n; i++)
    if (w[i] == NIL) return true;
  return false;
}
// The first word goes on undecoded; then come the two dimensions and the bytes per pixel.
BTview viewOf(Mmachine* m, const char* name, const int32_t* d, cv::Mat& view)
{
  return BTbufferView(m, name, d[0], OTOI(d[1]), OTOI(d[2]), OTOI(d[3]), view);
}

// The rectangle copy's last step: both rectangles clipped to their images,
// then the source region into the destination's, bicubic where the sizes
// differ; false (with its line) when nothing is left or it threw.
bool copyClipped(const char* name, cv::Mat& d, cv::Rect dr, const cv::Mat& s, cv::Rect sr)
{
  // dr and sr are copies here, so clipping leaves the caller's rectangles alone.
  if (!clip(name, s, sr, d, dr)) return false;
  return guarded(name, false, [&] {
    // A region shares the pixels of d. It needs a name because transfer takes a non-const
    // reference.
    cv::Mat region = d(dr);
    transfer(region, s(sr), BICUBIC);
    return true;
  });
}

// Resizes `s` into the pixels of `d` in place: `d` views the script's memory,
// so it must not be reallocated (its size and channels are the target's).
void resizeInto(cv::Mat d, const cv::Mat& s, int flag)
{
  // Passing d by value copies the header, not the pixels, so the writes still reach the script's
  // image.
  cv::resize(BTsamePixelSize(s, d.channels()), d, d.size(), 0, 0, flag);
}

}  // namespace

// ---- scaling ---------------------------------------------------------------------------------

int _BTSCALEbitmap(Mmachine* m)
{
  const char* name = "_BTSCALEbitmap";
  const int32_t code = ww.MMpull(m);
  const int32_t src = ww.MMpull(m);
  const int32_t dst = ww.MMget(m, 0);
  cv::Mat d, s;
  if (src == NIL || !BTbitmapView(m, dst, true, d) || !BTbitmapView(m, src, true, s)) return answer(m, false);
  const int flag = interpolationFlag(code);
  guarded(name, true, [&] {
    resizeInto(d, s, flag);
    return true;
  });
  // guarded's answer is not used: after a throw the error is logged and the destination remains
  // the result.
  return 0;
}

int _BTSCALEalphaBitmap(Mmachine* m)
{
  const char* name = "_BTSCALEalphaBitmap";
  const int32_t code = ww.MMpull(m);
  const int32_t srcWord = ww.MMpull(m);
  const int32_t dstWord = ww.MMget(m, 0);
  if (srcWord == NIL || dstWord == NIL) return answer(m, false);
  const Pair dp = pairOf(m, dstWord), sp = pairOf(m, srcWord);
  cv::Mat d, s, da, sa;
  if (!BTbitmapView(m, dp.colour, true, d) || !BTbitmapView(m, sp.colour, true, s)) return answer(m, false);
  // With an alpha layer on one side only, the colour is still scaled and that alpha stays
  // untouched.
  const bool alphas = dp.alpha != NIL && sp.alpha != NIL;
  // Both alpha views are made before the colour is resized, so a refusal here leaves the
  // destination unchanged.
  if (alphas && (!BTbitmapView(m, dp.alpha, true, da) || !BTbitmapView(m, sp.alpha, true, sa)))
    return answer(m, false);
  const int flag = interpolationFlag(code);
  guarded(name, true, [&] {
    resizeInto(d, s, flag);
    if (alphas) resizeInto(da, sa, flag);
    return true;
  });
  return 0;
}

// Nine arguments: the code, four source words and three destination words are pulled, which makes
// eight, and the ninth is read in place.
int _BTSCALEbitmapBuffer(Mmachine* m)
{
  const char* name = "_BTSCALEbitmapBuffer";
  const int32_t code = ww.MMpull(m);
  int32_t sd[4], dd[4];
  pullDescription(m, sd);
  for (int i = 3; i >= 1; i--) dd[i] = ww.MMpull(m);
  dd[0] = ww.MMget(m, 0);
  // The code is left out of this test because NIL selects bilinear.
  if (anyNil(sd, 4) || anyNil(dd, 4)) return answer(m, false);
  cv::Mat s, d;
  if (viewOf(m, name, sd, s) != BTview::made || viewOf(m, name, dd, d) != BTview::made) return answer(m, false);
  const int flag = interpolationFlag(code);
  guarded(name, true, [&] {
    resizeInto(d, s, flag);
    return true;
  });
  return 0;
}

// ---- rectangle copies --------------------------------------------------------------------------

int _BTCPbitmapRect(Mmachine* m)
{
  const char* name = "_BTCPbitmapRect";
  const int32_t srcRect = ww.MMpull(m);
  const int32_t src = ww.MMpull(m);
  const int32_t dstRect = ww.MMpull(m);
  const int32_t dst = ww.MMget(m, 0);
  // Tested after all the pulls, so a refusal leaves the stack as balanced as a success does.
  if (dst == NIL || dstRect == NIL || src == NIL || srcRect == NIL) {
    lineOf(name, "some arguments are NIL");
    return answer(m, false);
  }
  cv::Rect dr, sr;
  if (!readRects(m, name, dstRect, dr, srcRect, sr)) return answer(m, false);
  cv::Mat d, s;
  if (!BTbitmapView(m, dst, true, d) || !BTbitmapView(m, src, true, s)) return answer(m, false);
  return answer(m, copyClipped(name, d, dr, s, sr));
}

int _BTCPalphaBitmapRect(Mmachine* m)
{
  const char* name = "_BTCPalphaBitmapRect";
  const int32_t srcRect = ww.MMpull(m);
  const int32_t srcWord = ww.MMpull(m);
  const int32_t dstRect = ww.MMpull(m);
  const int32_t dstWord = ww.MMget(m, 0);
  if (dstWord == NIL || dstRect == NIL || srcWord == NIL || srcRect == NIL) {
    lineOf(name, "some arguments are NIL");
    return answer(m, false);
  }
  cv::Rect dr, sr;
  if (!readRects(m, name, dstRect, dr, srcRect, sr)) return answer(m, false);
  const Pair dp = pairOf(m, dstWord), sp = pairOf(m, srcWord);
  if (dp.colour == NIL || sp.colour == NIL) {
    lineOf(name, "AlphaBitmaps miscreated");
    return answer(m, false);
  }
  cv::Mat d, s, da, sa;
  if (!BTbitmapView(m, dp.colour, false, d) || !BTbitmapView(m, sp.colour, false, s)) return answer(m, false);
  const bool alphas = dp.alpha != NIL && sp.alpha != NIL;
  if (alphas) {
    if (!BTbitmapView(m, dp.alpha, true, da) || !BTbitmapView(m, sp.alpha, true, sa)) return answer(m, false);
    // Must precede the clipping and the regions below, which apply the colour rectangles to the
    // alpha layers.
    if (!covers(da, d) || !covers(sa, s)) {
      lineOf(name, "AlphaBitmaps miscreated");
      return answer(m, false);
    }
  }
  // Clipped once, against the colour layers, and reused for alpha so that both layers stay
  // aligned.
  if (!clip(name, s, sr, d, dr)) return answer(m, false);
  return answer(m, guarded(name, false, [&] {
    cv::Mat region = d(dr);
    transfer(region, s(sr), AREA);
    if (alphas) {
      cv::Mat alphaRegion = da(dr);
      transfer(alphaRegion, sa(sr), AREA);
    }
    return true;
  }));
}

int _BTCPbitmapBufferRect(Mmachine* m)
{
  const char* name = "_BTCPbitmapBufferRect";
  const int32_t srcRect = ww.MMpull(m);
  int32_t sd[4], dd[4];
  pullDescription(m, sd);
  const int32_t dstRect = ww.MMpull(m);
  for (int i = 3; i >= 1; i--) dd[i] = ww.MMpull(m);
  dd[0] = ww.MMget(m, 0);
  if (anyNil(dd, 4) || anyNil(sd, 4) || dstRect == NIL || srcRect == NIL) {
    lineOf(name, "some arguments are NIL");
    return answer(m, false);
  }
  cv::Rect dr, sr;
  if (!readRects(m, name, dstRect, dr, srcRect, sr)) return answer(m, false);
  cv::Mat d, s;
  if (viewOf(m, name, dd, d) != BTview::made || viewOf(m, name, sd, s) != BTview::made) return answer(m, false);
  return answer(m, copyClipped(name, d, dr, s, sr));
}

// ---- blends ----------------------------------------------------------------------------------

int _BTBLENDbitmaps(Mmachine* m)
{
  const char* name = "_BTBLENDbitmaps";
  const int32_t opacity = ww.MMpull(m);
  const int32_t srcRect = ww.MMpull(m);
  const int32_t src = ww.MMpull(m);
  const int32_t dstRect = ww.MMpull(m);
  const int32_t dst = ww.MMget(m, 0);
  // A NIL opacity is refused here, while _BTBLENDalphaBitmaps replaces it with a default.
  if (dst == NIL || dstRect == NIL || src == NIL || srcRect == NIL || opacity == NIL) {
    lineOf(name, "some arguments are NIL");
    return answer(m, false);
  }
  const float f = opacityOf(opacity);
  cv::Rect dr, sr;
  if (!readRects(m, name, dstRect, dr, srcRect, sr)) return answer(m, false);
  cv::Mat d, s;
  if (!BTbitmapView(m, dst, true, d) || !BTbitmapView(m, src, true, s)) return answer(m, false);
  if (!clip(name, s, sr, d, dr)) return answer(m, false);
  return answer(m, guarded(name, false, [&] {
    cv::Mat region = d(dr);
    // Blend gets a source that already has the region's size and channels.
    ConversionTools::Blend(region, blendSource(s(sr), region.size(), region.channels()), f);
    return true;
  }));
}

int _BTBLENDbitmapsBuffer(Mmachine* m)
{
  const char* name = "_BTBLENDbitmapsBuffer";
  const int32_t opacity = ww.MMpull(m);
  const int32_t srcRect = ww.MMpull(m);
  int32_t sd[4], dd[4];
  pullDescription(m, sd);
  const int32_t dstRect = ww.MMpull(m);
  for (int i = 3; i >= 1; i--) dd[i] = ww.MMpull(m);
  dd[0] = ww.MMget(m, 0);
  if (anyNil(dd, 4) || anyNil(sd, 4) || opacity == NIL || dstRect == NIL || srcRect == NIL) {
    lineOf(name, "some arguments are NIL");
    return answer(m, false);
  }
  const float f = opacityOf(opacity);
  cv::Rect dr, sr;
  if (!readRects(m, name, dstRect, dr, srcRect, sr)) return answer(m, false);
  cv::Mat d, s;
  if (viewOf(m, name, dd, d) != BTview::made || viewOf(m, name, sd, s) != BTview::made) return answer(m, false);
  if (!clip(name, s, sr, d, dr)) return answer(m, false);
  return answer(m, guarded(name, false, [&] {
    cv::Mat region = d(dr);
    ConversionTools::Blend(region, blendSource(s(sr), region.size(), region.channels()), f);
    return true;
  }));
}

int _BTBLENDalphaBitmaps(Mmachine* m)
{
  const char* name = "_BTBLENDalphaBitmaps";
  const int32_t opacity = ww.MMpull(m);
  const int32_t srcRect = ww.MMpull(m);
  const int32_t srcWord = ww.MMpull(m);
  const int32_t dstRect = ww.MMpull(m);
  const int32_t dstWord = ww.MMget(m, 0);
  if (dstWord == NIL || dstRect == NIL || srcWord == NIL || srcRect == NIL) {
    lineOf(name, "some arguments are NIL");
    return answer(m, false);
  }
  // NIL means half opacity, which is why the test above does not include it.
  const float f = opacity == NIL ? 0.5f : opacityOf(opacity);
  cv::Rect dr, sr;
  if (!readRects(m, name, dstRect, dr, srcRect, sr)) return answer(m, false);
  const Pair dp = pairOf(m, dstWord), sp = pairOf(m, srcWord);
  if (dp.colour == NIL || dp.alpha == NIL || sp.colour == NIL || sp.alpha == NIL) {
    lineOf(name, "AlphaBitmaps miscreated or alpha part is missing");
    return answer(m, false);
  }
  ObjBitmapRecord r[4];
  cv::Mat d, da, s, sa;
  if (!BTbitmapView(m, dp.colour, false, d, &r[0]) || !BTbitmapView(m, dp.alpha, false, da, &r[1]) ||
      !BTbitmapView(m, sp.colour, false, s, &r[2]) || !BTbitmapView(m, sp.alpha, false, sa, &r[3]))
    return answer(m, false);
  // Covers all four layers, colour as well as alpha, before any region is taken.
  for (const ObjBitmapRecord& each : r)
    if (!each.pixelBytes()) {
      lineOf(name, "empty alpha channel");
      return answer(m, false);
    }
  if (!covers(da, d) || !covers(sa, s)) {
    lineOf(name, "AlphaBitmaps miscreated or alpha part is missing");
    return answer(m, false);
  }
  if (!clip(name, s, sr, d, dr)) return answer(m, false);
  return answer(m, guarded(name, false, [&] {
    cv::Mat region = d(dr), alphaRegion = da(dr);
    const cv::Mat colour = blendSource(s(sr), region.size(), region.channels());
    // Alpha is reduced to one channel, and its region has the colour region's size because both
    // use dr.
    const cv::Mat alpha = blendSource(sa(sr), alphaRegion.size(), 1);
    ConversionTools::Blend(region, alphaRegion, colour, alpha, f);
    return true;
  }));
}

int _BTBLENDalphaBitmapsBuffer(Mmachine* m)
{
  const char* name = "_BTBLENDalphaBitmapsBuffer";
  const int32_t opacity = ww.MMpull(m);
  const int32_t alphaWord = ww.MMpull(m);
  const int32_t srcRect = ww.MMpull(m);
  int32_t sd[4], dd[4];
  pullDescription(m, sd);
  const int32_t dstRect = ww.MMpull(m);
  for (int i = 3; i >= 1; i--) dd[i] = ww.MMpull(m);
  dd[0] = ww.MMget(m, 0);
  if (anyNil(dd, 4) || anyNil(sd, 4) || opacity == NIL || srcRect == NIL || dstRect == NIL || alphaWord == NIL) {
    lineOf(name, "some arguments are NIL");
    return answer(m, false);
  }
  const float f = opacityOf(opacity);
  cv::Rect dr, sr;
  if (!readRects(m, name, dstRect, dr, srcRect, sr)) return answer(m, false);
  // The opacity buffer belongs to the source and has no dimensions of its own: a 640 by 480 source
  // at 3 bytes gives 640 by 480 at 1 byte, so sr fits both.
  const int32_t alphaDescription[4] = {alphaWord, sd[1], sd[2], ITOO(1)};
  cv::Mat s, a, d;
  if (viewOf(m, name, sd, s) != BTview::made || viewOf(m, name, alphaDescription, a) != BTview::made ||
      viewOf(m, name, dd, d) != BTview::made)
    return answer(m, false);
  if (d.channels() < 3) {
    ww.MMechostr(2, "%s error: an alpha blend needs 3 or 4 bytes per pixel\n", name);
    return answer(m, false);
  }
  // Calls the clipper directly, so an empty result answers NIL without the line that clip would
  // log.
  if (!ConversionTools::ClipBitmapRect(s, sr, d, dr)) return answer(m, false);
  return answer(m, guarded(name, false, [&] {
    cv::Mat region = d(dr);
    const cv::Mat colour = blendSource(s(sr), region.size(), region.channels());
    const cv::Mat alpha = blendSource(a(sr), region.size(), 1);
    ConversionTools::Blend(region, colour, alpha, f);
    return true;
  }));
}
