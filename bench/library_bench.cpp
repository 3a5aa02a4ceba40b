// Plain program: the packing natives (zip, unzip, mzip, munzip) in MB/s on
// text and random bytes up to 16 MB, beside zlib's one-shot compress and
// uncompress at the default level called directly and from python3; then
// BigMul, BigMuln and BigExpn per second on 126-bit operands beside
// python3's a * b % m and pow(a, e, m).
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/lib/bignum.h"
#include "kernel/lib/natives.h"
#include "kernel/machine.h"
#include "support/config.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Calls a one-argument string native on s, `runs` times; the best time.
double timeNative(Mmachine* m, NativeFunction f, const std::string& s, int runs, std::string* out)
{
  double best = 1e9;
  for (int r = 0; r < runs; r++) {
    // The stack height is saved so that whatever the native leaves, result or NIL, is dropped in
    // one step at the end of the run.
    const int32_t pp = m->pp;
    const int32_t p = MMmalloc(m, MMstrwords(static_cast<int64_t>(s.size())), MM_RAW);
    MMsetsizestr(m, p, static_cast<int32_t>(s.size()));
    memcpy(MMstartstr(m, p), s.data(), s.size());
    // The input block is rebuilt for each run and pushed before the call, so it is reachable if
    // the native allocates. Building it is outside the timed span.
    MMpush(m, PTOO(p));
    const auto t0 = Clock::now();
    f(m);
    const auto t1 = Clock::now();
    best = std::min(best, seconds(t0, t1));
    const int32_t w = MMget(m, 0);
    // The result is copied while it is still on the stack; after the height is restored the
    // collection may reclaim or move it. A NIL result leaves out as it was.
    if (out && w != NIL) out->assign(MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w))));
    m->pp = pp;
    // Collecting here, outside the clock, keeps one run's garbage from being charged to the next.
    MMgc(m);
  }
  return best;
}

