// Type texts of any bytes through the type reader; what it accepts is
// written back, and the written text must read back to a type that writes
// the same text again (or the writer refuses it as too long).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "support/config.h"

namespace {

std::string nameText(Mmachine* m, int32_t w) { return reinterpret_cast<const char*>(MMstart(m, OTOP(w))); }

// Reads text, writes the type back: 0 and the text in out, or the code.
int readWrite(Mmachine* m, const std::string& text, std::string& out)
{
  const int32_t entry = m->pp;
  if (Mpushstring(m, text.c_str()) != 0) return -1;
  int rc = TPtypgraph(m);
  if (rc == 0) {
    MMgc(m);
    rc = TPsolvenode(m);
    if (rc == 0) out = nameText(m, MMget(m, 0));
  }
  m->pp = entry;
  return rc;
}

void readOne(const std::string& text)
{
  KIVOresetCompiler();
  FZquiet();
  MAX_TAPE_SIZE = 1 << 22;
  Mmachine m{};
  if (MMinimachine(&m, 1 << 14) != 0) abort();
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
  m.stackBottom = m.pp;

  std::string first, second;
  if (readWrite(&m, text, first) == 0) {
    const int rc = readWrite(&m, first, second);
    if (rc != 0 || second != first) {
      fprintf(stderr, "type text %s written as %s reads back as %s (code %d)\n", text.c_str(), first.c_str(),
              second.c_str(), rc);
      abort();
    }
  }
  MMfreetape(&m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text = FZtext(data, size);
  FZonVmStack([&] { readOne(text); });
  return 0;
}
