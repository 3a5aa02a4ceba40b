// The filter natives: box blur, Laplacian, mirror, inversion, contrast and
// brightness, grey, convolution and normal maps, each on a bitmap (one
// function for the 24- and 8-bit rows) or on a pixel-buffer description.
//
// Every filter works through a view of the script's own pixels with the
// view as input and output, so results land in the image. A Laplacian of
// another output depth than the image's goes to new memory and leaves the
// image as it was; a normal map the view cannot hold (one byte per pixel)
// is refused with a line. Nothing thrown by OpenCV or the standard library
// leaves a native: it is logged as "<native> error %s" and the image is
// answered.
//
// Built without fused multiply-adds: the brightness step fuses explicitly
// (fmaf) and the normal map's pixel formula is plain single precision, so
// every target computes the same bytes.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <exception>

#include "plugins/bitmaptoolkit/bt_filters.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_natives.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"

namespace {

constexpr int BORDER_REFLECT_101 = 4;
constexpr int BORDER_REPLICATE = 1;
constexpr int BGR_TO_GREY = 6;

// One filter: its family arguments (words, in script order), a test of
// them made before the image is read (false: nil), and the operation
// (false: nil, after any line of its own).
struct Filter {
  const char* name;
  int extra;
  bool (*accept)(const int32_t* a);
  bool (*run)(const char* name, cv::Mat& view, const int32_t* a);
};

bool anyArguments(const int32_t*) { return true; }

// Stack: the image, then filter.extra family arguments (top). Pops them
// and leaves the image, or nil, in the image's place.
int runOn(Mmachine* m, const Filter& filter, bool buffer)
{
  int32_t a[8];
  for (int i = filter.extra - 1; i >= 0; i--) a[i] = ww.MMpull(m);
  int32_t description[3] = {NIL, NIL, NIL};
  if (buffer)
    for (int i = 2; i >= 0; i--) description[i] = ww.MMpull(m);
  const int32_t image = ww.MMget(m, 0);
  bool nil = image == NIL || !filter.accept(a);
  for (int32_t w : description)
    if (buffer && w == NIL) nil = true;
  cv::Mat view;
  if (!nil && buffer) {
    nil = BTbufferView(m, filter.name, image, OTOI(description[0]), OTOI(description[1]), OTOI(description[2]),
                       view) != BTview::made;
  } else if (!nil) {
    ObjBitmapRecord r;
    nil = !BTbitmapRecord(m, image, r) || !r.pixelBytes();
    if (!nil) view = ConversionTools::KivoBitmapToMat(&r);
    nil = nil || view.empty();
  }
  if (!nil) {
    try {
      nil = !filter.run(filter.name, view, a);
    } catch (const std::exception& e) {
      BTlogError(filter.name, e.what());
    }
  }
  if (nil) ww.MMset(m, 0, NIL);
  return 0;
}

int32_t intOr(int32_t word, int32_t otherwise) { return word == NIL ? otherwise : OTOI(word); }

// ---- box blur --------------------------------------------------------------------------------

bool blurSizes(const int32_t* a) { return a[0] != NIL || a[1] != NIL; }
bool blur(const char*, cv::Mat& view, const int32_t* a)
{
  cv::blur(view, view, cv::Size(BToddKernel(intOr(a[0], -1)), BToddKernel(intOr(a[1], -1))), cv::Point(-1, -1),
           BORDER_REFLECT_101);
  return true;
}

// ---- Laplacian -------------------------------------------------------------------------------

bool bothGiven(const int32_t* a) { return a[0] != NIL && a[1] != NIL; }
bool laplace(const char*, cv::Mat& view, const int32_t* a)
{
  const int depth = OTOI(a[0]);
  // Only bytes (-1 or 0) fit the image; any other depth is still computed,
  // so that the library refuses an aperture alike at every depth, but into
  // memory of its own that is dropped.
  if (depth == -1 || depth == 0) {
    cv::Laplacian(view, view, depth, OTOI(a[1]), 1.0, 0.0, BORDER_REFLECT_101);
  } else {
    cv::Mat result;
    cv::Laplacian(view, result, depth, OTOI(a[1]), 1.0, 0.0, BORDER_REFLECT_101);
  }
  return true;
}

// ---- mirror, inversion -----------------------------------------------------------------------

bool flip(const char*, cv::Mat& view, const int32_t*)
{
  cv::flip(view, view, 1);
  return true;
}
bool invert(const char*, cv::Mat& view, const int32_t*)
{
  cv::bitwise_not(view, view);
  return true;
}

// ---- contrast and brightness -----------------------------------------------------------------

bool brightness(const char*, cv::Mat& view, const int32_t* a)
{
  BTbrightness(view, a[0], a[1]);
  return true;
}

// ---- grey ------------------------------------------------------------------------------------

bool grey(const char*, cv::Mat& view, const int32_t*)
{
  if (view.channels() == 1) return true;
  cv::Mat g;
  cv::cvtColor(view, g, BGR_TO_GREY);
  BTwriteColour(g, g, g, view);
  return true;
}

// ---- convolution -----------------------------------------------------------------------------

// The kernel of the convolution being run (VM thread only).
cv::Mat convolutionKernel;

bool convolve(const char*, cv::Mat& view, const int32_t*)
{
  cv::filter2D(view, view, -1, convolutionKernel, cv::Point(-1, -1), 0.0, BORDER_REFLECT_101);
  return true;
}

// ---- normal map ------------------------------------------------------------------------------

bool normalMap(const char* name, cv::Mat& view, const int32_t* a)
{
  if (view.channels() == 1) {
    ww.MMechostr(2, "%s error: a normal map needs 3 or 4 bytes per pixel\n", name);
    return false;
  }
  cv::Mat n;
  BTnormalMap(view, a[0], a[1], a[2], n);
  BTwriteNormal(n, view);
  return true;
}

const Filter kBlur = {"_BTBLURbitmap", 2, blurSizes, blur};
const Filter kBlurBuffer = {"_BTBLURbitmapBuffer", 2, blurSizes, blur};
const Filter kLaplace = {"_BTLAPLACEbitmap", 2, bothGiven, laplace};
const Filter kLaplaceBuffer = {"_BTLAPLACEbitmapBuffer", 2, bothGiven, laplace};
const Filter kFlip = {"_BTFLIPbitmap", 0, anyArguments, flip};
const Filter kFlipBuffer = {"_BTFLIPbuffer", 0, anyArguments, flip};
const Filter kInvert = {"_BTINVERTbitmap", 0, anyArguments, invert};
const Filter kInvertBuffer = {"_BTINVERTbuffer", 0, anyArguments, invert};
const Filter kBrightness = {"_BTBRIGHTNESSbitmap", 2, anyArguments, brightness};
const Filter kBrightnessBuffer = {"_BTBRIGHTNESSbitmapBuffer", 2, anyArguments, brightness};
const Filter kGrey = {"_BTGRAYSCALEbitmap", 0, anyArguments, grey};
const Filter kGreyBuffer = {"_BTGRAYSCALEbitmapBuffer", 0, anyArguments, grey};
const Filter kNormal = {"_BTNORMALbitmap", 3, anyArguments, normalMap};
const Filter kNormalBuffer = {"_BTNORMALbitmapBuffer", 3, anyArguments, normalMap};

// The kernel is read from the script's array before the image: stack the
// kernel (top) over the image (or the description).
int convolveOn(Mmachine* m, const char* name, bool buffer)
{
  const int32_t rows = ww.MMget(m, 0);
  if (rows == NIL) {
    ww.MMpull(m);
    if (buffer)
      for (int i = 0; i < 3; i++) ww.MMpull(m);
    ww.MMset(m, 0, NIL);
    return 0;
  }
  try {
    convolutionKernel = BTkernelOf(m, rows);
  } catch (const std::exception& e) {
    BTlogError(name, e.what());
    convolutionKernel = cv::Mat();
  }
  const Filter f = {name, 1, anyArguments, convolve};
  const int rc = runOn(m, f, buffer);
  convolutionKernel = cv::Mat();
  return rc;
}

}  // namespace

