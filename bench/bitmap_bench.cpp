// The bitmap natives of the 2-D plug-in on 1920 by 1080 bitmaps, called as
// the interpreter calls them (arguments pushed, native called, result
// popped), beside OpenCV doing the same work: the counter Mpx is
// megapixels a second (of the destination for the stretch and the mapping).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "kernel/compiler/codegen.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "launcher/plugin_registry.h"
#include "plugins/bitmap_record.h"
#include "plugins/plugin.h"
#include "support/config.h"
#include "bench/plugin_bench_machine.h"
#include "plugins/libos2d24/tests/os2d_jpeg_files.h"

extern const PluginEntry kivoPlugin_libos2d24;

namespace {

constexpr int W = 1920, H = 1080;

// The plug-in's log lines go to the error stream with KIVO_BENCH_LOG set.
int logLine(int, const char* format, ...)
{
  if (!getenv("KIVO_BENCH_LOG")) return 0;
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  return 0;
}

// One machine with the plug-in loaded and two bitmaps of a test picture.
struct Bench : PluginBenchMachine {
  std::string dir;
  cv::Mat picture;  // the same picture for OpenCV, blue, green, red
  Bench() : PluginBenchMachine({&kivoPlugin_libos2d24}, logLine)
  {
    char tmpl[] = "/tmp/kivo-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    picture.create(H, W, CV_8UC3);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3));
  }
  void ints(std::initializer_list<int32_t> values)
  {
    for (int32_t v : values) MMpush(&m, v == NIL ? NIL : ITOO(v));
  }
  // A new bitmap of the picture's size (24 or 8 bits), pushed.
  int32_t create(int bits, int w = W, int h = H)
  {
    MMpush(&m, kBenchChannel);
    ints({w, h});
    const int32_t v = call(bits == 24 ? "_CRbitmap" : "_CRbitmap8");
    if (bits == 24 && w == W && h == H) {
      const ObjBitmapRecord r = record(v);
      for (int y = 0; y < H; y++) memcpy(r.row(y), picture.ptr(y), W * 3);
    }
    return v;
  }
  ObjBitmapRecord record(int32_t v) { return bitmapRecordRead(MMstart(&m, OTOP(MMfetch(&m, OTOP(v), 2)))); }
  void pushText(const std::string& s) { Mpushstrblocn(&m, s.data(), static_cast<int32_t>(s.size())); }
  void destroy(int32_t v)
  {
    MMpush(&m, v);
    call("_DSbitmap");
    MMpull(&m);
  }
};

Bench& bench()
{
  static Bench b;
  return b;
}

void megapixels(benchmark::State& state, double perIteration)
{
  state.counters["Mpx"] = benchmark::Counter(static_cast<double>(state.iterations()) * perIteration / 1e6,
                                               benchmark::Counter::kIsRate);
}

// ---- copies -----------------------------------------------------------------------------

void copy(benchmark::State& state, int32_t transparent)
{
  Bench& b = bench();
  const int32_t s = b.create(24), d = b.create(24);
  for (auto _ : state) {
    MMpush(&b.m, d);
    b.ints({0, 0});
    MMpush(&b.m, s);
    b.ints({0, 0, W, H, transparent});
    benchmark::DoNotOptimize(b.call("_CPbitmap24"));
    MMpull(&b.m);
  }
  b.destroy(d);
  b.destroy(s);
  MMpull(&b.m);
  MMpull(&b.m);
  megapixels(state, W * H);
}
void BM_CPbitmapWhole(benchmark::State& s) { copy(s, NIL); }
void BM_CPbitmapTransparent(benchmark::State& s) { copy(s, 0x102030); }
BENCHMARK(BM_CPbitmapWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CPbitmapTransparent)->Unit(benchmark::kMillisecond);

// The same rectangle copied onto a picture of the same size.
void BM_OpenCvCopyTo(benchmark::State& state)
{
  const cv::Mat source = bench().picture(cv::Rect(0, 0, W, H));
  cv::Mat out(H, W, CV_8UC3);
  cv::Mat target = out(cv::Rect(0, 0, W, H));
  for (auto _ : state) source.copyTo(target);
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvCopyTo)->Unit(benchmark::kMillisecond);

// The mask made and used on every pass, as the native tests every pixel:
// cv::compare gives one mask byte per channel (not one per pixel), so a
// pixel that matches the colour in some bytes only keeps those destination
// bytes; the work, a compare and a masked copy of every byte, is the same.
void BM_OpenCvCopyToMasked(benchmark::State& state)
{
  const cv::Mat source = bench().picture(cv::Rect(0, 0, W, H));
  cv::Mat out(H, W, CV_8UC3), mask;
  cv::Mat target = out(cv::Rect(0, 0, W, H));
  const cv::Scalar transparent(0x10, 0x20, 0x30);  // 0x102030 as blue, green, red
  for (auto _ : state) {
    cv::compare(source, transparent, mask, cv::CMP_NE);
    source.copyTo(target, mask);
  }
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvCopyToMasked)->Unit(benchmark::kMillisecond);

// ---- nearest-neighbour stretch: 1280 by 720 onto 1920 by 1080 ------------------------------

void BM_SCPbitmap(benchmark::State& state)
{
  Bench& b = bench();
  const int32_t s = b.create(24), d = b.create(24);
  for (auto _ : state) {
    MMpush(&b.m, d);
    b.ints({0, 0, W - 1, H - 1});
    MMpush(&b.m, s);
    b.ints({0, 0, 1279, 719, NIL});
    benchmark::DoNotOptimize(b.call("_SCPbitmap"));
    MMpull(&b.m);
  }
  b.destroy(d);
  b.destroy(s);
  MMpull(&b.m);
  MMpull(&b.m);
  megapixels(state, W * H);
}
BENCHMARK(BM_SCPbitmap)->Unit(benchmark::kMillisecond);

void BM_OpenCvResizeNearest(benchmark::State& state)
{
  const cv::Mat source = bench().picture(cv::Rect(0, 0, 1280, 720));
  cv::Mat out(H, W, CV_8UC3);
  for (auto _ : state) cv::resize(source, out, cv::Size(W, H), 0, 0, cv::INTER_NEAREST);
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvResizeNearest)->Unit(benchmark::kMillisecond);

// ---- planes -----------------------------------------------------------------------------

void BM_GETbitmapBGR(benchmark::State& state)
{
  Bench& b = bench();
  const int32_t s = b.create(24);
  for (auto _ : state) {
    MMpush(&b.m, kBenchChannel);
    MMpush(&b.m, s);
    const int32_t planes = b.call("_GETbitmapBGR");
    state.PauseTiming();
    for (int i = 0; i < 3; i++) b.destroy(MMfetch(&b.m, OTOP(planes), i));
    MMpull(&b.m);
    state.ResumeTiming();
  }
  b.destroy(s);
  MMpull(&b.m);
  megapixels(state, W * H);
}
BENCHMARK(BM_GETbitmapBGR)->Unit(benchmark::kMillisecond);

void BM_OpenCvSplit(benchmark::State& state)
{
  std::vector<cv::Mat> planes;
  for (auto _ : state) {
    cv::split(bench().picture, planes);
    state.PauseTiming();
    planes.clear();  // new planes every time, as the native makes
    state.ResumeTiming();
  }
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvSplit)->Unit(benchmark::kMillisecond);

void BM_SETbitmapBGR(benchmark::State& state)
{
  Bench& b = bench();
  const int32_t s = b.create(24), d = b.create(24);
  MMpush(&b.m, kBenchChannel);
  MMpush(&b.m, s);
  const int32_t planes = b.call("_GETbitmapBGR");
  for (auto _ : state) {
    MMpush(&b.m, d);
    MMpush(&b.m, planes);
    benchmark::DoNotOptimize(b.call("_SETbitmapBGR"));
    MMpull(&b.m);
  }
  MMpull(&b.m);
  b.destroy(d);
  b.destroy(s);
  MMpull(&b.m);
  MMpull(&b.m);
  megapixels(state, W * H);
}
BENCHMARK(BM_SETbitmapBGR)->Unit(benchmark::kMillisecond);

void BM_OpenCvMerge(benchmark::State& state)
{
  std::vector<cv::Mat> planes;
  cv::split(bench().picture, planes);
  cv::Mat out(H, W, CV_8UC3);
  for (auto _ : state) cv::merge(planes, out);
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvMerge)->Unit(benchmark::kMillisecond);

// ---- files ------------------------------------------------------------------------------

std::string bmpPath()
{
  const std::string path = bench().dir + "/picture.bmp";
  static bool written = cv::imwrite(path, bench().picture);
  (void)written;
  return path;
}

// Times a load native on the file at path, the object it made destroyed
// outside the timing (an alpha bitmap through its own native).
void loadBench(benchmark::State& state, const char* native, const std::string& path, bool alpha)
{
  Bench& b = bench();
  for (auto _ : state) {
    MMpush(&b.m, kBenchChannel);
    b.pushText(path);
    const int32_t v = b.call(native);
    state.PauseTiming();
    if (v == NIL) state.SkipWithError((std::string(native) + " gave nil").c_str());
    if (alpha)
      b.call("_DSalphaBitmap");
    else
      b.destroy(v);
    MMpull(&b.m);
    state.ResumeTiming();
  }
  megapixels(state, W * H);
}

void BM_LDbitmap(benchmark::State& state)
{
  loadBench(state, "_LDbitmap", bmpPath(), false);
}
BENCHMARK(BM_LDbitmap)->Unit(benchmark::kMillisecond);

void BM_OpenCvImread(benchmark::State& state)
{
  const std::string path = bmpPath();
  for (auto _ : state) benchmark::DoNotOptimize(cv::imread(path));
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvImread)->Unit(benchmark::kMillisecond);

void BM_SAVEbitmap(benchmark::State& state)
{
  Bench& b = bench();
  const int32_t s = b.create(24);
  const std::string path = b.dir + "/saved.bmp";
  for (auto _ : state) {
    MMpush(&b.m, s);
    b.pushText(path);
    benchmark::DoNotOptimize(b.call("_SAVEbitmap"));
    MMpull(&b.m);
  }
  b.destroy(s);
  MMpull(&b.m);
  megapixels(state, W * H);
}
BENCHMARK(BM_SAVEbitmap)->Unit(benchmark::kMillisecond);

void BM_OpenCvImwrite(benchmark::State& state)
{
  const std::string path = bench().dir + "/written.bmp";
  for (auto _ : state) benchmark::DoNotOptimize(cv::imwrite(path, bench().picture));
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvImwrite)->Unit(benchmark::kMillisecond);

// ---- mapping: the whole picture onto a tilted square of about 1.2 million pixels ------------

void BM_MAPbitmap(benchmark::State& state)
{
  Bench& b = bench();
  const int32_t s = b.create(24), d = b.create(24);
  for (auto _ : state) {
    MMpush(&b.m, d);
    b.ints({960, 10, 200, 540, 960, 1070, 1720, 540});
    MMpush(&b.m, s);
    b.ints({0, 0, W - 1, H - 1, NIL});
    benchmark::DoNotOptimize(b.call("_MAPbitmap"));
    MMpull(&b.m);
  }
  b.destroy(d);
  b.destroy(s);
  MMpull(&b.m);
  MMpull(&b.m);
  // The diamond's area: half the product of its diagonals.
  megapixels(state, 0.5 * 1520.0 * 1060.0);
}
BENCHMARK(BM_MAPbitmap)->Unit(benchmark::kMillisecond);

// The same corners onto the same square: source (0, 0), (0, H - 1),
// (W - 1, H - 1), (W - 1, 0) to the four vertices; the pixels outside it
// are left as they are.
void BM_OpenCvWarpPerspectiveNearest(benchmark::State& state)
{
  const cv::Point2f from[4] = {{0, 0}, {0, H - 1}, {W - 1, H - 1}, {W - 1, 0}};
  const cv::Point2f to[4] = {{960, 10}, {200, 540}, {960, 1070}, {1720, 540}};
  const cv::Mat transform = cv::getPerspectiveTransform(from, to);
  cv::Mat out = bench().picture.clone();
  for (auto _ : state)
    cv::warpPerspective(bench().picture, out, transform, out.size(), cv::INTER_NEAREST, cv::BORDER_TRANSPARENT);
  megapixels(state, 0.5 * 1520.0 * 1060.0);
}
BENCHMARK(BM_OpenCvWarpPerspectiveNearest)->Unit(benchmark::kMillisecond);

// ---- pixel effects ----------------------------------------------------------------------

// The deviation the blur takes for a radius.
double blurSigma(int radius) { return std::sqrt((radius + 1.0) * (radius + 1.0) * 0.09023212773138457); }

void BM_BLURbitmap(benchmark::State& state)
{
  Bench& b = bench();
  const int r = static_cast<int>(state.range(0));
  const int32_t s = b.create(24);
  for (auto _ : state) {
    MMpush(&b.m, s);
    b.ints({0, 0, W, H, r, r});
    benchmark::DoNotOptimize(b.call("_BLURbitmap"));
    MMpull(&b.m);
  }
  b.destroy(s);
  MMpull(&b.m);
  megapixels(state, W * H);
}
BENCHMARK(BM_BLURbitmap)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_OpenCvGaussianBlur(benchmark::State& state)
{
  const double sigma = blurSigma(static_cast<int>(state.range(0)));
  cv::Mat out;
  for (auto _ : state) cv::GaussianBlur(bench().picture, out, cv::Size(0, 0), sigma, sigma);
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvGaussianBlur)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_DRAWgradient(benchmark::State& state)
{
  Bench& b = bench();
  const int32_t s = b.create(24);
  for (auto _ : state) {
    MMpush(&b.m, s);
    b.ints({0, 0, W, H, 0x102030, 0xf0e0d0, 30});
    benchmark::DoNotOptimize(b.call("_DRAWgradient"));
    MMpull(&b.m);
  }
  b.destroy(s);
  MMpull(&b.m);
  megapixels(state, W * H);
}
BENCHMARK(BM_DRAWgradient)->Unit(benchmark::kMillisecond);

// OpenCV has no gradient fill: the closest is a blend of the two colours as
// uniform pictures, cv::blendLinear with per-pixel weights that hold the
// same ramp (angle 30 from the top-left corner: a third of the row's step
// and two thirds of the column's). The weights depend only on the
// rectangle and are made once, outside the timing; each pass computes a
// weighted sum for every byte and stores it.
void BM_OpenCvGradient(benchmark::State& state)
{
  const cv::Mat first(H, W, CV_8UC3, cv::Scalar(0x10, 0x20, 0x30)),
      second(H, W, CV_8UC3, cv::Scalar(0xf0, 0xe0, 0xd0));  // 0x102030 and 0xf0e0d0
  cv::Mat toFirst(H, W, CV_32F), toSecond(H, W, CV_32F), out(H, W, CV_8UC3);
  const float t = 30.0f / 90.0f, k = 1.0f - t;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      toSecond.at<float>(y, x) = t * static_cast<float>(y) / H + k * static_cast<float>(x) / W;
      toFirst.at<float>(y, x) = 1.0f - toSecond.at<float>(y, x);
    }
  for (auto _ : state) cv::blendLinear(first, second, toFirst, toSecond, out);
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvGradient)->Unit(benchmark::kMillisecond);

