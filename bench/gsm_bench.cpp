// GSM 06.10 coding of "AudioCmp.pkg" on 60 s of 8 kHz audio (3,000 frames),
// called as the interpreter calls the natives (arguments pushed, native
// called, result popped), beside a bare libgsm loop over the same frames.
// The natives should stay within 10 % of the loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

extern "C" {
#include <gsm.h>
}

#include "kernel/compiler/codegen.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "launcher/plugin_registry.h"
#include "plugins/plugin.h"
#include "support/config.h"

// The Bench constructor loads this entry with a callback table whose registration slot is
// replaced, so the natives it registers can afterwards be called by name.
extern const PluginEntry kivoPlugin_libos2d24;

namespace {

constexpr int kFrames = 3000;

// Filled while the plugin loads and read by run(). Lookups use at(), which throws
// std::out_of_range when the plugin registered no such name.
std::map<std::string, NativeFunction>& natives()
{
  static std::map<std::string, NativeFunction> byName;
  return byName;
}
// Stands in the callback table for PKhardpak2 and still forwards to it, so the package is
// registered as usual. Entries with a negative argc are types (the constructor's own use -3) and
// have no function to keep.
int recordHardpak2(Mmachine* m, const char* name, int n, const NativeDefinition* t)
{
  for (int i = 0; i < n; i++)
    if (t[i].argc >= 0) natives()[t[i].name] = t[i].function;
  return PKhardpak2(m, name, n, t);
}
int quiet(int, const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  if (getenv("KIVO_BENCH_LOG")) vfprintf(stderr, format, ap);
  va_end(ap);
  return 0;
}

// One machine with the plugin loaded. From the init call on, the codec is the top stack entry
// whenever run() is not active, and run() relies on that.
struct Bench {
  Mmachine m;
  CBmachine table;
  std::string pcm;     // 16-bit samples: a sweep over noise, never quiet
  std::string stream;  // the natives' GSM stream of it
  Bench()
  {
    memset(&m, 0, sizeof m);
    MAX_TAPE_SIZE = 0x4000000;
    MMinimachine(&m, MM_MAIN_TAPE);
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
    m.stackBottom = m.pp;
    OBJinit();
    PKinstallCompiler();
    SCinitCBm(&table);
    // Both slots are replaced after SCinitCBm has set up the table and before load() receives it;
    // replaced any later, the natives would be missing from the map.
    table.slot[59] = reinterpret_cast<void*>(&recordHardpak2);
    table.slot[31] = reinterpret_cast<void*>(&quiet);
    MMpush(&m, NIL);
    static const NativeDefinition types[] = {{"S", -3, nullptr, nullptr}, {"I", -3, nullptr, nullptr},
                                             {"F", -3, nullptr, nullptr}, {"Chn", -3, nullptr, nullptr}};
    PKhardpak2(&m, "types", 4, types);
    kivoPlugin_libos2d24.load(&m, &table);
    uint32_t noise = 1;
    for (int i = 0; i < kFrames * 160; i++) {
      // The product wraps modulo 2^32. Its top ten bits give 0 to 1023, so the noise added is -512
      // to 511 and a sample stays within about 8512 either way, inside 16 bits.
      noise = noise * 1103515245 + 12345;
      const double t = i / 8000.0;
      const int s = static_cast<int>(8000 * std::sin(2 * M_PI * (200 + 20 * t) * t)) + static_cast<int>(noise >> 22) - 512;
      pcm += static_cast<char>(s & 0xFF);
      pcm += static_cast<char>((s >> 8) & 0xFF);
    }
    natives().at("_AudioGsmInit")(&m);
    // The codec stays on top of the stack between calls: a root.
    stream = run("_AudioGsmEncode16", pcm);
    // Each frame of 160 samples becomes 34 bytes, so 3,000 frames must give 102,000.
    if (stream.size() != static_cast<size_t>(kFrames) * 34) fprintf(stderr, "stream of %zu bytes\n", stream.size());
  }
  std::string run(const char* name, const std::string& in)
  {
    if (Mpushstrblocn(&m, in.data(), static_cast<int32_t>(in.size())) != 0) fprintf(stderr, "no room for %zu bytes\n", in.size());
    // With the string pushed, the codec is one below the top, hence index 1. The native takes this
    // copy and the string, so pulling the result leaves the original codec on top again.
    MMpush(&m, MMget(&m, 1));  // the codec, on top before the call: blocks move
    natives().at(name)(&m);
    const int32_t r = MMpull(&m);
    // The bytes are copied out before anything else allocates, since the pulled block is no longer
    // held by the stack.
    return r == NIL ? std::string() : std::string(MMstartstr(&m, OTOP(r)), MMsizestr(&m, OTOP(r)));
  }
};

// Built on first use, before that benchmark's timed loop, then shared by all four benchmarks.
Bench& bench()
{
  static Bench b;
  return b;
}

void frames(benchmark::State& state)
{
  // Ten iterations over 0.5 s of measured time show as 60,000 frames/s.
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_AudioGsmEncode16(benchmark::State& state)
{
  Bench& b = bench();
  for (auto _ : state) benchmark::DoNotOptimize(b.run("_AudioGsmEncode16", b.pcm));
  frames(state);
}
BENCHMARK(BM_AudioGsmEncode16)->Unit(benchmark::kMillisecond);

void BM_AudioGsmDecode16(benchmark::State& state)
{
  Bench& b = bench();
  for (auto _ : state) benchmark::DoNotOptimize(b.run("_AudioGsmDecode16", b.stream));
  frames(state);
}
BENCHMARK(BM_AudioGsmDecode16)->Unit(benchmark::kMillisecond);

void BM_LibgsmEncode(benchmark::State& state)
{
  Bench& b = bench();
  gsm g = gsm_create();
  gsm_signal samples[160];
  gsm_byte frame[33];
  for (auto _ : state)
    for (int f = 0; f < kFrames; f++) {
      // 160 samples of two bytes are 320 bytes, so frame 2 starts at byte 640.
      memcpy(samples, b.pcm.data() + f * 320, 320);
      gsm_encode(g, samples, frame);
      benchmark::DoNotOptimize(frame);
    }
  gsm_destroy(g);
  frames(state);
}
BENCHMARK(BM_LibgsmEncode)->Unit(benchmark::kMillisecond);

void BM_LibgsmDecode(benchmark::State& state)
{
  Bench& b = bench();
  gsm g = gsm_create();
  gsm_signal samples[160];
  gsm_byte frame[33];
  for (auto _ : state)
    for (int f = 0; f < kFrames; f++) {
      // Each 34-byte record has one byte ahead of libgsm's 33-byte frame: frame 2 is read from
      // byte 69.
      memcpy(frame, b.stream.data() + f * 34 + 1, 33);
      gsm_decode(g, frame, samples);
      benchmark::DoNotOptimize(samples);
    }
  gsm_destroy(g);
  frames(state);
}
BENCHMARK(BM_LibgsmDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
