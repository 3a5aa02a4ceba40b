// Allocation and collection of the machine's heap. The collection timings
// over growing heaps should scale linearly (see the reported complexity).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "kernel/machine.h"

namespace {

// Small tuples and strings, most of them garbage at once: a list head on the
// stack keeps every fourth cell.
void BM_Allocate(benchmark::State& state)
{
  Mmachine m;
  memset(&m, 0, sizeof m);
  MMinimachine(&m, MM_MAIN_TAPE);
  MMpush(&m, NIL);
  int64_t n = 0;
  for (auto _ : state) {
    int32_t p = MMmalloc(&m, 2, MM_VALUES);
    MMstore(&m, p, 0, ITOO(static_cast<int32_t>(n)));
    MMstore(&m, p, 1, (n & 3) ? NIL : MMget(&m, 0));
    if (!(n & 3)) MMset(&m, 0, PTOO(p));
    MMmalloc(&m, 4, MM_RAW);
    if ((n & 0xffff) == 0) MMset(&m, 0, NIL);  // let the list go now and then
    n++;
  }
  state.SetItemsProcessed(n * 2);
  MMfreetape(&m);
}
BENCHMARK(BM_Allocate);

// A heap of `blocks` blocks, half reachable from the stack through random
// references, collected once per iteration (the heap is rebuilt untimed).
void BM_Collect(benchmark::State& state)
{
  const int32_t blocks = static_cast<int32_t>(state.range(0));
  Mmachine m;
  memset(&m, 0, sizeof m);
  MMinimachine(&m, blocks * 12 + 0x10000);
  std::mt19937 rng(7);
  for (auto _ : state) {
    state.PauseTiming();
    m.pp = 0;
    m.heapTop = 0;
    m.gcLock = 1;
    int32_t prev = NIL;
    for (int32_t i = 0; i < blocks; i++) {
      int32_t p = MMmalloc(&m, 3, (i & 7) ? MM_VALUES : MM_RAW);
      MMstore(&m, p, 0, prev);
      MMstore(&m, p, 1, (i > 0 && (rng() & 1)) ? PTOO(static_cast<int32_t>(rng() % static_cast<uint32_t>(p)) / 6 * 6) : NIL);
      MMstore(&m, p, 2, ITOO(i));
      if (i & 1) prev = PTOO(p);  // odd blocks chain; even ones hang off them or die
    }
    MMpush(&m, prev);
    m.gcLock = 0;
    state.ResumeTiming();
    MMgc(&m);
    benchmark::DoNotOptimize(m.heapTop);
  }
  state.SetComplexityN(blocks);
  MMfreetape(&m);
}
BENCHMARK(BM_Collect)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