// ---- JPEG and PNG -----------------------------------------------------------------------

std::string imagePath(const char* name)
{
  const std::string path = bench().dir + "/" + name;
  if (access(path.c_str(), R_OK) != 0) cv::imwrite(path, bench().picture);
  return path;
}

void BM_LDjpeg(benchmark::State& state)
{
  loadBench(state, "_LDjpeg", imagePath("picture.jpg"), false);
}
BENCHMARK(BM_LDjpeg)->Unit(benchmark::kMillisecond);

// libjpeg alone, decoding the file to RGB rows as djpeg does.
void BM_LibjpegDecode(benchmark::State& state)
{
  const std::string path = imagePath("picture.jpg");
  std::vector<uint8_t> row(W * 3);
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    fclose(f);
  }
  megapixels(state, W * H);
}
BENCHMARK(BM_LibjpegDecode)->Unit(benchmark::kMillisecond);

void BM_OpenCvImreadJpeg(benchmark::State& state)
{
  const std::string path = imagePath("picture.jpg");
  for (auto _ : state) benchmark::DoNotOptimize(cv::imread(path));
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvImreadJpeg)->Unit(benchmark::kMillisecond);

// Saving at quality 95, OpenCV's default.
void BM_SAVEjpeg(benchmark::State& state)
{
  Bench& b = bench();
  const int32_t s = b.create(24);
  const std::string path = b.dir + "/saved.jpg";
  for (auto _ : state) {
    MMpush(&b.m, s);
    b.pushText(path);
    b.ints({95});
    if (b.call("_SAVEjpeg") != ITOO(0)) state.SkipWithError("_SAVEjpeg failed");
    MMpull(&b.m);
  }
  b.destroy(s);
  MMpull(&b.m);
  megapixels(state, W * H);
}
BENCHMARK(BM_SAVEjpeg)->Unit(benchmark::kMillisecond);