// ---- shared steps ----------------------------------------------------------------------------

int BToddKernel(int32_t k) { return k % 2 != 1 ? k + 1 : k; }

void BTbrightness(cv::Mat& view, int32_t contrastWord, int32_t brightnessWord)
{
  if (contrastWord == NIL && brightnessWord == NIL) return;
  float c = 1;
  if (contrastWord != NIL) {
    c = OTOF(contrastWord);
    if (c == 0 || std::isnan(c)) c = 0;
  }
  int32_t offset = 0;
  if (brightnessWord != NIL) {
    const float b = OTOF(brightnessWord);
    if (b != 0 && !std::isnan(b)) {
      // Saturated before the conversion: (int) of 3e9 differs by target.
      const double scaled = std::trunc(static_cast<double>(b) * 100.0);
      offset = scaled >= 2147483647.0 ? INT32_MAX : scaled <= -2147483648.0 ? INT32_MIN
                                                                           : static_cast<int32_t>(scaled);
    }
  }
  if (c == 1 && offset == 0) return;
  const float o = static_cast<float>(offset);
  // A byte has 256 values: the formula runs once for each, then every byte
  // is looked up.
  uint8_t table[256];
  for (int v = 0; v < 256; v++) {
    const float r = std::fmaf(c, static_cast<float>(v), o);
    // Clamped first: no float outside 0..255 (or NaN) is converted.
    table[v] = !(r > 0) ? 0 : r >= 255 ? 255 : static_cast<uint8_t>(std::nearbyint(r));
  }
  const int bytes = view.cols * view.channels();
  for (int y = 0; y < view.rows; y++) {
    uint8_t* p = view.ptr<uint8_t>(y);
    for (int x = 0; x < bytes; x++) p[x] = table[p[x]];
  }
}

