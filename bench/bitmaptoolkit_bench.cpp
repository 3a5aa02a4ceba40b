// The imaging toolkit's filters and blends on 1920 by 1080 bitmaps (and
// 1921 wide, so rows are padded), called as the interpreter calls them,
// beside the same OpenCV work on a plain matrix: the counter Mpx is
// megapixels a second. What a native costs beyond OpenCV is the argument
// handling, the view over the bitmap and the padded rows. Then scaling,
// rectangle copies and blends between bitmaps (Mpx of the destination),
// and at 640 by 480 JPEG strings and motion (fps: calls a second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "kernel/compiler/codegen.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "launcher/plugin_registry.h"
#include "plugins/bitmap_record.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/plugin.h"
#include "support/config.h"
#include "bench/plugin_bench_machine.h"

extern const PluginEntry kivoPlugin_libos2d24;
extern const PluginEntry kivoPlugin_bitmaptoolkit;

namespace {

constexpr int H = 1080;


// One machine with both plug-ins loaded.
struct Bench : PluginBenchMachine {
  // Both entries are needed even for the toolkit's own natives, because create makes its bitmaps
  // with _CRbitmap, which comes from libos2d24.
  Bench() : PluginBenchMachine({&kivoPlugin_libos2d24, &kivoPlugin_bitmaptoolkit}) {}
  // A new 24-bit bitmap of a test picture, pushed; its view in `view`.
  int32_t create(int w, cv::Mat& view, int h = H)
  {
    MMpush(&m, kBenchChannel);
    MMpush(&m, ITOO(w));
    MMpush(&m, ITOO(h));
    const int32_t v = call("_CRbitmap");
    const ObjBitmapRecord r = bitmapRecordRead(MMstart(&m, OTOP(MMfetch(&m, OTOP(v), 2))));
    // The picture is written through this view, so it lands in the bitmap's own pixels. Going
    // through at() respects the row step, which matters when rows are padded.
    view = ConversionTools::KivoBitmapToMat(&r);
    // The casts to uint8_t wrap modulo 256: at x = 100, y = 0 blue is 700 - 512 = 188, green 100
    // and red 0. The picture depends only on x and y, so two bitmaps of one size start out
    // identical.
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) view.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3));
    return v;
  }
};

Bench& bench()
{
  // Built on the first call and then shared by every bench in the process. Each bench must
  // therefore leave the stack as deep as it found it, or the leftovers pile up under the next one.
  static Bench b;
  return b;
}

void megapixels(benchmark::State& state, double perIteration)
{
  // kIsRate divides the total by the elapsed time. One pass over 1920 x 1080 is 2.0736 megapixels,
  // so 4 ms a pass shows as about 518.
  state.counters["Mpx"] = benchmark::Counter(static_cast<double>(state.iterations()) * perIteration / 1e6,
                                               benchmark::Counter::kIsRate);
}

// A 5 x 5 kernel as the script's array of rows, pushed.
void pushKernel(Mmachine* m)
{
  const int32_t outer = MMmalloc(m, 5, MM_VALUES);
  // The outer array is pushed before any row is allocated, so a collection caused by a row's
  // MMmalloc still finds it. For the same reason it is fetched from the stack again at each store:
  // the collection may have moved it, and `outer` would then be stale.
  MMpush(m, PTOO(outer));
  for (int j = 0; j < 5; j++) {
    const int32_t row = MMmalloc(m, 5, MM_VALUES);
    // The centre weighs 0.6 and the other 24 cells 0.0167 each, 1.0008 in total, so the filter
    // hardly changes the overall brightness.
    for (int i = 0; i < 5; i++) MMstore(m, row, i, FTOO(i == 2 && j == 2 ? 0.6f : 0.0167f));
    MMstore(m, OTOP(MMget(m, 0)), j, PTOO(row));
  }
}
cv::Mat kernel5()
{
  // The same weights as in pushKernel. Change both together, or the native and OpenCV no longer
  // filter alike.
  cv::Mat k(5, 5, CV_32F, cv::Scalar(0.0167f));
  k.at<float>(2, 2) = 0.6f;
  return k;
}