void BM_OpenCvImwriteJpeg(benchmark::State& state)
{
  const std::string path = bench().dir + "/written.jpg";
  const std::vector<int> quality = {cv::IMWRITE_JPEG_QUALITY, 95};
  for (auto _ : state) benchmark::DoNotOptimize(cv::imwrite(path, bench().picture, quality));
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvImwriteJpeg)->Unit(benchmark::kMillisecond);

void BM_LDalphaBitmap(benchmark::State& state)
{
  loadBench(state, "_LDalphaBitmap", imagePath("picture.png"), true);
}
BENCHMARK(BM_LDalphaBitmap)->Unit(benchmark::kMillisecond);

void BM_OpenCvImreadPng(benchmark::State& state)
{
  const std::string path = imagePath("picture.png");
  for (auto _ : state) benchmark::DoNotOptimize(cv::imread(path, cv::IMREAD_UNCHANGED));
  megapixels(state, W * H);
}
BENCHMARK(BM_OpenCvImreadPng)->Unit(benchmark::kMillisecond);

// In-memory JPEG at 640 by 480: one compression and one decompression a
// frame, at the default quality (75).
constexpr int FW = 640, FH = 480;
void frames(benchmark::State& state) { state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate); }

void BM_JCompJDecomp(benchmark::State& state)
{
  Bench& b = bench();
  const int bpl = (FW * 3 + 3) / 4 * 4;
  std::string raw(static_cast<size_t>(bpl * FH), '\0');
  for (int y = 0; y < FH; y++) memcpy(&raw[static_cast<size_t>(y * bpl)], bench().picture.ptr(y), FW * 3);
  for (auto _ : state) {
    b.pushText(raw);
    b.ints({FW, FH});
    b.call("_JComp");
    b.ints({0, 0, 0});
    const int32_t out = b.call("_JDecomp");
    if (out == NIL) state.SkipWithError("_JDecomp gave nil");
    MMpull(&b.m);
  }
  frames(state);
}
BENCHMARK(BM_JCompJDecomp)->Unit(benchmark::kMillisecond);

