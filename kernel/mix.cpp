#include "kernel/mix.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"

namespace {

constexpr int64_t kSumBound = int64_t(1) << 32;

int64_t volumeOf(int32_t w) { return w == NIL || OTOI(w) < 0 ? 0 : OTOI(w); }

// Sums saturate at the 64-bit limits rather than wrap; that takes more than
// 2^26 list cells at the largest volume, more than a tape can hold.
int64_t addSaturated(int64_t a, int64_t b)
{
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

int64_t sample(const unsigned char* bytes, int32_t i, bool wide)
{
  if (!wide) return static_cast<int64_t>(bytes[i]) - 128;
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
}

int mix(Mmachine* m, bool wide)
{
  const int32_t width = wide ? 2 : 1;
  const int64_t master = volumeOf(MMget(m, 0));
  const int32_t list = MMget(m, 1);
  bool ok = false;
  const std::string_view first = SCstringView(m, SCfield(m, SCfield(m, list, 0), 1), &ok);
  const int32_t n = ok ? static_cast<int32_t>(first.size() / width) : 0;
  if (n == 0) {
    m->pp += 1;
    MMset(m, 0, NIL);
    return 0;
  }

  std::vector<int64_t> sum;
  std::vector<unsigned char> out;
  try {
    sum.assign(static_cast<size_t>(n), 0);
    out.resize(static_cast<size_t>(n) * width);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Nothing allocates in the walk: the views stay valid.
  int32_t limit = SClistLimit(m);
  for (int32_t cell = list; SCisTuple(m, cell) && limit-- > 0; cell = SCfield(m, cell, 1)) {
    const int32_t pair = SCfield(m, cell, 0);
    const std::string_view buffer = SCstringView(m, SCfield(m, pair, 1), &ok);
    const int64_t volume = volumeOf(SCfield(m, pair, 0));
    if (!ok || buffer.size() != static_cast<size_t>(n) * width || volume == 0) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (int32_t i = 0; i < n; i++) sum[i] = addSaturated(sum[i], (volume * sample(bytes, i, wide)) >> 8);
  }

  const int64_t top = wide ? 8388608 : 32768;
  int32_t clipped = 0;
  for (int32_t i = 0; i < n; i++) {
    const int64_t s = sum[i] > kSumBound ? kSumBound : sum[i] < -kSumBound ? -kSumBound : sum[i];
    const int64_t o = master * s;
    int64_t v;
    if (o >= top) {
      v = wide ? 32767 : 255;
      clipped++;
    } else if (o < -top) {
      v = wide ? -32768 : 0;
      clipped++;
    } else {
      v = wide ? o >> 8 : (o >> 8) + 128;
    }
    if (wide) {
      const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
      out[2 * i] = static_cast<unsigned char>(u & 0xff);
      out[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    } else {
      out[i] = static_cast<unsigned char>(v);
    }
  }

  m->pp += 2;
  const int32_t pp = MMgetPP(m);
  if (Mpushstrblocn(m, reinterpret_cast<const char*>(out.data()), static_cast<int32_t>(out.size())) < 0 ||
      MMpush(m, ITOO(clipped)) < 0 || MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) {
    MMsetPP(m, pp);
    MMpushNoGC(m, NIL);
    return -1;
  }
  return 0;
}

}  // namespace

int SCmix8(Mmachine* m) { return mix(m, false); }
int SCmix16(Mmachine* m) { return mix(m, true); }