// Each value selects one case in native() and its counterpart in opencv(). Neither switch has a
// default, so a new value needs a case in both.
enum Op { BLUR, BRIGHTNESS, GREY, CONVOLVE, NORMAL };

void native(benchmark::State& state, Op op)
{
  Bench& b = bench();
  const int w = static_cast<int>(state.range(0));
  cv::Mat view;
  const int32_t bitmap = b.create(w, view);
  for (auto _ : state) {
    // Each pass pushes the bitmap again above the slot that create filled. The call replaces its
    // arguments with one result, which the single MMpull after the switch removes, so the depth is
    // the same on every pass.
    MMpush(&b.m, bitmap);
    switch (op) {
      case BLUR:
        MMpush(&b.m, ITOO(5));
        MMpush(&b.m, ITOO(5));
        benchmark::DoNotOptimize(b.call("_BTBLURbitmap"));
        break;
      case BRIGHTNESS:
        MMpush(&b.m, FTOO(1.1f));
        MMpush(&b.m, FTOO(0.05f));
        benchmark::DoNotOptimize(b.call("_BTBRIGHTNESSbitmap"));
        break;
      case GREY: benchmark::DoNotOptimize(b.call("_BTGRAYSCALEbitmap")); break;
      case CONVOLVE:
        // The kernel's six arrays are built anew on each pass, so their cost is part of the
        // native's time.
        pushKernel(&b.m);
        benchmark::DoNotOptimize(b.call("_BTFILTERbitmap"));
        break;
      case NORMAL:
        MMpush(&b.m, NIL);
        MMpush(&b.m, NIL);
        MMpush(&b.m, FTOO(0.5f));
        benchmark::DoNotOptimize(b.call("_BTNORMALbitmap"));
        break;
    }
    MMpull(&b.m);
  }
  // Drops the bitmap that create pushed.
  MMpull(&b.m);
  megapixels(state, static_cast<double>(w) * H);
}

void opencv(benchmark::State& state, Op op)
{
  const int w = static_cast<int>(state.range(0));
  cv::Mat m(H, w, CV_8UC3, cv::Scalar(40, 90, 200)), grey;
  // The random values replace the uniform fill. From here on m is both input and output, so each
  // pass works on the result of the one before.
  cv::randu(m, 0, 255);
  const cv::Mat k = kernel5();
  for (auto _ : state) {
    switch (op) {
      case BLUR: cv::blur(m, m, cv::Size(5, 5), cv::Point(-1, -1), 4); break;
      // Computes 1.1 * v + 5 and saturates to 8 bits: 100 becomes 115, while 230 would give 258
      // and is stored as 255.
      case BRIGHTNESS: m.convertTo(m, -1, 1.1, 5); break;
      case GREY: {
        cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
        // Three headers over one plane, so no pixels are copied here. Merging them keeps m at
        // three channels, which the BGR2GRAY conversion of the next pass requires.
        const cv::Mat layers[3] = {grey, grey, grey};
        cv::merge(layers, 3, m);
        break;
      }
      case CONVOLVE: cv::filter2D(m, m, -1, k, cv::Point(-1, -1), 0.0, 4); break;
      case NORMAL: {
        cv::Mat gx, gy, t;
        cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
        // The gradients need signed 16-bit results: with a 3 x 3 kernel and scale 2 they range
        // from -2040 to 2040, which 8 bits would clip.
        cv::Sobel(grey, gx, CV_16S, 1, 0, 3, 2.0, 0.0, cv::BORDER_REPLICATE);
        cv::Sobel(grey, gy, CV_16S, 0, 1, 3, 2.0, 0.0, cv::BORDER_REPLICATE);
        // Stores |g + 127.5| saturated to 8 bits. A flat area lands in the middle of the range and
        // a gradient of 200 clips to 255, while -300 gives |-172.5| and so folds back to a
        // positive value.
        cv::convertScaleAbs(gx, gx, 1.0, 127.5);
        cv::convertScaleAbs(gy, gy, 1.0, 127.5);
        const cv::Mat layers[3] = {gx, gy, grey};
        cv::Mat n;
        cv::merge(layers, 3, n);
        // Each pass keeps 0.4 of the picture and adds 0.6 of its blur, so after three passes 0.4 *
        // 0.4 * 0.4 = 0.064 of a pixel's starting value comes through unblurred. The blur goes to
        // t because addWeighted still needs the unblurred n. The 97-tap kernel reaches 48 pixels
        // to each side, far beyond three sigma (15), and its length drives the cost.
        for (int pass = 0; pass < 3; pass++) {
          cv::GaussianBlur(n, t, cv::Size(97, 97), 5, 5, 4);
          cv::addWeighted(n, 0.4, t, 0.6, 0.0, n);
        }
        n.copyTo(m);
        break;
      }
    }
    benchmark::DoNotOptimize(m.data);
  }
  megapixels(state, static_cast<double>(w) * H);
}

