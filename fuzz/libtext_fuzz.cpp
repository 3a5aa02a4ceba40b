// The base library's readers of strings called directly: number and text
// conversions, word and line splitting and the lookup in what they give,
// base64, zlib and gzip inflation, the four regular-expression natives with
// any pattern and text, and the big numbers' readers. The first byte picks
// the native; the rest holds its string arguments separated by 0x1f bytes
// (a string may hold any other byte, NUL included).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kernel/compiler/codegen.h"
#include "kernel/lib/base.h"
#include "kernel/lib/bignum.h"
#include "kernel/lib/natives.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/strings.h"
#include "kernel/sysbase64.h"
#include "support/config.h"

namespace {

NativeFunction bigNative(const char* name)
{
  for (const NativeDefinition& d : bignum)
    if (d.name && strcmp(d.name, name) == 0) return d.function;
  abort();
}

struct Entry {
  NativeFunction f;
  int strings;  // string arguments taken
};

const std::vector<Entry>& entries()
{
  static const std::vector<Entry> rows = {
      {MBatoi, 1},        {MBatof, 1},        {MBhtoi, 1},        {MBwebtostr, 1},
      {MButf8tostr, 1},   {MBstrextr, 1},     {MBlineextr, 1},    {SCbase64_decode, 1},
      {MZuncompress, 1},  {MGunzip, 1},       {MBregexMatch, 2},  {MBregexSearch, 2},
      {MBregexSplit, 2},  {MBregexReplace, 3}, {bigNative("BigFromDec"), 1},
      {bigNative("BigFromAsc"), 1}, {bigNative("BigFromString"), 1},
  };
  return rows;
}

// Pushes a script string holding bytes exactly.
void pushBytes(Mmachine* m, const std::string& bytes)
{
  if (Mpushstrblocn(m, bytes.data(), static_cast<int32_t>(bytes.size())) != 0) MMpush(m, NIL);
}

void callOne(int which, const std::vector<std::string>& args)
{
  KIVOresetCompiler();
  KIVOresetBaseState();
  FZquiet();
  MAX_TAPE_SIZE = 1 << 22;
  Mmachine m{};
  if (MMinimachine(&m, 1 << 16) != 0) abort();
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
  m.stackBottom = m.pp;
  const int n = static_cast<int>(entries().size());
  if (which < n) {
    const Entry& e = entries()[static_cast<size_t>(which)];
    for (int i = 0; i < e.strings; i++) pushBytes(&m, i < static_cast<int>(args.size()) ? args[static_cast<size_t>(i)] : "");
    e.f(&m);
  } else if (which == n) {
    // A key looked up in the words strextr makes of the text.
    pushBytes(&m, args.empty() ? "" : args[0]);
    if (MBstrextr(&m) == 0) {
      pushBytes(&m, args.size() > 1 ? args[1] : "");
      MBlgetinfo(&m);
    }
  } else {
    // Big numbers read, then written back as a list in a base from 2 to 36.
    pushBytes(&m, args.empty() ? "" : args[0]);
    if (bigNative("BigFromDec")(&m) == 0) {
      MMpush(&m, NIL);
      MMpush(&m, ITOO(2));
      if (MBdeftab(&m) == 0) {
        MMpush(&m, ITOO(args.size() > 1 && !args[1].empty() ? static_cast<unsigned char>(args[1][0]) % 40 : 10));
        bigNative("BigListToString")(&m);
      }
    }
  }
  MMgc(&m);
  MMfreetape(&m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  const int which = data[0] % static_cast<int>(entries().size() + 2);
  std::vector<std::string> args(1);
  for (size_t i = 1; i < size; i++) {
    if (data[i] == 0x1f && args.size() < 3) args.emplace_back();
    else args.back() += static_cast<char>(data[i]);
  }
  FZonVmStack([&] { callOne(which, args); });
  return 0;
}
