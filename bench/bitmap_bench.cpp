// The bitmap natives of the 2-D plug-in on 1920 by 1080 bitmaps, called as
// the interpreter calls them (arguments pushed, native called, result
// popped), beside OpenCV doing the same work: the counter Mpx is
// megapixels a second (of the destination for the stretch and the mapping).
#include <benchmark/benchmark.h>
#include <unistd.h>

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

#include "kernel/compiler/codegen.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "launcher/plugin_registry.h"
#include "plugins/bitmap_record.h"
#include "plugins/plugin.h"
#include "support/config.h"

extern const PluginEntry kivoPlugin_libos2d24;

namespace {

constexpr int W = 1920, H = 1080;
constexpr int32_t kChannel = ITOO(7);

std::map<std::string, NativeFunction>& natives()
{
  static std::map<std::string, NativeFunction> byName;
  return byName;
}
int recordHardpak2(Mmachine* m, const char* name, int n, const NativeDefinition* t)
{
  for (int i = 0; i < n; i++)
    if (t[i].argc >= 0) natives()[t[i].name] = t[i].function;
  return PKhardpak2(m, name, n, t);
}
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
struct Bench {
  Mmachine m;
  CBmachine table;
  std::string dir;
  cv::Mat picture;  // the same picture for OpenCV, blue, green, red
  Bench()
  {
    memset(&m, 0, sizeof m);
    MAX_TAPE_SIZE = 0x4000000;
    MMinimachine(&m, MM_MAIN_TAPE);
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
    m.stackBottom = m.pp;
    OBJinit();
    PKinstallCompiler();  // the package rows' signatures are read by the compiler
    SCinitCBm(&table);
    table.slot[59] = reinterpret_cast<void*>(&recordHardpak2);
    table.slot[31] = reinterpret_cast<void*>(&logLine);
    MMpush(&m, NIL);  // the environment the packages join
    static const NativeDefinition types[] = {{"S", -3, nullptr, nullptr}, {"I", -3, nullptr, nullptr},
                                             {"F", -3, nullptr, nullptr}, {"Chn", -3, nullptr, nullptr},
                                             {"P", -3, nullptr, nullptr}, {"W", -3, nullptr, nullptr}};
    PKhardpak2(&m, "types", 6, types);
    kivoPlugin_libos2d24.load(&m, &table);
    char tmpl[] = "/tmp/kivo-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    picture.create(H, W, CV_8UC3);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3));
  }
  ~Bench() { OBJdelChn(&m, kChannel); }
  // Calls a native over its pushed arguments; leaves its result pushed.
  int32_t call(const char* name)
  {
    natives().at(name)(&m);
    return MMget(&m, 0);
  }
  void ints(std::initializer_list<int32_t> values)
  {
    for (int32_t v : values) MMpush(&m, v == NIL ? NIL : ITOO(v));
  }
  // A new bitmap of the picture's size (24 or 8 bits), pushed.
  int32_t create(int bits, int w = W, int h = H)
  {
    MMpush(&m, kChannel);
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
    MMpush(&b.m, kChannel);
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
  MMpush(&b.m, kChannel);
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

void BM_LDbitmap(benchmark::State& state)
{
  Bench& b = bench();
  const std::string path = bmpPath();
  for (auto _ : state) {
    MMpush(&b.m, kChannel);
    b.pushText(path);
    const int32_t v = b.call("_LDbitmap");
    state.PauseTiming();
    if (v == NIL) state.SkipWithError("_LDbitmap gave nil");
    b.destroy(v);
    MMpull(&b.m);
    state.ResumeTiming();
  }
  megapixels(state, W * H);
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

}  // namespace

BENCHMARK_MAIN();