// BENCHMARK registers a function under its own name, so each operation gets a thin wrapper, with
// the native and its OpenCV counterpart side by side.
void BM_BTBLURbitmap(benchmark::State& s) { native(s, BLUR); }
void BM_OpenCvBlur(benchmark::State& s) { opencv(s, BLUR); }
void BM_BTBRIGHTNESSbitmap(benchmark::State& s) { native(s, BRIGHTNESS); }
void BM_OpenCvConvertTo(benchmark::State& s) { opencv(s, BRIGHTNESS); }
void BM_BTGRAYSCALEbitmap(benchmark::State& s) { native(s, GREY); }
void BM_OpenCvCvtColorMerge(benchmark::State& s) { opencv(s, GREY); }
void BM_BTFILTERbitmap5x5(benchmark::State& s) { native(s, CONVOLVE); }
void BM_OpenCvFilter2D5x5(benchmark::State& s) { opencv(s, CONVOLVE); }
void BM_BTNORMALbitmap(benchmark::State& s) { native(s, NORMAL); }
void BM_OpenCvNormalSteps(benchmark::State& s) { opencv(s, NORMAL); }
// A 1920-pixel row takes 5760 bytes, a multiple of four; a 1921-pixel row takes 5763, which is
// not, and so brings in the padding. The macro continues the expression that BENCHMARK(...) opens,
// and the semicolon comes from the line that uses it.
#define WIDTHS ->Arg(1920)->Arg(1921)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BTBLURbitmap) WIDTHS;
BENCHMARK(BM_OpenCvBlur) WIDTHS;
BENCHMARK(BM_BTBRIGHTNESSbitmap) WIDTHS;
BENCHMARK(BM_OpenCvConvertTo) WIDTHS;
BENCHMARK(BM_BTGRAYSCALEbitmap) WIDTHS;
BENCHMARK(BM_OpenCvCvtColorMerge) WIDTHS;
BENCHMARK(BM_BTFILTERbitmap5x5) WIDTHS;
BENCHMARK(BM_OpenCvFilter2D5x5) WIDTHS;
BENCHMARK(BM_BTNORMALbitmap) WIDTHS;
BENCHMARK(BM_OpenCvNormalSteps) WIDTHS;

// ---- blends against cv::addWeighted -------------------------------------------------------------