// The script is placed between single quotes for the shell, so it must not contain one itself; the
// callers use double quotes throughout. If python3 cannot run, the text returned is empty and the
// callers' sscanf leaves their figures at 0.
std::string python(const std::string& script)
{
  FILE* p = popen(("python3 -c '" + script + "'").c_str(), "r");
  if (!p) return "";
  char buf[256];
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

std::string makeData(size_t n, bool text)
{
  // The fixed seed gives the same bytes on every run of the program, so figures from two runs
  // compare the same work.
  std::mt19937 gen(42);
  std::string s(n, '\0');
  static const char* const words[] = {"the ",   "machine ", "compiles ", "each ",  "package ", "when ",
                                      "it ",    "is ",      "loaded ",   "and ",   "runs ",    "bytecode\n"};
  if (!text) {
    for (char& c : s) c = static_cast<char>(gen());
    return s;
  }
  size_t at = 0;
  while (at < n) {
    const char* w = words[gen() % 12];
    // The last word is cut where the buffer ends, so the text has exactly n bytes.
    for (; *w && at < n; w++) s[at++] = *w;
  }
  return s;
}

void packing(Mmachine* m)
{
  printf("%-8s %-6s %9s %9s %9s %9s %9s %9s %9s %9s\n", "size", "data", "zip", "zlib", "py-zlib", "unzip", "unzlib",
         "py-unzl", "mzip", "munzip");
  for (size_t size : {size_t{1} << 16, size_t{1} << 20, size_t{4} << 20, size_t{16} << 20}) {
    for (bool text : {true, false}) {
      const std::string data = makeData(size, text);
      // Seven runs for 64 KiB and 1 MiB, three for 4 MiB and 16 MiB. The same count goes to the
      // natives, zlib and python, so each best time is drawn from equally many tries.
      const int runs = size >= (size_t{4} << 20) ? 3 : 7;
      std::string packed, lzw;
      // The order matters: the packing calls fill packed and lzw, which the unpacking calls then
      // take as input.
      const double tz = timeNative(m, MGzip, data, runs, &packed);
      const double tu = timeNative(m, MGunzip, packed, runs, nullptr);
      const double tm = timeNative(m, MZcompress, data, runs, &lzw);
      const double tmu = timeNative(m, MZuncompress, lzw, runs, nullptr);
      // zlib alone, on the same bytes.
      std::vector<unsigned char> out(compressBound(data.size())), back(data.size());
      double zc = 1e9, zu = 1e9;
      for (int r = 0; r < runs; r++) {
        // compress reads n as the room in the buffer and overwrites it with the packed length, so
        // it is set afresh on each pass. The same holds for k and uncompress below.
        uLongf n = out.size();
        auto t0 = Clock::now();
        compress(out.data(), &n, reinterpret_cast<const Bytef*>(data.data()), data.size());
        auto t1 = Clock::now();
        uLongf k = back.size();
        uncompress(back.data(), &k, out.data(), n);
        auto t2 = Clock::now();
        zc = std::min(zc, seconds(t0, t1));
        zu = std::min(zu, seconds(t1, t2));
      }
      // Python gets the same bytes through a file, which it reads before starting its own clock.
      FILE* f = fopen("/tmp/kivo-library-bench.bin", "wb");
      fwrite(data.data(), 1, data.size(), f);
      fclose(f);
      // Zero means that python gave no figure; the table then shows 0.0 instead of dividing by it.
      double pc = 0, pu = 0;
      sscanf(python("import zlib,time\n"
                    "d=open(\"/tmp/kivo-library-bench.bin\",\"rb\").read()\n"
                    "bc=bu=9\n"
                    "for i in range(" +
                    std::to_string(runs) +
                    "):\n"
                    " t=time.perf_counter();z=zlib.compress(d);u=time.perf_counter()\n"
                    " zlib.decompress(z);v=time.perf_counter()\n"
                    " bc=min(bc,u-t);bu=min(bu,v-u)\n"
                    "print(bc,bu)")
                 .c_str(),
             "%lf %lf", &pc, &pu);
      // Megabytes here are 10^6 bytes: the 65,536-byte row counts as 0.065536 MB, so 1 ms would
      // print as 65.5. Unpacking is also rated by the unpacked size.
      const double mb = static_cast<double>(size) / 1e6;
      printf("%-8zu %-6s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n", size, text ? "text" : "random", mb / tz,
             mb / zc, pc > 0 ? mb / pc : 0.0, mb / tu, mb / zu, pu > 0 ? mb / pu : 0.0, mb / tm, mb / tmu);
    }
  }
  remove("/tmp/kivo-library-bench.bin");
  printf("(MB/s of the unpacked size; zip/unzip are the natives, zlib the library called directly)\n\n");
}

void bignums()
{
  std::mt19937_64 gen(7);
  auto operand = [&] {
    // The mask keeps bits 0 to 61 of the upper word and the OR below sets bit 61, so with the 64
    // lower bits every operand lies between 2^125 and 2^126 - 1.
    CRnum v{gen(), gen() & 0x3FFFFFFFFFFFFFFFull};
    v.hi |= 0x2000000000000000ull;  // 126 bits
    return v;
  };
  const CRnum mod = CRfindPrimal(126);
  std::vector<CRnum> a(1024), b(1024);
  for (size_t i = 0; i < a.size(); i++) {
    a[i] = operand();
    b[i] = operand();
  }
  auto rate = [&](auto op, int n) {
    CRnum sink;
    const auto t0 = Clock::now();
    for (int i = 0; i < n; i++) {
      // The mask walks the 1024 pairs in a circle, which works only while the vectors' size is a
      // power of two: turn 1024 uses pair 0 again.
      const CRnum r = op(a[i & 1023], b[i & 1023]);
      sink.lo ^= r.lo;
    }
    const double s = seconds(t0, Clock::now());
    // Folding the results into sink and testing it gives them a visible use, so the optimizer
    // cannot drop the calls being timed. The cost is a stray space in the rare case of 42.
    if (sink.lo == 42) printf(" ");
    return n / s;
  };
  // The counts differ between the operations, but rate divides by its own n, so the figures remain
  // comparable.
  const double mul = rate([](CRnum x, CRnum y) { return CRmul(x, y); }, 2000000);
  const double muln = rate([&](CRnum x, CRnum y) { return CRmuln(x, y, mod); }, 200000);
  const double expn = rate([&](CRnum x, CRnum y) { return CRexpnum(x, y, mod); }, 2000);
  const std::string m = CRtoDecText(mod);
  double pm = 0, pe = 0;
  // Python draws its own operands of the same width and takes only the modulus from here. 200000
  // // 1024 is 195 passes of 1024 products, so the script divides 199,680 by the time, not
  // 200,000. Its figures include indexing and building the result lists.
  sscanf(python("import random,timeit\n"
                "random.seed(7);m=" +
                m +
                "\n"
                "a=[random.getrandbits(126)|(1<<125) for i in range(1024)];b=[random.getrandbits(126)|(1<<125) for i in "
                "range(1024)]\n"
                "n=200000;t=timeit.timeit(lambda:[a[i]*b[i]%m for i in range(1024)],number=n//1024)\n"
                "k=2000;u=timeit.timeit(lambda:[pow(a[i],b[i],m) for i in range(1000)],number=k//1000)\n"
                "print((n//1024*1024)/t,(k//1000*1000)/u)")
             .c_str(),
         "%lf %lf", &pm, &pe);
  printf("%-22s %14s %14s\n", "126-bit operands", "kivo ops/s", "python3 ops/s");
  printf("%-22s %14.0f %14s\n", "BigMul (a*b mod 2^128)", mul, "-");
  printf("%-22s %14.0f %14.0f\n", "BigMuln (a*b%m)", muln, pm);
  printf("%-22s %14.0f %14.0f\n", "BigExpn (pow(a,e,m))", expn, pe);
  printf("(the CR core, without the native call and its result block)\n");
}

}  // namespace

int main()
{
  Mmachine m;
  memset(&m, 0, sizeof m);
  MMinimachine(&m, 1 << 24);
  // The global slots come first on the stack and stackBottom is set just above them. timeNative
  // returns the stack to this height after each run.
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
  m.stackBottom = m.pp;
  packing(&m);
  bignums();
  MMfreetape(&m);
  return 0;
}
