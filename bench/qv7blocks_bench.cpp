// Texture uploads of the 3-D engine's conversions on a 1920 by 1080 bitmap
// (counter Mpx: megapixels a second of the destination) beside OGRE's own
// PixelUtil::bulkPixelConversion and bilinear Image::resize; and opens and
// existence tests a second of the "KivoFileSystem" archive beside OGRE's
// "FileSystem" archive over the same directory.
#include <OgreFileSystem.h>
#include <OgreImage.h>
#include <OgreLogManager.h>
#include <OgrePixelFormat.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/plugin_registry.h"
#include "plugins/qv7engine/core/qv7_archive.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace {

// Scaled is the side of a square destination, so the scaling benchmarks shrink the picture
// unevenly: by 1.875 across (1920 to 1024) and by about 1.05 down (1080 to 1024).
constexpr int W = 1920, H = 1080, Scaled = 1024;

// One source for both sides: the engine's conversions read it through record, OGRE's through
// bytes. Rows are 5760 bytes with no padding, which lets OGRE take the whole picture as a single
// run of W * H pixels.
struct Bitmap {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(W) * H * 3);
  ObjBitmapRecord record{};
  Bitmap()
  {
    // The i * 7 term alone would repeat every 256 bytes; i >> 9 shifts the pattern by one every
    // 512 bytes. Byte 0 is 0, while byte 512 is 3584 + 1, which wraps to 1.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + (i >> 9));
    record.width = W;
    record.height = H;
    record.bytesPerPixel = 3;
    record.bitsPerPixel = 24;
    record.bytesPerLine = W * 3;
    record.setPixels(bytes.data());
  }
};
Bitmap& bitmap()
{
  // Built on the first call and then shared, so the 6,220,800 bytes are filled only once.
  static Bitmap b;
  return b;
}

void megapixels(benchmark::State& state, int pixels)
{
  // kIsRate divides the total by the elapsed time: 100 passes over 2,073,600 pixels in one second
  // give 207.36.
  state.counters["Mpx"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                             benchmark::Counter::kIsRate);
}

// Argument: the processor count the drivers see (0: the machine's).
void workers(benchmark::State& state)
{
  QV7::QV7conversionWorkers().reset();
  // With 0 no override is installed. The lambda holds n by value because it is called after this
  // function has returned.
  if (const unsigned n = unsigned(state.range(0))) QV7::QV7conversionWorkers().processorCount = [n] { return n; };
  state.SetLabel(state.range(0) ? std::to_string(state.range(0)) + " worker(s)" : "a worker a processor");
}

void UploadArgb(benchmark::State& state)
{
  workers(state);
  std::vector<uint8_t> out(size_t(W) * H * 4);
  for (auto _ : state) QV7::ConversionTools::KivoBitmapGetRGBA(&bitmap().record, nullptr, out.data());
  megapixels(state, W * H);
}
void OgreBulkArgb(benchmark::State& state)
{
  std::vector<uint8_t> out(size_t(W) * H * 4);
  for (auto _ : state)
    Ogre::PixelUtil::bulkPixelConversion(bitmap().bytes.data(), Ogre::PF_R8G8B8, out.data(), Ogre::PF_A8R8G8B8, W * H);
  megapixels(state, W * H);
}
void UploadShortcut(benchmark::State& state)
{
  std::vector<uint8_t> out(size_t(W) * H * 3);
  for (auto _ : state) QV7::ConversionTools::KivoBitmapGetRGBA(&bitmap().record, nullptr, Ogre::PF_R8G8B8, out.data());
  megapixels(state, W * H);
}
// Source and destination formats are equal here, so this is the baseline of a plain copy, against
// UploadShortcut.
void OgreBulkSame(benchmark::State& state)
{
  std::vector<uint8_t> out(size_t(W) * H * 3);
  for (auto _ : state)
    Ogre::PixelUtil::bulkPixelConversion(bitmap().bytes.data(), Ogre::PF_R8G8B8, out.data(), Ogre::PF_R8G8B8, W * H);
  megapixels(state, W * H);
}
void UploadScaled(benchmark::State& state)
{
  workers(state);
  std::vector<uint8_t> out(size_t(Scaled) * Scaled * 4);
  for (auto _ : state)
    QV7::ConversionTools::KivoBitmapGetRGBA(&bitmap().record, nullptr, Scaled, Scaled, Ogre::PF_A8R8G8B8, out.data());
  // Counts destination pixels, 1,048,576 a pass, as OgreResizeBilinear does, so the two rates
  // compare directly.
  megapixels(state, Scaled * Scaled);
}
void OgreResizeBilinear(benchmark::State& state)
{
  for (auto _ : state) {
    // resize replaces the image's contents, so each pass needs a fresh full-size image; its
    // allocation and copy stay out of the timing.
    state.PauseTiming();
    // resize works on an image that owns its pixels.
    Ogre::uchar* pixels = OGRE_ALLOC_T(Ogre::uchar, bitmap().bytes.size(), Ogre::MEMCATEGORY_GENERAL);
    memcpy(pixels, bitmap().bytes.data(), bitmap().bytes.size());
    Ogre::Image image;
    // The final true hands the buffer to the image, which frees it; that is why it comes from
    // OGRE's allocator and is not freed here.
    image.loadDynamicImage(pixels, W, H, 1, Ogre::PF_R8G8B8, true);
    state.ResumeTiming();
    image.resize(Scaled, Scaled, Ogre::Image::FILTER_BILINEAR);
    benchmark::DoNotOptimize(image.getData());
  }
  megapixels(state, Scaled * Scaled);
}

