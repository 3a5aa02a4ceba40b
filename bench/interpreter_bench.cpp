// Dispatch and call speed of the interpreter: an integer loop, a recursive
// call, a tail-call loop and a loop of small allocations, each run whole
// once per iteration. Items are loop turns or calls.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kernel/machine.h"
#include "kernel/vm/interpreter.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/progblock.h"

namespace {

struct Code {
  std::vector<uint8_t> b;
  Code() { b.reserve(256); }
  Code& op(int o)
  {
    b.push_back(static_cast<uint8_t>(o));
    return *this;
  }
  Code& i32(int32_t v)
  {
    uint8_t x[4];
    opWriteI32(x, v);
    b.insert(b.end(), x, x + 4);
    return *this;
  }
  int32_t here() const { return static_cast<int32_t>(b.size()); }
};

// A machine with one function record pushed (and kept) on its stack; the
// record's link table holds one declaration whose value is the record.
struct Bench {
  Mmachine m;
  int32_t record = 0;  // stack index

  Bench(const Code& c, int argc, int nlocals)
  {
    memset(&m, 0, sizeof m);
    MMinimachine(&m, MM_MAIN_TAPE);
    int32_t words = (c.here() + 3) / 4;
    int32_t p = MMmallocCLR(&m, words, MM_RAW);
    memcpy(MMstart(&m, p), c.b.data(), c.b.size());
    MMpush(&m, PTOO(p));
    int32_t var = MMmallocCLR(&m, 8, MM_VALUES);
    int32_t link = MMmalloc(&m, 1, MM_VALUES);
    MMstore(&m, link, 0, PTOO(var));
    MMpush(&m, PTOO(link));
    MMmakeprog(&m, argc, nlocals);
    MMstore(&m, var, 1, MMget(&m, 0));
    record = m.pp;
  }
  ~Bench() { MMfreetape(&m); }

  int32_t run(std::initializer_list<int32_t> args)
  {
    for (int32_t a : args) MMpush(&m, a);
    MMpush(&m, m.tapeEnd[record]);
    Minterpreter(&m);
    return MMpull(&m);
  }
};

// sum(n): while n: acc += n; n -= 1.
void BM_Loop(benchmark::State& state)
{
  Code c;
  int32_t top = c.here();
  c.op(kGetLocal0).op(kJumpIfFalse).i32(0);
  int32_t exit = c.here() - 4;
  // The primitive "add" by name, as the compiler finds it.
  c.op(kGetLocal1).op(kGetLocal0).op(specials[specialFind("add")].opcode).op(kSetLocal1).op(kDrop);
  c.op(kGetLocal0).op(kDec).op(kSetLocal0).op(kDrop).op(kJump).i32(top);
  opWriteI32(&c.b[static_cast<size_t>(exit)], c.here());
  c.op(kGetLocal1).op(kReturn);
  Bench b(c, 1, 1);
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(b.run({ITOO(n)}));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Loop)->Arg(100000);

// fib(n) by two ordinary calls.
void BM_Fib(benchmark::State& state)
{
  Code c;
  c.op(kGetLocal0).op(kPushInt2).op(kLt).op(kJumpIfFalse).i32(0);
  int32_t at = c.here() - 4;
  c.op(kGetLocal0).op(kReturn);
  opWriteI32(&c.b[static_cast<size_t>(at)], c.here());
  c.op(kGetLocal0).op(kDec).op(kGetGlobal0).op(kCall);
  c.op(kGetLocal0).op(kPushInt2).op(kSub).op(kGetGlobal0).op(kCall).op(kAdd).op(kReturn);
  Bench b(c, 1, 0);
  const int32_t n = static_cast<int32_t>(state.range(0));
  // fib(n) makes 2 fib(n + 1) - 1 calls.
  int64_t x = 0, y = 1;
  for (int32_t i = 0; i < n + 1; i++) {
    int64_t z = x + y;
    x = y;
    y = z;
  }
  for (auto _ : state) benchmark::DoNotOptimize(b.run({ITOO(n)}));
  state.SetItemsProcessed(state.iterations() * (2 * x - 1));
}
BENCHMARK(BM_Fib)->Arg(20);

// count(n) = if n then count(n - 1) else 0, a tail call per turn.
void BM_TailCall(benchmark::State& state)
{
  Code c;
  c.op(kGetLocal0).op(kJumpIfTrue).i32(0);
  int32_t at = c.here() - 4;
  c.op(kPushInt0).op(kReturn);
  opWriteI32(&c.b[static_cast<size_t>(at)], c.here());
  c.op(kGetLocal0).op(kDec).op(kGetGlobal0).op(kTailCall).op(kReturn);
  Bench b(c, 1, 0);
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(b.run({ITOO(n)}));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TailCall)->Arg(100000);

// n turns, each making a pair and dropping it: allocation and collection
// inside a run.
void BM_Tuples(benchmark::State& state)
{
  Code c;
  int32_t top = c.here();
  c.op(kGetLocal0).op(kJumpIfFalse).i32(0);
  int32_t exit = c.here() - 4;
  c.op(kGetLocal0).op(kDup).op(kMkTuple2).op(kDrop);
  c.op(kGetLocal0).op(kDec).op(kSetLocal0).op(kDrop).op(kJump).i32(top);
  opWriteI32(&c.b[static_cast<size_t>(exit)], c.here());
  c.op(kPushInt0).op(kReturn);
  Bench b(c, 1, 0);
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(b.run({ITOO(n)}));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Tuples)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
