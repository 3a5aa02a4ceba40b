// Package codecs through the source reader's hook: up to three codecs of
// kinds the input picks rewrite the source of any bytes before the checker
// and the loader see it, asking for larger or smaller buffers (negative
// sizes and sizes past the buffer they were given included), calling the
// identification with texts of the source, or stopping the chain. The
// source goes in as text (through the test and the loader) and as a file
// of every byte (NUL bytes, the 01 02 03 04 header and the leading NUL of
// the two scrambled forms).
//
// Input: a byte holding the codec count (bits 0-1), three codec bytes
// (kind in bits 0-1, the rest its parameter), then the source.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/context.h"
#include "kernel/lib/codec.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "support/config.h"

namespace {

enum { C_GROW, C_IDENTIFY, C_LOWER, C_STOP };

struct CodecState {
  uint8_t param[3] = {};
  int calls[3] = {};
};
CodecState codecs;

// A codec of the slot's kind; each slot is its own function, as the
// table holds bare function addresses.
template <int slot>
int codec(char* text, int bufferLength, int textLength, int* needed, McodecIdentify identify)
{
  const uint8_t p = codecs.param[slot] >> 2;
  const int call = codecs.calls[slot]++;
  switch (codecs.param[slot] & 3) {
    case C_GROW:
      if (call % 2 == 0) {
        // Anything from well below the text to well past it, negative too.
        *needed = textLength + (static_cast<int>(p & 31) - 16) * 97;
        if (*needed < 0) codecs.calls[slot]++;  // refused: no second call comes
        return -1;
      }
      // The second call: fill the new room and answer a length that may
      // overrun it.
      for (int i = textLength; i < bufferLength; i++) text[i] = static_cast<char>('a' + i % 26);
      *needed = (p & 32) ? bufferLength + 1 : (p & 16) ? -1 : bufferLength;
      return 0;
    case C_IDENTIFY: {
      char input[64], output[40];
      const int n = textLength < static_cast<int>(p) % 48 ? textLength : static_cast<int>(p) % 48;
      memcpy(input, text, static_cast<size_t>(n));
      input[n] = 0;
      if (identify(input, output) == 0) {
        const size_t k = strlen(output);
        if (static_cast<int>(k) <= textLength) memcpy(text, output, k);
      }
      return 0;
    }
    case C_LOWER:
      for (int i = 0; i < textLength; i++) text[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
      return 0;
    default:
      return p;  // 0 goes on, anything else stops the chain
  }
}

const McodecFunction kSlots[3] = {codec<0>, codec<1>, codec<2>};

int itoaNative(Mmachine* m)
{
  const int32_t w = MMpull(m);
  if (w == NIL) return MMpush(m, NIL);
  return Mpushstrbloc(m, std::to_string(OTOI(w)).c_str());
}

const NativeDefinition kNatives[] = {
    {"I", -3, nullptr, nullptr},
    {"S", -3, nullptr, nullptr},
    {"itoa", 1, "fun [I] S", itoaNative},
};

std::string dir;

void loadOne(int count, const uint8_t* params, const std::string& source)
{
  KIVOresetCompiler();
  FZquiet();
  MAX_TAPE_SIZE = 1 << 22;
  KIVOBaseSettings();
  PKinstallCompiler();
  McodecInit();
  codecs = CodecState{};
  for (int i = 0; i < count; i++) {
    codecs.param[i] = params[i];
    McodecRegister(kSlots[i]);
  }
  McodecCallHook = McodecCall;
  if (dir.empty()) {
    dir = FZtempDir("codec");
    atexit([] { FZremoveTree(dir); });
  }
  const std::string path = dir + "/in.pkg";
  FZwriteFile(path, reinterpret_cast<const uint8_t*>(source.data()), source.size());

  Mmachine m{};
  if (MMinimachine(&m, 1 << 16) != 0) abort();
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
  m.stackBottom = m.pp;
  MMpush(&m, NIL);
  if (PKhardpak2(&m, "fuzz", static_cast<int>(sizeof kNatives / sizeof kNatives[0]), kNatives) != 0) abort();
  const int32_t envSlot = m.pp;
  const int32_t base = m.tapeEnd[envSlot];
  const std::string text(source.c_str());  // the text forms end at a NUL
  char report[1024];
  PKtestS(&m, text.c_str(), "pkg", report, sizeof report);
  for (int round = 0; round < 2; round++) {
    m.pp = envSlot;
    m.tapeEnd[envSlot] = base;
    if (round == 0) BLG_PKloaderS(&m, text.c_str(), "pkg");
    else PKloader(&m, path.c_str(), "in.pkg");
  }
  MMfreetape(&m);
  McodecCallHook = nullptr;
  McodecInit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 4) return 0;
  const std::string source(reinterpret_cast<const char*>(data + 4), size - 4);
  FZonVmStack([&] { loadOne(data[0] & 3, data + 1, source); });
  return 0;
}