void BM_BlendCrossFade(benchmark::State& state)
{
  cv::Mat d(H, 1920, CV_8UC3), s(H, 1920, CV_8UC3);
  cv::randu(d, 0, 255);
  cv::randu(s, 0, 255);
  // Blend is called directly on plain matrices, so no stack traffic, argument handling or bitmap
  // view is in this time, unlike in the native benches.
  for (auto _ : state) ConversionTools::Blend(d, s, 0.5f);
  megapixels(state, 1920.0 * H);
}
void BM_BlendRGBA(benchmark::State& state)
{
  // Mpx counts pixels, not bytes: with four channels, the same Mpx means a third more data than in
  // the three-channel benches.
  cv::Mat d(H, 1920, CV_8UC4), s(H, 1920, CV_8UC4);
  cv::randu(d, 0, 255);
  cv::randu(s, 0, 255);
  for (auto _ : state) ConversionTools::Blend(d, s, 0.5f);
  megapixels(state, 1920.0 * H);
}
void BM_BlendAlphaPlanes(benchmark::State& state)
{
  cv::Mat d(H, 1920, CV_8UC3), s(H, 1920, CV_8UC3), da(H, 1920, CV_8UC1), sa(H, 1920, CV_8UC1);
  cv::randu(d, 0, 255);
  cv::randu(s, 0, 255);
  cv::randu(da, 0, 255);
  cv::randu(sa, 0, 255);
  // With four matrices each picture is followed by its own alpha plane; the three-matrix form
  // below takes both pictures first and then the source's alpha. All are cv::Mat, so the compiler
  // does not notice a swapped order.
  for (auto _ : state) ConversionTools::Blend(d, da, s, sa, 0.5f);
  megapixels(state, 1920.0 * H);
}
void BM_BlendSourceAlpha(benchmark::State& state)
{
  cv::Mat d(H, 1920, CV_8UC3), s(H, 1920, CV_8UC3), sa(H, 1920, CV_8UC1);
  cv::randu(d, 0, 255);
  cv::randu(s, 0, 255);
  cv::randu(sa, 0, 255);
  for (auto _ : state) ConversionTools::Blend(d, s, sa, 0.5f);
  megapixels(state, 1920.0 * H);
}
void BM_OpenCvAddWeighted(benchmark::State& state)
{
  cv::Mat d(H, 1920, CV_8UC3), s(H, 1920, CV_8UC3);
  cv::randu(d, 0, 255);
  cv::randu(s, 0, 255);
  // The baseline for the cross-fade: equal halves, written back into d, so no result matrix is
  // allocated.
  for (auto _ : state) cv::addWeighted(d, 0.5, s, 0.5, 0.0, d);
  megapixels(state, 1920.0 * H);
}
BENCHMARK(BM_BlendCrossFade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendRGBA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendAlphaPlanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendSourceAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvAddWeighted)->Unit(benchmark::kMillisecond);

// ---- scaling, copies and blends between bitmaps ------------------------------------------------

// A tuple [x y w h], pushed.
void pushRect(Mmachine* m, int x, int y, int w, int h)
{
  // The tuple is filled and pushed before another block is requested, so `t` cannot go stale in
  // between.
  const int32_t t = MMmalloc(m, 4, MM_VALUES);
  const int v[4] = {x, y, w, h};
  for (int i = 0; i < 4; i++) MMstore(m, t, i, ITOO(v[i]));
  MMpush(m, PTOO(t));
}

enum Move { SCALE, COPY, BLEND };