// A directory of 200 small files, one of them in upper case.
struct Directory {
  std::string path;
  Directory()
  {
    // mkdtemp writes the generated name over the six X characters, so this must be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/kivo-qv7bench-XXXXXX";
    path = mkdtemp(pattern);
    for (int i = 0; i < 200; i++) std::ofstream(path + "/file" + std::to_string(i) + ".txt") << "some text " << i;
    std::ofstream(path + "/upper.png") << "png";
  }
  // The only instance is the static in directory(), so the files stay until the program exits.
  ~Directory() { std::filesystem::remove_all(path); }
};
Directory& directory()
{
  static Directory d;
  return d;
}
std::unique_ptr<Ogre::Archive> archive(bool kivo)
{
  if (kivo) return std::make_unique<QV7::QV7KivoFileSystemArchive>(directory().path, "KivoFileSystem", true);
  // The factory is a temporary that ends with this statement; the archive outlives it and is
  // deleted through the unique_ptr.
  return std::unique_ptr<Ogre::Archive>(Ogre::FileSystemArchiveFactory().createInstance(directory().path, true));
}

void Opens(benchmark::State& state)
{
  const auto a = archive(state.range(0) != 0);
  int i = 0;
  for (auto _ : state) {
    // The names cycle, pass 200 returning to file0. Building the name and releasing the stream are
    // timed for both archives alike.
    Ogre::DataStreamPtr s = a->open("file" + std::to_string(i++ % 200) + ".txt");
    benchmark::DoNotOptimize(s->size());
  }
  state.SetLabel(state.range(0) ? "KivoFileSystem" : "FileSystem");
  state.counters["opens"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
void Exists(benchmark::State& state)
{
  const auto a = archive(state.range(0) != 0);
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(a->exists("file" + std::to_string(i++ % 200) + ".txt"));
  state.SetLabel(state.range(0) ? "KivoFileSystem" : "FileSystem");
  state.counters["tests"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// A name that exists only in lower case: the Kivo archive's retry.
void ExistsLowerCaseRetry(benchmark::State& state)
{
  const auto a = archive(true);
  for (auto _ : state) benchmark::DoNotOptimize(a->exists("Upper.PNG"));
  state.counters["tests"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Wall time is used because conversion work may run on worker threads, which the main thread's CPU
// time would miss.
BENCHMARK(UploadArgb)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OgreBulkArgb)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(UploadShortcut)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OgreBulkSame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(UploadScaled)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OgreResizeBilinear)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Opens)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Exists)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(ExistsLowerCaseRetry)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
  // The archive traces every open through the kernel's log; no log is open.
  static CBmachine table;
  // The table is filled before QV7ww is bound to it, and both steps precede the first archive
  // call, which logs through them.
  SCinitCBm(&table);
  QV7ww.bind(&table);
  Ogre::LogManager logs;
  // Makes this the default log, with no debugger output and no file written.
  logs.createLog("bench", true, false, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