void BTwriteColour(const cv::Mat& b, const cv::Mat& g, const cv::Mat& r, cv::Mat& view)
{
  if (view.channels() == 3) {
    const cv::Mat layers[3] = {b, g, r};
    cv::merge(layers, 3, view);
    return;
  }
  // Four bytes per pixel: bytes 0 to 2 take the colour, byte 3 stays.
  const cv::Mat layers[3] = {b, g, r};
  const int pairs[] = {0, 0, 1, 1, 2, 2};
  cv::mixChannels(layers, 3, &view, 1, pairs, 3);
}

void BTwriteNormal(const cv::Mat& n, cv::Mat& view)
{
  if (view.channels() == 3) {
    n.copyTo(view);
    return;
  }
  const int pairs[] = {0, 0, 1, 1, 2, 2};
  cv::mixChannels(&n, 1, &view, 1, pairs, 3);
}

cv::Mat BTkernelOf(Mmachine* m, int32_t rows)
{
  const int n = ww.MMsize(m, OTOP(rows));
  cv::Mat kernel = cv::Mat::ones(n, n, CV_32F) / static_cast<double>(n * n);
  for (int j = 0; j < n; j++) {
    const int32_t row = ww.MMfetch(m, OTOP(rows), j);
    if (!ISREF(row)) continue;
    const int k = std::min(ww.MMsize(m, OTOP(row)), n);
    for (int i = 0; i < k; i++) {
      const float v = OTOF(ww.MMfetch(m, OTOP(row), i));
      kernel.at<float>(j, i) = std::isnan(v) ? 0.0f : v;
    }
  }
  return kernel;
}

BTnormalArguments BTnormalArgumentsOf(int32_t strength, int32_t level, int32_t smoothing)
{
  BTnormalArguments r;
  if (strength == NIL) {
    r.magnitude = 1.0f;
    r.sign = 1;
  } else {
    const float s = OTOF(strength);
    if (s == 0 || std::isnan(s)) {
      r.magnitude = 0.1f;
      r.sign = 1;
    } else {
      r.sign = s < 0 ? -1 : 1;
      r.magnitude = std::max(std::fabs(s), 0.1f);
    }
  }
  if (level == NIL) {
    r.level = 7.0f;
  } else {
    const float l = OTOF(level);
    r.level = l == 0 || std::isnan(l) ? 0.0f : l;
  }
  if (smoothing != NIL) {
    const float s = OTOF(smoothing);
    r.smoothing = std::isnan(s) ? 0.0f : s;
  }
  return r;
}

uint8_t BTnormalByte(float component)
{
  const float v = (component + 1) * 128;
  // A component of 1.0 gives 256, which saturates rather than wraps to 0.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(static_cast<unsigned>(v));
}

void BTnormalPixels(const cv::Mat& gx, const cv::Mat& gy, int sign, float z, cv::Mat& n)
{
  n.create(gx.rows, gx.cols, CV_8UC3);
  for (int y = 0; y < gx.rows; y++) {
    const uint8_t* px = gx.ptr<uint8_t>(y);
    const uint8_t* py = gy.ptr<uint8_t>(y);
    uint8_t* out = n.ptr<uint8_t>(y);
    for (int x = 0; x < gx.cols; x++, out += 3) {
      if (std::isinf(z)) {
        // 2^level beyond single precision: the normal is straight up.
        out[0] = 255;
        out[1] = out[2] = 128;
        continue;
      }
      const float fx = (px[x] * 0.007843138f - 1) * static_cast<float>(sign) * 255;
      const float fy = (py[x] * 0.007843138f - 1) * static_cast<float>(sign) * 255;
      const double X = fx, Y = fy, Z = z;
      const double len = std::sqrt(X * X + Y * Y + Z * Z);
      const double inv = len != 0 ? 1 / len : 0;
      out[2] = BTnormalByte(static_cast<float>(inv * X));
      out[1] = BTnormalByte(static_cast<float>(inv * Y));
      out[0] = BTnormalByte(static_cast<float>(inv * Z));
    }
  }
}

