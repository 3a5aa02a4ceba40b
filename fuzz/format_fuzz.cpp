// sprintf with any format and any value, a tuple of elements or one alone,
// and the two mixers with any buffers and volumes. The first byte picks
// the native; the format (or the buffers, separated by 0x1f bytes) comes
// first, then the values: five bytes each, a tag and four bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kernel/compiler/codegen.h"
#include "kernel/format.h"
#include "kernel/machine.h"
#include "kernel/mix.h"
#include "kernel/strings.h"
#include "support/config.h"

namespace {

void pushBytes(Mmachine* m, const std::string& bytes)
{
  if (Mpushstrblocn(m, bytes.data(), static_cast<int32_t>(bytes.size())) != 0) MMpush(m, NIL);
}

uint32_t word(const std::string& s, size_t at)
{
  uint32_t w = 0;
  for (size_t i = 0; i < 4 && at + i < s.size(); i++) w |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return w;
}

// One element: an integer, a float of any bits, a short string or nil.
void pushElement(Mmachine* m, unsigned char tag, uint32_t bits)
{
  switch (tag % 4) {
    case 0: MMpush(m, ITOO(static_cast<int32_t>(bits))); break;
    case 1: {
      float f;
      memcpy(&f, &bits, sizeof f);
      MMpush(m, FTOO(f));
      break;
    }
    case 2: pushBytes(m, std::string(reinterpret_cast<const char*>(&bits), (tag >> 2) % 5)); break;
    default: MMpush(m, NIL); break;
  }
}

void runOne(int which, const std::string& head, const std::string& values)
{
  KIVOresetCompiler();
  FZquiet();
  MAX_TAPE_SIZE = 1 << 22;
  Mmachine m{};
  if (MMinimachine(&m, 1 << 16) != 0) abort();
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
  m.stackBottom = m.pp;
  const size_t count = values.size() / 5;
  if (which == 0) {
    pushBytes(&m, head);
    if (count == 1) {
      pushElement(&m, static_cast<unsigned char>(values[0]), word(values, 1));
    } else {
      for (size_t i = 0; i < count; i++) pushElement(&m, static_cast<unsigned char>(values[5 * i]), word(values, 5 * i + 1));
      MMpush(&m, ITOO(static_cast<int32_t>(count)));
      if (count == 0) MMset(&m, 0, NIL);
      else if (MBdeftab(&m) != 0) abort();
    }
    KIVOsprintf(&m);
  } else {
    // A list of [volume buffer] pairs, one per buffer, then the master volume.
    std::vector<std::string> buffers(1);
    for (char c : head) {
      if (c == 0x1f && buffers.size() < 8) buffers.emplace_back();
      else buffers.back() += c;
    }
    MMpush(&m, NIL);  // the list's end
    for (size_t i = buffers.size(); i-- > 0;) {
      MMpush(&m, i < count ? ITOO(static_cast<int32_t>(word(values, 5 * i + 1))) : ITOO(256));
      pushBytes(&m, buffers[i]);
      MMpush(&m, ITOO(2));
      if (MBdeftab(&m) != 0) abort();
      // [pair rest]: the pair is on top, the rest below it.
      const int32_t pair = MMpull(&m);
      const int32_t rest = MMpull(&m);
      MMpush(&m, pair);
      MMpush(&m, rest);
      MMpush(&m, ITOO(2));
      if (MBdeftab(&m) != 0) abort();
    }
    MMpush(&m, ITOO(count ? static_cast<int32_t>(word(values, 0)) : 256));
    if (which == 1) SCmix8(&m);
    else SCmix16(&m);
  }
  MMgc(&m);
  MMfreetape(&m);
}

}  // namespace

// Input: the native's number, the head up to the first 0x1e byte, values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  const int which = data[0] % 3;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.find('\x1e');
  const std::string head = rest.substr(0, cut);
  const std::string values = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  FZonVmStack([&] { runOne(which, head, values); });
  return 0;
}
