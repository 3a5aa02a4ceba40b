// GSM streams of any bytes through the 2-D plug-in's decoders, called as
// the interpreter calls them on a machine with the plug-in loaded through
// a real function table: a codec from _AudioGsmInit, the input as a script
// string to _AudioGsmDecode16 with a collection at every allocation (the
// string moves under the native), then to _AudioGsmDecode on the same
// codec, which _AudioGsmDestroy then frees. Each answer must be what
// libgsm decodes from the same frames (a quiet, cut or refused frame is
// silence), in 16-bit and in 8-bit samples.
//
// Input: the stream, frames of 0x00 (quiet) or 0x01 and 33 coded bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <gsm.h>
}

#include "fuzz/fuzz_support.h"
#include "fuzz/plugin_fuzz.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/strings.h"

extern const PluginEntry kivoPlugin_libos2d24;

namespace {

constexpr size_t kMaxInput = 1 << 16;

// The plug-in's machine, with the two calls the decoders need.
struct Machine : FZpluginMachine {
  Machine() : FZpluginMachine(kivoPlugin_libos2d24) {}

  // Calls a native over its pushed arguments; its result stays pushed.
  int32_t call(const char* name)
  {
    if (native(name)(&m) != 0) abort();
    return MMget(&m, 0);
  }
  // The string on top of the stack, popped.
  std::string pullString()
  {
    const int32_t r = MMpull(&m);
    if (r == NIL) abort();  // every stream decodes, to nothing at the least
    return std::string(MMstartstr(&m, OTOP(r)), static_cast<size_t>(MMsizestr(&m, OTOP(r))));
  }
};

// What libgsm decodes from the stream's frames, continuing the state.
std::string reference(gsm g, const uint8_t* data, size_t size, bool wide)
{
  std::string out;
  gsm_signal samples[160];
  gsm_byte frame[33];
  size_t at = 0;
  while (at < size) {
    bool coded = data[at] != 0;
    if (coded) {
      coded = at + 34 <= size;
      if (coded) {
        memcpy(frame, data + at + 1, 33);
        coded = gsm_decode(g, frame, samples) >= 0;
      }
      at += 34;
    } else {
      at += 1;
    }
    for (int i = 0; i < 160; i++) {
      const int v = coded ? samples[i] : 0;
      if (wide) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
      } else {
        out += static_cast<char>(((v >> 8) + 128) & 0xFF);
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FZquiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // 64 KiB of quiet frames answer 20 MiB of samples: enough.
  if (size > kMaxInput) return 0;
  FZonVmStack([&] {
    Machine b;
    b.call("_AudioGsmInit");  // the codec stays on the stack: a root
    if (MMget(&b.m, 0) == NIL) abort();
    gsm g = gsm_create();
    const struct {
      const char* name;
      bool wide;
    } decoders[] = {{"_AudioGsmDecode16", true}, {"_AudioGsmDecode", false}};
    for (const auto& [name, wide] : decoders) {
      MMcollectAlways = wide ? 1 : 0;
      if (Mpushstrblocn(&b.m, reinterpret_cast<const char*>(data), static_cast<int32_t>(size)) != 0) abort();
      MMpush(&b.m, MMget(&b.m, 1));  // the codec, on top
      b.call(name);
      MMcollectAlways = 0;
      if (b.pullString() != reference(g, data, size, wide)) abort();
    }
    gsm_destroy(g);
    if (b.call("_AudioGsmDestroy") != ITOO(1)) abort();
    MMpull(&b.m);
  });
  return 0;
}