void BTnormalMap(const cv::Mat& view, int32_t strength, int32_t level, int32_t smoothing, cv::Mat& n)
{
  const BTnormalArguments args = BTnormalArgumentsOf(strength, level, smoothing);
  cv::Mat g;
  if (view.channels() == 1)
    g = view.clone();
  else
    cv::cvtColor(view, g, BGR_TO_GREY);
  cv::Mat gx, gy;
  cv::Sobel(g, gx, CV_16S, 1, 0, 3, 2.0, 0.0, BORDER_REPLICATE);
  cv::Sobel(g, gy, CV_16S, 0, 1, 3, 2.0, 0.0, BORDER_REPLICATE);
  cv::convertScaleAbs(gx, gx, 1.0, 127.5);
  cv::convertScaleAbs(gy, gy, 1.0, 127.5);
  const float z = (std::pow(2.0f, args.level) + 1) / args.magnitude;
  BTnormalPixels(gx, gy, args.sign, z, n);
  float s = args.smoothing;
  if (s > 0) {
    s = std::min(s, 1.0f);
    const cv::Mat n0 = n.clone();
    const int k = BToddKernel(static_cast<int32_t>(std::max(view.rows, view.cols) * 0.05078125));
    cv::Mat t;
    for (int pass = 0; pass < 3; pass++) {
      cv::GaussianBlur(n, t, cv::Size(k, k), s * 10, s * 10, BORDER_REFLECT_101);
      cv::addWeighted(n, 0.4, t, 0.6, 0.0, n);
    }
    cv::addWeighted(n0, 0.3, t, 0.7, 0.0, n);
  } else if (s < 0) {
    const float amount = std::min(std::fabs(s), 1.0f);
    const cv::Mat sharpen = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::Mat t;
    cv::filter2D(n, t, -1, sharpen, cv::Point(-1, -1), 0.0, BORDER_REFLECT_101);
    cv::addWeighted(n, 1 - amount, t, amount, 0.0, n);
  }
}

// ---- the natives -----------------------------------------------------------------------------

int _BTBLURbitmap(Mmachine* m) { return runOn(m, kBlur, false); }
int _BTBLURbitmapBuffer(Mmachine* m) { return runOn(m, kBlurBuffer, true); }
int _BTLAPLACEbitmap(Mmachine* m) { return runOn(m, kLaplace, false); }
int _BTLAPLACEbitmapBuffer(Mmachine* m) { return runOn(m, kLaplaceBuffer, true); }
int _BTFLIPbitmap(Mmachine* m) { return runOn(m, kFlip, false); }
int _BTFLIPbuffer(Mmachine* m) { return runOn(m, kFlipBuffer, true); }
int _BTINVERTbitmap(Mmachine* m) { return runOn(m, kInvert, false); }
int _BTINVERTbuffer(Mmachine* m) { return runOn(m, kInvertBuffer, true); }
int _BTBRIGHTNESSbitmap(Mmachine* m) { return runOn(m, kBrightness, false); }
int _BTBRIGHTNESSbitmapBuffer(Mmachine* m) { return runOn(m, kBrightnessBuffer, true); }
int _BTGRAYSCALEbitmap(Mmachine* m) { return runOn(m, kGrey, false); }
int _BTGRAYSCALEbitmapBuffer(Mmachine* m) { return runOn(m, kGreyBuffer, true); }
int _BTNORMALbitmap(Mmachine* m) { return runOn(m, kNormal, false); }
int _BTNORMALbitmapBuffer(Mmachine* m) { return runOn(m, kNormalBuffer, true); }
int _BTFILTERbitmap(Mmachine* m) { return convolveOn(m, "_BTFILTERbitmap", false); }
int _BTFILTERbitmapBuffer(Mmachine* m) { return convolveOn(m, "_BTFILTERbitmapBuffer", true); }