// 1920 x 1080 into 1280 x 720 (bilinear) for the scale; a 1280 x 720
// rectangle for the copy and the blend. Bitmaps stay in stack slots, read
// each time: a collection may move their blocks.
void moveNative(benchmark::State& state, Move op)
{
  Bench& b = bench();
  cv::Mat sv, dv;
  b.create(1920, sv);
  // Right after create, pp is the index of the slot that holds the new bitmap. Later pushes go
  // above it, so tapeEnd[srcSlot] keeps giving the bitmap's current value.
  const int32_t srcSlot = b.m.pp;
  b.create(op == SCALE ? 1280 : 1920, dv, op == SCALE ? 720 : H);
  const int32_t dstSlot = b.m.pp;
  for (auto _ : state) {
    MMpush(&b.m, b.m.tapeEnd[dstSlot]);
    if (op == SCALE) {
      MMpush(&b.m, b.m.tapeEnd[srcSlot]);
      MMpush(&b.m, ITOO(1));
      benchmark::DoNotOptimize(b.call("_BTSCALEbitmap"));
    } else {
      // The order is destination, its rectangle, source, its rectangle. The rectangles end at
      // (1380, 820) and (1580, 920), inside 1920 x 1080, so nothing is clipped and all 921,600
      // pixels are worked on.
      pushRect(&b.m, 100, 100, 1280, 720);
      MMpush(&b.m, b.m.tapeEnd[srcSlot]);
      pushRect(&b.m, 300, 200, 1280, 720);
      // Only the blend takes a further argument, the weight, and it has to be pushed last.
      if (op == BLEND) MMpush(&b.m, FTOO(0.5f));
      benchmark::DoNotOptimize(b.call(op == COPY ? "_BTCPbitmapRect" : "_BTBLENDbitmaps"));
    }
    MMpull(&b.m);
  }
  MMpull(&b.m);
  MMpull(&b.m);
  megapixels(state, 1280.0 * 720);
}
void moveOpenCv(benchmark::State& state, Move op)
{
  cv::Mat s(H, 1920, CV_8UC3), d(op == SCALE ? 720 : H, op == SCALE ? 1280 : 1920, CV_8UC3);
  cv::randu(s, 0, 255);
  cv::randu(d, 0, 255);
  // The same rectangles as in moveNative; keep the two in step.
  const cv::Rect dr(100, 100, 1280, 720), sr(300, 200, 1280, 720);
  for (auto _ : state) {
    if (op == SCALE) {
      // d already has the target size and type, so resize writes into its memory and allocates no
      // new result.
      cv::resize(s, d, d.size(), 0, 0, cv::INTER_LINEAR);
    } else if (op == COPY) {
      // region is a header over part of d. Its size and type match the source rectangle, so copyTo
      // writes into d; with a mismatch it would give region memory of its own and leave d
      // unchanged.
      cv::Mat region = d(dr);
      s(sr).copyTo(region);
    } else {
      cv::Mat region = d(dr);
      cv::addWeighted(region, 0.5, s(sr), 0.5, 0.0, region);
    }
    benchmark::DoNotOptimize(d.data);
  }
  megapixels(state, 1280.0 * 720);
}
void BM_BTSCALEbitmap1080to720(benchmark::State& s) { moveNative(s, SCALE); }
void BM_OpenCvResize1080to720(benchmark::State& s) { moveOpenCv(s, SCALE); }
void BM_BTCPbitmapRect720(benchmark::State& s) { moveNative(s, COPY); }
void BM_OpenCvCopyTo720(benchmark::State& s) { moveOpenCv(s, COPY); }
void BM_BTBLENDbitmaps720(benchmark::State& s) { moveNative(s, BLEND); }
void BM_OpenCvAddWeighted720(benchmark::State& s) { moveOpenCv(s, BLEND); }
BENCHMARK(BM_BTSCALEbitmap1080to720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvResize1080to720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTCPbitmapRect720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvCopyTo720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTBLENDbitmaps720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvAddWeighted720)->Unit(benchmark::kMillisecond);

// ---- JPEG strings and motion at 640 x 480 -------------------------------------------------------

