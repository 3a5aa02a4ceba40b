// The security and SQLite natives as the interpreter calls them (arguments
// pushed, native called, result popped), beside Debian's tools doing the
// same work: compare BM_Sha256Native with `openssl speed -evp sha256
// -bytes 1048576`, and the SQLite figures with the BM_SqliteTool* rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "launcher/plugin_registry.h"
#include "plugins/plugin.h"
#include "support/config.h"

// Loads the security and SQLite plug-ins into one interpreter machine and times their natives by
// calling them directly. The function table handed to the plug-ins carries two recording wrappers,
// so packages register as usual while their native pointers land in a map keyed by name. A native
// benchmark keeps its long-lived value on top of the machine's stack, duplicates it for a call and
// pops the result. It must leave the stack as deep as it found it, because the machine is shared.
// The tool benchmarks run the sqlite3 command on the same rows.
extern const PluginEntry kivoPlugin_security;
extern const PluginEntry kivoPlugin_sqlite3;

namespace {

std::map<std::string, NativeFunction>& natives()
{
  // Built on first use, so it exists whenever a recorder writes to it. A name registered twice
  // keeps the later function.
  static std::map<std::string, NativeFunction> byName;
  return byName;
}

int recordHardpak2(Mmachine* m, const char* name, int n, const NativeDefinition* t)
{
  // The real registration still runs and its result is passed back unchanged, so the plug-in sees
  // the same outcome as without the recorder.
  for (int i = 0; i < n; i++) natives()[t[i].name] = t[i].function;
  return PKhardpak2(m, name, n, t);
}

int recordHardpak(Mmachine* m, const char* name, int n, const char* const* names, const NativeFunction* f,
                  const int* argcs, const char* const* types)
{
  for (int i = 0; i < n; i++) natives()[names[i]] = f[i];
  return PKhardpak(m, name, n, names, f, argcs, types);
}

// One machine with both plug-ins loaded, shared by every benchmark.
struct Bench {
  Mmachine m;
  CBmachine table;
  std::string dir;
  Bench()
  {
    memset(&m, 0, sizeof m);
    MAX_TAPE_SIZE = 0x4000000;
    MMinimachine(&m, MM_MAIN_TAPE);
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
    m.stackBottom = m.pp;
    OBJinit();
    SCinitCBm(&table);
    // Replaced after SCinitCBm has set up the table and before either plug-in loads; a load that
    // ran first would leave natives() without its functions.
    table.slot[24] = reinterpret_cast<void*>(&recordHardpak);
    table.slot[59] = reinterpret_cast<void*>(&recordHardpak2);
    MMpush(&m, NIL);  // the environment the packages join
    // These entries have null functions and go through PKhardpak2 itself, so they never enter
    // natives().
    static const NativeDefinition types[] = {{"S", -3, nullptr, nullptr}, {"I", -3, nullptr, nullptr},
                                             {"Chn", -3, nullptr, nullptr}, {"P", -3, nullptr, nullptr}};
    PKhardpak2(&m, "types", 4, types);
    kivoPlugin_security.load(&m, &table);
    kivoPlugin_sqlite3.load(&m, &table);
    char tmpl[] = "/tmp/kivo-bench-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  // Calls a native over its pushed arguments; gives the result it leaves.
  int32_t call(const char* name)
  {
    // at() throws for a name that was never recorded. The result is read but left on the stack, so
    // the caller must pop it.
    natives().at(name)(&m);
    return MMget(&m, 0);
  }
  void pushText(const std::string& s) { Mpushstrblocn(&m, s.data(), static_cast<int32_t>(s.size())); }
};

Bench& bench()
{
  static Bench b;
  return b;
}

std::string randomBytes(size_t n)
{
  std::string s(n, 0);
  // The fixed seed gives the same bytes on each run, which keeps the figures comparable.
  std::mt19937 gen(1);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

template <const char* Native>
void digestNative(benchmark::State& state)
{
  Bench& b = bench();
  b.pushText(randomBytes(1 << 20));
  for (auto _ : state) {
    // The stack goes from [text] to [text, text], the native replaces the upper one with its
    // result, and the pop brings back [text] for the next pass.
    MMpush(&b.m, MMget(&b.m, 0));
    benchmark::DoNotOptimize(b.call(Native));
    MMpull(&b.m);
  }
  MMpull(&b.m);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 20);
}

constexpr char kSha256[] = "_SHA256value";
constexpr char kMd5[] = "_MD5value";
void BM_Sha256Native(benchmark::State& s) { digestNative<kSha256>(s); }
void BM_Md5Native(benchmark::State& s) { digestNative<kMd5>(s); }
BENCHMARK(BM_Sha256Native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5Native)->Unit(benchmark::kMillisecond);

// AES-128-CBC of 1 MiB, hex text out.
void BM_AesEncryptNative(benchmark::State& state)
{
  Bench& b = bench();
  b.pushText(randomBytes(1 << 20));
  for (auto _ : state) {
    MMpush(&b.m, MMget(&b.m, 0));
    // The key, 32 hex digits for 128 bits, goes above the text. One result replaces both, so a
    // single pop is enough.
    b.pushText("000102030405060708090A0B0C0D0E0F");
    benchmark::DoNotOptimize(b.call("_AESencryptMessage"));
    MMpull(&b.m);
  }
  MMpull(&b.m);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 20);
}
BENCHMARK(BM_AesEncryptNative)->Unit(benchmark::kMillisecond);

constexpr int kRows = 100000;

// insertSql(7) gives INSERT INTO t VALUES(7, 'row number 7'), without the semicolon that the
// tool's script adds.
std::string insertSql(int i) { return "INSERT INTO t VALUES(" + std::to_string(i) + ", 'row number " + std::to_string(i) + "')"; }

// An empty database file (the plug-in opens only files that exist).
std::string freshDatabase(const std::string& name)
{
  const std::string path = bench().dir + "/" + name;
  // Without this, a second pass would find table t already there, CREATE TABLE would fail and the
  // rows would pile up.
  unlink(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(i INTEGER, s TEXT)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path;
}

// 100,000 INSERTs in one transaction, one _sqliteExec call each.
void BM_SqliteInsertsNative(benchmark::State& state)
{
  Bench& b = bench();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = freshDatabase("native.db");
    MMpush(&b.m, ITOO(7));
    b.pushText(path);
    b.call("_sqliteOpenFile");
    state.ResumeTiming();
    // The stack grows from [db] to [db, db, sql], the call leaves [db, result] and the pop returns
    // to [db], ready for the next statement.
    auto exec = [&](const std::string& sql) {
      MMpush(&b.m, MMget(&b.m, 0));
      b.pushText(sql);
      b.call("_sqliteExec");
      MMpull(&b.m);
    };
    // One transaction spares a separate commit for each INSERT, which would otherwise outweigh the
    // cost of the calls.
    exec("BEGIN");
    for (int i = 0; i < kRows; i++) exec(insertSql(i));
    exec("COMMIT");
    state.PauseTiming();
    b.call("_sqliteClose");
    MMpull(&b.m);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_SqliteInsertsNative)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteToolInserts(benchmark::State& state)
{
  const std::string sqlFile = bench().dir + "/inserts.sql";
  {
    FILE* f = fopen(sqlFile.c_str(), "w");
    fputs("BEGIN;\n", f);
    for (int i = 0; i < kRows; i++) fprintf(f, "%s;\n", insertSql(i).c_str());
    fputs("COMMIT;\n", f);
    fclose(f);
  }
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = freshDatabase("tool.db");
    state.ResumeTiming();
    if (system(("sqlite3 " + path + " < " + sqlFile).c_str()) != 0) state.SkipWithError("sqlite3 failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
// Wall-clock time, because sqlite3 runs in a child process whose CPU time the benchmark's own CPU
// timer does not count.
BENCHMARK(BM_SqliteToolInserts)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string filledDatabase()
{
  const std::string path = freshDatabase("read.db");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < kRows; i++) sqlite3_exec(db, insertSql(i).c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path;
}

// 100,000 rows of two columns as one result table.
void BM_SqliteReadNative(benchmark::State& state)
{
  Bench& b = bench();
  const std::string path = filledDatabase();
  MMpush(&b.m, ITOO(7));
  b.pushText(path);
  b.call("_sqliteOpenFile");
  for (auto _ : state) {
    MMpush(&b.m, MMget(&b.m, 0));
    b.pushText("SELECT i, s FROM t");
    benchmark::DoNotOptimize(b.call("_sqliteExecResult"));
    MMpull(&b.m);
  }
  b.call("_sqliteClose");
  MMpull(&b.m);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_SqliteReadNative)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteToolRead(benchmark::State& state)
{
  const std::string path = filledDatabase();
  for (auto _ : state)
    if (system(("sqlite3 " + path + " 'SELECT i, s FROM t' > /dev/null").c_str()) != 0)
      state.SkipWithError("sqlite3 failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_SqliteToolRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