// libjpeg-turbo alone on the frame in memory, as the natives do it: quality
// 75, rows in the given order of colours.
std::string libjpegCompressFrame(J_COLOR_SPACE colours)
{
  return jpegOfRows(FW, FH, 3, colours, 75, false, [](int y) { return bench().picture.ptr(y); });
}

// Decodes into `out`, row after row `rowStep` bytes apart (0: every row
// into the same place).
void libjpegDecompressFrame(const std::string& jpeg, J_COLOR_SPACE colours, uint8_t* out, size_t rowStep)
{
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = colours;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = out + static_cast<size_t>(d.output_scanline) * rowStep;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

void BM_LibjpegInMemory(benchmark::State& state)
{
  std::vector<uint8_t> row(FW * 3);
  for (auto _ : state) libjpegDecompressFrame(libjpegCompressFrame(JCS_RGB), JCS_RGB, row.data(), 0);
  frames(state);
}
BENCHMARK(BM_LibjpegInMemory)->Unit(benchmark::kMillisecond);

// The two halves apart. The native's argument string is made once and kept
// on the stack (each call gets a copy of the reference), so only the
// native is timed.
std::string rawFrame()
{
  const int bpl = (FW * 3 + 3) / 4 * 4;
  std::string raw(static_cast<size_t>(bpl * FH), '\0');
  for (int y = 0; y < FH; y++) memcpy(&raw[static_cast<size_t>(y * bpl)], bench().picture.ptr(y), FW * 3);
  return raw;
}

void BM_JComp(benchmark::State& state)
{
  Bench& b = bench();
  b.pushText(rawFrame());
  for (auto _ : state) {
    MMpush(&b.m, MMget(&b.m, 0));
    b.ints({FW, FH});
    if (b.call("_JComp") == NIL) state.SkipWithError("_JComp gave nil");
    MMpull(&b.m);
  }
  MMpull(&b.m);
  frames(state);
}
BENCHMARK(BM_JComp)->Unit(benchmark::kMillisecond);

void BM_JDecomp(benchmark::State& state)
{
  Bench& b = bench();
  b.pushText(rawFrame());
  b.ints({FW, FH});
  b.call("_JComp");
  for (auto _ : state) {
    MMpush(&b.m, MMget(&b.m, 0));
    b.ints({0, 0, 0});
    if (b.call("_JDecomp") == NIL) state.SkipWithError("_JDecomp gave nil");
    MMpull(&b.m);
  }
  MMpull(&b.m);
  frames(state);
}
BENCHMARK(BM_JDecomp)->Unit(benchmark::kMillisecond);

void BM_LibjpegCompressInMemory(benchmark::State& state)
{
  for (auto _ : state) benchmark::DoNotOptimize(libjpegCompressFrame(JCS_EXT_BGR));
  frames(state);
}
BENCHMARK(BM_LibjpegCompressInMemory)->Unit(benchmark::kMillisecond);

void BM_LibjpegDecompressInMemory(benchmark::State& state)
{
  const std::string jpeg = libjpegCompressFrame(JCS_EXT_BGR);
  std::vector<uint8_t> frame(static_cast<size_t>(FW * 3 * FH));
  for (auto _ : state) libjpegDecompressFrame(jpeg, JCS_EXT_BGR, frame.data(), FW * 3);
  frames(state);
}
BENCHMARK(BM_LibjpegDecompressInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