void framesPerSecond(benchmark::State& state)
{
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

enum Frame { ENCODE, DECODE, MOTION };

void frameNative(benchmark::State& state, Frame op)
{
  Bench& b = bench();
  cv::Mat av, bv;
  b.create(640, av, 480);
  const int32_t aSlot = b.m.pp;
  b.create(640, bv, 480);
  const int32_t bSlot = b.m.pp;
  // Thickness -1 fills the circle. Both bitmaps start with the same picture, so this disc of about
  // 11,300 pixels is the only difference the motion native can find.
  cv::circle(bv, {320, 240}, 60, cv::Scalar(255, 255, 255), -1);
  MMpush(&b.m, b.m.tapeEnd[aSlot]);
  MMpush(&b.m, ITOO(90));
  b.call("_BTCompBitmap");  // the string stays in this slot
  // The string is made for every operation, though only DECODE reads it. That way the stack holds
  // three values whatever op is, which the three pulls at the end rely on.
  const int32_t jpegSlot = b.m.pp;
  for (auto _ : state) {
    switch (op) {
      case ENCODE:
        MMpush(&b.m, b.m.tapeEnd[aSlot]);
        MMpush(&b.m, ITOO(90));
        benchmark::DoNotOptimize(b.call("_BTCompBitmap"));
        break;
      case DECODE:
        MMpush(&b.m, b.m.tapeEnd[jpegSlot]);
        MMpush(&b.m, b.m.tapeEnd[bSlot]);
        benchmark::DoNotOptimize(b.call("_BTUnCompBitmap"));
        break;
      case MOTION:
        MMpush(&b.m, b.m.tapeEnd[aSlot]);
        MMpush(&b.m, b.m.tapeEnd[bSlot]);
        MMpush(&b.m, ITOO(30));
        MMpush(&b.m, ITOO(50));
        benchmark::DoNotOptimize(b.call("_BTMOTIONdetect"));
        break;
    }
    MMpull(&b.m);
  }
  for (int i = 0; i < 3; i++) MMpull(&b.m);
  framesPerSecond(state);
}
void frameOpenCv(benchmark::State& state, Frame op)
{
  cv::Mat a(480, 640, CV_8UC3), c;
  cv::randu(a, 0, 255);
  // A deep copy is needed: plain assignment would share the pixels, the circle would appear in
  // both pictures and their difference would be zero.
  c = a.clone();
  cv::circle(c, {320, 240}, 60, cv::Scalar(255, 255, 255), -1);
  std::vector<uchar> jpeg;
  // Encoded once outside the loop, so DECODE times only the decoding.
  cv::imencode(".jpg", a, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
  for (auto _ : state) {
    if (op == ENCODE) {
      std::vector<uchar> out;
      cv::imencode(".jpg", a, out, {cv::IMWRITE_JPEG_QUALITY, 90});
      benchmark::DoNotOptimize(out.data());
    } else if (op == DECODE) {
      benchmark::DoNotOptimize(cv::imdecode(jpeg, cv::IMREAD_COLOR).data);
    } else {
      cv::Mat ga, gb, d;
      cv::cvtColor(a, ga, cv::COLOR_RGB2GRAY);
      cv::cvtColor(c, gb, cv::COLOR_RGB2GRAY);
      cv::GaussianBlur(ga, ga, {7, 7}, 2.0);
      cv::GaussianBlur(gb, gb, {7, 7}, 2.0);
      cv::absdiff(ga, gb, d);
      // Differences above 30 become 255, and 30 itself becomes 0.
      cv::threshold(d, d, 30, 255, cv::THRESH_BINARY);
      const cv::Mat e = cv::getStructuringElement(cv::MORPH_ELLIPSE, {7, 7});
      // Three erosions followed by three dilations with a 7 x 7 ellipse remove spots narrower than
      // about 19 pixels; the disc, 120 across, survives. The closing below then fills small gaps
      // in what is left, and must come second, or it could join specks into spots big enough to
      // stay.
      cv::morphologyEx(d, d, cv::MORPH_OPEN, e, {-1, -1}, 3, cv::BORDER_CONSTANT);
      cv::morphologyEx(d, d, cv::MORPH_CLOSE, e, {-1, -1}, 2, cv::BORDER_CONSTANT);
      benchmark::DoNotOptimize(cv::countNonZero(d));
    }
  }
  framesPerSecond(state);
}
void BM_BTCompBitmap640(benchmark::State& s) { frameNative(s, ENCODE); }
void BM_OpenCvImencode640(benchmark::State& s) { frameOpenCv(s, ENCODE); }
void BM_BTUnCompBitmap640(benchmark::State& s) { frameNative(s, DECODE); }
void BM_OpenCvImdecode640(benchmark::State& s) { frameOpenCv(s, DECODE); }
void BM_BTMOTIONdetect640(benchmark::State& s) { frameNative(s, MOTION); }
void BM_OpenCvMotionPipeline640(benchmark::State& s) { frameOpenCv(s, MOTION); }
BENCHMARK(BM_BTCompBitmap640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvImencode640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTUnCompBitmap640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvImdecode640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTMOTIONdetect640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMotionPipeline640)->Unit(benchmark::kMillisecond);

}  // namespace

// Registration happens during static initialisation, but the machine is built only when a selected
// bench first calls bench(), so listing the benches or running only OpenCV ones loads no plug-in.
BENCHMARK_MAIN();
